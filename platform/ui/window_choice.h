#pragma once
// Whether a command shows windows: --gui asks for them, --no-gui for the console; otherwise
// they are shown when a display is available and standard input is not a pipe. Nothing here
// links Qt Widgets: the windows themselves are a plugin, loaded when a command shows them.
#include "platform/ui/run_windows.h"

#include <QStringList>
#include <memory>

class QCoreApplication;

namespace ui {

enum class WindowChoice { Automatic, Windows, Console };

// Takes --gui and --no-gui out of args (the last one given counts).
WindowChoice TakeWindowChoice(QStringList& args);
// DISPLAY or WAYLAND_DISPLAY set, and standard input not a pipe.
bool DisplayAvailable();
// Whether a command given `choice` shows windows, before any application object exists.
bool WantsWindows(WindowChoice choice);
// True when the running application can show widgets (a QApplication).
bool WindowsPossible();
// True when a window system can be reached at all: a display, or a Qt platform named in
// QT_QPA_PLATFORM (offscreen in tests). Without one a QApplication cannot start.
bool WindowSystemReachable();
// What the command line `argv` (program COMMAND ...) asks for when COMMAND is one of
// `commands`: no windows, windows (it needs a QApplication), or windows that cannot be had
// (--gui without a window system).
enum class WindowNeed { None, Windows, Unreachable };
WindowNeed CommandWindowNeed(int argc, char** argv, const QStringList& commands);

struct ConsoleOptions;
// The run UI a command uses: Qt windows when asked for or available (and the application can
// show them; they come from the quillmarks-qt-ui plugin), the console otherwise.
std::unique_ptr<RunUI> MakeRunUI(WindowChoice choice, const ConsoleOptions& console);

// The application object of a program: a QApplication (from the quillmarks-qt-ui plugin) when
// `windows`, else a QCoreApplication. Throws platform::Error when the plugin is missing.
std::unique_ptr<QCoreApplication> MakeApplication(int& argc, char** argv, bool windows);

}  // namespace ui
