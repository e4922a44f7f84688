/*
 * Asks the host's consultation windows for their patient and merges two answers into PatId,
 * repeating while the user agrees to try again. The message must be registered and a manager found
 * before the loop starts; otherwise the function returns with PatId 0.
 */
#include "server/automation/find_selected_patient.h"

#include "platform/core/error.h"
#include "server/common/consultation_managers.h"

namespace qm {

namespace {

const QString kTitle = QStringLiteral("Quillmarks");
const QString kBreak = QStringLiteral("\r\n");

}  // namespace

void FindSelectedPatient(RunState& state) {
    if (!state.CreateHostMessenger)
        throw platform::Error(platform::kGeneralFailure, QStringLiteral("The host's messaging component is not available"));
    std::unique_ptr<hostcom::IHostMessenger> messenger = state.CreateHostMessenger();
    state.PatId = 0;
    if (!messenger)
        throw platform::Error(platform::kGeneralFailure, QStringLiteral("The host's messaging component is not available"));

    const std::int32_t id = messenger->RegisterMessage(hostcom::kSelectedPatientMessage);
    if (id <= 0) return;

    if (!CountConsultationManagers(*messenger, state.ui)) {
        state.PatId = 0;
        return;
    }

    for (;;) {
        std::int32_t a = 0, b = 0;
        const std::int32_t sentFirst = messenger->SendToWindows(hostcom::kConsultationManager, id, 0, 0, a, 3);
        const std::int32_t sentSecond = messenger->SendToWindows(hostcom::kConsultationManager, id, 0, 0, b, 2);
        // A failed send is reported but does not end the round: whatever a and b hold is still
        // judged below.
        if (sentFirst == 0 || sentSecond == 0) {
            state.ui.MessageBox(QStringLiteral("Failed to send message to Nelvia.") + kBreak +
                                    QStringLiteral("Windows Message = ") + hostcom::kSelectedPatientMessage + kBreak +
                                    QStringLiteral("Windows Message Id = ") + QString::number(id),
                                kTitle, static_cast<int>(ui::OKOnly) | static_cast<int>(ui::Critical));
        }
        // Answers 0 and 12, 12 and 0, or 12 and 12 all give 12; 12 and 15 give 0, which leads to
        // the question below.
        if (a == 0) state.PatId = b;
        else if (b == 0 || a == b) state.PatId = a;
        else state.PatId = 0;  // two windows naming different patients
        if (state.PatId > 0) return;
        const QString text = QStringLiteral("No specific patient found.") + kBreak + kBreak +
                             QStringLiteral("Please ensure only one patient is selected. ");
        // OK starts a new round with both answers reset to 0, so nothing from the last one is
        // reused.
        if (state.ui.MessageBox(text, kTitle, ui::OKCancel) != ui::OK) return;
    }
}

}  // namespace qm
