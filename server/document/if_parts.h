#pragma once
// The document side of If and Count constructs. A construct's head is handed out by MoveToColour
// (the scan stops before "{"); its branches are found from there by their marks: the first "("
// and every closing ")" and "}" in the marker colour (the find keeps the colour criteria of the
// last Quillmark search), an opening "(" or "{" or a "%" as the character right after a group,
// in any colour.
//
//   If(c1){A}(c2){B}{C}     branches c1 -> A, c2 -> B, else C
//   Count(e)%               one row: e's value times 100, then the "%"
#include "platform/wordproc/wordproc.h"
#include "server/tags/construct_text.h"

#include <QString>
#include <QStringList>
#include <vector>

namespace qm {

// Story positions of one branch; 0 = not present.
struct IfBranchPositions {
    int ConditionStart = 0;  // the "(" that opens the condition
    int ClauseStart = 0;     // the "{" of the clause; before one is read, just after the ")"
    int ClauseEnd = 0;       // just after the "}" that closes the clause
};

// One construct as read from the document, one row per branch (row 0 = the first condition).
struct IfParts {
    std::vector<IfBranchPositions> positions;
    QStringList conditions;          // as written, brackets included; empty for an else branch
    std::vector<IfTraceRow> trace;   // for the "Cannot Evaluate" message
    bool percent = false;            // a "%" follows a group
};

// Reads the construct whose head is selected. A malformed construct throws EngineError
// (0x80040400) with the description of the first failed check (" Absent If(<Condition>)", ...,
// " Incomplete Count(<Condition>)"). Leaves the selection starting at the construct's first "(".
void GetIfParts(wordproc::Application& app, IfParts& parts, bool countMode);

// From the mark at `start` (selected), the position just after the closing mark that balances
// it, or 0: none left, or `stopper` (when not null) met first.
int FindClosingMark(wordproc::Application& app, int start, QChar openingMark, QChar closingMark, QChar stopper);

// Where the construct ends: the last row's clause end, or the one before it when the last row
// has none; for a Count (no clause) just after its ")".
int ConstructEnd(const std::vector<IfBranchPositions>& positions);

// Leaves only the text between the braces of branch `chosen`; past the last row (nothing held)
// the whole construct goes; -1 (a condition could not be evaluated) leaves it as written with
// the selection collapsed at its end. Otherwise the selection ends collapsed where the construct
// began.
void KeepChosenBranch(wordproc::Application& app, int chosen, const std::vector<IfBranchPositions>& positions);

// Replaces a Count construct by its value (CountResultText), in black; with `percent` the "%"
// sign after it turns black too. The written text is left selected.
void WriteCountResult(wordproc::Application& app, const std::vector<IfBranchPositions>& positions, double value,
                      bool percent);

}  // namespace qm
