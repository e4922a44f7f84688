/*
 * Builds and drives a dialog whose UpgradeForm is shared with the QmkUpgrade logic, so the widgets
 * and the form are two copies of one state that Pull and Refresh bring into step around each
 * handler. The suffix box has a path of its own, since its text and caret are corrected while the
 * person types. refreshing_ marks changes made by the code, so the signals they raise do not start
 * another correction. Messages raised while a handler is still running come back through
 * QtUpgradeUI to ShowMessage.
 */
#include "server/updater/upgrade_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QTimer>

namespace qm::updater {

void QtUpgradeUI::Beep() { QApplication::beep(); }

// A running handler keeps the event loop waiting, so pending paint events are processed here. User
// input is left out, as a click handled now would start a second handler inside the first.
void QtUpgradeUI::MessageChanged(const UpgradeForm& form) {
    if (showMessage) showMessage(form);
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

// CustomizeWindowHint drops the default title bar buttons, so just the hints named here apply. A
// UI passed in stays the caller's and must outlive the window; ownUI_ holds one only when none was
// passed.
QmkUpgradeWindow::QmkUpgradeWindow(wordproc::Application& app, wordproc::Document* quilly, UpgradeUI* ui,
                                   UpgradeEnvironment env, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint) {
    if (!ui) {
        ownUI_ = std::make_unique<QtUpgradeUI>(this);
        // ShowMessage writes to the Message label, which is created further down, so no message
        // may be raised before then.
        ownUI_->showMessage = [this](const UpgradeForm& f) { ShowMessage(f); };
        ui = ownUI_.get();
    }
    // The logic works on form_ and the UI. logic_ is declared after form_ and ownUI_, so it is
    // destroyed before them.
    logic_ = std::make_unique<QmkUpgrade>(form_, *ui, app, quilly, std::move(env));
    setObjectName(QStringLiteral("QmkUpgrade"));
    setWindowTitle(form_.caption);
    setModal(false);

    // Returns a plain QWidget pointer, hence the casts back to each widget's own type below.
    auto named = [](QWidget* w, const char* name) {
        w->setObjectName(QLatin1String(name));
        return w;
    };
    Label1 = static_cast<QLabel*>(named(new QLabel(QStringLiteral("Master Quillmarks Template"), this), "Label1"));
    MasterFile = static_cast<QLineEdit*>(named(new QLineEdit(this), "MasterFile"));
    FindMasterFile = static_cast<QPushButton*>(named(new QPushButton(form_.FindMasterFile.text, this), "FindMasterFile"));
    UseSuffix = static_cast<QCheckBox*>(named(new QCheckBox(form_.UseSuffix.text, this), "UseSuffix"));
    RenameWith = static_cast<QLineEdit*>(named(new QLineEdit(this), "RenameWith"));
    Label2 = static_cast<QLabel*>(named(new QLabel(QStringLiteral("&File(s) to update:"), this), "Label2"));
    ForConversion = static_cast<QPushButton*>(named(new QPushButton(form_.ForConversion.text, this), "ForConversion"));
    ToConvert = static_cast<QListWidget*>(named(new QListWidget(this), "ToConvert"));
    ConvertAll = static_cast<QCheckBox*>(named(new QCheckBox(form_.ConvertAll.text, this), "ConvertAll"));
    RemoveFields = static_cast<QCheckBox*>(named(new QCheckBox(form_.RemoveFields.text, this), "RemoveFields"));
    Label3 = static_cast<QLabel*>(named(new QLabel(QStringLiteral("&Save Updated Files to:"), this), "Label3"));
    SaveToDir = static_cast<QLineEdit*>(named(new QLineEdit(this), "SaveToDir"));
    SaveTo = static_cast<QPushButton*>(named(new QPushButton(form_.SaveTo.text, this), "SaveTo"));
    SaveAsDocM = static_cast<QCheckBox*>(named(new QCheckBox(form_.SaveAsDocM.text, this), "SaveAsDocM"));
    SpoofToDoc = static_cast<QCheckBox*>(named(new QCheckBox(form_.SpoofToDoc.text, this), "SpoofToDoc"));
    Message = static_cast<QLabel*>(named(new QLabel(this), "Message"));
    SysInfo = static_cast<QLabel*>(named(new QLabel(this), "SysInfo"));
    NowConvert = static_cast<QPushButton*>(named(new QPushButton(form_.NowConvert.text, this), "NowConvert"));
    ExitNow = static_cast<QPushButton*>(named(new QPushButton(form_.ExitNow.text, this), "ExitNow"));

    // A label's "&" shortcut needs a buddy: Alt+F moves to the list and Alt+S to the folder box.
    Label2->setBuddy(ToConvert);
    Label3->setBuddy(SaveToDir);
    ToConvert->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // The grey boxes show what the window keeps; the folder box may be typed in.
    for (QLineEdit* grey : {MasterFile}) {
        // Read-only rather than disabled, so a long path can still be scrolled and copied.
        grey->setReadOnly(true);
        QPalette p = grey->palette();
        p.setColor(QPalette::Base, p.color(QPalette::Window));
        grey->setPalette(p);
    }
    // The suffix box gets the same grey but stays editable.
    QPalette p = RenameWith->palette();
    p.setColor(QPalette::Base, p.color(QPalette::Window));
    RenameWith->setPalette(p);
    Message->setWordWrap(true);
    Message->setMinimumHeight(48);
    SysInfo->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    SysInfo->setEnabled(false);

    auto* grid = new QGridLayout(this);
    grid->addWidget(Label1, 0, 0, 1, 3);
    grid->addWidget(MasterFile, 1, 0, 1, 3);
    grid->addWidget(FindMasterFile, 1, 3);
    grid->addWidget(UseSuffix, 2, 0);
    grid->addWidget(RenameWith, 2, 1, 1, 2);
    grid->addWidget(Label2, 3, 0, 1, 3);
    grid->addWidget(ForConversion, 3, 3);
    // The list takes rows 4 to 6 beside the two check boxes in column 3, which is why the next
    // label starts at row 7.
    grid->addWidget(ToConvert, 4, 0, 3, 3);
    grid->addWidget(ConvertAll, 4, 3);
    grid->addWidget(RemoveFields, 5, 3);
    grid->addWidget(Label3, 7, 0, 1, 3);
    grid->addWidget(SaveToDir, 8, 0, 1, 3);
    grid->addWidget(SaveTo, 8, 3);
    grid->addWidget(SaveAsDocM, 9, 0);
    grid->addWidget(SpoofToDoc, 9, 1, 1, 2);
    grid->addWidget(Message, 10, 0, 1, 4);
    grid->addWidget(NowConvert, 11, 2);
    grid->addWidget(ExitNow, 11, 3);
    grid->addWidget(SysInfo, 12, 0, 1, 4);
    setFixedSize(ui::TwipsToPixels(kWidthTwips), ui::TwipsToPixels(kHeightTwips));

    connect(FindMasterFile, &QPushButton::clicked, this, [this] { Run(&QmkUpgrade::FindMasterFileClick); });
    connect(ForConversion, &QPushButton::clicked, this, [this] { Run(&QmkUpgrade::ForConversionClick); });
    connect(SaveTo, &QPushButton::clicked, this, [this] { Run(&QmkUpgrade::SaveToClick); });
    connect(NowConvert, &QPushButton::clicked, this, [this] { Run(&QmkUpgrade::NowConvertClick); });
    connect(ExitNow, &QPushButton::clicked, this, [this] { Run(&QmkUpgrade::ExitNowClick); });
    // clicked is not raised by setChecked, so Refresh can set the boxes without running their
    // handlers. The boxes without a connection are simply read by the next Pull.
    connect(ConvertAll, &QCheckBox::clicked, this, [this] { Run(&QmkUpgrade::ConvertAllClick); });
    connect(SaveAsDocM, &QCheckBox::clicked, this, [this] { Run(&QmkUpgrade::SaveAsDocMClick); });
    // textEdited comes only from the person's edits, but the two caret signals below also follow
    // changes made by code, which is what refreshing_ filters out.
    connect(RenameWith, &QLineEdit::textEdited, this, [this] { RenameWithEdited(); });
    connect(RenameWith, &QLineEdit::cursorPositionChanged, this, [this] { KeepCaretInside(); });
    connect(RenameWith, &QLineEdit::selectionChanged, this, [this] { KeepCaretInside(); });
    RenameWith->installEventFilter(this);

    // Load fills the form and Refresh writes to nearly all the widgets, so both wait until
    // everything above exists.
    logic_->Load();
    Refresh();
}

QmkUpgradeWindow::~QmkUpgradeWindow() = default;

void QmkUpgradeWindow::Pull() {
    form_.MasterFile.text = MasterFile->text();
    form_.RenameWith.text = RenameWith->text();
    form_.SaveToDir.text = SaveToDir->text();
    form_.UseSuffix.checked = UseSuffix->isChecked();
    form_.ConvertAll.checked = ConvertAll->isChecked();
    form_.RemoveFields.checked = RemoveFields->isChecked();
    form_.SaveAsDocM.checked = SaveAsDocM->isChecked();
    form_.SpoofToDoc.checked = SpoofToDoc->isChecked();
    // Rows and form entries are matched by index; the double bound covers lists of different
    // length.
    for (int i = 0; i < ToConvert->count() && i < static_cast<int>(form_.ToConvert.size()); ++i)
        form_.ToConvert[i].selected = ToConvert->item(i)->isSelected();
}

void QmkUpgradeWindow::Refresh() {
    refreshing_ = true;
    auto set = [](QWidget* w, const Control& c) { w->setEnabled(c.enabled); };
    set(MasterFile, form_.MasterFile);
    MasterFile->setText(form_.MasterFile.text);
    // setText moves the caret to the end and drops the selection, so it is called only when the
    // text differs.
    if (RenameWith->text() != form_.RenameWith.text) RenameWith->setText(form_.RenameWith.text);
    SaveToDir->setText(form_.SaveToDir.text);
    const std::initializer_list<std::pair<QCheckBox*, Control*>> boxes = {
        {UseSuffix, &form_.UseSuffix}, {ConvertAll, &form_.ConvertAll}, {RemoveFields, &form_.RemoveFields},
        {SaveAsDocM, &form_.SaveAsDocM}, {SpoofToDoc, &form_.SpoofToDoc}};
    for (auto [box, control] : boxes) {
        box->setChecked(control->checked);
        set(box, *control);
    }
    const std::initializer_list<std::pair<QPushButton*, Control*>> buttons = {
        {FindMasterFile, &form_.FindMasterFile}, {ForConversion, &form_.ForConversion}, {SaveTo, &form_.SaveTo},
        {NowConvert, &form_.NowConvert}, {ExitNow, &form_.ExitNow}};
    for (auto [button, control] : buttons) set(button, *control);
    while (ToConvert->count() > static_cast<int>(form_.ToConvert.size())) delete ToConvert->takeItem(ToConvert->count() - 1);
    // Surplus rows are gone by now. With three rows and five paths, the first three are rewritten
    // and rows 3 and 4 are added.
    for (int i = 0; i < static_cast<int>(form_.ToConvert.size()); ++i) {
        if (i >= ToConvert->count()) ToConvert->addItem(form_.ToConvert[i].path);
        ToConvert->item(i)->setText(form_.ToConvert[i].path);
        ToConvert->item(i)->setSelected(form_.ToConvert[i].selected);
    }
    SysInfo->setText(form_.SysInfo);
    ShowMessage(form_);
    refreshing_ = false;
}

void QmkUpgradeWindow::ShowMessage(const UpgradeForm& form) {
    Message->setText(form.Message);
    QFont f = Message->font();
    f.setPointSizeF(form.MessagePoints);
    Message->setFont(f);
    QPalette p = Message->palette();
    // The normal colour comes from the dialog's palette, so a message after a red one returns to
    // it.
    p.setColor(QPalette::WindowText,
               form.MessageColour == kMessageColourRed ? QColor(Qt::red) : palette().color(QPalette::ButtonText));
    Message->setPalette(p);
    // Paints at once instead of waiting for the event loop, which a running handler holds up.
    Message->repaint();
}

// Pull must come first, or the handler would work on old values, and Refresh would then overwrite
// what the person typed. Closing waits until the handler has returned.
void QmkUpgradeWindow::Run(void (QmkUpgrade::*handler)()) {
    Pull();
    (logic_.get()->*handler)();
    Refresh();
    if (form_.unloaded) close();
}

void QmkUpgradeWindow::RenameWithEdited() {
    if (refreshing_) return;
    Pull();
    const int cursor = RenameWith->cursorPosition();
    // QLineEdit reports the ends of a selection but not its anchor, so the anchor is the end where
    // the caret is not. With characters 1 to 4 selected and the caret at 4, it is 1.
    int anchor = cursor;
    if (RenameWith->hasSelectedText())
        anchor = RenameWith->selectionStart() == cursor ? RenameWith->selectionEnd() : RenameWith->selectionStart();
    int newCursor = cursor, newAnchor = anchor;
    logic_->RenameWithChange(cursor, anchor, &newCursor, &newAnchor);
    refreshing_ = true;
    RenameWith->setText(form_.RenameWith.text);
    // A negative length puts the caret on the left: anchor 4 and caret 1 give setSelection(4, -3).
    // The text is set first, because that moves the caret.
    RenameWith->setSelection(newAnchor, newCursor - newAnchor);
    if (newAnchor == newCursor) RenameWith->setCursorPosition(newCursor);
    UseSuffix->setChecked(form_.UseSuffix.checked);
    refreshing_ = false;
}

// Reached from both caret signals and after a double click. It writes only when the text, caret or
// anchor needs correcting, so ordinary movement is left alone.
void QmkUpgradeWindow::KeepCaretInside() {
    if (refreshing_) return;
    const int cursor = RenameWith->cursorPosition();
    int anchor = cursor;
    if (RenameWith->hasSelectedText())
        anchor = RenameWith->selectionStart() == cursor ? RenameWith->selectionEnd() : RenameWith->selectionStart();
    const SuffixEdit fixed = KeepInParentheses(RenameWith->text(), cursor, anchor);
    if (fixed.text != RenameWith->text() || fixed.cursor != cursor || fixed.anchor != anchor) {
        refreshing_ = true;
        if (fixed.text != RenameWith->text()) RenameWith->setText(fixed.text);
        RenameWith->setSelection(fixed.anchor, fixed.cursor - fixed.anchor);
        if (fixed.anchor == fixed.cursor) RenameWith->setCursorPosition(fixed.cursor);
        refreshing_ = false;
    }
}

// The filter sees the double click before the box has handled it, so the correction waits for the
// next turn of the event loop. The event itself is passed on.
bool QmkUpgradeWindow::eventFilter(QObject* watched, QEvent* event) {
    // A double click selects a word, which may take in a parenthesis: trimmed back afterwards.
    if (watched == RenameWith && event->type() == QEvent::MouseButtonDblClick)
        QTimer::singleShot(0, this, [this] { KeepCaretInside(); });
    return QDialog::eventFilter(watched, event);
}

// The title bar's button and the close() in Run both arrive here, so the form is marked and the
// signal sent either way.
void QmkUpgradeWindow::closeEvent(QCloseEvent* event) {
    form_.unloaded = true;
    event->accept();
    emit unloaded();
}

}  // namespace qm::updater
