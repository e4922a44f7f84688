#pragma once
#include <QString>
#include <QStringList>

namespace qm {
// quillmarks3 explain TAG: the parsed fields of one Quillmark.
int ExplainCommand(const QStringList& args);
// The same, with `nameProblem` asked about the Quillmark first (the host's catalogue lives in
// layers above this one): a non-empty answer is told instead of the fields, with exit status 4.
using NameProblem = QString (*)(const QString& quillmark);
int ExplainCommandWith(const QStringList& args, NameProblem nameProblem);
// quillmarks3 eval EXPRESSION: the value of a condition or Count expression.
int EvalCommand(const QStringList& args);
}
