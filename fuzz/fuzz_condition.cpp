// Conditions are template text with answers substituted: splitting and evaluating any of
// them must end with a value or one of the evaluator's errors.
#include "server/common/error_reporter.h"
#include "server/tags/condition.h"
#include "server/tags/construct_text.h"
#include "server/tags/special_names.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    (void)qm::SplitConditionTerms(text);
    const qm::CurrentQuillmarkText current(text);
    try {
        const double value = qm::EvaluateCondition(qm::PrepareConditionText(text), current);
        if (!std::isfinite(value)) __builtin_trap();  // infinities and NaN must fail as "Overflow"
        (void)qm::CountResultText(value, true);
    } catch (const qm::EngineError&) {
    }
    QString where, title;
    (void)qm::PriorityCondition(text, where, title);
    (void)qm::SplitNumericSuffix(text);
    return 0;
}
