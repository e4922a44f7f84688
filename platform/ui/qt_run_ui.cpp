/*
 * Shows a run's progress, errors and questions as Qt windows. ProgressChanged creates the progress
 * window when first needed, copies the whole state into it at each change and destroys it on
 * Unloaded. The error dialog is also created on first use, but is then kept and refilled for each
 * error, placed over the progress window if that is visible. MessageBox builds a new box for each
 * call. Errors and questions block the caller until they are answered, and all of it must run on
 * the thread of the QApplication.
 */
#include "platform/ui/qt_run_ui.h"

#include "platform/ui/console_ui.h"

#include <QApplication>
#include <QDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>

#include <sys/stat.h>
#include <unistd.h>

namespace ui {

// An inch is 1440 twips, so a pixel is 15; adding 7 rounds to the nearest: 100 twips give 107 / 15
// = 7 pixels.
int TwipsToPixels(int twips) { return (twips + 7) / 15; }  // 96 dots to the inch

namespace {

// The pair \r\n must be replaced first, or each would turn into two line breaks.
QString ForDisplay(const QString& text) {
    QString t = text;
    return t.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
}

// Every caption is plain text: SQL, Quillmarks and host responses are full of "<".
QLabel* Label(QWidget* parent, const char* name, Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter) {
    auto* l = new QLabel(parent);
    l->setObjectName(QLatin1String(name));
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    l->setAlignment(align);
    return l;
}

// Zero points keep the current size and a null colour keeps the current colour, but bold is set on
// every call, so leaving it out turns bold off.
void Style(QLabel* l, const char* colour, double points = 0, bool bold = false) {
    QFont f = l->font();
    if (points > 0) f.setPointSizeF(points);
    f.setBold(bold);
    l->setFont(f);
    if (colour) l->setStyleSheet(QStringLiteral("color: %1;").arg(QLatin1String(colour)));
}

QGroupBox* ProblemFrame(QWidget* parent, double points) {
    auto* frame = new QGroupBox(parent);
    frame->setObjectName(QStringLiteral("QuillmarksError"));
    // The top margin makes room for the title, which the second rule places in that margin.
    frame->setStyleSheet(QStringLiteral("QGroupBox { font-weight: bold; font-size: %1pt; color: #ff0000; background-color: palette(window); "
                                        "border: 1px solid #c0c0c0; margin-top: 1.2em; }"
                                        "QGroupBox::title { subcontrol-origin: margin; left: 6px; }")
                             .arg(points));
    frame->setAutoFillBackground(true);  // the panel covers what lies beneath it
    // Stays hidden until Show or Fill applies the problemVisible of the window state.
    frame->setVisible(false);
    return frame;
}

// The comparison uses the converted text because that is what the label holds; raw text with \r\n
// would look changed on every call.
void SetText(QLabel* l, const QString& text) {
    const QString shown = ForDisplay(text);
    if (l->text() != shown) l->setText(shown);
}

}  // namespace

// The unique_ptr owns the top-level window, and Qt's parent links own everything inside it. The
// raw pointers are therefore valid exactly as long as the window and are never deleted here.
struct QtRunUI::Progress {
    std::unique_ptr<QWidget> window;
    QLabel *lblQuillmarks, *lblCopyRight, *Label2, *Label4, *lblCompanyProduct, *lblMessage, *lblQuillmark, *lblSQL,
        *txtPathName, *SysInfo, *lblToContinue, *ErrDetails, *ErrTitle;
    QGroupBox* problem;

    Progress() {
        window = std::make_unique<QWidget>(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint |
                                                        Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
        QWidget* w = window.get();
        w->setObjectName(QStringLiteral("frmSplash"));
        // 6345 by 4950 twips make 423 by 330 pixels.
        w->setFixedSize(TwipsToPixels(6345), TwipsToPixels(4950));
        auto* layout = new QVBoxLayout(w);
        layout->setContentsMargins(10, 6, 10, 6);
        layout->setSpacing(3);

        lblQuillmarks = Label(w, "lblQuillmarks", Qt::AlignCenter);
        Style(lblQuillmarks, "#ff0000", 39.75);
        lblQuillmarks->setWordWrap(false);  // the product name stays on one line
        lblCopyRight = Label(w, "lblCopyRight", Qt::AlignCenter);
        Style(lblCopyRight, nullptr, 12, true);
        Label2 = Label(w, "Label2");
        Style(Label2, nullptr, 9.75);
        Label4 = Label(w, "Label4", Qt::AlignCenter);
        lblCompanyProduct = Label(w, "lblCompanyProduct");
        lblMessage = Label(w, "lblMessage");
        Style(lblMessage, "#ff0000");
        lblQuillmark = Label(w, "lblQuillmark");
        Style(lblQuillmark, "#800000");
        lblSQL = Label(w, "lblSQL", Qt::AlignLeft | Qt::AlignTop);
        Style(lblSQL, nullptr, 8.25);
        // A long statement wraps within a few lines rather than pushing the window apart.
        lblSQL->setMaximumHeight(QFontMetrics(lblSQL->font()).lineSpacing() * 3 + 2);
        // Equal minimum and maximum fix the height at three lines, so the labels below do not jump
        // as statements of different length come by. The height is measured from the font, so the
        // font has to be set before it.
        lblSQL->setMinimumHeight(lblSQL->maximumHeight());
        txtPathName = Label(w, "txtPathName");
        Style(txtPathName, "#808080");
        SysInfo = Label(w, "SysInfo", Qt::AlignRight | Qt::AlignVCenter);
        Style(SysInfo, "#808080");
        for (QLabel* l : {lblQuillmarks, lblCopyRight, Label2, Label4, lblCompanyProduct, lblMessage, lblQuillmark,
                          lblSQL, txtPathName, SysInfo})
            layout->addWidget(l);
        // Takes up the spare height, which keeps the labels together at the top.
        layout->addStretch();

        // The problem panel lies over the middle of the window while the error window is up.
        problem = ProblemFrame(w, 13.5);
        auto* inner = new QVBoxLayout(problem);
        lblToContinue = Label(problem, "lblToContinue");
        Style(lblToContinue, "#ff0000", 0, true);
        ErrDetails = Label(problem, "ErrDetails", Qt::AlignLeft | Qt::AlignTop);
        Style(ErrDetails, "#000000");
        ErrTitle = Label(problem, "ErrTitle");
        Style(ErrTitle, "#000000");
        inner->addWidget(ErrTitle);
        inner->addWidget(ErrDetails, 1);
        inner->addWidget(lblToContinue);
        // Without a layout the position is set by hand: 8 pixels from each side, 100 from the top
        // (1500 twips) and 160 high (2400 twips). This relies on the window's fixed size.
        problem->setGeometry(8, TwipsToPixels(1500), w->width() - 16, TwipsToPixels(2400));
    }

    // Copies every field whatever the change was, so the window cannot show a mix of old and new
    // state.
    void Show(const ProgressWindow& p) {
        window->setWindowTitle(p.caption);
        SetText(lblQuillmarks, p.lblQuillmarks);
        SetText(lblCopyRight, p.lblCopyRight);
        SetText(Label2, p.Label2);
        SetText(Label4, p.Label4);
        SetText(lblCompanyProduct, p.lblCompanyProduct);
        // The size and weight of this label come with the state, so they are applied at each call
        // and not once in the constructor.
        QFont f = lblCompanyProduct->font();
        f.setPointSize(p.companyFontSize);
        f.setBold(p.companyBold);
        lblCompanyProduct->setFont(f);
        SetText(lblMessage, p.lblMessage);
        SetText(lblQuillmark, p.lblQuillmark);
        SetText(lblSQL, p.lblSQL);
        SetText(txtPathName, p.txtPathName);
        SetText(SysInfo, p.SysInfo);
        problem->setTitle(p.problemCaption);
        SetText(lblToContinue, p.lblToContinue);
        SetText(ErrDetails, p.ErrDetails);
        SetText(ErrTitle, p.ErrTitle);
        problem->setVisible(p.problemVisible);
        // The panel overlaps its sibling labels, so it has to be on top of them to cover them.
        if (p.problemVisible) problem->raise();
    }
};

// Built once and refilled for each error. The number a button passes to done is the Answer itself,
// so the result of exec needs no translation.
struct QtRunUI::Error {
    std::unique_ptr<QDialog> dialog;
    QLabel *errSQL, *ErrTitle, *ErrDetails, *lblHelp, *SysINfo, *lblQuillmarks;
    QGroupBox* problem;

    Error() {
        dialog = std::make_unique<QDialog>(nullptr, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint |
                                                        Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                                                        Qt::MSWindowsFixedSizeDialogHint);
        QDialog* d = dialog.get();
        d->setObjectName(QStringLiteral("frmError"));
        d->setModal(true);
        d->setFixedSize(TwipsToPixels(6360), TwipsToPixels(3600));
        auto* layout = new QVBoxLayout(d);
        layout->setContentsMargins(8, 4, 8, 6);
        layout->setSpacing(2);

        problem = ProblemFrame(d, 12);
        auto* inner = new QVBoxLayout(problem);
        inner->setContentsMargins(6, 2, 6, 2);
        inner->setSpacing(1);
        ErrTitle = Label(problem, "ErrTitle");
        ErrDetails = Label(problem, "ErrDetails", Qt::AlignLeft | Qt::AlignTop);
        errSQL = Label(problem, "errSQL", Qt::AlignLeft | Qt::AlignTop);
        // The font size is set before the loop because the height limit on the next line is
        // measured from it; the loop then sets the same size again along with the colour.
        Style(errSQL, nullptr, 8.25);
        // Only a maximum is set here, so a short or empty statement leaves its room to the
        // details.
        errSQL->setMaximumHeight(QFontMetrics(errSQL->font()).lineSpacing() * 3 + 2);
        for (QLabel* l : {ErrTitle, ErrDetails, errSQL}) {
            Style(l, "#000000", l == errSQL ? 8.25 : 0);
            inner->addWidget(l);
        }
        // The stretch factor gives the panel all the spare height, and the three foot lines keep
        // what they need.
        layout->addWidget(problem, 1);

        lblHelp = Label(d, "lblHelp", Qt::AlignCenter);
        SysINfo = Label(d, "SysINfo", Qt::AlignCenter);
        lblQuillmarks = Label(d, "lblQuillmarks", Qt::AlignCenter);
        for (QLabel* l : {lblHelp, SysINfo, lblQuillmarks}) layout->addWidget(l);

        auto* buttons = new QHBoxLayout;
        auto button = [&](const char* name, const char* caption, int answer) {
            auto* b = new QPushButton(QString::fromLatin1(caption), d);
            b->setObjectName(QLatin1String(name));
            // In a dialog, an auto-default button takes over Enter when it gets the focus;
            // switched off, Enter stays with Ignore.
            b->setAutoDefault(false);
            // The slot runs long after this constructor has ended, so it captures the dialog
            // pointer and the number by value, not by reference.
            QObject::connect(b, &QPushButton::clicked, d, [d, answer] { d->done(answer); });
            buttons->addWidget(b);
            return b;
        };
        button("errAbort", "&Abort", Abort);
        button("errRetry", "&Retry", Retry);
        QPushButton* ignore = button("errIgnore", "&Ignore", Ignore);
        ignore->setDefault(true);
        layout->addLayout(buttons);
    }

    // The dialog is reused, so each field is written even when empty; a field left out would still
    // show the text of the previous error.
    void Fill(const ErrorWindow& w) {
        dialog->setWindowTitle(w.caption);
        problem->setTitle(w.problemCaption);
        problem->setVisible(w.problemVisible);
        SetText(ErrTitle, w.ErrTitle);
        SetText(ErrDetails, w.ErrDetails);
        SetText(errSQL, w.errSQL);
        SetText(lblHelp, w.lblHelp);
        SetText(SysINfo, w.SysINfo);
        SetText(lblQuillmarks, w.lblQuillmarks);
    }
};

// Progress and Error are complete types only in this source file, and destroying their owners
// needs the complete types, so the constructor and destructor are defined here and not in the
// header.
QtRunUI::QtRunUI() = default;
QtRunUI::~QtRunUI() = default;

// Both accessors give null while the window does not exist, so callers have to check. The pointer
// from progressWidget also dies with the next Unloaded.
QWidget* QtRunUI::progressWidget() const { return progress_ ? progress_->window.get() : nullptr; }
QDialog* QtRunUI::errorDialog() const { return error_ ? error_->dialog.get() : nullptr; }

void QtRunUI::ProgressChanged(const ProgressWindow& window, ProgressChange change) {
    // Handled before anything else, since going on would build a new window just to unload it. A
    // change that arrives later starts with a fresh one.
    if (change == ProgressChange::Unloaded) {
        progress_.reset();
        return;
    }
    // A new window starts hidden: a message that arrives before Shown fills it but does not bring
    // it up.
    if (!progress_) progress_ = std::make_unique<Progress>();
    // Filled before it is shown, so it never appears with empty labels.
    progress_->Show(window);
    if (change == ProgressChange::Shown) {
        progress_->window->show();
        progress_->window->raise();
    } else if (change == ProgressChange::Hidden) {
        progress_->window->hide();
    }
    // The run holds the only thread: let the window repaint and answer the window system.
    QCoreApplication::processEvents();
}

int QtRunUI::ShowErrorWindow(const ErrorWindow& window) {
    if (!error_) error_ = std::make_unique<Error>();
    // Done before the dialog is placed and opened, because exec below does not return until the
    // user has answered.
    error_->Fill(window);
    QDialog* d = error_->dialog.get();
    // Over the lower part of the progress window, 460 twips above its bottom edge.
    if (QWidget* p = progressWidget(); p && p->isVisible()) {
        // The frame geometry includes the title bar, and move also places the outer frame, so the
        // two agree. With the frame's top at 100 and a height of 360, the dialog goes to 100 + 360
        // - 31 = 429.
        const QRect frame = p->frameGeometry();
        d->move(frame.left(), frame.top() + frame.height() - TwipsToPixels(460));
    } else {
        // With no visible progress window to follow, the state's own position is used, given in
        // twips.
        d->move(TwipsToPixels(window.left), TwipsToPixels(window.top));
    }
    // A button makes exec return 3, 4 or 5. Closing the window or pressing Escape returns
    // QDialog::Rejected, which is 0 and so cannot be mistaken for one of them.
    const int answer = d->exec();
    // Closing the window without a button counts as its default button.
    return answer == Abort || answer == Retry || answer == Ignore ? answer : Ignore;
}

int QtRunUI::MessageBox(const QString& text, const QString& title, int style) {
    QMessageBox box;
    box.setWindowTitle(title);
    box.setTextFormat(Qt::PlainText);
    box.setText(ForDisplay(text));
    // The progress window stays on top as well, so without this hint the box could open behind it
    // while the run waits for an answer.
    box.setWindowFlags(box.windowFlags() | Qt::WindowStaysOnTopHint);
    switch (IconOf(style)) {
    case Critical: box.setIcon(QMessageBox::Critical); break;
    case Question: box.setIcon(QMessageBox::Question); break;
    case Exclamation: box.setIcon(QMessageBox::Warning); break;
    case Information: box.setIcon(QMessageBox::Information); break;
    default: break;
    }
    struct Choice {
        QMessageBox::StandardButton button;
        Answer answer;
    };
    // The order matters: the default-button bits count along this list. Where each button appears
    // in the box is up to Qt.
    std::vector<Choice> choices;
    switch (ButtonsOf(style)) {
    case OKCancel: choices = {{QMessageBox::Ok, OK}, {QMessageBox::Cancel, Cancel}}; break;
    case AbortRetryIgnore:
        choices = {{QMessageBox::Abort, Abort}, {QMessageBox::Retry, Retry}, {QMessageBox::Ignore, Ignore}};
        break;
    case YesNoCancel: choices = {{QMessageBox::Yes, Yes}, {QMessageBox::No, No}, {QMessageBox::Cancel, Cancel}}; break;
    case YesNo: choices = {{QMessageBox::Yes, Yes}, {QMessageBox::No, No}}; break;
    case RetryCancel: choices = {{QMessageBox::Retry, Retry}, {QMessageBox::Cancel, Cancel}}; break;
    // OKOnly and any unknown button number get a single OK, so the list is never empty and size()
    // - 1 cannot wrap around.
    default: choices = {{QMessageBox::Ok, OK}}; break;
    }
    QMessageBox::StandardButtons buttons;
    for (const auto& c : choices) buttons |= c.button;
    box.setStandardButtons(buttons);
    // The classic default-button bits pick the button Enter presses.
    const std::size_t defaultIndex = std::min<std::size_t>((style >> 8) & 3, choices.size() - 1);
    // With YesNo, a style that includes 256 gives index 1, so Enter presses No. Index 3 with two
    // choices is held at 1, the last button.
    box.setDefaultButton(choices[defaultIndex].button);
    box.exec();
    // Null when the box was closed without a button that Qt could count as pressed, hence the
    // check in the loop.
    QAbstractButton* pressed = box.clickedButton();
    for (const auto& c : choices)
        if (pressed && pressed == box.button(c.button)) return c.answer;
    // A box closed without a choice counts as unanswered: YesNo gives No, and AbortRetryIgnore
    // gives Abort.
    return UnansweredResult(style);
}

}  // namespace ui
