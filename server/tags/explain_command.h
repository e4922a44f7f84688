#pragma once
#include <QStringList>

namespace qm {
// quillmarks3 explain TAG: the parsed fields of one Quillmark.
int ExplainCommand(const QStringList& args);
// quillmarks3 eval EXPRESSION: the value of a condition or Count expression.
int EvalCommand(const QStringList& args);
}
