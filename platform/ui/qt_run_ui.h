#pragma once
// The run's windows on a display: the progress window (frmSplash) with its status, SQL and
// Quillmark lines, the error window (frmError) asking Abort / Retry / Ignore, and message
// boxes with the classic buttons and icons, all kept above other windows. Everything runs on
// the one thread of the run: the status lines let pending window events run so the progress
// window repaints while the run works.
//
// Whether a command shows windows: --gui asks for them, --no-gui for the console; otherwise
// they are shown when a display is available and standard input is not a pipe.
#include "platform/ui/run_windows.h"

#include <QStringList>
#include <memory>

class QDialog;
class QLabel;
class QGroupBox;
class QWidget;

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
// show them), the console otherwise.
std::unique_ptr<RunUI> MakeRunUI(WindowChoice choice, const ConsoleOptions& console);

// Pixels of a length in twips (1440 to the inch), as the windows were designed.
int TwipsToPixels(int twips);

class QtRunUI : public RunUI {
public:
    QtRunUI();
    ~QtRunUI() override;

    int MessageBox(const QString& text, const QString& title, int style) override;
    void ProgressChanged(const ProgressWindow& window, ProgressChange change) override;
    bool MakeTopmost(WindowId) override { return true; }
    int ShowErrorWindow(const ErrorWindow& window) override;

    // The live windows, for tests and screenshots; null until first shown.
    QWidget* progressWidget() const;
    QDialog* errorDialog() const;

private:
    struct Progress;
    struct Error;
    std::unique_ptr<Progress> progress_;
    std::unique_ptr<Error> error_;
};

}  // namespace ui
