/*
 * Checks how qm::RunStep treats a failing step: Retry runs it again, Ignore makes it return false,
 * Abort unwinds with RunAborted, and running out of memory passes straight through. The tests
 * script the reporter's answers, then look at the outcome, the number of calls and the labels
 * reported. The last test checks that an engine error keeps its number and text when described.
 */
#include "server/common/error_reporter.h"

#include <gtest/gtest.h>

#include <deque>
#include <new>

namespace {

class QueueReporter : public qm::ErrorReporter {
public:
    std::deque<qm::ErrorChoice> answers;
    std::vector<QString> labels;
    qm::ErrorChoice ReportError(const QString& label, const qm::ErrorInfo&) override {
        labels.push_back(label);
        // An answer must be waiting, since front() on an empty deque is undefined; a test queues
        // one for each failure it provokes.
        auto a = answers.front();
        answers.pop_front();
        return a;
    }
};

TEST(RunStep, RetryRepeatsTheStepUntilItSucceeds) {
    QueueReporter r;
    r.answers = {qm::ErrorChoice::Retry, qm::ErrorChoice::Retry};
    int calls = 0;
    bool done = qm::RunStep(r, QStringLiteral("GetRecords"), [&] {
        // Calls 1 and 2 throw and use up both Retry answers; call 3 returns, giving three calls
        // but two labels.
        if (++calls < 3) throw qm::EngineError("not yet");
    });
    EXPECT_TRUE(done);
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(r.labels.size(), 2u);
}

TEST(RunStep, IgnoreGivesUpOnTheStep) {
    QueueReporter r;
    r.answers = {qm::ErrorChoice::Ignore};
    int calls = 0;
    EXPECT_FALSE(qm::RunStep(r, QStringLiteral("x"), [&] {
        ++calls;
        throw std::runtime_error("boom");
    }));
    EXPECT_EQ(calls, 1);
}

TEST(RunStep, RunningOutOfMemoryIsNeverIgnored) {
    qm::FixedChoiceReporter reporter(qm::ErrorChoice::Ignore);
    EXPECT_THROW(qm::RunStep(reporter, QStringLiteral("Big"), [] { throw std::bad_alloc(); }), std::bad_alloc);
    EXPECT_TRUE(reporter.reports().empty()) << "nobody is asked to ignore it";
}

TEST(RunStep, AbortUnwindsAndLabelIsReadAtFailureTime) {
    QueueReporter r;
    r.answers = {qm::ErrorChoice::Abort};
    int checkpoint = 1;
    EXPECT_THROW(qm::RunStep(
                     r, [&] { return QStringLiteral("MoveToColour: @%1").arg(checkpoint); },
                     [&] {
                         // The label callable reads checkpoint by reference, so @42 rather than @1
                         // shows it ran after the step failed.
                         checkpoint = 42;
                         throw qm::EngineError("x");
                     }),
                 qm::RunAborted);
    EXPECT_EQ(r.labels.at(0), QStringLiteral("MoveToColour: @42"));
}

TEST(DescribeCurrentException, KeepsNumberAndDescription) {
    auto info = qm::DescribeCurrentException(std::make_exception_ptr(qm::EngineError("Bad If")));
    EXPECT_EQ(info.number, qm::kEngineErrorNumber);
    EXPECT_EQ(info.description, QStringLiteral("Bad If"));
}

}  // namespace
