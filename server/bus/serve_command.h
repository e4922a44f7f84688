#pragma once
// quillmarks3 serve: the Quillmarks3 object on the user's session bus until SIGTERM or SIGINT.
#include <QStringList>

namespace qm {

extern const char kServeUsage[];

// Exit status: 0 stopped by a signal; 1 bad options, no session bus, or the name already taken.
int ServeCommand(const QStringList& args);

}  // namespace qm
