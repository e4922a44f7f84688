#pragma once
#include <QStringList>

namespace qm {
// quillmarks3 list TEMPLATE: every Quillmark in the order a run visits them.
int ListCommand(const QStringList& args);
}
