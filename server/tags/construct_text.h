#pragma once
// The text side of the If and Count constructs, which needs no document: bracket balance,
// the trace shown when a condition cannot be evaluated, and how a Count value is written.
#include <QString>
#include <vector>

namespace qm {

// True while the text holds a different number of opening and closing marks, i.e. the
// search for the closing mark must go on.
bool MarksBalanced(const QString& text, QChar openingMark, QChar closingMark);

// A clause as the trace shows it: CR+LF, tabs, CR and character 7 removed; longer than 50
// characters it becomes its first 22 characters, "...." and its last 24.
QString ShortenClauseForTrace(const QString& clause);

// One branch of a construct as the trace shows it.
struct IfTraceRow {
    QString condition;            // as written, brackets included; empty for an else branch
    QString conditionWithValues;  // after the terms' answers were substituted
    QString clause;               // shortened clause text
};

// "IF: (c)\r\n==> (values)\r\nTHEN: clause\r\n" per branch, "ELSE: clause\r\n" for an else.
QString BuildIfTrace(const std::vector<IfTraceRow>& rows, bool withValues);

// The text a Count construct is replaced by (times 100 first when a "%" follows): whole
// values of 1 or more as they print, other values of 1 or more as "0.0", from 0.1 as
// "0.00", 0 as "0", smaller values as they print.
QString CountResultText(double value, bool percent);

}  // namespace qm
