/*
 * Reads an If or Count construct out of the document and replaces it by its result. GetIfParts
 * walks the construct once and records where its groups start and end; KeepChosenBranch and
 * WriteCountResult later use those positions to cut or overwrite the text. The functions share the
 * application's one selection and its find settings, so a call moves what the next one starts
 * from. Recorded positions hold only while the text before them is unchanged.
 */
#include "server/document/if_parts.h"

#include "server/common/error_reporter.h"
#include "server/document/move_to_colour.h"

namespace qm {

namespace {

// The checks of an If construct, in the order they are applied to each row.
void CheckIfRows(const IfParts& parts) {
    const int rows = static_cast<int>(parts.positions.size());
    for (int i = 0; i < rows; ++i) {
        const IfBranchPositions& row = parts.positions[static_cast<size_t>(i)];
        const bool last = i == rows - 1;
        const QString& condition = parts.conditions[i];
        if (!last && condition.isEmpty()) throw EngineError(QStringLiteral(" Absent If(<Condition>)"));
        // ClauseStart is still 0 when no closed condition was read for the row. A closed condition
        // with no brace after it has ClauseStart set and ClauseEnd 0, and fails in the checks
        // below.
        if (row.ClauseStart == 0)
            throw EngineError(QStringLiteral(" Incomplete If(<Condition>) or Absent THEN{ ... }"));
        if (!last && row.ClauseEnd == 0) throw EngineError(QStringLiteral(" Malformed THEN{<Clause>}"));
        if (last && row.ClauseEnd == 0 && condition.isEmpty()) throw EngineError(QStringLiteral(" Malformed ELSE{<Clause>}"));
        if (last && row.ClauseEnd == 0) throw EngineError(QStringLiteral(" Malformed THEN{<Clause>}"));
        if (condition.contains(QLatin1Char(' '))) throw EngineError(QStringLiteral(" Aberant Space in If{<Condition>}"));
    }
}

void AddRow(IfParts& parts) {
    // The three lists grow together so that one index names the same branch in each.
    parts.positions.emplace_back();
    parts.conditions.append(QString());
    parts.trace.emplace_back();
}

}  // namespace

int FindClosingMark(wordproc::Application& app, int start, QChar openingMark, QChar closingMark, QChar stopper) {
    wordproc::Selection& sel = app.Selection();
    wordproc::Find& find = sel.Find();
    find.SetText(QString(closingMark));
    for (;;) {
        // Collapsing moves past the closing mark found last, so each pass finds the next one.
        sel.Collapse(wordproc::wdCollapseEnd);
        if (!find.Execute()) return 0;
        const int end = sel.End();
        // The selection is stretched back to the opening mark, so the text tested runs from there
        // to the closing mark just found.
        sel.SetStart(start);
        const QString text = sel.Text();
        // A condition must close before its clause begins.
        if (!stopper.isNull() && text.contains(stopper)) return 0;
        if (sel.Start() < start) return 0;
        if (!MarksBalanced(text, openingMark, closingMark)) return end;
    }
}

void GetIfParts(wordproc::Application& app, IfParts& parts, bool countMode) {
    wordproc::Selection& sel = app.Selection();
    parts = IfParts{};
    AddRow(parts);
    // Set before the search so that the final SetStart has a position even when no bracket is
    // found.
    parts.positions[0].ConditionStart = sel.Start();

    // Only the search text changes: the colour of the last Quillmark search stays in force.
    wordproc::Find& find = sel.Find();
    find.SetText(QStringLiteral("("));
    // This is the one opening mark that is searched for; later groups are recognised by the
    // character next to the last one, so FindClosingMark may change the search text.
    find.Execute();
    // Row 0 exists already, so the first bracket fills it and a later one adds a row.
    int current = -1;
    for (;;) {
        const QString mark = sel.Text();
        if (mark == QLatin1String("(")) {
            const int d = current + 1;
            if (d >= static_cast<int>(parts.positions.size())) AddRow(parts);
            current = d;
            IfBranchPositions& row = parts.positions[static_cast<size_t>(d)];
            row.ConditionStart = sel.Start();
            row.ClauseStart = FindClosingMark(app, row.ConditionStart, u'(', u')', u'{');
            if (row.ClauseStart == 0) break;
            sel.SetRange(row.ConditionStart, row.ClauseStart);
            parts.conditions[d] = sel.Text();
            parts.trace[static_cast<size_t>(d)].condition = parts.conditions[d];
        } else if (mark == QLatin1String("{")) {
            if (current < 0) current = 0;
            // A clause after a complete branch is an else branch, with no condition.
            if (parts.positions[static_cast<size_t>(current)].ClauseEnd != 0) {
                // In If(c1){A}{B}, the second brace finds row 0 complete, so B becomes row 1 with
                // an empty condition.
                AddRow(parts);
                ++current;
            }
            IfBranchPositions& row = parts.positions[static_cast<size_t>(current)];
            row.ClauseStart = sel.Start();
            row.ClauseEnd = FindClosingMark(app, row.ClauseStart, u'{', u'}', QChar());
            if (row.ClauseEnd == 0) break;
            sel.SetRange(row.ClauseStart, row.ClauseEnd);
            parts.trace[static_cast<size_t>(current)].clause = ShortenClauseForTrace(sel.Text());
        } else if (mark == QLatin1String("%")) {
            parts.percent = true;
        } else {
            break;
        }
        // Exactly the next character is selected, so a space between two groups ends the construct
        // there.
        sel.Collapse(wordproc::wdCollapseEnd);
        sel.SetEnd(sel.Start() + 1);
    }
    sel.SetStart(parts.positions[0].ConditionStart);

    if (countMode) {
        if (parts.positions[0].ClauseStart == 0) throw EngineError(QStringLiteral(" Incomplete Count(<Condition>)"));
        return;
    }
    CheckIfRows(parts);
}

int ConstructEnd(const std::vector<IfBranchPositions>& positions) {
    if (positions.empty()) return 0;
    const IfBranchPositions& last = positions.back();
    if (last.ClauseEnd != 0) return last.ClauseEnd;
    if (positions.size() > 1) return positions[positions.size() - 2].ClauseEnd;
    return last.ClauseStart;
}

void KeepChosenBranch(wordproc::Application& app, int chosen, const std::vector<IfBranchPositions>& positions) {
    wordproc::Selection& sel = app.Selection();
    sel.Collapse(wordproc::wdCollapseStart);
    const int rows = static_cast<int>(positions.size());
    const int constructStart = positions[0].ConditionStart - 2;  // the "I" of "If"
    const int constructEnd = ConstructEnd(positions);
    if (chosen == -1) {
        sel.SetRange(constructEnd, constructEnd);
        return;
    }
    if (chosen >= rows) {
        sel.SetRange(constructStart, constructEnd);
        sel.Delete();
        sel.Collapse(wordproc::wdCollapseStart);
        return;
    }
    // Positions were taken before any deletion: the tail goes first, so the head's positions
    // still hold when it goes second.
    const IfBranchPositions& kept = positions[static_cast<size_t>(chosen)];
    sel.SetRange(kept.ClauseEnd - 1, constructEnd);
    sel.Delete();
    sel.SetRange(constructStart, kept.ClauseStart + 1);
    sel.Delete();
    sel.Collapse(wordproc::wdCollapseStart);
}

void WriteCountResult(wordproc::Application& app, const std::vector<IfBranchPositions>& positions, double value,
                      bool percent) {
    wordproc::Selection& sel = app.Selection();
    // The range stops after the closing bracket, so a percent sign that follows stays in the
    // document and is coloured separately below.
    sel.SetRange(positions[0].ConditionStart - 5, positions[0].ClauseStart);  // from the "C" of "Count"
    sel.Font().SetColor(0);
    const QString text = CountResultText(value, percent);
    ReplaceSelectionText(app, text);
    if (percent && !text.endsWith(QLatin1Char('%'))) {
        sel.SetEnd(sel.End() + 1);
        if (sel.Text().endsWith(QLatin1Char('%'))) sel.Font().SetColor(0);
    }
}

}  // namespace qm
