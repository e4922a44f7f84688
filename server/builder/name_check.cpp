/*
 * Decides whether the first segment of a Quillmark names a data area, and fills the panes and
 * column help that go with the answer. CheckAreaName asks SearchArea for a database match first
 * and turns to CheckSpecialName only when that fails; CheckSpecialName may call SearchArea again
 * for the area behind a built-in word. They hand results on through CurrentArea and panes, where
 * later steps overwrite earlier ones, so the order of assignments matters. The show flag asks for
 * the fuller text, such as the list of matching areas.
 */
#include "server/builder/name_check.h"

#include "server/builder/guidance.h"
#include "server/common/query.h"
#include "server/records/field_list.h"
#include "server/tags/special_names.h"

#include <QLocale>
#include <QRegularExpression>

namespace qm::builder {

namespace {

const QString kCrLf = QStringLiteral("\r\n");
const QString kAreaHeader = QStringLiteral("SDAName      SDA Description");
const QString kClinicalColumns = QStringLiteral("Columns  Field Details\r\n    a     EventDate\r\n    b     ReadTerm\r\n"
                                                "    c     Text\r\n");
// This and the two lists below have the form GetColumnHelp splits: the area name, then the fields
// joined by plus signs. A field's place fixes its column letter, so moving one changes what the
// default letters in CheckAreaName refer to.
const QString kPatientContactsList = QStringLiteral(
    "PatContacts+(\"TelNo: \"+HomeTel)+(\"Mobile: \"+Mobile)+(\"TelNo2: \"+HomeTel2)+(\"Email: \"+Email)+"
    "(\"Email2: \"+Email2)+(\"Relative: \"+Relative)+(\"Emergency: \"+Emergency)+(\"Carer: \"+Carer)+"
    "(\"ExDir: \"+ExDir)+Title+ForeName+MidName+SurName+Address");
const QString kAppointmentsList = QStringLiteral("Appointments+SlotDate+SlotTime+Staff_Id+Type");
const QString kCarersList = QStringLiteral(
    "CarersForPat+Title+Surname+Forename+Carer+NextOfKin+Relationship+(\"TelNo: \"+Telephone)+(\"Mobile: \"+MobileTel)+"
    "(\"Email: \"+Email)+HouseName+NumRoad+Locality+Town+County+PostCode+Address");

// One line of the data-area pane: the mnemonic in lower case padded to 13, then the name.
QString AreaLine(const QString& mnemonic, const QString& name) {
    // The width of 13 lines the names up under "SDA Description" in kAreaHeader. Padding never
    // cuts, so a longer mnemonic pushes its name to the right.
    return mnemonic.toLower().leftJustified(13, QLatin1Char(' ')) + name;
}

bool Qualifies(const ado::RecordsetPtr& rows) {
    // These areas are offered even when their is_clinical flag is not 1. The entries must be in
    // upper case, as the mnemonic is converted before the comparison.
    static const QStringList kAlways = {QStringLiteral("PATIENT"), QStringLiteral("PROBLEMS"), QStringLiteral("CONSULT"),
                                        QStringLiteral("PRACTICE"), QStringLiteral("EMED3")};
    return rows->Fields(QStringLiteral("is_clinical")).Value().toInt() == 1 ||
           kAlways.contains(rows->Fields(QStringLiteral("mnemonic")).Value().toString().toUpper());
}

// The name without a trailing 2, when its whole trailing run of digits is 2; empty otherwise.
QString WithoutTrailingTwo(const QString& name) {
    static const QRegularExpression digits(QStringLiteral("(\\d+)$"));
    const auto m = digits.match(name);
    // The pattern takes the whole run of digits, so "bp2" gives "bp" while "bp12" and "bp22" give
    // nothing. A bare "2" also comes out empty, which SearchArea takes as no shorter name to try.
    if (!m.hasMatch() || m.captured(1) != QLatin1String("2")) return {};
    return name.left(name.size() - 1);
}

// "1x" -> 1, "" -> 0, "12" -> 12: the number a text begins with, as the word processor's
// macro language reads one.
QString PrintedLeadingNumber(const QString& text) {
    // Each piece of the pattern is optional, so it matches any text, and no digits at all end up
    // as 0 below.
    static const QRegularExpression number(QStringLiteral("^\\s*([0-9]*\\.?[0-9]*)"));
    const QString digits = number.match(text).captured(1);
    bool ok = false;
    const double value = QLocale::c().toDouble(digits, &ok);
    return QLocale::c().toString(ok ? value : 0.0, 'g', 15);
}

}  // namespace

QString ProperCase(const QString& text) {
    QString out = text.toLower();
    bool start = true;
    for (QChar& c : out) {
        if (start && c.isLetter()) c = c.toUpper();
        // Only white space starts a new word, and a word that opens with a non-letter stays in
        // lower case: "practice (gp)" becomes "Practice (gp)".
        start = c.isSpace();
    }
    return out;
}

NameCheck::Query NameCheck::AreaQuery(const QString& name) const {
    static const QStringList kCurrentProblem = {
        QStringLiteral("PF"),      QStringLiteral("PF_"),      QStringLiteral("PF_C"),      QStringLiteral("PF_CU"),
        QStringLiteral("PF_CUR"),  QStringLiteral("PF_CURR"),  QStringLiteral("PF_CURRE"),  QStringLiteral("PF_CURREN"),
        QStringLiteral("PF_CURRENT")};
    const QString upper = name.toUpper();
    Query q;
    q.sql = QStringLiteral("Select entity.*, format.format_str from entity left join format on (format.mnemonic = entity.mnemonic");
    // The current-problem area keeps its format under its mnemonic with "ENT" added.
    if (kCurrentProblem.contains(upper)) q.sql += QStringLiteral(" or format.mnemonic = LEFT(entity.mnemonic + 'ENT', 10)");
    q.sql += QStringLiteral(") where ");
    // The values must follow the order of the question marks in the statement, as Run binds them
    // by position. For "bp" this one is "BP%"; a broad search adds "%Bp%" and "% bp%", which find
    // a capitalised word part or a later word in lower case.
    q.values << upper.left(10) + QLatin1Char('%');
    if (SDAbroad) {
        q.sql += QStringLiteral("(entity.mnemonic like ? or entity.name like ? or entity.name like ?)");
        q.values << QStringLiteral("%") + ProperCase(name) + QLatin1Char('%')
                 << QStringLiteral("% ") + name.toLower() + QLatin1Char('%');
    } else {
        q.sql += QStringLiteral("entity.mnemonic like ?");
    }
    // The tests on format's columns drop every area that has no matching format row, although the
    // join is a left one. The sort by mnemonic settles which area SearchArea meets first and so
    // makes current.
    q.sql += QStringLiteral(" and entity.auditflag=1 and format.auditflag=1 and format.category='FMT001' "
                            "order by entity.mnemonic");
    return q;
}

ado::RecordsetPtr NameCheck::Run(const Query& query) {
    ado::Command command;
    command.SetActiveConnection(connection_);
    command.SetCommandText(query.sql);
    for (const QVariant& v : query.values) command.Parameters().Append(v);
    return command.Execute();
}

bool NameCheck::SearchArea(const QString& name, bool show) {
    if (show) panes.Guidance = DataSDAdetailGuidance();
    // Emptied before anything can fail, so that an unsuccessful search leaves no area from the
    // previous name for CheckAreaName to act on.
    CurrentArea.clear();
    panes.SDATags = kAreaHeader + kCrLf + kCrLf + QStringLiteral("  Please enter Quillmark Name");
    if (name.isEmpty() || !connection_) return false;

    ado::RecordsetPtr rows;
    bool trailingTwo = false;
    try {
        rows = Run(AreaQuery(name));
        const QString shorter = WithoutTrailingTwo(name);
        // The shorter name is tried only when the full one finds no rows, so an area whose own
        // mnemonic ends in 2 takes precedence.
        if (!HasRows(rows) && !shorter.isEmpty()) {
            rows = Run(AreaQuery(shorter));
            trailingTwo = true;
        }
    } catch (const platform::Error& e) {
        panes.SDATags = e.description();
        return false;
    }
    if (!HasRows(rows)) return false;
    while (!rows->Eof() && !Qualifies(rows)) rows->MoveNext();
    if (rows->Eof()) return false;
    const QString format = rows->Fields(QStringLiteral("format_str")).Value().toString();
    // A name found by dropping its 2 stands for the second code or term of an area, so it is
    // refused unless the area's format has a CODE2 or TERM2 field.
    if (trailingTwo && !format.contains(QLatin1String("CODE2"), Qt::CaseInsensitive) &&
        !format.contains(QLatin1String("TERM2"), Qt::CaseInsensitive))
        return false;

    // Keeps the part before the first dot, so "THERAPY.DBF" becomes "THERAPY". A name from the
    // database therefore never equals "OnTheFly.dbf", which only CheckSpecialName sets.
    CurrentArea = rows->Fields(QStringLiteral("dbf")).Value().toString().section(QLatin1Char('.'), 0, 0);
    panes.SDATags.clear();
    const QString fieldList = ConvertFieldList(format, CurrentArea, false, true).toLower();
    panes.SDATableName = ProperCase(rows->Fields(QStringLiteral("name")).Value().toString());
    GetColumnHelp(fieldList, ListColumnHelp, ListDefaultLetters, false);
    GetColumnHelp(fieldList, TableColumnHelp, TableDefaultLetters, true);
    if (show) panes.ColumnDetail = kAreaHeader;
    bool first = true;
    // The loop starts on the first qualifying row, the one that has just supplied the area, table
    // name and columns. That row also goes into SDATags; the full list is built only when it is to
    // be shown.
    for (; !rows->Eof(); rows->MoveNext()) {
        if (!Qualifies(rows)) continue;
        const QString line = AreaLine(rows->Fields(QStringLiteral("mnemonic")).Value().toString(),
                                      rows->Fields(QStringLiteral("name")).Value().toString());
        if (first) panes.SDATags = kAreaHeader + kCrLf + line;
        first = false;
        if (!show) break;
        panes.ColumnDetail += kCrLf + line;
    }
    if (CurrentArea == QLatin1String("CONSULT"))
        panes.ColumnDetail += kCrLf + kCrLf + QStringLiteral("Consultation Filter Codes:") + kCrLf + PickListText(QStringLiteral("COT"));
    // SDATags holds the header and the first match here, so only the best match counts. The
    // comparison is case-sensitive and depends on the exact spelling of the area's name in the
    // database.
    if (show && panes.SDATags.contains(QLatin1String("Patient Details"))) panes.ColumnDetail = PatientFieldList();
    if (show && panes.SDATags.contains(QLatin1String("Practice details"))) panes.ColumnDetail = PracticeFieldList();
    return true;
}

// Besides judging the name, this changes the caller's segments: those the area has no use for are
// cleared or set to a fixed value. The name itself is copied first and left as it is. An empty
// name is not acceptable and keeps SearchArea's prompt in the pane.
bool NameCheck::CheckAreaName(std::array<QString, kSegmentCount>& segments, bool show) {
    const QString name = segments[NameSegment];
    bool acceptable = SearchArea(name, show);
    if (!acceptable) {
        panes.ColumnDetail.clear();
        panes.SDATableName.clear();
        if (!name.isEmpty()) {
            if (show) panes.SDATags = QStringLiteral("no matching SDA Names");
            acceptable = CheckSpecialName(name.toLower(), show);
        }
    }

    panes.labelVisible.fill(true);
    auto hide = [&](int segment, bool clear) {
        panes.labelVisible[segment] = false;
        if (clear) segments[segment].clear();
    };
    auto guide = [&](const QString& text) {
        if (show) panes.Guidance = text;
    };
    // Read only after both searches, because a special word sets or replaces the current area.
    const QString area = CurrentArea;
    const QString lower = name.toLower();
    if (area == QLatin1String("PATIENT")) {
        guide(PatientGuidance());
        hide(CodeListSegment, true);
        hide(TitleSegment, true);
        GetColumnHelp(kPatientContactsList, ListColumnHelp, ListDefaultLetters, false);
        GetColumnHelp(kPatientContactsList, TableColumnHelp, TableDefaultLetters, true);
        ListDefaultLetters = QStringLiteral("abcdefghijklmnopqrstuvw");
        TableDefaultLetters = QStringLiteral("bdfhjlnprstuvw");
    } else if (area == QLatin1String("PRACTICE")) {
        guide(PracticeGuidance());
        for (int s : {CodeListSegment, RecordsSegment, ColumnsSegment, TitleSegment}) hide(s, true);
    } else if (area == QLatin1String("TableOfTests") || area == QLatin1String("GraphResults")) {
        hide(ColumnsSegment, false);
    } else if (area == QLatin1String("CONSULT")) {
        guide(ConsultGuidance());
    } else if (area == QLatin1String("LETTERS")) {
        if (show && lower.startsWith(u'a'))
            panes.ColumnDetail = QStringLiteral("Code  Attachment Type") + kCrLf + PickListText(QStringLiteral("MMT"));
        else if (show && lower.startsWith(u'l'))
            panes.ColumnDetail = QStringLiteral("Code  Letter Type") + kCrLf + PickListText(QStringLiteral("LET"));
    } else if (area == QLatin1String("LastConsultation")) {
        guide(ConsultGuidance());
        // The sort order is fixed for this area. The label is hidden without clearing, since
        // clearing would wipe the "." just set.
        segments[SortSegment] = QStringLiteral(".");
        hide(SortSegment, false);
    } else if (area == QLatin1String("Reminders")) {
        segments[SortSegment] = QStringLiteral(".");
        hide(SortSegment, false);
        hide(ColumnsSegment, true);
        panes.ColumnDetail = PickListText(QStringLiteral("RST"));
    } else if (area == QLatin1String("FREETEXT")) {
        hide(CodeListSegment, false);
    } else if (area == QLatin1String("OnTheFly.dbf") && QStringLiteral("appointments").contains(lower)) {
        guide(AppointmentsGuidance());
        if (show) panes.ColumnDetail = ApptsGuidance();
        GetColumnHelp(kAppointmentsList, ListColumnHelp, ListDefaultLetters, false);
        GetColumnHelp(kAppointmentsList, TableColumnHelp, TableDefaultLetters, true);
        ListDefaultLetters = TableDefaultLetters = QStringLiteral("abcd");
        segments[SortSegment] = QStringLiteral(".");
        hide(SortSegment, false);
        hide(CodeListSegment, false);
    } else if (area == QLatin1String("OnTheFly.dbf")) {
        guide(CarersHelp());
        if (show) panes.ColumnDetail = ContactsGuidance();
        GetColumnHelp(kCarersList, ListColumnHelp, ListDefaultLetters, false);
        GetColumnHelp(kCarersList, TableColumnHelp, TableDefaultLetters, true);
        // Set after GetColumnHelp, which fills the letters with every column. The list default
        // leaves out a, d and e, which are Title, Carer and NextOfKin in kCarersList.
        ListDefaultLetters = QStringLiteral("bcfghijklmnopqrs");
        TableDefaultLetters = QStringLiteral("bcfhjlpmnopqrs");
        segments[SortSegment] = QStringLiteral(".");
        hide(SortSegment, false);
    } else if (area.isEmpty() && !lower.isEmpty() && QStringLiteral("clinical").startsWith(lower)) {
        ListColumnHelp = TableColumnHelp = kClinicalColumns;
        ListDefaultLetters = TableDefaultLetters = QStringLiteral("abc");
        panes.ColumnDetail = kClinicalColumns;
    }
    panes.drugBoxesVisible = area == QLatin1String("REPEAT") || area == QLatin1String("THERAPY");
    return acceptable;
}

// The name must be in lower case and not empty, as an empty one would match the first test. The
// order of the tests settles short names: "a" means activerepeats, "activep" activeproblems, "r"
// rptissued, and "re" reaches reminders.
bool NameCheck::CheckSpecialName(const QString& name, bool show) {
    auto beginning = [&](const char* word) { return QString::fromLatin1(word).startsWith(name); };
    auto inside = [&](const char* word) { return QString::fromLatin1(word).contains(name); };
    auto special = [&](const QStringList& lines) { panes.SDATags = QStringLiteral("SpecialTag") + kCrLf + lines.join(kCrLf); };
    auto guide = [&](const QString& text) {
        if (show) panes.Guidance = text;
    };
    // This search rewrites SDATags, SDATableName, CurrentArea and the guidance, so each branch
    // calls it before setting its own text. Its answer is ignored: the word stays acceptable even
    // if the database has no such area.
    auto search = [&](const char* word) { SearchArea(QString::fromLatin1(word), show); };

    if (beginning("activerepeats")) {
        search("repeats");
        special(show ? QStringList{QStringLiteral("ActiveRepeats"), QStringLiteral("Searching current Active Repeat Masters ")}
                     : QStringList{QStringLiteral("ActiveRepeats")});
        panes.SDATableName = QStringLiteral("ActiveRepeats");
        guide(ActiveRpts());
    } else if (beginning("activeproblems") || beginning("allproblems") || beginning("oldproblems")) {
        const bool active = beginning("activeproblems"), all = !active && beginning("allproblems");
        const QString table = active ? QStringLiteral("ActiveProblems") : all ? QStringLiteral("AllProblems") : QStringLiteral("OldProblems");
        const QString what = active ? QStringLiteral("Show Current Problems") : all ? QStringLiteral("Show all Problems")
                                                                                    : QStringLiteral("Show Inactive Problems");
        search("problems");
        special(show ? QStringList{table, what} : QStringList{table});
        panes.SDATableName = table;
        guide(ShowProblems());
    } else if (beginning("clinical")) {
        search("general");
        special({QStringLiteral("Clinical     Any Coded Clinical Information")});
        panes.SDATableName = QStringLiteral("Clinical");
    } else if (beginning("lastconsultation")) {
        const QString indent(13, QLatin1Char(' '));
        special({QStringLiteral("LastConsultations"), indent + QStringLiteral("shows all entries in "),
                 indent + QStringLiteral("last surgery consultation"), indent + QStringLiteral("using default formats")});
        panes.SDATableName = QStringLiteral("LastConsultations");
        // Has no final "s", unlike the name shown; CheckAreaName compares with exactly this
        // spelling.
        CurrentArea = QStringLiteral("LastConsultation");
        if (show)
            panes.ColumnDetail = QStringLiteral("LastConsultation:\tShow Consultation Contents") + kCrLf + kCrLf +
                                 QStringLiteral("Consultation Filter Codes:") + kCrLf + PickListText(QStringLiteral("COT"));
    } else if (beginning("significant")) {
        search("general");
        special({QStringLiteral("Significant  Showing Priority 1 only")});
        panes.SDATableName = QStringLiteral("Significant");
        guide(SignifPriority());
    } else if (beginning("rptissued") || beginning("rxacute")) {
        const bool repeat = beginning("rptissued");
        search("therapy");
        special({repeat ? QStringLiteral("RptIssued     Therapy RepeatItems") : QStringLiteral("RxAcute       Acute Script Items")});
        panes.SDATableName = repeat ? QStringLiteral("RptIssued") : QStringLiteral("RxAcute");
        guide(ScriptIssued());
    } else if (beginning("tableoftests")) {
        special({QStringLiteral("TableOfTests")});
        panes.SDATableName = CurrentArea = QStringLiteral("TableOfTests");
        if (show) panes.ColumnDetail.clear();
        guide(TableOfTestsGuidance());
    } else if (beginning("graphresults")) {
        special({QStringLiteral("GraphResults - work in progress")});
        panes.SDATableName = QStringLiteral("Graph Results");
        CurrentArea = QStringLiteral("GraphResults");
        if (show) panes.ColumnDetail.clear();
        guide(GraphResultsGuidance());
    } else if (const int k = AbbreviationLength(name, QStringLiteral("priority")); k != 0) {
        // What follows the word must read back unchanged as a number. With k at 8, "priority12"
        // gives "12" and passes; "priority1x" gives "1" and "priority" alone gives "0", so both
        // differ from the name and bring up the hint instead.
        if (name != name.left(k) + PrintedLeadingNumber(name.mid(k))) {
            panes.SDATableName.clear();
            panes.ColumnDetail = QStringLiteral("Priority") + kCrLf + kCrLf + QStringLiteral("add priority levels wanted ") +
                                 kCrLf + QStringLiteral(" eg Priority12 for priorities 1 & 2");
            return false;
        }
        search("general");
        special({QStringLiteral("Priority - with selected Priorities")});
        panes.SDATableName = QStringLiteral("Significant");
        // From here on a fragment from anywhere in the word is enough, so "mind" is taken as
        // reminders. These looser tests must stay after the ones on beginnings, or they would
        // catch short names meant for those.
        guide(SignifPriority());
    } else if (inside("reminders")) {
        special({QStringLiteral("Reminders")});
        panes.SDATableName = CurrentArea = QStringLiteral("Reminders");
        if (show) panes.ColumnDetail = PickListText(QStringLiteral("RST"));
        guide(ReminderHelp());
    } else if (inside("carersforpat")) {
        special({QStringLiteral("Carers for Patient")});
        panes.SDATableName = QStringLiteral("CarersForPat");
        CurrentArea = QStringLiteral("OnTheFly.dbf");
        panes.Guidance = CarersHelp();
    } else if (inside("appointments")) {
        special({QStringLiteral("Patient Appointments")});
        panes.SDATableName = QStringLiteral("appointments");
        CurrentArea = QStringLiteral("OnTheFly.dbf");
        guide(AppointmentsGuidance());
    } else if (inside("contactsforpat")) {
        special({QStringLiteral("Contacts for Patient")});
        panes.SDATableName = QStringLiteral("ContactsForPat");
        // Borrowing the patient area makes CheckAreaName supply the contact columns and hide the
        // code list and title.
        CurrentArea = QStringLiteral("PATIENT");
    } else {
        panes.SDATableName.clear();
        return false;
    }
    return true;
}

void NameCheck::GetColumnHelp(const QString& fieldList, QString& help, QString& letters, bool table) {
    help = QStringLiteral("Columns  Field Details") + kCrLf;
    letters.clear();
    const QStringList tokens = fieldList.split(QLatin1Char('+'));
    // Token 0 is the area name and gets no letter. Token 1 becomes character 97, "a", and token 26
    // becomes "z". A list with no plus sign leaves just the heading and no letters.
    for (int i = 1; i < tokens.size(); ++i) {
        // A captioned field such as ("TelNo: "+HomeTel) splits into two tokens, each with its own
        // letter. Tables skip the caption but its letter stays used up, so in the patient contacts
        // list the first table column is b and the next is d.
        if (table && tokens[i].contains(QLatin1Char('"'))) continue;
        const QChar letter(96 + i);
        help += QStringLiteral("  #") + letter + QStringLiteral("     ") + tokens[i] + kCrLf;
        letters += letter;
    }
    // With the captions gone, a field from a captioned pair still carries its closing bracket, as
    // in "HomeTel)"; lists keep both halves and so their brackets.
    if (table) help.remove(QLatin1Char('(')).remove(QLatin1Char(')'));
}

QString NameCheck::PickListText(const QString& prefix) {
    if (!connection_) return {};
    QString out;
    try {
        ado::Command command;
        command.SetActiveConnection(connection_);
        // The prefix must be exactly three characters long, or the comparison with LEFT(code,3)
        // finds nothing. A code "COTABC" is listed as "ABC". Rows are grouped by the code's fourth
        // character and sorted by description within each group.
        command.SetCommandText(QStringLiteral("Select RIGHT(code,3) as read_code, text as description, code from pickitem ") +
                               QStringLiteral("where auditflag=1 and LEFT(code,3)='") + prefix +
                               QStringLiteral("' order by SUBSTRING(code,4,1) asc, description asc"));
        ado::RecordsetPtr rows = command.Execute();
        if (!HasRows(rows)) return {};
        for (; !rows->Eof(); rows->MoveNext())
            out += rows->Fields(QStringLiteral("read_code")).Value().toString() + QStringLiteral("   ") +
                   rows->Fields(QStringLiteral("description")).Value().toString() + kCrLf;
    } catch (const platform::Error& e) {
        // The error text is returned in place of the list, so it appears in the pane where the
        // codes would have been and the check of the name carries on.
        return e.description() + kCrLf;
    }
    out.replace(QLatin1String("CDSS"), QLatin1String("Clinical Audit"));
    return out;
}

}  // namespace qm::builder
