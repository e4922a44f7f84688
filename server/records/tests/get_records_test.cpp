// GetRecords: the query text for each sort word, code list and source file, and running it.
#include "server/records/tests/records_fixture.h"

#include "server/records/get_records.h"

using namespace rectest;

namespace {

qm::ParsedTag Tag(const char* entity, const char* dbf) {
    qm::ParsedTag t;
    t.EntityName = QString::fromLatin1(entity);
    t.DbfName = QString::fromLatin1(dbf);
    t.Title = QStringLiteral("T");
    return t;
}

// A text that does not fit the pattern gives an invalid date, not an error, so a mistyped date in
// a case would not be reported here.
QDate D(const char* dmy) { return QDate::fromString(QString::fromLatin1(dmy), QStringLiteral("dd/MM/yyyy")); }

// Whole statements are compared, so spacing counts, including the two spaces after "Select *". The
// sort word decides both the order and which date bound is used: the default takes since as
// strictly after, "la" includes the day, "first" uses only until, and "q" ignores since in favour
// of the quarter.
TEST(RecordsQueryTest, TextForEachSortWordSourceAndCodeList) {
    // Most cases only append to this text: first the extra conditions, then the date window, then
    // the order.
    const QString base = QStringLiteral("Select *  from clinical where auditflag=1 and master_id=42");
    struct Case {
        const char* what;
        std::function<void(qm::ParsedTag&)> set;
        QString expected;
    };
    auto clinical = [](qm::ParsedTag&) {};
    // A plain code is a prefix match and "G30:G3z" a range with both ends included. Included codes
    // are joined with "or", excluded ones with "and", because a row must miss each excluded code
    // to stay. Quotes in a code are doubled, so a' becomes 'a''' as a literal. Immunisation codes
    // are put in upper case, and numeric letter and consultation codes are padded to three digits,
    // so 7 becomes LET007 and 9 becomes COT009.
    const std::vector<Case> cases = {
        {"default, no bound", clinical, base + " order by eventdate desc"},
        {"default since is strict", [](qm::ParsedTag& t) { t.SinceDate = D("01/02/2020"); },
         base + " and eventdate>'01/02/2020' order by eventdate desc"},
        {"la since includes the day", [](qm::ParsedTag& t) { t.SortWord = "La"; t.SinceDate = D("01/02/2020"); },
         base + " and eventdate>='01/02/2020' order by eventdate desc"},
        {"first until", [](qm::ParsedTag& t) { t.SortWord = "first"; t.UntilDate = D("05/06/2021"); t.SinceDate = D("01/01/2000"); },
         base + " and eventdate<='05/06/2021' order by eventdate asc"},
        {"f without until", [](qm::ParsedTag& t) { t.SortWord = "F"; }, base + " order by eventdate asc"},
        {"mi outside tests", [](qm::ParsedTag& t) { t.SortWord = "mi"; t.SinceDate = D("02/03/2024"); },
         base + " and eventdate>='02/03/2024' order by eventdate desc"},
        {"bnf outside repeats", [](qm::ParsedTag& t) { t.SortWord = "bnf"; t.SinceDate = D("02/03/2024"); },
         base + " order by eventdate desc"},
        {"an unknown word is the default", [](qm::ParsedTag& t) { t.SortWord = "lastx"; }, base + " order by eventdate desc"},
        {"quarter in March", [](qm::ParsedTag& t) { t.SortWord = "Q"; t.SinceDate = D("01/01/1990"); },
         base + " and eventdate<'01/04/2026' and eventdate>='01/01/2026' order by eventdate desc"},
        {"extra where before the window",
         [](qm::ParsedTag& t) { t.ExtraWhere = " and priority='1'"; t.SortWord = "l"; t.SinceDate = D("01/01/2020"); },
         base + " and priority='1' and eventdate>='01/01/2020' order by eventdate desc"},
        {"prefix and range", [](qm::ParsedTag& t) { t.IncludeCodes = {"H33", "G30:G3z"}; },
         base + " and (read_code like 'H33%' or (read_code>='G30' and read_code<='G3z')) order by eventdate desc"},
        {"read_code2", [](qm::ParsedTag& t) { t.IncludeCodes = {"H33", "G30:G3z"}; t.UseReadCode2 = true; },
         base + " and (read_code2 like 'H33%' or (read_code2>='G30' and read_code2<='G3z')) order by eventdate desc"},
        {"exclusions", [](qm::ParsedTag& t) { t.ExcludeCodes = {"H33", "G30:G3z"}; },
         base + " and (read_code not like 'H33%' and not (read_code>='G30' and read_code<='G3z')) order by eventdate desc"},
        {"no third party", [](qm::ParsedTag& t) { t.NoThirdParty = true; t.IncludeCodes = {"G3"}; },
         base + " and category<> 'SED006' and (read_code like 'G3%') order by eventdate desc"},
        {"quotes stay inside literals", [](qm::ParsedTag& t) { t.IncludeCodes = {"G3'); drop table clinical; --", "a':b'"}; },
         base + " and (read_code like 'G3''); drop table clinical; --%' or (read_code>='a''' and read_code<='b''')) "
                "order by eventdate desc"},
        {"bp", [](qm::ParsedTag& t) { t.EntityName = "bp"; },
         "Select *, dbo.CONCATSPACE(systolic,'/',diastolic) as bp_reading  from bp  where auditflag=1 and master_id=42"
         " order by eventdate desc"},
        {"tests lowest", [](qm::ParsedTag& t) { t.EntityName = "hba1c"; t.DbfName = "TEST.DBF"; t.SortWord = "lo"; },
         "Select *, dbo.CONCATSPACE('(',start_rnge,'-',end_rnge,')') as lab_range  from hba1c where auditflag=1 and "
         "master_id=42 order by num_result asc"},
        {"tests highest by m", [](qm::ParsedTag& t) { t.EntityName = "hba1c"; t.DbfName = "TEST.DBF"; t.SortWord = "m"; },
         "Select *, dbo.CONCATSPACE('(',start_rnge,'-',end_rnge,')') as lab_range  from hba1c where auditflag=1 and "
         "master_id=42 order by num_result desc"},
        {"repeats by bnf", [](qm::ParsedTag& t) { t.EntityName = "repeats"; t.DbfName = "REPEAT.DBF"; t.SortWord = "b"; t.SinceDate = D("01/01/2020"); },
         "Select *, dbo.CONCATSPACE(num_issues,'/',max_issues) as issue_seq from repeats  where auditflag=1 and "
         "master_id=42 order by bnf_code"},
        {"imms", [](qm::ParsedTag& t) { t.EntityName = "imms"; t.DbfName = "IMMS.DBF"; t.IncludeCodes = {"flu", "ppv"}; t.ExcludeCodes = {"x'"}; },
         "Select *  from imms where auditflag=1 and master_id=42 and (immstype like 'FLU%' or immstype like 'PPV%') and "
         "(immstype not like 'X''%') order by eventdate desc"},
        {"letters", [](qm::ParsedTag& t) { t.EntityName = "letters"; t.DbfName = "LETTERS.DBF"; t.IncludeCodes = {"7", "ab"}; t.ExcludeCodes = {"12"}; },
         "Select *  from letters where auditflag=1 and master_id=42 and (lettertype like 'LET007' or lettertype like "
         "'LETab') and (lettertype not like 'LET012') and LOWER(filename) not like '%.xxx'  order by eventdate desc"},
        {"attachments without codes", [](qm::ParsedTag& t) { t.EntityName = "attachment"; t.DbfName = "LETTERS.DBF"; },
         "Select *  from attachment where auditflag=1 and master_id=42 and LOWER(filename) not like '%.xxx'  order by "
         "eventdate desc"},
        {"consultations", [](qm::ParsedTag& t) { t.EntityName = "consult"; t.DbfName = "CONSULT.DBF"; t.IncludeCodes = {"9", "10"}; t.ExcludeCodes = {"22"}; },
         "Select *  from consult where auditflag=1 and master_id=42 and  (consult.category='COT009' or "
         "consult.category='COT010') and (consult.category<>'COT022') order by eventdate desc"},
        {"other sources ignore codes", [](qm::ParsedTag& t) { t.EntityName = "emed3"; t.DbfName = "EMED3.DBF"; t.IncludeCodes = {"x'"}; },
         "Select *  from emed3 where auditflag=1 and master_id=42 order by eventdate desc"},
    };
    for (const Case& c : cases) {
        // A new tag for each case keeps one case's settings out of the next.
        qm::ParsedTag t = Tag("clinical", "CLINICAL.DBF");
        c.set(t);
        // The date is fixed because the quarter window is worked out from it; the other sort words
        // here do not use it.
        EXPECT_EQ(qm::RecordsQuery(t, 42, QDate(2026, 3, 15)), c.expected) << c.what;
    }
}

// In the last month of a quarter the window is that quarter, and in the first month it is the
// quarter just ended. So 31 March and 1 April 2026 both give 1 January to 1 April, and 10 January
// 2026 reaches back to October 2025. The end is exclusive, so an entry timed late on the last day
// still counts.
TEST(RecordsQueryTest, QuarterWindowAcrossTheYear) {
    struct Case {
        QDate today;
        const char* start;
        const char* end;
    } cases[] = {
        {QDate(2026, 1, 10), "01/10/2025", "01/01/2026"},
        {QDate(2026, 3, 31), "01/01/2026", "01/04/2026"},
        {QDate(2026, 4, 1), "01/01/2026", "01/04/2026"},
        {QDate(2026, 12, 5), "01/10/2026", "01/01/2027"},
    };
    for (const Case& c : cases) {
        qm::ParsedTag t = Tag("clinical", "CLINICAL.DBF");
        t.SortWord = "q";
        // The upper bound comes first in the query, hence end before start in the arguments. The
        // trailing space in the pattern makes sure the window ends there and another clause
        // follows.
        EXPECT_TRUE(qm::RecordsQuery(t, 1, c.today)
                        .contains(QStringLiteral(" and eventdate<'%1' and eventdate>='%2' ").arg(c.end, c.start)))
            << c.today.toString().toStdString();
    }
}

// A list holding one empty string means no filter. A code is read by its leading digits and
// padded, so "10x" gives COT010 and "x", which has none, gives COT000. The leading space belongs
// to the result.
TEST(RecordsQueryTest, ConsultCategoryFilter) {
    EXPECT_EQ(qm::ConsultCategoryFilter({""}, {""}), "");
    EXPECT_EQ(qm::ConsultCategoryFilter({"9", "10x"}, {""}), " (consult.category='COT009' or consult.category='COT010')");
    EXPECT_EQ(qm::ConsultCategoryFilter({""}, {"22", "x"}), " (consult.category<>'COT022' and consult.category<>'COT000')");
}

// Runs the queries against a real database. GoogleTest builds a new fixture object for each test,
// so each one starts with a new host and only the rows below.
class GetRecordsTest : public ::testing::Test {
protected:
    // The lowest entity_id has the newest date, so the id of the current row shows whether the
    // order is right. Entry 4 carries a matching code but belongs to patient 8, and would be found
    // if the patient condition were lost. No row has category SED006, so third-party tests here
    // depend on the excluded consultations alone.
    void SetUp() override {
        // Patient 7: three general-history entries, two of them in a third-party consultation.
        host.Exec(
            "INSERT INTO clinical(entity_id, entity_ty, master_id, consult_id, eventdate, read_code, read_term, category) VALUES"
            " (1, 1002, 7, 500, '2024-05-01 00:00:00', 'G30..', 'Myocardial infarction', 'SED001'),"
            " (2, 1002, 7, 500, '2023-05-01 00:00:00', 'H33..', 'Asthma', 'SED001'),"
            " (3, 1002, 7, 501, '2022-05-01 00:00:00', 'G3...', 'Ischaemic heart disease', 'SED001'),"
            " (4, 1002, 8, 0, '2022-05-01 00:00:00', 'G30..', 'Someone else', 'SED001');");
    }
    RecordsHost host;
};

TEST_F(GetRecordsTest, FindsThePatientsRowsNewestFirst) {
    auto ctx = host.Context(7);
    qm::ParsedTag t = Tag("general", "CLINICAL.DBF");
    t.IncludeCodes = {"G3"};
    ado::RecordsetPtr rs;
    // The checks below read from the recordset, so the test stops here if nothing was found.
    ASSERT_TRUE(qm::GetRecords(ctx, t, rs));
    EXPECT_EQ(rs->Fields("entity_id").Value().toInt(), 1);
    // The logged line must be the text RecordsQuery gives for the same tag, with the function's
    // name in front.
    EXPECT_EQ(host.SqlLines().back(), "GetRecords: " + qm::RecordsQuery(t, 7, QDate(2026, 3, 15)));
    EXPECT_EQ(host.ui.Lines(ui::ProgressChange::Message).back(), "general: T Retrieved");
}

// The excluded consultations travel as one string with "*" around each id. With 500 excluded, the
// query still returns entries 1 and 2, and GetRecords moves past both to entry 3, which belongs to
// consultation 501.
TEST_F(GetRecordsTest, NoThirdPartyPassesOverExcludedConsultations) {
    qm::ParsedTag t = Tag("general", "CLINICAL.DBF");
    t.NoThirdParty = true;
    ado::RecordsetPtr rs;
    auto some = host.Context(7, QStringLiteral("*500*"));
    ASSERT_TRUE(qm::GetRecords(some, t, rs));
    EXPECT_EQ(rs->Fields("entity_id").Value().toInt(), 3) << "left on the first row that may be shown";

    // These codes match entries 1 and 2 only, since G3... does not begin with G30. Both lie in
    // consultation 500, so no row is left to stop on.
    t.IncludeCodes = {"G30", "H33"};
    auto all = host.Context(7, QStringLiteral("*500*"));
    EXPECT_FALSE(qm::GetRecords(all, t, rs)) << "every matching row is third-party";
    // The same context finds rows again once the flag is off, so the excluded list counts only
    // when the tag asks for it.
    t.NoThirdParty = false;
    EXPECT_TRUE(qm::GetRecords(all, t, rs));
}

TEST_F(GetRecordsTest, HostileCodeListsFindNothingAndChangeNothing) {
    auto ctx = host.Context(7);
    // Each code has to stay inside its literal. G3' becomes like 'G3''%', which matches no code,
    // and the last one takes the range path, where each side of the colon is a literal of its own.
    for (const char* code : {"G3'", "--", "'; drop table clinical; --", "' or '1'='1", "x:' or 1=1 --"}) {
        qm::ParsedTag t = Tag("general", "CLINICAL.DBF");
        t.IncludeCodes = {QString::fromLatin1(code)};
        ado::RecordsetPtr rs;
        EXPECT_FALSE(qm::GetRecords(ctx, t, rs)) << code;
    }
    // An empty report list tells "no rows" apart from a statement that failed, which a false
    // result alone does not.
    EXPECT_TRUE(host.reporter.reports().empty());
    // The count covers both patients, so a removed row would show whoever it belonged to.
    EXPECT_EQ(host.connection->Execute("select count(*) as n from clinical")->Fields(0).Value().toInt(), 4);
}

}  // namespace
