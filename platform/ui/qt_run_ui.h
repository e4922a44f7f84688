#pragma once
// The run's windows on a display: the progress window (frmSplash) with its status, SQL and
// Quillmark lines, the error window (frmError) asking Abort / Retry / Ignore, and message
// boxes with the classic buttons and icons, all kept above other windows. Everything runs on
// the one thread of the run: the status lines let pending window events run so the progress
// window repaints while the run works.
// They are linked into the quillmarks-qt-ui plugin (Qt Widgets), which MakeRunUI loads; whether
// a command shows them is window_choice.h.
#include "platform/ui/run_windows.h"
#include "platform/ui/window_choice.h"

#include <QStringList>
#include <memory>

class QDialog;
class QLabel;
class QGroupBox;
class QWidget;

namespace ui {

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
