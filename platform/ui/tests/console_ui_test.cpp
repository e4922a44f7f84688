/*
 * Checks what ConsoleUI prints and which answers it picks, with temporary files in place of
 * keyboard and screen. A window test builds a Console from the typed text, adjusts its options,
 * constructs a ConsoleUI from them and reads the printed text back with Output(). The options hold
 * the Console's file pointers, so the Console is declared first and outlives the ConsoleUI.
 * Without a terminal, or at end of input, the answer comes from the error policy or, for a message
 * box, from its buttons.
 */
#include "platform/ui/console_ui.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// A console with scripted keyboard input and captured output.
struct Console {
    std::FILE* in = std::tmpfile();
    std::FILE* out = std::tmpfile();
    ui::ConsoleOptions options;

    explicit Console(const std::string& typed, bool interactive = true) {
        std::fputs(typed.c_str(), in);
        // Goes back to the start so the typed text can be read; a stream open for update also
        // needs this step between writing and reading.
        std::rewind(in);
        options.in = in;
        options.out = out;
        options.interactive = interactive;
    }
    ~Console() {
        std::fclose(in);
        std::fclose(out);
    }
    // Returns everything printed so far, from the start. Reading on to end of file is what lets
    // the ConsoleUI print to the same stream afterwards, as the retry test does after its first
    // look at the output.
    std::string Output() {
        std::fflush(out);
        std::rewind(out);
        std::string s;
        char buf[512];
        while (std::size_t n = std::fread(buf, 1, sizeof buf, out)) s.append(buf, n);
        return s;
    }
};

// The details hold the Quillmark on the first line and the error after the line break. Tests pass
// other details to make a different failure; two calls with the same details stand for one step
// failing again.
ui::ErrorWindow Failure(const QString& details = "Patient.age\r\nError No:-2147467259:no such table") {
    ui::ErrorWindow w;
    w.ErrTitle = "Quillmarks3: error in: GetRecords caused by:";
    w.ErrDetails = details;
    w.errSQL = "SELECT * FROM nothing";
    return w;
}

TEST(ParseErrorPolicy, KnowsTheThreeWords) {
    EXPECT_EQ(ui::ParseErrorPolicy("Abort"), ui::ErrorPolicy::Abort);
    EXPECT_EQ(ui::ParseErrorPolicy("retry"), ui::ErrorPolicy::Retry);
    EXPECT_EQ(ui::ParseErrorPolicy(" IGNORE "), ui::ErrorPolicy::Ignore);
    // An unknown or empty word gives no policy at all, not a default one.
    EXPECT_FALSE(ui::ParseErrorPolicy("continue"));
    EXPECT_FALSE(ui::ParseErrorPolicy(""));
}

TEST(ConsoleUI, ErrorWindowIsPrintedWithLabelQuillmarkErrorAndSql) {
    Console c("", false);
    // The variable may share the namespace's name: lookup before :: skips variables, so ui::Ignore
    // below still finds the constant.
    ui::ConsoleUI ui(c.options);
    EXPECT_EQ(ui.ShowErrorWindow(Failure()), ui::Ignore);
    const std::string out = c.Output();
    EXPECT_NE(out.find("Quillmarks has encountered an error"), std::string::npos);
    EXPECT_NE(out.find("error in: GetRecords"), std::string::npos);
    EXPECT_NE(out.find("Patient.age"), std::string::npos);
    EXPECT_NE(out.find("no such table"), std::string::npos);
    EXPECT_NE(out.find("SQL: SELECT * FROM nothing"), std::string::npos);
    EXPECT_EQ(ui.errorsShown(), 1);
    EXPECT_EQ(ui.errorsIgnored(), 1);
}

// Everything the error window shows reaches the console: the help line, the system
// information and the version line under the SQL.
TEST(ConsoleUI, ErrorWindowFootShowsHelpSystemInformationAndVersion) {
    Console c("", false);
    ui::ConsoleUI ui(c.options);
    ui::ErrorWindow w = Failure();
    w.lblHelp = "Please send the problem details to the administrator";
    w.SysINfo = "W16.0 V460";
    w.lblQuillmarks = "Quillmarks 3.3x: Build 3.301x";
    ui.ShowErrorWindow(w);
    const std::string out = c.Output();
    const auto sql = out.find("SQL: SELECT * FROM nothing\n");
    // Stops the test when the SQL line is not there, because the next search starts from its
    // position to prove that the foot comes after it.
    ASSERT_NE(sql, std::string::npos) << out;
    EXPECT_NE(out.find("  Please send the problem details to the administrator\n  W16.0 V460\n"
                       "  Quillmarks 3.3x: Build 3.301x\n",
                       sql),
              std::string::npos)
        << out;
}

// A Quillmark's text and host data in the window cannot drive the terminal: escape sequences
// and other control characters are shown escaped; the window's own line breaks stay.
TEST(ConsoleUI, ControlCharactersFromTheDocumentAndHostAreShownEscaped) {
    Console c("", false);
    ui::ConsoleUI ui(c.options);
    // QChar(0x9B) is joined on separately because a \x escape takes every hex digit after it:
    // "\x9b1m" would mean character 0x9b1. As a single control character, 0x9B does the work of
    // ESC [ on some terminals; in UTF-8 it is the bytes C2 9B searched for below.
    ui::ErrorWindow w = Failure(QStringLiteral("Patient.name\x1b]0;owned\x07\r\nError No:1:Sm\x1b[2Jith") + QChar(0x9B) + "1m");
    w.errSQL = QStringLiteral("SELECT '\x08'");
    ui.ShowErrorWindow(w);
    const std::string out = c.Output();
    EXPECT_EQ(out.find('\x1b'), std::string::npos) << out;
    EXPECT_EQ(out.find('\x07'), std::string::npos);
    EXPECT_EQ(out.find('\x08'), std::string::npos);
    EXPECT_EQ(out.find("\xC2\x9B"), std::string::npos);
    // The line feed right after the escaped \x07 shows that the \r\n of the details came out as a
    // plain line break, with no escaped \r.
    EXPECT_NE(out.find("Patient.name\\x1b]0;owned\\x07\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Sm\\x1b[2Jith\\x9b1m"), std::string::npos) << out;
    EXPECT_NE(out.find("SELECT '\\x08'"), std::string::npos) << out;
}

// Where the typed text should decide, the policy is set to a different answer, and without a
// terminal an "a" is left waiting unread, so a result taken from the wrong source fails, except in
// the last case only if it was Abort. "x\nq\na\n" is refused twice, then aborts.
TEST(ConsoleUI, ErrorWindowAnswers) {
    struct Case {
        const char* name;
        std::string typed;
        bool interactive;
        ui::ErrorPolicy policy;
        int expected;
    } cases[] = {
        {"typed abort", "a\n", true, ui::ErrorPolicy::Ignore, ui::Abort},
        {"typed retry", "Retry\n", true, ui::ErrorPolicy::Ignore, ui::Retry},
        {"typed ignore", "i\n", true, ui::ErrorPolicy::Abort, ui::Ignore},
        {"enter is the default button", "\n", true, ui::ErrorPolicy::Abort, ui::Ignore},
        {"nonsense asks again", "x\nq\na\n", true, ui::ErrorPolicy::Ignore, ui::Abort},
        {"end of input takes the policy", "", true, ui::ErrorPolicy::Abort, ui::Abort},
        {"no terminal takes the policy", "a\n", false, ui::ErrorPolicy::Retry, ui::Retry},
        {"no terminal, default policy", "a\n", false, ui::ErrorPolicy::Ignore, ui::Ignore},
    };
    for (const auto& k : cases) {
        Console c(k.typed, k.interactive);
        c.options.onError = k.policy;
        ui::ConsoleUI ui(c.options);
        EXPECT_EQ(ui.ShowErrorWindow(Failure()), k.expected) << k.name;
    }
}

TEST(ConsoleUI, RetryPolicyGivesUpOnAStepThatKeepsFailing) {
    Console c("", false);
    c.options.onError = ui::ErrorPolicy::Retry;
    c.options.maxPolicyRetries = 3;
    ui::ConsoleUI ui(c.options);
    // With a limit of 3, the first three answers are Retry and the fourth is Ignore.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(ui.ShowErrorWindow(Failure()), ui::Retry) << i;
    EXPECT_EQ(ui.ShowErrorWindow(Failure()), ui::Ignore);
    EXPECT_NE(c.Output().find("ignoring this step"), std::string::npos);
    // The next failure starts a fresh count, and a different failure does too.
    EXPECT_EQ(ui.ShowErrorWindow(Failure()), ui::Retry);
    EXPECT_EQ(ui.ShowErrorWindow(Failure()), ui::Retry);
    EXPECT_EQ(ui.ShowErrorWindow(Failure("Patient.sex\r\nError No:1:x")), ui::Retry);
    // At most the third retry of this failure since it was given up on, so Retry is right whether
    // or not the other failure in between cleared its count.
    EXPECT_EQ(ui.ShowErrorWindow(Failure()), ui::Retry);
    // A step whose retry runs inner steps that fail in turn (and are given up on) is still given
    // up on after its own three retries.
    ui::ConsoleUI nested(c.options);
    int outerAnswers = 0;
    for (int outer = 0; outer < 10; ++outer) {
        // Each round takes four answers, three Retry and one Ignore, so the inner failure is given
        // up on before the outer one is shown again.
        while (nested.ShowErrorWindow(Failure("Inner\r\nError No:2:y")) == ui::Retry) {
        }
        ++outerAnswers;
        if (nested.ShowErrorWindow(Failure("Outer\r\nError No:3:z")) == ui::Ignore) break;
    }
    // Three retries and the final Ignore. If inner failures cleared the outer count, the loop
    // would run to its bound of 10 and fail here instead of going on forever.
    EXPECT_EQ(outerAnswers, 4);
}

// An unanswered box takes the button that declines, Cancel or No, and OK only where there is no
// other. Adding 256 to the style makes the second button the default, so Enter on Yes/No gives No.
TEST(ConsoleUI, MessageBoxAnswers) {
    struct Case {
        const char* name;
        std::string typed;
        bool interactive;
        int style;
        int expected;
    } cases[] = {
        {"ok on a terminal", "o\n", true, ui::OKCancel, ui::OK},
        {"cancel on a terminal", "C\n", true, ui::OKCancel, ui::Cancel},
        {"enter presses the first button", "\n", true, ui::OKCancel, ui::OK},
        {"enter presses the second when it is the default", "\n", true, ui::YesNo | 256, ui::No},
        {"yes", "yes\n", true, ui::YesNoCancel, ui::Yes},
        {"end of input is unanswered", "", true, ui::OKCancel, ui::Cancel},
        {"no terminal: OK/Cancel is cancelled", "o\n", false, ui::OKCancel, ui::Cancel},
        {"no terminal: Yes/No is no", "y\n", false, ui::YesNo, ui::No},
        {"no terminal: OK only is OK", "", false, int(ui::OKOnly) | int(ui::Critical), ui::OK},
    };
    for (const auto& k : cases) {
        Console c(k.typed, k.interactive);
        ui::ConsoleUI ui(c.options);
        EXPECT_EQ(ui.MessageBox("Consultation Manager is not open.", "Quillmarks", k.style), k.expected) << k.name;
        // The text must be printed without a terminal too, where nobody is asked.
        EXPECT_NE(c.Output().find("Consultation Manager is not open."), std::string::npos) << k.name;
    }
}

TEST(ConsoleUI, StatusLinesOnlyWhenVerbose) {
    for (bool verbose : {false, true}) {
        Console c("", false);
        c.options.verbose = verbose;
        ui::ConsoleUI ui(c.options);
        // Goes through RunWindows, so the real status calls are tested; ShowProgress is not
        // called, which shows that the lines print without the progress window being visible.
        ui::RunWindows w(ui);
        w.ShowStatus("Starting");
        w.ShowSql("SELECT 1");
        w.ShowCurrentQuillmark("Patient.age");
        const std::string out = c.Output();
        // Comparing with verbose checks both ways: the line must be there when it is true and
        // absent when it is false.
        EXPECT_EQ(out.find("status: Starting") != std::string::npos, verbose);
        EXPECT_EQ(out.find("sql: SELECT 1") != std::string::npos, verbose);
        EXPECT_EQ(out.find("quillmark: Patient.age") != std::string::npos, verbose);
    }
}

}  // namespace
