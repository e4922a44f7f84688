#pragma once
// An If or Count construct in a run: its branches are read from the document, each branch's
// condition is split into terms, every term answers through the extractor's sources (which
// write nothing in these modes), the answers are substituted and the condition evaluated. Then
// only the chosen clause stays, or the Count's value replaces the construct.
#include "platform/ui/message_box.h"
#include "platform/wordproc/wordproc.h"
#include "server/common/error_reporter.h"
#include "server/tags/condition.h"

#include <QString>
#include <functional>

namespace qm {

// The answer of a term that could not be evaluated.
inline const QString kTermNotEvaluated = QStringLiteral(" ");

struct ConstructRun {
    wordproc::Application& app;
    ui::MessageBoxes& boxes;
    ErrorReporter& reporter;
    const CurrentQuillmarkSource& current;
    std::function<void(const QString&)> showStatus;
    // Evaluates one term in the construct's mode and returns its answer: empty when nothing
    // answered, kTermNotEvaluated when it could not be evaluated.
    std::function<QString(const QString& term)> evaluateTerm;
};

// Works on the construct whose head is selected and leaves the selection collapsed where the
// scan should go on: at the kept text, after a Count's value, or after a construct left as
// written. A malformed construct or condition is reported as "Template Extractor: " and the
// construct stays as written (Retry reads it again). True when the construct was replaced.
bool EvaluateConstruct(ConstructRun& run, bool countMode);

}  // namespace qm
