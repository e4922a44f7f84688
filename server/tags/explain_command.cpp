#include "server/tags/explain_command.h"

#include <cstdio>

namespace qm {
int ExplainCommand(const QStringList&) {
    std::fprintf(stderr, "quillmarks3 explain: not available in this build\n");
    return 1;
}
int EvalCommand(const QStringList&) {
    std::fprintf(stderr, "quillmarks3 eval: not available in this build\n");
    return 1;
}
}  // namespace qm
