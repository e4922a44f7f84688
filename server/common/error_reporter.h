#pragma once
// One way for every engine procedure to fail: run a step through RunStep; a failure
// goes to the run's ErrorReporter with the procedure's label, and the user's answer
// decides whether the step runs again (Retry), the procedure goes on (Ignore) or the
// whole run unwinds (Abort, thrown as RunAborted and caught by the run driver).
#include "platform/core/error.h"

#include <QString>
#include <cstdint>
#include <exception>
#include <functional>
#include <vector>

namespace qm {

// The numbers of the standard message-box answers, which the error window reuses.
enum class ErrorChoice : int { Abort = 3, Retry = 4, Ignore = 5 };

// Errors the engine raises itself (malformed constructs and expressions).
constexpr std::int64_t kEngineErrorNumber = 0x80040400;

class EngineError : public platform::Error {
public:
    explicit EngineError(const QString& description) : platform::Error(kEngineErrorNumber, description) {}
};

// What failed, as the error window shows it.
struct ErrorInfo {
    std::int64_t number = 0;
    QString description;
};

// Turns whatever a step threw into the number and description the user sees.
ErrorInfo DescribeCurrentException(std::exception_ptr e);

class ErrorReporter {
public:
    virtual ~ErrorReporter() = default;
    // Shows the failure of the procedure `label` and returns the user's choice.
    virtual ErrorChoice ReportError(const QString& label, const ErrorInfo& error) = 0;
};

// Thrown after the user chose Abort; only the run driver catches it.
struct RunAborted {};

// Runs `step` until it succeeds or the user stops retrying. Returns true when the
// step completed, false when it failed and the user chose Ignore. Abort throws
// RunAborted. `label` is read at failure time so callers can report checkpoints.
bool RunStep(ErrorReporter& reporter, const std::function<QString()>& label,
             const std::function<void()>& step);
bool RunStep(ErrorReporter& reporter, const QString& label, const std::function<void()>& step);

// A reporter that answers every failure with one fixed choice and remembers what it saw.
// Useful where nobody can answer (tests, batch tools).
class FixedChoiceReporter : public ErrorReporter {
public:
    explicit FixedChoiceReporter(ErrorChoice choice = ErrorChoice::Ignore) : choice_(choice) {}
    ErrorChoice ReportError(const QString& label, const ErrorInfo& error) override;
    struct Report {
        QString label;
        ErrorInfo error;
    };
    const std::vector<Report>& reports() const { return reports_; }

private:
    ErrorChoice choice_;
    std::vector<Report> reports_;
};

}  // namespace qm
