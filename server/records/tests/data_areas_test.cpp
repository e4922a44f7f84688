// The special names that map onto data areas, and the found-area rules: which area, condition,
// title and record count each one queries with.
#include "server/records/tests/records_fixture.h"

#include "server/records/data_areas.h"

using namespace rectest;

namespace {

class DataAreasTest : public ::testing::Test {
protected:
    // Opens a document holding just the typed name in red, selects it and runs the lookup for
    // record 7, which is the master_id in the expected queries. The tag and result are passed by
    // reference, so a test can preset them and inspect what the call wrote.
    qm::AreaOutcome Special(const char* typed, qm::ParsedTag& t, QString& result) {
        host.OpenBody("<w:p>" + wptest::run(typed, "FF0000") + "</w:p>");
        host.SelectRedText();
        t.EntityName = QString::fromLatin1(typed);
        // Letters and mask are filled in only when the test left them unset, so a test can still
        // choose its own columns.
        if (t.ColumnLetters.isEmpty()) t.ColumnLetters = "abcdefghijklmnopqrstuvw";
        if (t.ColumnMask == 0) t.ColumnMask = qm::kAllColumns;
        auto ctx = host.Context(7);
        auto lookup = host.Lookup();
        return qm::SpecialDataArea(ctx, lookup, t, patient, result);
    }
    // Searches from the end, so the newest GetRecords query wins when the log holds several from a
    // loop of cases. The prefix is 12 characters long, hence mid(12). An empty string means that
    // no such query was logged.
    QString LastQuery() {
        const auto lines = host.SqlLines();
        for (auto it = lines.rbegin(); it != lines.rend(); ++it)
            if (it->startsWith("GetRecords: ")) return it->mid(12);
        return {};
    }
    RecordsHost host;
    // Null unless a test builds one; the contacts test is the one that does.
    ado::RecordsetPtr patient;
};

// Abbreviations and full names share an area: "sig" and "Significant" expect the same query.
// Digits after a priority name turn into conditions, so Priority12 gives (priority=1 or
// priority=2) and pri3 gives (priority=3). Spaces count in the comparison: a query text ending in
// a space is followed by a second one before "order by".
TEST_F(DataAreasTest, SpecialNamesQueryTheirAreas) {
    struct Case {
        const char* typed;
        const char* query;  // the GetRecords text up to the order part
        const char* title;
        std::int16_t count;
    } cases[] = {
        {"Significant", "Select *  from general where auditflag=1 and master_id=7 and priority='1'", "Significant History", 9999},
        {"sig", "Select *  from general where auditflag=1 and master_id=7 and priority='1'", "Significant History", 9999},
        {"Clinical", "Select *  from clin_srch where auditflag=1 and master_id=7", "Any Clinical Entry", 1},
        {"activerepeats",
         "Select *, dbo.CONCATSPACE(num_issues,'/',max_issues) as issue_seq from repeats  where auditflag=1 and master_id=7 and "
         "inactive=0 and max_issues<>0 ",
         "Repeat Master Prescriptions", 9999},
        {"allproblems", "Select *  from problems where auditflag=1 and master_id=7", "All Problems", 9999},
        {"ActiveProblems", "Select *  from problems where auditflag=1 and master_id=7 and current", "Current Active Problems", 9999},
        {"oldprob", "Select *  from problems where auditflag=1 and master_id=7 and not current", "Current Inactive Problems", 9999},
        {"rxacute", "Select *  from therapy where auditflag=1 and master_id=7 and issue_no<>0 and issue_no<1", "Recent Prescription items", 1},
        {"rptissued", "Select *  from therapy where auditflag=1 and master_id=7 and issue_no>0 ", "Recent Regular Prescriptions", 1},
        {"Priority12", "Select *  from general where auditflag=1 and master_id=7 and (priority=1 or priority=2)", "Priorities 12", 9999},
        {"pri3", "Select *  from general where auditflag=1 and master_id=7 and (priority=3)", "Priority 3", 9999},
        {"score2", "Select *  from score where auditflag=1 and master_id=7", "Clinical scores", 0},
    };
    // A new tag for each case is essential, since the call writes Title and RecordCount into it
    // and a title already present would be kept. No records match here, so the typed name is
    // replaced by the title and "not found".
    for (const Case& c : cases) {
        qm::ParsedTag t;
        QString result;
        EXPECT_EQ(Special(c.typed, t, result), qm::AreaOutcome::Done) << c.typed;
        EXPECT_TRUE(LastQuery().startsWith(QString::fromLatin1(c.query) + " order by")) << c.typed << "\n" << LastQuery().toStdString();
        EXPECT_EQ(t.Title, QString::fromLatin1(c.title)) << c.typed;
        EXPECT_EQ(t.RecordCount, c.count) << c.typed;
        EXPECT_EQ(host.app.ActiveDocument().Content().Text(), t.Title + " not found\r") << c.typed;
    }
    EXPECT_TRUE(host.reporter.reports().empty());
}

// For score2 the code Y1 becomes a prefix match on read_code2, and a title already in the tag wins
// over the default "Clinical scores".
TEST_F(DataAreasTest, SecondReadCodesAndAWrittenTitle) {
    qm::ParsedTag t;
    t.IncludeCodes = {"Y1"};
    t.Title = "Past history";
    QString result;
    ASSERT_EQ(Special("score2", t, result), qm::AreaOutcome::Done);
    EXPECT_TRUE(LastQuery().contains("and (read_code2 like 'Y1%')"));
    EXPECT_EQ(t.Title, "Past history");

    // The abbreviation rule works one way: the typed name may be a beginning of the keyword, as
    // "sig" is, but the keyword may not be a beginning of the typed name.
    qm::ParsedTag sig;
    sig.Title = "Past history";
    ASSERT_EQ(Special("SignificantHistory", sig, result), qm::AreaOutcome::NotMine)
        << "a name longer than the keyword is no abbreviation of it";
}

// A name that is not handled must leave the document as typed, so that the caller can still try it
// elsewhere. "pr" shows that an abbreviation can be too short, since "pri3" is accepted.
TEST_F(DataAreasTest, NamesOfOtherSourcesStayInTheDocument) {
    for (const char* typed : {"graph", "help", "he", "pr", "bp3", "nonsense", "Clinical2x"}) {
        qm::ParsedTag t;
        QString result;
        // True for "help" and "he", which are beginnings of the word; these expect ShowHelper and
        // the other names NotMine.
        const bool help = QStringLiteral("help").startsWith(QString::fromLatin1(typed));
        EXPECT_EQ(Special(typed, t, result), help ? qm::AreaOutcome::ShowHelper : qm::AreaOutcome::NotMine) << typed;
        EXPECT_EQ(host.app.ActiveDocument().Content().Text(), QString::fromLatin1(typed) + "\r") << typed;
    }
}

TEST_F(DataAreasTest, ConsultationsAndTablesOfTestsAnswerNothingInsideAnIf) {
    for (const char* typed : {"lastconsultation", "LastCon", "tableoftests", "table"}) {
        qm::ParsedTag t;
        t.IfMode = true;
        // Preset so that the check proves the call empties the result, not merely that it leaves
        // it alone.
        QString result = "stale";
        EXPECT_EQ(Special(typed, t, result), qm::AreaOutcome::Done) << typed;
        EXPECT_EQ(result, "") << typed;
        EXPECT_EQ(host.app.ActiveDocument().Content().Text(), QString::fromLatin1(typed) + "\r") << typed;
    }
}

// Columns without a value, such as Mobile, must print no label, and the name columns stay out
// although they are filled.
TEST_F(DataAreasTest, ContactsFromThePatientRecordset) {
    patient = std::make_shared<ado::Recordset>();
    for (const char* f : {"HomeTel", "Mobile", "HomeTel2", "Email", "Email2", "Relative", "Emergency", "Carer", "ExDir",
                          "Title", "ForeName", "MidName", "SurName", "Address"})
        patient->Fields().Append(QString::fromLatin1(f), ado::adVarChar, 100);
    // Fields of a recordset built in memory have to be appended before it is opened; records can
    // be added only afterwards.
    patient->Open();
    patient->AddNew();
    patient->Fields("HomeTel").SetValue("01234 567890");
    patient->Fields("Email").SetValue("ann@example.org");
    patient->Fields("Title").SetValue("Mrs");
    patient->Fields("ForeName").SetValue("Ann");
    patient->Fields("SurName").SetValue("Smith");
    patient->Update();
    patient->MoveLast();
    qm::ParsedTag t;
    // Unlike the areas above, contacts replaces a title that was already written.
    t.Title = "Patient Details";
    QString result;
    ASSERT_EQ(Special("contacts", t, result), qm::AreaOutcome::Done);
    EXPECT_EQ(t.Title, "Patient Contacts");
    EXPECT_EQ(host.app.ActiveDocument().Content().Text(), " TelNo: 01234 567890 Email: ann@example.org \r")
        << "the default letters show the contact columns, not the name";

    // With a sort word set, the same typed name yields PatientField instead of Done, leaving the
    // caller to go on with a single field.
    qm::ParsedTag field;
    field.SortWord = "name";
    EXPECT_EQ(Special("contacts", field, result), qm::AreaOutcome::PatientField);
}

// Here the entity is already identified. Some non-clinical names, consult and problems, are
// handled as well; other non-clinical ones give NotMine and leave RecordCount at 0.
TEST_F(DataAreasTest, FoundAreas) {
    struct Case {
        const char* name;
        bool clinical;
        qm::AreaOutcome outcome;
        std::int16_t count;
    } cases[] = {
        {"consult", false, qm::AreaOutcome::Done, 1},
        {"problems", false, qm::AreaOutcome::Done, 9999},
        {"emed3", true, qm::AreaOutcome::Done, 1},
        {"bp", true, qm::AreaOutcome::Done, 1},
        {"practice", false, qm::AreaOutcome::NotMine, 0},
        {"notclinical", false, qm::AreaOutcome::NotMine, 0},
    };
    for (const Case& c : cases) {
        host.OpenBody("<w:p>" + wptest::run("x", "FF0000") + "</w:p>");
        host.SelectRedText();
        qm::ParsedTag t;
        t.EntityName = QString::fromLatin1(c.name);
        t.ColumnLetters = "ab";
        t.ColumnMask = 3;
        t.NoThirdParty = true;
        // A condition left in the tag from before must not leak into the new query. The check
        // below is limited to Done cases, because after NotMine the last logged query may belong
        // to an earlier case.
        t.ExtraWhere = " and stale";
        auto ctx = host.Context(7);
        QString result;
        EXPECT_EQ(qm::FoundDataArea(ctx, t, c.clinical, patient, result), c.outcome) << c.name;
        EXPECT_EQ(t.RecordCount, c.count) << c.name;
        if (c.outcome == qm::AreaOutcome::Done) EXPECT_FALSE(LastQuery().contains("stale")) << c.name;
    }
}

}  // namespace
