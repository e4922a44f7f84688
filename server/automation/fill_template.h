#pragma once
// FillTemplate: one whole run, from QuillmarksRun's hand-over until every Quillmark of the
// document has been replaced: progress window, connection, unprotecting, practice details,
// the selected patient, patient details, the tag pass over text boxes, headers and footers
// and the body, then putting back what the run changed.
#include "server/automation/run_state.h"

#include <QString>

namespace qm {

enum class RunOutcome {
    Completed,  // every story was visited
    NoPatient,  // no patient was known or selected: nothing was filled
    Aborted,    // the user chose Abort: the document was closed unsaved (left open, as the run
                // left it, with RunState::KeepDocumentOnAbort)
};

RunOutcome FillTemplate(RunState& state);

// The patient's consultations entered by a third party, as "*12*40*" ("*" when none).
QString GetOpenConsultations(RunState& state);

// True when the user domain and user name of the environment are the configured developer's.
bool IsDeveloperMachine(const RunSettings& settings);

// The server's own path as the progress window shows it: folder, separator, name without
// extension.
QString ServerPathName();

}  // namespace qm
