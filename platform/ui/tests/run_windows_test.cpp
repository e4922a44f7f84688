/*
 * Tests the window state kept by RunWindows against a scripted UI, so no real window opens. Status
 * calls load the progress window on demand, and the scripted UI records the changes and message
 * boxes that result. Error answers are queued beforehand and used up one per modal showing. The
 * capitalised accessors Progress() and Error() load a window if needed, while progress() and
 * error() just read its state, which matters when checking that something is unloaded.
 */
#include "platform/ui/run_windows.h"
#include "platform/ui/scripted_ui.h"

#include <gtest/gtest.h>

namespace {

TEST(SystemInformationText, WordVersionThenRegistrySequence) {
    EXPECT_EQ(ui::SystemInformationText("16.0", "460"), "W16.0 V460");
    EXPECT_EQ(ui::SystemInformationText("", ""), "W V");
}

TEST(RunWindows, StatusLineLoadsTheProgressWindowWithoutShowingIt) {
    ui::ScriptedUI ui;
    ui::RunWindows w(ui);
    // Counts the fetches of system information: three status calls follow, yet the count must end
    // at 1.
    int asked = 0;
    w.systemInformation = [&] {
        ++asked;
        return QStringLiteral("W16.0 V460");
    };
    w.ShowSql("SELECT 1");
    EXPECT_TRUE(w.progress().loaded);
    EXPECT_FALSE(w.progress().visible);
    EXPECT_EQ(w.progress().lblSQL, "SELECT 1");
    EXPECT_EQ(w.progress().SysInfo, "W16.0 V460");
    EXPECT_EQ(w.progress().lblQuillmarks, "Quillmarks 3.3x");
    EXPECT_TRUE(w.progress().lblCopyRight.endsWith(": Build 3.301x"));
    // The untouched status lines keep their design captions.
    EXPECT_EQ(w.progress().lblMessage, "Messages");
    EXPECT_EQ(w.progress().lblQuillmark, "Last Quillmark used");
    w.ShowStatus("Starting");
    w.ShowCurrentQuillmark("Patient.age");
    EXPECT_EQ(asked, 1);  // loaded once
    EXPECT_EQ(ui.Lines(ui::ProgressChange::Message), std::vector<QString>{"Starting"});
    EXPECT_EQ(ui.Lines(ui::ProgressChange::Quillmark), std::vector<QString>{"Patient.age"});
}

TEST(RunWindows, RefusedTopmostIsToldOncePerLoad) {
    ui::ScriptedUI ui;
    ui.topmostWorks = false;
    ui::RunWindows w(ui);
    w.ShowStatus("a");
    w.ShowStatus("b");
    ASSERT_EQ(ui.boxes.shown.size(), 1u);
    EXPECT_EQ(ui.boxes.shown[0].text, "Quillmarks is Running - click OK");
    EXPECT_EQ(ui.boxes.shown[0].title, "Quillmarks 'hwnd' Started");
    EXPECT_EQ(ui.boxes.shown[0].style, ui::OKOnly);
    // The error window has a load of its own, so a refused topmost is told again: one box for
    // progress, one for this.
    w.Error();
    EXPECT_EQ(ui.boxes.shown.size(), 2u);
}

TEST(RunWindows, ErrorWindowKeepsItsLastChoiceUntilUnloaded) {
    ui::ScriptedUI ui;
    // The first showing answers Retry; the second answers 99, which is no button's code.
    ui.errorAnswers = {ui::Retry, 99};
    ui::RunWindows w(ui);
    EXPECT_EQ(w.Error().ErrorCode, 0);
    EXPECT_EQ(w.Error().lblQuillmarks, "Quillmarks 3.3x: Build 3.301x");
    EXPECT_EQ(w.Error().caption, "Quillmarks has encountered an error");
    EXPECT_EQ(w.ShowErrorModal(), ui::Retry);
    EXPECT_EQ(w.error().ErrorCode, ui::Retry);
    // A UI that answers nonsense (a closed window) gets the default button.
    EXPECT_EQ(w.ShowErrorModal(), ui::Ignore);
    EXPECT_EQ(w.error().ErrorCode, ui::Ignore);
    w.ShowProgress();
    w.UnloadProgress();  // takes the error window with it
    EXPECT_FALSE(w.progress().loaded);
    EXPECT_FALSE(w.error().loaded);
    // Unloading also clears the remembered choice back to 0, the value before any answer.
    EXPECT_EQ(w.error().ErrorCode, 0);
}

TEST(RunWindows, CompanyProductIsSmallAndPlain) {
    ui::ScriptedUI ui;
    ui::RunWindows w(ui);
    // Starts from the opposite of what is expected, so the checks fail unless SetCompanyProduct
    // itself resets size and weight.
    w.Progress().companyFontSize = 14;
    w.Progress().companyBold = true;
    w.SetCompanyProduct("The Surgery\r\nHigh St\r\n");
    EXPECT_EQ(w.progress().companyFontSize, 8);
    EXPECT_FALSE(w.progress().companyBold);
    EXPECT_EQ(w.progress().lblCompanyProduct, "The Surgery\r\nHigh St\r\n");
}

}  // namespace
