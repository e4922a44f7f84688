/*
 * Prepares a parsed tag for the record run by filling in its title, record count, source file,
 * field list and extra condition, then hands it to ClinicalDetail. FoundDataArea takes a name that
 * the lookup has resolved, while SpecialDataArea tests an unresolved one against a chain of
 * keywords and may look up a fixed area in its place. The tag is changed in place, so its settings
 * must be complete before the run starts. The returned outcome tells the caller whether `result`
 * holds the answer or another source has to take over.
 */
#include "server/records/data_areas.h"

#include "server/records/clinical_detail.h"
#include "server/records/last_consultation.h"
#include "server/sources/sources.h"
#include "server/tags/special_names.h"
#include "server/tags/tag_parser.h"

namespace qm {

namespace {

// A tag whose letters equal this whole string gets the source's own choice of columns; a different
// selection is kept.
const QString kFullLetters = QStringLiteral("abcdefghijklmnopqrstuvw");

// Zero stands for no count given, so a count already in the tag wins over the source's default.
void DefaultCount(ParsedTag& tag, std::int16_t count) {
    if (tag.RecordCount == 0) tag.RecordCount = count;
}
// Call this before a lookup: FindEntity puts the host's name into an empty title, and the default
// would then come too late.
void DefaultTitle(ParsedTag& tag, const char* title) {
    if (tag.Title.isEmpty()) tag.Title = QString::fromLatin1(title);
}
void Status(RecordsContext& ctx, const ParsedTag& tag) { ctx.ShowStatus(tag.Title + QStringLiteral(": ") + tag.EntityName); }

// Looks up a fixed data area for its source file and field list; `keepName` leaves EntityName as
// the fixed name, otherwise it becomes the resolved mnemonic.
bool Lookup(EntityLookupContext& lookup, ParsedTag& tag, const QString& area, bool keepName) {
    QString name = area;
    bool clinical = false;
    // In If mode the last argument limits the lookup to the mnemonic search.
    const bool found = FindEntity(lookup, name, tag.Title, tag.DbfName, tag.FieldList, clinical, tag.IfMode);
    tag.EntityName = keepName || !found ? area : name;
    return found;
}

QString Run(RecordsContext& ctx, ParsedTag& tag) { return ClinicalDetail(ctx, tag); }

// A special source that builds its own records in memory.
void OnTheFly(ParsedTag& tag, const QString& name, const QString& fieldList) {
    tag.EntityName = name;
    tag.DbfName = QStringLiteral("OnTheFly.dbf");
    tag.FieldList = fieldList;
    tag.ExtraWhere.clear();
}

}  // namespace

// Runs the contacts from the recordset handed in, under the name "patient", and puts the typed
// name back afterwards. The title is replaced only if it reads "Patient Details".
QString PatientContacts(RecordsContext& ctx, ParsedTag& tag, const ado::RecordsetPtr& patientRecordset) {
    if (tag.Title == QLatin1String("Patient Details")) tag.Title = QStringLiteral("Patient Contacts");
    if (tag.ColumnLetters == kFullLetters)
        tag.ColumnLetters = tag.TableOutput ? QStringLiteral("bdfhjlnpr") : QStringLiteral("abcdefghijklmnopqr");
    DefaultCount(tag, 1);
    tag.DbfName = QStringLiteral("OnTheFly.dbf");
    tag.Recordset = patientRecordset;
    const QString typed = tag.EntityName;
    tag.EntityName = QStringLiteral("patient");
    const QString result = Run(ctx, tag);
    tag.EntityName = typed;
    return result;
}

// `isClinical` matters only to a name that none of the fixed names matches. An area that is not
// clinical goes back as NotMine before its count or condition is touched.
AreaOutcome FoundDataArea(RecordsContext& ctx, ParsedTag& tag, bool isClinical, const ado::RecordsetPtr& patientRecordset,
                          QString& result) {
    const QString name = tag.EntityName.toLower();
    if (name == QLatin1String("patient")) {
        if (!tag.SortWord.isEmpty()) return AreaOutcome::PatientField;
        result = PatientContacts(ctx, tag, patientRecordset);
        return AreaOutcome::Done;
    }
    if (name == QLatin1String("practice")) return AreaOutcome::NotMine;
    if (name == QLatin1String("consult")) {
        DefaultCount(tag, 1);
        tag.ExtraWhere.clear();
        tag.NoThirdParty = false;
    } else if (name == QLatin1String("problems")) {
        DefaultCount(tag, kAllRecords);
        DefaultTitle(tag, "Active Problems");
        tag.ExtraWhere = QStringLiteral(" and current");
        tag.NoThirdParty = false;
    } else if (name == QLatin1String("emed3")) {
        DefaultCount(tag, 1);
        tag.ExtraWhere.clear();
    } else {
        if (!isClinical) return AreaOutcome::NotMine;
        DefaultCount(tag, 1);
        tag.ExtraWhere.clear();
    }
    tag.UseReadCode2 = false;
    result = Run(ctx, tag);
    return AreaOutcome::Done;
}

// The first test that fits decides, so the order of the branches settles a name that fits several
// keywords. A branch either returns its own outcome or leaves the tag ready for the shared run at
// the end.
AreaOutcome SpecialDataArea(RecordsContext& ctx, EntityLookupContext& lookup, ParsedTag& tag,
                            const ado::RecordsetPtr& patientRecordset, QString& result) {
    // Branches overwrite tag.EntityName, so the tests and later uses read this copy.
    const QString typed = tag.EntityName;
    auto is = [&](const char* keyword) { return IsLeadingPartOf(typed, QString::fromLatin1(keyword)); };
    // Only the numbered branch turns this on; without the reset an old value in the tag would
    // carry over to the other sources.
    tag.UseReadCode2 = false;

    if (is("significant")) {
        DefaultTitle(tag, "Significant History");
        DefaultCount(tag, kAllRecords);
        Lookup(lookup, tag, QStringLiteral("general"), true);
        // EntityName now reads "general", so the typed name is shown here instead of going through
        // Status.
        ctx.ShowStatus(tag.Title + QStringLiteral(": ") + typed);
        tag.ExtraWhere = QStringLiteral(" and priority='1'");
    } else if (is("clinical")) {
        DefaultTitle(tag, "Any Clinical Entry");
        DefaultCount(tag, 1);
        tag.EntityName = QStringLiteral("clin_srch");
        tag.DbfName = QStringLiteral("CLINICAL.DBF");
        tag.FieldList = QStringLiteral("Clinical+EVENTDATE+READ_TERM+TEXT");
        tag.ExtraWhere.clear();
    } else if (is("activerepeats")) {
        DefaultTitle(tag, "Repeat Master Prescriptions");
        DefaultCount(tag, kAllRecords);
        Lookup(lookup, tag, QStringLiteral("repeats"), false);
        Status(ctx, tag);
        tag.ExtraWhere = QStringLiteral(" and inactive=0 and max_issues<>0 ");
        tag.NoThirdParty = false;
    } else if (is("allproblems") || is("activeproblems") || is("oldproblems")) {
        // A name that fits "allproblems" counts as all even if it also fits another keyword; what
        // is neither all nor active is treated as inactive.
        const bool all = is("allproblems");
        const bool active = !all && is("activeproblems");
        DefaultTitle(tag, all ? "All Problems" : active ? "Current Active Problems" : "Current Inactive Problems");
        DefaultCount(tag, kAllRecords);
        Lookup(lookup, tag, QStringLiteral("problems"), true);
        Status(ctx, tag);
        tag.ExtraWhere = all ? QString() : active ? QStringLiteral(" and current") : QStringLiteral(" and not current");
    } else if (is("rxacute") || is("rptissued")) {
        const bool acute = is("rxacute");
        DefaultTitle(tag, acute ? "Recent Prescription items" : "Recent Regular Prescriptions");
        DefaultCount(tag, 1);
        Lookup(lookup, tag, QStringLiteral("therapy"), false);
        Status(ctx, tag);
        // Issue number 3 belongs to the regular items, -1 to the acute ones, and 0 to neither.
        tag.ExtraWhere = acute ? QStringLiteral(" and issue_no<>0 and issue_no<1") : QStringLiteral(" and issue_no>0 ");
        tag.NoThirdParty = false;
    } else if (is("lastconsultation")) {
        DefaultTitle(tag, "Latest Consultation(s)");
        // Inside an If or Count construct the consultations answer nothing and write nothing:
        // written there they would land in the middle of the construct.
        result.clear();
        if (!tag.IfMode && !tag.CountMode) LastConsultation(ctx, tag);
        return AreaOutcome::Done;
    } else if (is("tableoftests")) {
        result.clear();
        if (!tag.IfMode && !tag.CountMode) TableOfTests(ctx.app, ctx.details, tag);
        return AreaOutcome::Done;
    } else if (is("graphresults")) {
        return AreaOutcome::NotMine;
    } else if (AbbreviationLength(typed, QStringLiteral("priority")) != 0) {
        // Filled apart from the tag, so that a name that gives no condition leaves tag.ExtraWhere
        // as it was.
        QString extraWhere;
        if (!PriorityCondition(typed, extraWhere, tag.Title)) return AreaOutcome::NotMine;
        tag.ExtraWhere = extraWhere;
        Lookup(lookup, tag, QStringLiteral("general"), true);
        Status(ctx, tag);
        DefaultCount(tag, kAllRecords);
    } else if (is("help")) {
        return AreaOutcome::ShowHelper;
    } else if (const NumericSuffix suffix = SplitNumericSuffix(typed); suffix.found) {
        QString name = suffix.name;
        bool clinical = false;
        if (!FindEntity(lookup, name, tag.Title, tag.DbfName, tag.FieldList, clinical, tag.IfMode)) return AreaOutcome::NotMine;
        tag.EntityName = name;
        Status(ctx, tag);
        // Only the second read code of an area that has one can be searched by number.
        const bool hasSecondCode = tag.FieldList.contains(QLatin1String("READ_CODE2"), Qt::CaseInsensitive) ||
                                   tag.FieldList.contains(QLatin1String("READ_TERM2"), Qt::CaseInsensitive);
        // With the number 2 and a READ_CODE2 or READ_TERM2 field the run goes ahead on the second
        // code; the number 3, or 2 without such a field, comes back as NotMine.
        if (suffix.value != 2 || !hasSecondCode) return AreaOutcome::NotMine;
        tag.UseReadCode2 = true;
    } else if (is("reminders")) {
        DefaultTitle(tag, "Patient Reminders");
        DefaultCount(tag, 1);
        // The list holds one field after its leading name, so the only letter is a, whatever the
        // tag asked for.
        tag.ColumnLetters = QStringLiteral("a");
        OnTheFly(tag, QStringLiteral("PatReminders"), QStringLiteral("PatReminders+Reminder"));
    } else if (is("carersforpat")) {
        DefaultTitle(tag, "Patient's Linked Contacts");
        DefaultCount(tag, 1);
        if (tag.ColumnLetters == kFullLetters)
            tag.ColumnLetters = tag.TableOutput ? QStringLiteral("bcfhjlp") : QStringLiteral("bcfghijkl");
        OnTheFly(tag, typed, kCarersFieldList);
    } else if (is("contacts")) {
        if (!tag.SortWord.isEmpty()) return AreaOutcome::PatientField;
        // PatientContacts does its own run, so this branch returns before the shared one, which
        // would run the tag again.
        result = PatientContacts(ctx, tag, patientRecordset);
        return AreaOutcome::Done;
    } else if (is("appointments")) {
        DefaultTitle(tag, "Patient Appointments");
        DefaultCount(tag, 1);
        tag.ColumnLetters = QStringLiteral("abcd");
        OnTheFly(tag, QStringLiteral("appointments"), QStringLiteral("Appointments+SlotDate+SlotTime+Staff_Id+Type"));
    } else {
        return AreaOutcome::NotMine;
    }
    result = Run(ctx, tag);
    return AreaOutcome::Done;
}

}  // namespace qm
