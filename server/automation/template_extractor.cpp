#include "server/automation/template_extractor.h"

#include "platform/wordproc/wordproc.h"
#include "server/automation/construct_run.h"
#include "server/details/field_tags.h"
#include "server/graphs/graphs.h"
#include "server/document/move_to_colour.h"
#include "server/records/data_areas.h"
#include "server/records/entity_lookup.h"
#include "server/tags/special_names.h"
#include "server/tags/tag_parser.h"

#include <utility>

namespace qm {

namespace {

const QString kExtractorLabel = QStringLiteral("Template Extractor: ");

bool StartsWithUpper(const QString& text, QLatin1String head) {
    return text.startsWith(head, Qt::CaseInsensitive);
}

// Passes every failure on, and remembers whether one was finally ignored: a term whose sources
// failed has no answer a condition can rely on.
class IgnoredFailures : public ErrorReporter {
public:
    explicit IgnoredFailures(ErrorReporter& inner) : inner_(inner) {}
    ErrorChoice ReportError(const QString& label, const ErrorInfo& error) override {
        const ErrorChoice choice = inner_.ReportError(label, error);
        if (choice == ErrorChoice::Ignore) ignored_ = true;
        return choice;
    }
    bool Take() { return std::exchange(ignored_, false); }

private:
    ErrorReporter& inner_;
    bool ignored_ = false;
};

// The progress window's last-Quillmark line, which evaluation errors quote.
class ShownQuillmark : public CurrentQuillmarkSource {
public:
    explicit ShownQuillmark(const ui::RunWindows& windows) : windows_(windows) {}
    QString CurrentQuillmark() const override { return windows_.progress().lblQuillmark; }

private:
    const ui::RunWindows& windows_;
};

class Extractor {
public:
    Extractor(RunState& s, ado::RecordsetPtr& patientRecordset)
        : s_(s),
          app_(s.Quilly->Application()),
          patientRecordset_(patientRecordset),
          termReporter_(s.reporter),
          shownQuillmark_(s.windows),
          context_{s.clock.Today(), QDate::fromString(s.PatientDetail[19], QStringLiteral("dd/MM/yyyy")),
                   s.reporter} {}

    void Run() {
        TagPosition position;
        QString tagText;
        MoveToColour(app_, position, tagText, true, kQuillmarkColour, s_.reporter);
        while (MoveToColour(app_, position, tagText, false, 0, s_.reporter)) {
            s_.ShowCurrentQuillmark(tagText);
            if (s_.RepaintHelper) s_.RepaintHelper();
            if (!tagText.isEmpty()) {
                // A fault in one Quillmark is the user's to answer; Retry takes the Quillmark again.
                RunStep(s_.reporter, kExtractorLabel, [&] { HandleQuillmark(tagText); });
                // A reduced construct's place now holds new text, which may begin with the very
                // head just handled (two alike constructs in a row): that is no sign of coming back.
                if (std::exchange(reduced_, false)) position = TagPosition{-1, QString(), position.colour};
            }
            ifMode_ = countMode_ = inConstruct_ = false;
            app_.Selection().Collapse(wordproc::wdCollapseEnd);
        }
    }

private:
    void HandleQuillmark(const QString& tagText) {
        const bool ifHead = IsIfHead(tagText);
        if (ifHead || IsCountHead(tagText)) {
            ifMode_ = ifHead;
            countMode_ = !ifHead;
            inConstruct_ = true;
            ConstructRun run{app_, s_.ui, s_.reporter, shownQuillmark_, [this](const QString& t) { s_.ShowStatus(t); },
                             [this](const QString& term) { return EvaluateTerm(term); }};
            reduced_ = EvaluateConstruct(run, !ifHead);
            return;
        }
        EvaluateTerm(tagText);
    }

    // Evaluates one term: outside a construct its source writes in place of the selection.
    QString EvaluateTerm(QString term) {
        tag_.ResetForTerm();
        s_.ShowStatus(QString());
        const TermPrefixes prefixes = StripTermPrefixes(term, ifMode_, countMode_);
        tag_.NoThirdParty = prefixes.NoThirdParty;
        countMode_ = prefixes.CountMode;
        GetEntityETC(term, tag_, context_);
        if (tag_.EntityName.isEmpty()) return {};
        tag_.IfMode = ifMode_;
        tag_.CountMode = countMode_;

        // The lookup and its source are a step of their own: Retry repeats them, not the parse.
        QString result;
        termReporter_.Take();
        const bool done = RunStep(termReporter_, kExtractorLabel, [&] { result = LookUpAndDispatch(); });
        if (inConstruct_ && (termReporter_.Take() || !done)) return kTermNotEvaluated;
        return result;
    }

    // Resolves the parsed term's name and hands it to the source that serves it.
    QString LookUpAndDispatch() {
        EntityLookupContext lookup{s_.HostConnection, termReporter_, [this](const QString& t) { s_.ShowStatus(t); },
                                   [this](const QString& t) { s_.ShowSql(t); }};
        DetailsContext details{s_.HostConnection, s_.PatId,  s_.PatientDetail, s_.PracticeDetail,
                               s_.windows,        termReporter_, s_.clock};
        RecordsContext records{app_, details, s_.ExcludedConsultations};
        bool isClinical = false;
        bool found = FindEntity(lookup, tag_.EntityName, tag_.Title, tag_.DbfName, tag_.FieldList, isClinical,
                                ifMode_ || countMode_);
        QString resolved = tag_.EntityName.toLower();
        // Patient and practice fields do not depend on the host's catalogue listing those areas.
        if (!found && (resolved == QLatin1String("patient") || resolved == QLatin1String("practice"))) found = true;
        if (found) s_.ShowStatus(tag_.Title + QStringLiteral(": ") + tag_.EntityName);

        if (found && resolved == QLatin1String("practice")) {
            // Inside a construct the practice has nothing to answer.
            if (!inConstruct_)
                PracticeField(s_.PracticeDetail, tag_.SortWord,
                              [this](const QString& text) { ReplaceSelectionText(app_, text); });
            return {};
        }
        QString result;
        const AreaOutcome outcome = found ? FoundDataArea(records, tag_, isClinical, patientRecordset_, result)
                                          : SpecialDataArea(records, lookup, tag_, patientRecordset_, result);
        if (outcome == AreaOutcome::ShowHelper) {
            // The builder window opens without waiting; the Quillmark stays as written.
            if (s_.ShowHelper) s_.ShowHelper();
            s_.windows.HideProgress();
            return {};
        }
        // Inside a Count construct too a patient field answers rather than writes.
        if (outcome == AreaOutcome::PatientField)
            return PatientField(s_.PatientDetail, tag_.SortWord, inConstruct_, patientRecordset_,
                                [this](const QString& text) { ReplaceSelectionText(app_, text); });
        // A graph only ever writes: inside a construct it has no answer to give.
        if (outcome == AreaOutcome::NotMine && !inConstruct_ && IsLeadingPartOf(tag_.EntityName, QStringLiteral("graphresults"))) {
            GraphResults(records, tag_.Title, tag_.IncludeCodes, tag_.SortWord, tag_.UntilDate, tag_.SinceDate);
            return {};
        }
        // A COUNT. Quillmark outside any construct: its count replaces it, in black.
        if (outcome == AreaOutcome::Done && countMode_ && !inConstruct_) ReplaceSelectionText(app_, result);
        return result;
    }

    RunState& s_;
    wordproc::Application& app_;
    ado::RecordsetPtr& patientRecordset_;
    IgnoredFailures termReporter_;
    ShownQuillmark shownQuillmark_;
    TagParseContext context_;
    ParsedTag tag_;
    bool ifMode_ = false;
    bool countMode_ = false;
    bool inConstruct_ = false;  // the Quillmark is an If or Count construct
    bool reduced_ = false;      // a construct was replaced by its clause or value
};

}  // namespace

bool IsIfHead(const QString& tagText) { return StartsWithUpper(tagText, QLatin1String("IF(")); }
bool IsCountHead(const QString& tagText) { return StartsWithUpper(tagText, QLatin1String("COUNT(")); }

TermPrefixes StripTermPrefixes(QString& term, bool ifMode, bool countMode) {
    TermPrefixes p;
    p.CountMode = ifMode ? false : countMode;
    if (StartsWithUpper(term, QLatin1String("NTP."))) {
        p.NoThirdParty = true;
        term.remove(0, 4);
    }
    if (StartsWithUpper(term, QLatin1String("COUNT."))) {
        p.CountMode = true;
        term.remove(0, 6);
    }
    return p;
}

void TemplateExtractor(RunState& state, ado::RecordsetPtr& patientRecordset) {
    if (!state.Quilly) return;
    Extractor(state, patientRecordset).Run();
}

}  // namespace qm
