/*
 * Works out abbreviated, numbered and priority names from the text alone, ignoring case in the
 * comparisons and keeping no state. PriorityCondition builds on AbbreviationLength to find where
 * the name's digits may start, then writes the condition and title into the caller's strings.
 */
#include "server/tags/special_names.h"

#include "server/tags/number_text.h"

namespace qm {

int AbbreviationLength(const QString& typed, const QString& keyword) {
    for (qsizetype n = 0;; ++n) {
        if (n >= typed.size() || n >= keyword.size()) return static_cast<int>(n);
        if (typed[n].unicode() < 65 || keyword[n].unicode() < 65) return static_cast<int>(n);
        if (typed[n].toLower() != keyword[n].toLower()) return 0;
    }
}

bool IsLeadingPartOf(const QString& name, const QString& keyword) {
    return !name.isEmpty() && keyword.toLower().startsWith(name.toLower());
}

NumericSuffix SplitNumericSuffix(const QString& name) {
    NumericSuffix result{name, 0, false};
    // The scan stops before index 0, so a name that is all digits keeps its first character out of
    // the number. "Clinical12" reads 2, then 12, then stops at "l12", which reads as 0.
    for (qsizetype i = name.size() - 1; i >= 1; --i) {
        const double value = LeadingValue(QStringView(name).mid(i));
        if (value == 0) break;
        result.value = value;
        result.found = true;
    }
    if (result.found) result.name = name.left(std::max<qsizetype>(0, name.size() - PrintDouble(result.value).size()));
    return result;
}

bool PriorityCondition(const QString& name, QString& extraWhere, QString& title) {
    const int abbreviation = AbbreviationLength(name, QStringLiteral("priority"));
    if (abbreviation == 0 || abbreviation >= name.size()) return false;
    QString digits;
    // Walking the digits instead of the name gives ascending order without repeats: "pri313"
    // yields "13".
    for (QChar d = u'0'; d <= u'9'; d = QChar(d.unicode() + 1))
        if (name.contains(d)) digits += d;
    if (digits.isEmpty()) return false;

    // The title names the text after the abbreviation ("pri3" is titled "Priority 3").
    const QString suffix = name.mid(abbreviation);
    for (QChar d : digits) {
        // The opening bracket is written only while extraWhere is empty, so it must arrive empty
        // for the closing one to match.
        if (extraWhere.isEmpty()) {
            extraWhere = QStringLiteral(" and (priority=") + d;
            if (title.isEmpty()) title = QStringLiteral("Priority ") + suffix;
        } else {
            extraWhere += QStringLiteral(" or priority=") + d;
            if (title == QStringLiteral("Priority ") + suffix) title = QStringLiteral("Priorities ") + suffix;
        }
    }
    extraWhere += u')';
    return true;
}

}  // namespace qm
