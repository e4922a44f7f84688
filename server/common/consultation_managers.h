#pragma once
// The question both host conversations start with: are one or two Consultation Managers open?
// Used by FindSelectedPatient and by the filing module's FindOpenConsultation.
#include "platform/hostcom/host_messenger.h"
#include "platform/ui/message_box.h"

namespace qm {

// Counts the host's Consultation Managers until one or two are open, asking the user (OK /
// Cancel, title "Quillmarks") to open one or close the extra ones. False when the user cancels.
bool CountConsultationManagers(hostcom::IHostMessenger& messenger, ui::MessageBoxes& boxes);

}  // namespace qm
