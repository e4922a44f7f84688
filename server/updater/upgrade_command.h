#pragma once
// quillmarks3 upgrade: the template updater's window (RunQMarksUpgrade), or, given a master and a
// save folder, the same conversion without a window.
#include <QStringList>

namespace qm {

int UpgradeCommand(const QStringList& args);
// Whether `quillmarks3 upgrade ...` shows the window (it then needs a QApplication).
bool UpgradeShowsWindow(int argc, char** argv);

}  // namespace qm
