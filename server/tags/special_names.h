#pragma once
// The text work behind the extractor's special names: abbreviations ("sig" for
// "significant", "pri3" for "priority3"), numbered names ("Clinical2") and the condition
// and title a priority name gives.
#include <QString>

namespace qm {

// How many leading characters of `typed` abbreviate `keyword` (ignoring case): counting
// stops at either string's end or at a character below "A" (code 65, so digits end it);
// a disagreement gives 0. "pri3" and "priority12" abbreviate "priority"; "problems" not.
int AbbreviationLength(const QString& typed, const QString& keyword);

// True when the lower-cased name is a leading part of the keyword ("sig" of "significant").
bool IsLeadingPartOf(const QString& name, const QString& keyword);

// "Clinical2" -> {"Clinical", 2}: the number at the end of a name, scanning back from the
// last character while the text to the end still reads as a non-zero number. A name
// without one (or whose last character is "0") gives found = false and the name unchanged.
struct NumericSuffix {
    QString name;
    double value = 0;
    bool found = false;
};
NumericSuffix SplitNumericSuffix(const QString& name);

// For a priority name ("Priority12", "pri3"): ExtraWhere gains " and (priority=1 or
// priority=2)" (every digit of the name, ascending, once) and an empty Title becomes
// "Priority 12", or "Priorities 12" for several digits. Returns false, changing nothing,
// when the name is no priority name: not an abbreviation of "priority", nothing after the
// abbreviation, or no digit in it.
bool PriorityCondition(const QString& name, QString& extraWhere, QString& title);

}  // namespace qm
