/*
 * Holds the caller in a count-and-ask loop with no limit on tries; only a count of one or two, or
 * an answer other than OK, ends it.
 */
#include "server/common/consultation_managers.h"

namespace qm {

bool CountConsultationManagers(hostcom::IHostMessenger& messenger, ui::MessageBoxes& boxes) {
    const QString br = QStringLiteral("\r\n");
    for (;;) {
        const std::int32_t n = messenger.CountWindows(hostcom::kConsultationManager);
        if (n == 1 || n == 2) return true;
        // Three or more gets the text about closing extras; zero gets the one about opening a
        // manager.
        const QString text = n > 2 ? QStringLiteral("You have more than two Consultation Managers Open.") + br + br +
                                         QStringLiteral("Please CLOSE the extra Consultation Managers. ")
                                   : QStringLiteral("Consultation Manager is not open.") + br + br +
                                         QStringLiteral("Please:") + br + br + QStringLiteral("start Nelvia") + br +
                                         QStringLiteral("  open Consultation Manager") + br +
                                         QStringLiteral("    and select a patient");
        // OK proves nothing by itself: the loop counts again, and asks again if the number is
        // still wrong.
        if (boxes.MessageBox(text, QStringLiteral("Quillmarks"), ui::OKCancel) != ui::OK) return false;
    }
}

}  // namespace qm
