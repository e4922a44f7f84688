#include "server/automation/template_extractor.h"

#include "platform/wordproc/wordproc.h"
#include "server/details/field_tags.h"
#include "server/document/move_to_colour.h"
#include "server/records/data_areas.h"
#include "server/records/entity_lookup.h"
#include "server/tags/tag_parser.h"

namespace qm {

namespace {

const QString kExtractorLabel = QStringLiteral("Template Extractor: ");

bool StartsWithUpper(const QString& text, QLatin1String head) {
    return text.startsWith(head, Qt::CaseInsensitive);
}

class Extractor {
public:
    Extractor(RunState& s, ado::RecordsetPtr& patientRecordset)
        : s_(s),
          app_(s.Quilly->Application()),
          patientRecordset_(patientRecordset),
          context_{s.clock.Today(), QDate::fromString(s.PatientDetail[19], QStringLiteral("dd/MM/yyyy")),
                   s.reporter} {}

    void Run() {
        TagPosition position;
        QString tagText;
        MoveToColour(app_, position, tagText, true, kQuillmarkColour, s_.reporter);
        while (MoveToColour(app_, position, tagText, false, 0, s_.reporter)) {
            s_.ShowCurrentQuillmark(tagText);
            if (!tagText.isEmpty()) {
                // A fault in one Quillmark is the user's to answer; Retry takes the Quillmark again.
                RunStep(s_.reporter, kExtractorLabel, [&] { HandleQuillmark(tagText); });
            }
            ifMode_ = countMode_ = false;
            app_.Selection().Collapse(wordproc::wdCollapseEnd);
        }
    }

private:
    void HandleQuillmark(const QString& tagText) {
        // If and Count constructs are left as written until their reader is in place.
        if (IsIfHead(tagText) || IsCountHead(tagText)) return;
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
        RunStep(s_.reporter, kExtractorLabel, [&] { result = LookUpAndDispatch(); });
        return result;
    }

    // Resolves the parsed term's name and hands it to the source that serves it.
    QString LookUpAndDispatch() {
        EntityLookupContext lookup{s_.HostConnection, s_.reporter, [this](const QString& t) { s_.ShowStatus(t); },
                                   [this](const QString& t) { s_.ShowSql(t); }};
        RecordsContext records{app_, s_.Details(), s_.ExcludedConsultations};
        bool isClinical = false;
        bool found = FindEntity(lookup, tag_.EntityName, tag_.Title, tag_.DbfName, tag_.FieldList, isClinical,
                                ifMode_ || countMode_);
        QString resolved = tag_.EntityName.toLower();
        // Patient and practice fields do not depend on the host's catalogue listing those areas.
        if (!found && (resolved == QLatin1String("patient") || resolved == QLatin1String("practice"))) found = true;
        if (found) s_.ShowStatus(tag_.Title + QStringLiteral(": ") + tag_.EntityName);

        if (found && resolved == QLatin1String("practice")) {
            if (!ifMode_)
                PracticeField(s_.PracticeDetail, tag_.SortWord,
                              [this](const QString& text) { ReplaceSelectionText(app_, text); });
            return {};
        }
        QString result;
        const AreaOutcome outcome = found ? FoundDataArea(records, tag_, isClinical, patientRecordset_, result)
                                          : SpecialDataArea(records, lookup, tag_, patientRecordset_, result);
        if (outcome == AreaOutcome::PatientField)
            return PatientField(s_.PatientDetail, tag_.SortWord, ifMode_, patientRecordset_,
                                [this](const QString& text) { ReplaceSelectionText(app_, text); });
        // A COUNT. Quillmark outside any construct: its count replaces it, in black.
        if (outcome == AreaOutcome::Done && countMode_ && !ifMode_) ReplaceSelectionText(app_, result);
        return result;
    }

    RunState& s_;
    wordproc::Application& app_;
    ado::RecordsetPtr& patientRecordset_;
    TagParseContext context_;
    ParsedTag tag_;
    bool ifMode_ = false;
    bool countMode_ = false;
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
