/*
 * Checks what a user sees when a step of a run fails, and what each answer does to the run.
 * RunStep calls the step and hands what it throws to the reporter, which fills an error window
 * from the shared run state: the last Quillmark, the last SQL and the place of the progress
 * window. The scripted UI records each window and gives back the prepared answers, one per window,
 * so Ignore, Retry and Abort can be followed without a screen.
 */
#include "server/automation/report_error.h"

#include "platform/ado/ado.h"
#include "platform/ui/scripted_ui.h"

#include <gtest/gtest.h>

namespace {

// The system information is replaced by a fixed text, since the error window shows it and the
// tests compare it word for word. The reporter works on the state declared above it.
struct RunFixture {
    ui::ScriptedUI ui;
    qm::FixedClock clock{QDate(2026, 1, 1)};
    qm::RunState state{ui, clock};
    qm::WindowErrorReporter reporter{state};
    RunFixture() {
        state.windows.systemInformation = [] { return QStringLiteral("W16.0 V460"); };
    }
};

TEST(ErrorNumberText, AutomationCodesReadAsSignedNumbers) {
    // A code above the signed 32-bit range is shown less 4294967296: 0x80040400 is 2147746816 and
    // reads -2147220480. Small and already negative numbers stay as they are.
    EXPECT_EQ(qm::ErrorNumberText(0x80040400), "-2147220480");
    EXPECT_EQ(qm::ErrorNumberText(0x80004005), "-2147467259");
    EXPECT_EQ(qm::ErrorNumberText(5485), "5485");
    EXPECT_EQ(qm::ErrorNumberText(-1), "-1");
}

TEST(ReportError, ShowsLabelQuillmarkErrorAndLastSql) {
    RunFixture r;
    r.state.ShowCurrentQuillmark("Patient.age");
    r.state.ShowSql("GetPatientDetails: Select * from patient");
    r.ui.errorAnswers = {ui::Ignore};
    // Ignore gives up this step only: RunStep returns false instead of throwing, and the caller
    // can carry on with the next step.
    bool done = qm::RunStep(r.reporter, QStringLiteral("PatientDetails"),
                            [] { throw platform::Error(0x80004005, "no such column: Out_Date"); });
    EXPECT_FALSE(done);
    ASSERT_EQ(r.ui.errorsShown.size(), 1u);
    const ui::ErrorWindow& w = r.ui.errorsShown[0];
    EXPECT_EQ(w.caption, "Quillmarks has encountered an error");
    EXPECT_EQ(w.ErrTitle, "Quillmarks3: error in: PatientDetails caused by:");
    EXPECT_EQ(w.ErrDetails, "Patient.age\r\nError No:-2147467259:no such column: Out_Date");
    EXPECT_EQ(w.errSQL, "GetPatientDetails: Select * from patient");
    EXPECT_TRUE(w.problemVisible);
    EXPECT_EQ(w.SysINfo, "W16.0 V460");
    // The progress window's problem panel says the same, and is shown only while the error window is.
    EXPECT_EQ(r.state.windows.progress().ErrTitle, w.ErrTitle);
    EXPECT_EQ(r.state.windows.progress().ErrDetails, w.ErrDetails);
    EXPECT_FALSE(r.state.windows.progress().problemVisible);
    std::vector<bool> panel;
    // The log holds other progress changes too, so only those of the problem panel are kept. They
    // must be exactly one showing and one hiding.
    for (const auto& c : r.ui.progressLog)
        if (c.change == ui::ProgressChange::Problem) panel.push_back(c.window.problemVisible);
    EXPECT_EQ(panel, (std::vector<bool>{true, false}));
}

TEST(ReportError, ErrorWindowOverlapsTheFootOfTheProgressWindow) {
    RunFixture r;
    r.state.windows.Progress().left = 1000;
    r.state.windows.Progress().top = 2000;
    qm::ReportError(r.state, "x", {1, "y"});
    ASSERT_EQ(r.ui.errorsShown.size(), 1u);
    EXPECT_EQ(r.ui.errorsShown[0].left, 1000);
    // The place follows the progress window: with its top at 2000 the error window's top is 6490,
    // and the left edges are the same.
    EXPECT_EQ(r.ui.errorsShown[0].top, 2000 + 4950 - 460);
}

TEST(ReportError, BeforeAnyQuillmarkTheDesignCaptionsShow) {
    RunFixture r;
    // Neither a Quillmark nor an SQL text has been set on the state, so the windows still hold the
    // captions they start with, and the report uses these instead of blanks.
    qm::ReportError(r.state, "PracticeDetails", {qm::kEngineErrorNumber, "Bad If"});
    EXPECT_EQ(r.ui.errorsShown.at(0).ErrDetails, "Last Quillmark used\r\nError No:-2147220480:Bad If");
    EXPECT_EQ(r.ui.errorsShown.at(0).errSQL, "SQL Statements");
}

TEST(ReportError, RetryShowsTheWindowEachTimeAndAbortEndsTheRun) {
    RunFixture r;
    // A connection is set first so that finding it null afterwards proves the abort dropped it.
    r.state.HostConnection = std::make_shared<ado::Connection>();
    // The two Retry answers each run the step again, giving three calls and three windows. The
    // Abort on the third throws RunAborted instead of returning false.
    r.ui.errorAnswers = {ui::Retry, ui::Retry, ui::Abort};
    int calls = 0;
    EXPECT_THROW(qm::RunStep(r.reporter, QStringLiteral("GetRecords"),
                             [&] {
                                 ++calls;
                                 throw platform::Error(1, "locked");
                             }),
                 qm::RunAborted);
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(r.ui.errorsShown.size(), 3u);
    EXPECT_EQ(r.state.windows.error().ErrorCode, ui::Abort);
    EXPECT_EQ(r.state.HostConnection, nullptr);
}

TEST(InDevelopmentEnvironment, OnlyATracerMakesADebugSession) {
    // Only a process number other than 0 after TracerPid counts, whether tabs or spaces come
    // before it. A status without that line, or an empty one, means not traced.
    const struct {
        const char* status;
        bool traced;
    } cases[] = {
        {"Name:\tquillmarks3\nTracerPid:\t0\nUid:\t0\n", false},
        {"Name:\tquillmarks3\nTracerPid:\t4242\nUid:\t0\n", true},
        {"TracerPid:  17", true},
        {"Name:\tquillmarks3\n", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(qm::TracedByDebugger(c.status), c.traced) << c.status;
}

}  // namespace
