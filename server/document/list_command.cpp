#include "server/document/list_command.h"

#include <cstdio>

namespace qm {
int ListCommand(const QStringList&) {
    std::fprintf(stderr, "quillmarks3 list: not available in this build\n");
    return 1;
}
}  // namespace qm
