#pragma once
// quillmarks3 check TEMPLATE [--annotate OUT] [--format text|json]: every problem of every
// Quillmark of a template at once, without filling anything; optionally a copy of the template
// with a comment on each faulty Quillmark.
#include <QStringList>

namespace qm {

// Exit status: 0 no problems, 4 problems found, 1 bad input.
int CheckCommand(const QStringList& args);

}  // namespace qm
