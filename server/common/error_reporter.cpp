/*
 * Runs a step, turns what it throws into a number and text, and lets the reporter's answer steer
 * the loop. Both RunStep forms share that one loop.
 */
#include "server/common/error_reporter.h"

#include <new>
#include <vector>

namespace qm {

ErrorInfo DescribeCurrentException(std::exception_ptr e) {
    try {
        std::rethrow_exception(e);
    } catch (const platform::Error& err) {
        // A platform error keeps its own number; other standard exceptions share kGeneralFailure
        // and differ only in their text.
        return {err.number(), err.description()};
    } catch (const std::exception& err) {
        return {platform::kGeneralFailure, QString::fromLocal8Bit(err.what())};
    }
}

bool RunStep(ErrorReporter& reporter, const std::function<QString()>& label,
             const std::function<void()>& step) {
    for (;;) {
        ErrorInfo info;
        try {
            step();
            return true;
        } catch (const RunAborted&) {
            // An abort chosen in a nested RunStep must pass through here, or the catch-all below
            // would report it as a new failure and ask the user again.
            throw;
        } catch (const std::bad_alloc&) {
            // Nothing after running out of memory can be trusted: never a step to ignore.
            throw;
        } catch (...) {
            info = DescribeCurrentException(std::current_exception());
        }
        switch (reporter.ReportError(label(), info)) {
        case ErrorChoice::Retry:
            // Continues the outer loop, so the step restarts from its beginning; whatever it did
            // before failing is not undone here.
            continue;
        case ErrorChoice::Ignore:
            return false;
        case ErrorChoice::Abort:
            throw RunAborted{};
        }
    }
}

bool RunStep(ErrorReporter& reporter, const QString& label, const std::function<void()>& step) {
    // Capturing by reference is enough, since the lambda is used only during this call.
    return RunStep(reporter, [&label] { return label; }, step);
}

ErrorChoice FixedChoiceReporter::ReportError(const QString& label, const ErrorInfo& error) {
    reports_.push_back({label, error});
    return choice_;
}

}  // namespace qm
