#pragma once
#include <QStringList>

namespace qm {

extern const char kRunUsage[];

// quillmarks3 run TEMPLATE [--patient ID] [-o OUT] [--on-error abort|retry|ignore] [--verbose]
//                 [--today YYYY-MM-DD]
// Exit status: 0 filled; 1 bad input or configuration; 2 aborted or no patient; 3 filled with
// errors ignored.
int RunCommand(const QStringList& args);

}  // namespace qm
