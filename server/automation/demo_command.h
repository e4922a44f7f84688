#pragma once
#include <QStringList>

namespace qm {
// quillmarks3 demo [DIR]: makes the demo practice in DIR unless one is there, and says how to use it.
int DemoCommand(const QStringList& args);
}
