#pragma once
#include <QStringList>

namespace qm {
// quillmarks3 builder TEMPLATE [--patient ID]: the tag builder window beside a view of the
// template; Save writes the template in place.
int BuilderCommand(const QStringList& args);
}
