#include "server/automation/construct_run.h"

#include "server/document/if_parts.h"
#include "server/tags/construct_text.h"

namespace qm {

namespace {

const QString kCrLf = QStringLiteral("\r\n");
const QString kExtractorLabel = QStringLiteral("Template Extractor: ");

QString TrimSpaces(const QString& text) {
    qsizetype b = 0, e = text.size();
    while (b < e && text[b] == u' ') ++b;
    while (e > b && text[e - 1] == u' ') --e;
    return text.mid(b, e - b);
}

class Construct {
public:
    Construct(ConstructRun& run, bool countMode) : run_(run), countMode_(countMode) {}

    // True when the construct was replaced by a clause or a value.
    bool Work() {
        GetIfParts(run_.app, parts_, countMode_);
        end_ = ConstructEnd(parts_.positions);
        // Sources write nothing here; an empty selection keeps it that way if one forgets.
        run_.app.Selection().Collapse(wordproc::wdCollapseStart);

        const int rows = static_cast<int>(parts_.positions.size());
        int chosen = rows;
        double value = 0;
        for (int i = 0; i < rows; ++i) {
            const QString& written = parts_.conditions[i];
            if (i > 0) run_.showStatus((countMode_ ? QStringLiteral("Count: ") : QStringLiteral("IF: ")) + written);
            if (written.isEmpty()) {  // the else branch
                chosen = i;
                break;
            }
            QString condition = written;
            bool evaluated = true;
            for (const QString& term : SplitConditionTerms(written)) {
                if (term.isEmpty()) continue;
                const QString answer = run_.evaluateTerm(term);
                if (!answer.isEmpty()) {
                    const qsizetype at = condition.indexOf(term);
                    if (at >= 0) condition.replace(at, term.size(), TrimSpaces(answer));
                }
                if (answer == kTermNotEvaluated) {
                    evaluated = false;
                    break;
                }
            }
            parts_.trace[static_cast<size_t>(i)].conditionWithValues = condition;
            if (!evaluated) {
                run_.boxes.MessageBox(QStringLiteral("Cannot Evaluate ") + written + QStringLiteral(" in:") + kCrLf +
                                          BuildIfTrace(parts_.trace, true),
                                      QStringLiteral("Cannot Evaluate 'IfClause' "), ui::OKOnly);
                chosen = -1;
                break;
            }
            value = EvaluateCondition(PrepareConditionText(condition), run_.current);
            if (value != 0) {
                chosen = i;
                break;
            }
        }

        if (!countMode_) {
            KeepChosenBranch(run_.app, chosen, parts_.positions);
        } else if (chosen == -1) {
            // No value was computed: the Count stays as written rather than show another's.
            wordproc::Selection& sel = run_.app.Selection();
            sel.SetRange(end_, end_);
        } else {
            WriteCountResult(run_.app, parts_.positions, value, parts_.percent);
        }
        return chosen != -1;
    }

    int End() const { return end_; }

private:
    ConstructRun& run_;
    bool countMode_;
    IfParts parts_;
    int end_ = -1;
};

}  // namespace

bool EvaluateConstruct(ConstructRun& run, bool countMode) {
    wordproc::Selection& sel = run.app.Selection();
    const int headStart = sel.Start();
    const int headEnd = sel.End();
    int end = -1;
    bool replaced = false;
    const bool done = RunStep(run.reporter, kExtractorLabel, [&] {
        // Each attempt starts from the head, as MoveToColour handed it out.
        sel.SetRange(headStart, headEnd);
        Construct construct(run, countMode);
        try {
            replaced = construct.Work();
        } catch (...) {
            end = construct.End();
            throw;
        }
    });
    if (done) return replaced;
    // Abandoned: the construct stays as written and the scan goes on behind it, or behind its
    // head when its end was never found.
    const int resume = end > 0 ? end : headEnd;
    sel.SetRange(resume, resume);
    return false;
}

}  // namespace qm
