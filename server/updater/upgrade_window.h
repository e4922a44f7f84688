#pragma once
// The QmkUpgrade window as a Qt dialog: fixed size, no minimise or maximise buttons, the
// controls under their own names (objectName), so tests find them. Each event copies what the
// person changed into the form, runs the handler, and shows the form again.
#include "platform/ui/qt_run_ui.h"
#include "server/updater/qmk_upgrade.h"

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <memory>

namespace qm::updater {

// Message boxes, the file dialog, the beep and the repaint on a display.
class QtUpgradeUI : public UpgradeUI {
public:
    explicit QtUpgradeUI(QWidget* window) : window_(window) {}
    int MessageBox(const QString& text, const QString& title, int style) override { return boxes_.MessageBox(text, title, style); }
    ui::FileDialogAnswer ShowFileDialog(const ui::FileDialogRequest& request) override {
        return ui::ShowQtFileDialog(request, window_);
    }
    void Beep() override;
    void MessageChanged(const UpgradeForm& form) override;
    std::function<void(const UpgradeForm&)> showMessage;

private:
    QWidget* window_;
    ui::QtRunUI boxes_;
};

class QmkUpgradeWindow : public QDialog {
    Q_OBJECT
public:
    // ui: who answers the window's questions and dialogs (the window's own Qt ones when null).
    QmkUpgradeWindow(wordproc::Application& app, wordproc::Document* quilly, UpgradeUI* ui = nullptr,
                     UpgradeEnvironment env = UpgradeEnvironment::FromRegistry(), QWidget* parent = nullptr);
    ~QmkUpgradeWindow() override;

    UpgradeForm& form() { return form_; }
    QmkUpgrade& logic() { return *logic_; }

    QLabel *Label1, *Label2, *Label3, *Message, *SysInfo;
    QLineEdit *MasterFile, *RenameWith, *SaveToDir;
    QCheckBox *UseSuffix, *ConvertAll, *RemoveFields, *SaveAsDocM, *SpoofToDoc;
    QListWidget* ToConvert;
    QPushButton *FindMasterFile, *ForConversion, *SaveTo, *NowConvert, *ExitNow;

signals:
    void unloaded();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void Pull();     // what the person changed, into the form
    void Refresh();  // the form, onto the controls
    void ShowMessage(const UpgradeForm& form);
    void Run(void (QmkUpgrade::*handler)());
    void RenameWithEdited();
    void KeepCaretInside();

    UpgradeForm form_;
    std::unique_ptr<QtUpgradeUI> ownUI_;
    std::unique_ptr<QmkUpgrade> logic_;
    bool refreshing_ = false;
};

}  // namespace qm::updater
