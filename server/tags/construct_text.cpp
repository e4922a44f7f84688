/*
 * Helpers that turn texts and numbers into display text, with no state shared between them and no
 * required order of calls. BuildIfTrace writes a row's clause exactly as given, so shortening it
 * first is the caller's job.
 */
#include "server/tags/construct_text.h"

#include "server/tags/number_text.h"

#include <cmath>

namespace qm {

bool MarksBalanced(const QString& text, QChar openingMark, QChar closingMark) {
    return text.count(openingMark) != text.count(closingMark);
}

QString ShortenClauseForTrace(const QString& clause) {
    QString text = clause;
    // CR+LF goes before the lone CR; the other way round, the LF of each pair would stay in the
    // trace.
    text.remove(QStringLiteral("\r\n"));
    text.remove(u'\t');
    text.remove(QChar(7));
    text.remove(u'\r');
    // 22 + 4 + 24 makes exactly 50 characters, so the result never exceeds the limit tested here.
    if (text.size() > 50) text = text.left(22) + QStringLiteral("....") + text.right(24);
    return text;
}

QString BuildIfTrace(const std::vector<IfTraceRow>& rows, bool withValues) {
    const QString crlf = QStringLiteral("\r\n");
    QString trace;
    for (const IfTraceRow& row : rows) {
        if (row.condition.isEmpty()) {
            trace += QStringLiteral("ELSE: ") + row.clause + crlf;
            continue;
        }
        trace += QStringLiteral("IF: ") + row.condition + crlf;
        if (withValues)
            trace += QStringLiteral("==> ") +
                     (row.conditionWithValues.isEmpty() ? QStringLiteral("not evaluated yet") : row.conditionWithValues) +
                     crlf;
        trace += QStringLiteral("THEN: ") + row.clause + crlf;
    }
    return trace;
}

QString CountResultText(double value, bool percent) {
    if (percent) value *= 100;
    // The size is chosen without the sign, so -2.25 is written like 2.25, as "-2.3".
    const double magnitude = std::fabs(value);
    if (magnitude == 0) return QStringLiteral("0");
    if (magnitude >= 1) return value == std::trunc(value) ? PrintDouble(value) : FormatFixed(value, 1);
    if (magnitude >= 0.1) return FormatFixed(value, 2);
    return PrintDouble(value);
}

}  // namespace qm
