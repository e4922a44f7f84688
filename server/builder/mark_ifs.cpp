/*
 * Finds the next red "If(" from the selection, has GetIfParts divide the construct into conditions
 * and clauses, and shades them by their document positions. IfMarking carries the outcome from one
 * call to the next: its count tells the following call how many undo steps to take back, and its
 * fault flag tells it to take back none. Fault shadings are not counted, since a faulty marking is
 * never undone here.
 */
#include "server/builder/mark_ifs.h"

#include "server/common/error_reporter.h"
#include "server/document/if_parts.h"
#include "server/tags/condition.h"
#include "server/tags/number_text.h"

namespace qm::builder {

namespace {

// One shading, one undo step.
void Shade(wordproc::Document& doc, int start, int end, int colour) {
    wordproc::UndoGroup step(doc);
    doc.Range(start, end).Shading().SetBackgroundPatternColor(colour);
}

}  // namespace

bool IsPlainTerm(const QString& term) {
    if (term.compare(QLatin1String("female"), Qt::CaseInsensitive) == 0 ||
        term.compare(QLatin1String("male"), Qt::CaseInsensitive) == 0)
        return true;
    // The number must use up the whole term: 12 is plain, but 12x leaves a character over. An
    // empty term holds no number and is not plain.
    const LeadingNumber n = ReadLeadingNumber(term);
    return n.length > 0 && n.length == term.size();
}

bool MarkNextIf(wordproc::Document& doc, IfMarking& marking, ui::MessageBoxes& boxes,
                const std::function<bool(const QString& term)>& checkTerm) {
    wordproc::Selection& sel = doc.Selection();
    const int start = sel.Start();
    // The previous marking's shadings go first (the "If(" shading is the one more); a faulty
    // marking stays so that the author can mend it.
    if (marking.shadings > 0 && !marking.faulty) doc.Undo(marking.shadings + 1);
    marking = IfMarking{};

    sel.SetRange(start, start);
    wordproc::Find& find = sel.Find();
    find.ClearFormatting();
    find.SetText(QStringLiteral("If("));
    find.SetFormat(true);
    // 255 is pure red, the colour Quillmarks are shown in, so an "If(" in ordinary black text is
    // passed over.
    find.Font().SetColor(255);
    if (!find.Execute()) {
        sel.SetRange(start, start);
        return false;
    }
    const int head = sel.Start();
    Shade(doc, sel.Start(), sel.End(), kShadeCondition);
    sel.SetRange(head, head + 3);

    IfParts parts;
    bool faulty = false;
    try {
        GetIfParts(doc.Application(), parts, false);
    } catch (const platform::Error& e) {
        boxes.MessageBox(BuildIfTrace(parts.trace, false), e.description(), int(ui::OKOnly) | int(ui::Exclamation));
        faulty = true;
    }

    int shadings = 0;
    const int rows = static_cast<int>(parts.positions.size());
    for (int i = 0; i < rows && !marking.faulty; ++i) {
        const IfBranchPositions& row = parts.positions[static_cast<size_t>(i)];
        const bool withCondition = i < parts.conditions.size() && !parts.conditions[i].isEmpty();
        if (withCondition || (row.ConditionStart != 0 && row.ClauseStart == 0)) {
            // The yellow range ends where the clause starts, so a row without a clause start has
            // nothing to end it and counts as a fault.
            if (row.ClauseStart == 0) {
                Shade(doc, row.ConditionStart, row.ConditionStart + 1, kShadeFault);
                marking.faulty = true;
                break;
            }
            Shade(doc, row.ConditionStart, row.ClauseStart, kShadeCondition);
            ++shadings;
        }
        if (row.ClauseStart == 0) continue;
        if (row.ClauseEnd == 0) {
            // A clause that never closes: its "{" (when there is one) turns purple.
            if (doc.Range(row.ClauseStart, row.ClauseStart + 1).Text() == QLatin1String("{"))
                Shade(doc, row.ClauseStart, row.ClauseStart + 1, kShadeOpenClause);
            marking.faulty = true;
            break;
        }
        // Else colours count from the last row: of 3 rows, row 2 without a condition takes
        // kShadeElse[0], while row 1 with one takes kShadeThen[1].
        const int colour = withCondition ? kShadeThen[i % 3] : kShadeElse[(rows - 1 - i) % 3];
        Shade(doc, row.ClauseStart, row.ClauseEnd, colour);
        ++shadings;
    }
    // The parse fault joins only now; set before the loop, it would have left the rows read so far
    // unshaded.
    marking.faulty = marking.faulty || faulty;

    // Every term of every condition must itself be a Quillmark.
    if (!marking.faulty && checkTerm) {
        for (int i = 0; i < rows; ++i) {
            const QString condition = i < parts.conditions.size() ? parts.conditions[i] : QString();
            if (condition.isEmpty()) continue;
            qsizetype from = 0;
            for (const QString& term : SplitConditionTerms(condition)) {
                if (term.isEmpty() || IsPlainTerm(term)) continue;
                const qsizetype at = condition.indexOf(term, from);
                if (at >= 0) from = at + term.size();
                if (checkTerm(term)) continue;
                marking.faulty = true;
                if (at >= 0) {
                    const int begin = parts.positions[static_cast<size_t>(i)].ConditionStart + static_cast<int>(at);
                    Shade(doc, begin, begin + static_cast<int>(term.size()), kShadeFault);
                }
            }
        }
    }

    marking.shadings = shadings;
    const int firstBracket = parts.positions.empty() ? head + 2 : parts.positions[0].ConditionStart;
    // With "If(" at 100 the bracket is at 102. A faulty marking puts the caret at 100, so the next
    // call finds this construct again; a good one puts it at 102, past the "If", so the search
    // moves on.
    const int caret = marking.faulty || shadings == 0 ? firstBracket - 2 : firstBracket;
    sel.SetRange(caret, caret);
    return true;
}

}  // namespace qm::builder
