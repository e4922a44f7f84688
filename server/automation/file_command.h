#pragma once
// Filing a coded entry: AddToPtRecord's hand-over to the filing module over the host named by
// the registry, and the quillmarks3 file command.
#include "server/automation/quillmarks3.h"

#include <QStringList>

namespace qm {

extern const char kFileUsage[];

// Files the request with a new AddToRecord; writes the patient the host named back into it.
bool FileRequest(RunState& state, FilingRequest& request);

// quillmarks3 file --read-code CODE [--patient ID] [--read-code2 CODE] [--comment TEXT]
//                  [--number N] [--score S] [--gui | --no-gui]
// Exit status: 0 filed; 1 bad input, configuration or a failing host component; 2 not filed.
int FileCommand(const QStringList& args);

}  // namespace qm
