// The run's Qt windows, offscreen: a test helper presses the button a person would press.
#include "platform/ui/qt_run_ui.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// Qt allows one application object per process, so the tests share this one, made on first use.
// QApplication keeps references to argc and argv, which is why they are static too; the object is
// never deleted, so no teardown order at exit matters.
QApplication& App() {
    static int argc = 1;
    static char name[] = "qt_run_ui_test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// Presses the button whose caption (without its "&" mark) is `caption` in the modal window
// that opens next, once it is up; records what that window showed.
struct Presser {
    // Filled from the window before its button is clicked; text stays empty unless the window is a
    // QMessageBox.
    QString title, text;
    QStringList buttons;
    bool pressed = false;

    // Call this before the blocking call that opens the window: the zero timer fires once an event
    // loop runs, which is the modal window's own. The timer holds this, so the Presser has to
    // outlive that call.
    void PressWhenShown(const QString& caption) {
        QTimer::singleShot(0, [this, caption] { Try(caption, 50); });
    }

private:
    // Looks for a modal window and, finding none, tries again 10 ms later. With 50 retries it
    // gives up after about half a second and leaves pressed false.
    void Try(const QString& caption, int triesLeft) {
        QWidget* w = QApplication::activeModalWidget();
        if (!w) {
            if (triesLeft > 0) QTimer::singleShot(10, [this, caption, triesLeft] { Try(caption, triesLeft - 1); });
            return;
        }
        title = w->windowTitle();
        if (auto* box = qobject_cast<QMessageBox*>(w)) text = box->text();
        // The loop goes on after the click so that buttons lists the whole set, not just those up
        // to the one pressed. The pressed flag keeps a second button with the same caption from
        // being clicked.
        for (QAbstractButton* b : w->findChildren<QAbstractButton*>()) {
            const QString c = b->text().remove(QLatin1Char('&'));
            buttons << c;
            if (c == caption && !pressed) {
                pressed = true;
                b->click();
            }
        }
    }
};

// The angle brackets and the CR LF are deliberate input: they would show if the window read the
// error as markup or kept the carriage return.
ui::ErrorWindow FilledErrorWindow() {
    ui::ErrorWindow w;
    w.problemVisible = true;
    w.ErrTitle = "Quillmarks3: error in: GetRecords caused by:";
    w.ErrDetails = "<Patient.age>\r\nError No:-2147467259:no such table: <x>";
    w.errSQL = "SELECT * FROM x WHERE a < 3";
    w.lblHelp = "Please send the problem details to the administrator";
    w.SysINfo = "W16.0 V460";
    w.lblQuillmarks = "Quillmarks 3.3x: Build 3.301x";
    return w;
}

TEST(QtRunUI, ErrorWindowButtonsGiveAbortRetryIgnore) {
    App();
    struct Case {
        const char* button;
        int answer;
    } cases[] = {{"Abort", ui::Abort}, {"Retry", ui::Retry}, {"Ignore", ui::Ignore}};
    // One QtRunUI serves the three cases, so the error window also has to work when shown again
    // after an answer.
    ui::QtRunUI qt;
    for (const auto& k : cases) {
        Presser p;
        p.PressWhenShown(k.button);
        // Blocks until the Presser's timer clicks the button inside the window's loop, so p is
        // complete on the next line.
        EXPECT_EQ(qt.ShowErrorWindow(FilledErrorWindow()), k.answer) << k.button;
        EXPECT_TRUE(p.pressed) << k.button;
        EXPECT_EQ(p.title, "Quillmarks has encountered an error");
    }
    // The window shows what went wrong, as plain text (no markup taken from the error).
    QDialog* d = qt.errorDialog();
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(d->windowFlags() & Qt::WindowStaysOnTopHint);
    auto label = [&](const char* name) { return d->findChild<QLabel*>(name); };
    EXPECT_EQ(label("ErrTitle")->text(), "Quillmarks3: error in: GetRecords caused by:");
    // The CR LF of the input arrives as a single line feed, while the angle brackets survive
    // unchanged.
    EXPECT_EQ(label("ErrDetails")->text(), "<Patient.age>\nError No:-2147467259:no such table: <x>");
    EXPECT_EQ(label("errSQL")->text(), "SELECT * FROM x WHERE a < 3");
    EXPECT_EQ(label("SysINfo")->text(), "W16.0 V460");
    EXPECT_EQ(label("errSQL")->textFormat(), Qt::PlainText);
    auto* ignore = d->findChild<QPushButton*>("errIgnore");
    ASSERT_NE(ignore, nullptr);
    EXPECT_TRUE(ignore->isDefault());
}

TEST(QtRunUI, ClosingTheErrorWindowCountsAsItsDefaultButton) {
    App();
    ui::QtRunUI qt;
    // Timers fire inside the window's own loop, once it is up.
    QTimer::singleShot(0, [&qt] { qt.errorDialog()->close(); });
    // Closing presses no button, so the answer has to come from the default one, which is Ignore.
    EXPECT_EQ(qt.ShowErrorWindow(FilledErrorWindow()), ui::Ignore);
}

TEST(QtRunUI, ProgressWindowShowsTheThreeStatusLines) {
    App();
    ui::QtRunUI qt;
    ui::RunWindows windows(qt);
    // Set before the first call that loads the progress window, because the system information is
    // fetched at loading and not again for later status lines.
    windows.systemInformation = [] { return QStringLiteral("W16.0 V460"); };
    windows.SetProgressCaption(ui::kRunningCaption);
    windows.ShowProgress();
    windows.ShowStatus("Getting patient details");
    windows.ShowSql("select * from patient where entity_id = 7");
    windows.ShowCurrentQuillmark("<Patient.age>");
    QWidget* w = qt.progressWidget();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->windowTitle(), ui::kRunningCaption);
    EXPECT_TRUE(w->windowFlags() & Qt::WindowStaysOnTopHint);
    // The design size is in twips, 1440 to the inch, so the expected size goes through the same
    // conversion as the window.
    EXPECT_EQ(w->size(), QSize(ui::TwipsToPixels(6345), ui::TwipsToPixels(4950)));
    auto text = [&](const char* name) { return w->findChild<QLabel*>(name)->text(); };
    EXPECT_EQ(text("lblMessage"), "Getting patient details");
    EXPECT_EQ(text("lblSQL"), "select * from patient where entity_id = 7");
    EXPECT_EQ(text("lblQuillmark"), "<Patient.age>");
    EXPECT_EQ(text("lblQuillmarks"), "Quillmarks 3.3x");
    EXPECT_EQ(text("SysInfo"), "W16.0 V460");
    // The problem panel shows only while the error window is up.
    auto* problem = w->findChild<QWidget*>("QuillmarksError");
    // isVisible on a child is true only while its ancestors are visible as well, so the panel is
    // checked before HideProgress; afterwards it would read false whatever its own state.
    EXPECT_FALSE(problem->isVisible());
    windows.SetProblemVisible(true);
    EXPECT_TRUE(problem->isVisible());
    windows.SetProblemVisible(false);
    // Hiding keeps the widget, so w can still be asked. Unloading drops it, and w must not be used
    // after that.
    windows.HideProgress();
    EXPECT_FALSE(w->isVisible());
    windows.UnloadProgress();
    EXPECT_EQ(qt.progressWidget(), nullptr);
}

TEST(QtRunUI, MessageBoxesAnswerTheButtonPressed) {
    App();
    // style combines a button set with an optional icon flag, as in OKCancel | Critical; the icon
    // must not change which buttons appear or what they answer.
    struct Case {
        int style;
        const char* press;
        int answer;
        QStringList buttons;
    } cases[] = {
        {ui::OKOnly, "OK", ui::OK, {"OK"}},
        {ui::OKCancel, "Cancel", ui::Cancel, {"OK", "Cancel"}},
        {ui::OKCancel | ui::Critical, "OK", ui::OK, {"OK", "Cancel"}},
        {ui::RetryCancel, "Retry", ui::Retry, {"Retry", "Cancel"}},
        {ui::YesNo | ui::Question, "No", ui::No, {"Yes", "No"}},
        {ui::YesNoCancel, "Yes", ui::Yes, {"Yes", "No", "Cancel"}},
        {ui::AbortRetryIgnore | ui::Exclamation, "Ignore", ui::Ignore, {"Abort", "Retry", "Ignore"}},
    };
    ui::QtRunUI qt;
    for (const auto& k : cases) {
        Presser p;
        p.PressWhenShown(k.press);
        EXPECT_EQ(qt.MessageBox("Failed to send message to Nelvia.\r\n<id>", "Quillmarks", k.style), k.answer)
            << k.press;
        EXPECT_EQ(p.title, "Quillmarks");
        // As in the error window, CR LF becomes a line feed and "<id>" stays literal text.
        EXPECT_EQ(p.text, "Failed to send message to Nelvia.\n<id>");
        // Qt orders a message box's buttons by platform convention, so both lists are sorted and
        // just the set is compared.
        QStringList sortedShown = p.buttons, sortedWanted = k.buttons;
        sortedShown.sort();
        sortedWanted.sort();
        EXPECT_EQ(sortedShown, sortedWanted) << k.press;
    }
}

// Each row gives the arguments, the choice expected from them and what must remain, in the
// original order. In the last row both flags are removed and the later one, --no-gui, decides.
TEST(WindowChoice, GuiAndNoGuiAreTakenOutOfTheArguments) {
    struct Case {
        QStringList args;
        ui::WindowChoice choice;
        QStringList rest;
    } cases[] = {
        {{"a.docx", "--patient", "3"}, ui::WindowChoice::Automatic, {"a.docx", "--patient", "3"}},
        {{"--gui", "a.docx"}, ui::WindowChoice::Windows, {"a.docx"}},
        {{"a.docx", "--no-gui"}, ui::WindowChoice::Console, {"a.docx"}},
        {{"--gui", "--no-gui", "a.docx"}, ui::WindowChoice::Console, {"a.docx"}},
    };
    for (auto& k : cases) {
        QStringList args = k.args;
        EXPECT_EQ(ui::TakeWindowChoice(args), k.choice);
        EXPECT_EQ(args, k.rest);
    }
    // Automatic is not asserted, since its answer depends on the display variables and standard
    // input of the machine running the test.
    EXPECT_TRUE(ui::WantsWindows(ui::WindowChoice::Windows));
    EXPECT_FALSE(ui::WantsWindows(ui::WindowChoice::Console));
}

}  // namespace
