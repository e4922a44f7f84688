// Consultations against a fixture host: which consultations are listed (categories, since-date,
// count), what each one's entries look like (date prefixes, third parties, issued prescriptions,
// one-line entries), and the two-column table (own, replaced, default, none found).
#include "server/records/tests/records_fixture.h"

#include "server/records/last_consultation.h"

using namespace rectest;

namespace {

class LastConsultationTest : public ::testing::Test {
protected:
    // The clinician number in consult refers to this staff row, which is where the name in the
    // headings comes from. Patient 8's consultation is the newest of all, so it would come first
    // if the patient condition were lost.
    void SetUp() override {
        host.Exec("INSERT INTO staff(entity_id, title, forename, surname, role) VALUES (1, 'Dr', 'Alan', 'Hartley', 'ROL001');");
        // Patient 7: surgery consultations (COT009) on 1 Mar and 1 Feb, a telephone one (COT010)
        // on 10 Feb and a third-party one (COT022) on 20 Feb. Patient 8 has one of their own.
        host.Exec(
            "INSERT INTO consult(entity_id, master_id, category, eventdate, _eventdate, clinician, location) VALUES"
            " (100, 7, 'COT009', '2026-03-01 00:00:00', 1, 1, 'Main surgery'),"
            " (101, 7, 'COT009', '2026-02-01 00:00:00', 1, 1, 'Main surgery'),"
            " (102, 7, 'COT010', '2026-02-10 00:00:00', 1, 1, 'Telephone'),"
            " (103, 7, 'COT022', '2026-02-20 00:00:00', 1, 1, NULL),"
            " (104, 8, 'COT009', '2026-03-02 00:00:00', 1, 1, 'Main surgery');");
        // Consultation 100: an entry of its own day, one known to the year, one to the month,
        // one undated, a third-party entry and an issued prescription.
        host.Exec(
            "INSERT INTO clinical(entity_id, entity_ty, master_id, consult_id, eventdate, _eventdate, read_code, read_term,"
            " text, category, topic, sysdate) VALUES"
            " (1, 1002, 7, 100, '2026-03-01 00:00:00', 1, 'H33..', 'Asthma', 'wheeze' || char(13) || char(10) || 'at night', 'SED001', 1, '2026-03-01 10:00:00'),"
            " (2, 1002, 7, 100, '2019-06-01 00:00:00', 365, 'G30..', 'Myocardial infarction', NULL, 'SED005', 2, '2026-03-01 10:01:00'),"
            " (3, 1002, 7, 100, '2024-05-01 00:00:00', 30, 'G33..', 'Angina pectoris', NULL, 'SED005', 3, '2026-03-01 10:02:00'),"
            " (4, 1002, 7, 100, NULL, NULL, '1B1G.', 'Headache', NULL, 'SED002', 4, '2026-03-01 10:03:00'),"
            " (5, 1002, 7, 100, '2026-03-01 00:00:00', 1, '9N3A.', 'Letter from specialist', 'daughter rang', 'SED006', 5, '2026-03-01 10:04:00'),"
            " (6, 1002, 7, 102, '2026-02-10 00:00:00', 1, '1B1G.', 'Headache', NULL, 'SED002', 1, '2026-02-10 10:00:00');");
        // The prescription sits in the same table as the other entries but fills different
        // columns. Its issue_no 2 and max_issues 6 come out as "Issue: 2/6".
        host.Exec(
            "INSERT INTO clinical(entity_id, entity_ty, master_id, consult_id, eventdate, _eventdate, drugname, dosage, quantity,"
            " prep, issue_no, num_issues, max_issues, topic, sysdate) VALUES"
            " (7, 3001, 7, 100, '2026-03-01 00:00:00', 1, 'SALBUTAMOL INHALER', 'Two puffs', 1, 'inhaler', 2, 2, 6, 6, '2026-03-01 10:05:00');");
    }

    // The default letters a to w cover the 23 token columns; tests pass fewer letters to keep the
    // expected text short.
    qm::ParsedTag Tag(const QString& letters = QStringLiteral("abcdefghijklmnopqrstuvw")) {
        qm::ParsedTag t;
        t.EntityName = "lastconsultation";
        t.Title = "Latest Consultation(s)";
        t.ColumnLetters = letters;
        return t;
    }
    // The order matters: LastConsultation writes at the application's selection, so the document
    // has to be open and its red marker selected before the call. The context is for patient 7.
    void Fill(qm::ParsedTag& t, const std::string& body) {
        host.OpenBody(body);
        host.SelectRedText();
        auto ctx = host.Context(7);
        qm::LastConsultation(ctx, t);
    }
    QString Text() { return host.app.ActiveDocument().Content().Text(); }
    RecordsHost host;
};

// The precision is a number of days. From 365 up only the year is shown, from 28 to 364 the month
// and year, and below 28 or with no precision the full date. A missing date gives the dotted form
// whatever the precision. Each prefix ends in a space.
TEST(EntryDatePrefixTest, ByPrecision) {
    const QVariant d = QDateTime(QDate(2019, 6, 3), QTime(0, 0));
    struct Case {
        QVariant date, precision;
        const char* prefix;
    } cases[] = {
        {d, 365, "[2019] "},   {d, 366, "[2019] "}, {d, 364, "[Jun 2019] "}, {d, 28, "[Jun 2019] "},
        {d, 27, "[03/06/2019] "}, {d, QVariant(), "[03/06/2019] "}, {QVariant(), 1, "[../../..] "},
    };
    for (const Case& c : cases)
        EXPECT_EQ(qm::EntryDatePrefix(c.date, c.precision), c.prefix) << c.precision.toString().toStdString();
}

// Without codes only surgery consultations are taken, and a count of 0 means one consultation
// unless a since-date is set, when it means no limit. An excluded category wins over an included
// one, as with 22. The since-date is strict: 1 February leaves out the consultation of that day,
// while 31 January lets it in.
TEST_F(LastConsultationTest, WhichConsultationsAreListed) {
    struct Case {
        const char* what;
        QStringList include, exclude;
        QDate since;
        std::int16_t count;
        QStringList dates;  // the consultations' dates, in the order written
    } cases[] = {
        {"no codes: the latest surgery consultation", {""}, {""}, {}, 0, {"01/03/2026"}},
        {"9 and 10", {"9", "10"}, {""}, {}, 9999, {"01/03/2026", "10/02/2026", "01/02/2026"}},
        {"all but third parties", {"9", "10", "22"}, {"22"}, {}, 9999, {"01/03/2026", "10/02/2026", "01/02/2026"}},
        {"a since-date without a count lists them all", {""}, {""}, QDate(2026, 1, 31), 0, {"01/03/2026", "01/02/2026"}},
        {"the since-date itself is not after it", {""}, {""}, QDate(2026, 2, 1), 0, {"01/03/2026"}},
        {"two", {"9", "10"}, {""}, {}, 2, {"01/03/2026", "10/02/2026"}},
    };
    for (const Case& c : cases) {
        qm::ParsedTag t = Tag("a");
        t.IncludeCodes = c.include;
        t.ExcludeCodes = c.exclude;
        t.SinceDate = c.since;
        t.RecordCount = c.count;
        Fill(t, Para("Seen: ") + Para("LastConsultation", "FF0000"));
        QStringList dates;
        // Only a consultation's heading line holds the clinician's name; it starts with a space,
        // so the ten characters after that are the date.
        for (const QString& line : Text().split(QLatin1Char('\r')))
            if (line.startsWith(QLatin1Char(' ')) && line.contains(QLatin1String(" Dr Alan Hartley"))) dates << line.mid(1, 10);
        EXPECT_EQ(dates, c.dates) << c.what << "\n" << Text().toStdString();
    }
}

// An entry dated on the consultation's own day gets no prefix. The others show a precision of 365
// as a year, 30 as a month, and no date as dots; the second space after the bracket belongs to the
// entry's own text. The line break stored inside the first entry becomes a paragraph break, and
// the drug name and dosage change their case.
TEST_F(LastConsultationTest, EntriesOfAConsultationAsText) {
    qm::ParsedTag t = Tag("abz");
    Fill(t, Para("LastConsultation", "FF0000"));
    EXPECT_EQ(Text(),
              " 01/03/2026 Surgery Consultation Dr Alan Hartley\r"
              " Asthma wheeze\rat night \r"
              "[2019]  Myocardial infarction \r"
              "[May 2024]  Angina pectoris \r"
              "[../../..]  Headache \r"
              " Letter from specialist daughter rang \r"
              " Salbutamol Inhaler two puffs 1 inhaler Issue: 2/6 \r")
        << Text().toStdString();
    // 255 is the marker's red, which the text written in its place must not take over.
    EXPECT_NE(host.app.ActiveDocument().Content().Font().Color(), 255);
    EXPECT_TRUE(host.reporter.reports().empty());
}

// Calls the details function directly, where entries are separated by "\r\n" instead of the
// document's paragraph marks. The fifth argument leaves out third-party entries.
TEST_F(LastConsultationTest, LettersAndThirdPartiesShapeTheDetails) {
    auto ctx = host.Context(7);
    const QVariant day = QDateTime(QDate(2026, 3, 1), QTime(0, 0));
    const QString all = qm::ShowConsultationDetails(ctx, "100", false, day, false, "abc");
    EXPECT_TRUE(all.contains("Salbutamol")) << all.toStdString();
    EXPECT_TRUE(all.contains("daughter rang"));
    // Five breaks separate the six entries and the sixth is the one stored inside the first
    // entry's text.
    EXPECT_EQ(all.count("\r\n"), 6) << "six entries, the text's own line break included";

    // The "!" names no column of its own; it only switches the prescriptions off.
    const QString noIssues = qm::ShowConsultationDetails(ctx, "100", false, day, false, "ab!");
    EXPECT_FALSE(noIssues.contains("Salbutamol")) << "\"!\" drops issued prescriptions";
    const QString noThird = qm::ShowConsultationDetails(ctx, "100", false, day, true, "ab");
    EXPECT_FALSE(noThird.contains("daughter rang")) << "third-party entries go";
    EXPECT_TRUE(noThird.contains("Asthma"));
    const QString oneLine = qm::ShowConsultationDetails(ctx, "100", false, day, false, "ab0");
    EXPECT_TRUE(oneLine.contains("wheeze at night")) << "\"0\" keeps each entry on one line";
    // A consultation without entries gives a fixed phrase, not an empty string. The invalid QTime
    // makes the date start at midnight.
    EXPECT_EQ(qm::ShowConsultationDetails(ctx, "101", false, QDateTime(QDate(2026, 2, 1), QTime()), false, "ab"),
              " - no further details");
    EXPECT_EQ(qm::ShowConsultationDetails(ctx, "104", false, QDateTime(QDate(2026, 3, 2), QTime()), false, "ab"),
              " - no further details")
        << "another patient's consultation shows nothing";
}

// Code 14 stands for COT014, which no consultation has. The title and message replace the marker,
// and the paragraph before it stays.
TEST_F(LastConsultationTest, NoneFound) {
    qm::ParsedTag t = Tag();
    t.IncludeCodes = {"14"};
    Fill(t, Para("Seen: ") + Para("LastConsultation", "FF0000"));
    EXPECT_EQ(Text(), "Seen: \rLatest Consultation(s) - none found\r");
}

class ConsultationTableTest : public LastConsultationTest {
protected:
    // The count check does not stop the test, so the first table is still asked for when the count
    // is wrong. Tables, rows and cells count from 1.
    wordproc::Table Only() {
        EXPECT_EQ(host.app.ActiveDocument().Tables().Count(), 1);
        return host.app.ActiveDocument().Tables()(1);
    }
    // A cell's text ends with a two-character end-of-cell mark, which is cut off before comparing.
    QString CellText(wordproc::Table t, int r, int c) {
        QString s = t.Cell(r, c).Range().Text();
        s.chop(2);
        return s;
    }
};

// The marker stands in a plain paragraph, so the table has to be made from scratch. Three
// consultations fit the codes, but the count of 2 leaves out the one of 1 February.
TEST_F(ConsultationTableTest, DefaultTableOneRowPerConsultation) {
    qm::ParsedTag t = Tag("ab");
    t.TableOutput = true;
    t.IncludeCodes = {"9", "10"};
    t.RecordCount = 2;
    Fill(t, Para("Before") + Para("LastConsultation.(t)", "FF0000") + Para("After"));
    wordproc::Table table = Only();
    ASSERT_EQ(table.Rows().Count(), 4) << "title, headings, two consultations; the empty last row is gone";
    EXPECT_EQ(table.Rows(1).Cells().Count(), 1) << "the title row is merged";
    EXPECT_EQ(CellText(table, 1, 1), "Latest Consultation(s)");
    EXPECT_EQ(CellText(table, 2, 1), "Date");
    EXPECT_EQ(CellText(table, 2, 2), "Consultation Details");
    // Bold is a number here, as in Word: -1 is on and 0 is off.
    EXPECT_EQ(table.Cell(2, 1).Range().Font().Bold(), -1) << "the headings are bold";
    EXPECT_EQ(table.Cell(2, 2).Range().Font().Bold(), -1);
    EXPECT_EQ(table.Cell(3, 2).Range().Font().Bold(), 0);
    EXPECT_EQ(CellText(table, 3, 1), "01/03/2026\rSurgery Consultation\rDr Alan Hartley");
    EXPECT_TRUE(CellText(table, 3, 2).startsWith(" Asthma wheeze")) << CellText(table, 3, 2).toStdString();
    EXPECT_EQ(CellText(table, 4, 1), "10/02/2026\rTelephone Consultation\rDr Alan Hartley");
    EXPECT_EQ(CellText(table, 4, 2), " Headache ");
    EXPECT_EQ(table.Rows(2).Borders(wordproc::wdBorderBottom).LineStyle(), wordproc::wdLineStyleDouble);
    EXPECT_FALSE(Text().contains("LastConsultation"));
}

// An author's table is kept only when it has two cells a row and a second row for headings. Row 2
// tells the outcomes apart: "When" is the author's heading, "Date" the default one. Each table
// ends with three rows: title, headings and the one consultation listed without a count.
TEST_F(ConsultationTableTest, AuthorTablesKeptOrReplaced) {
    struct Case {
        const char* what;
        std::string table;
        int rows;  // after filling one consultation
        const char* heading;  // row 2, cell 1
    } cases[] = {
        {"two cells a row: kept",
         Table({Row({Cell("LastConsultation.(t)", "FF0000"), Cell("x")}), Row({Cell("When"), Cell("What")})}, 2), 3, "When"},
        {"three cells: replaced by the default table",
         Table({Row({Cell("LastConsultation.(t)", "FF0000"), Cell("x"), Cell("y")}), Row({Cell("a"), Cell("b"), Cell("c")})}, 3),
         3, "Date"},
        {"one row: replaced", Table({Row({Cell("LastConsultation.(t)", "FF0000"), Cell("x")})}, 2), 3, "Date"},
    };
    for (const Case& c : cases) {
        qm::ParsedTag t = Tag("ab");
        t.TableOutput = true;
        // The empty paragraph gives the body something after the table, which Word expects at the
        // end of a document.
        Fill(t, c.table + Para(""));
        wordproc::Table table = Only();
        EXPECT_EQ(table.Rows().Count(), c.rows) << c.what;
        EXPECT_EQ(CellText(table, 2, 1), c.heading) << c.what;
        EXPECT_EQ(CellText(table, 3, 1).left(10), "01/03/2026") << c.what;
    }
}

// The message takes a row of its own under the headings, with the date cell empty. The title is
// not repeated in it, unlike in the text form, because the title row already shows it.
TEST_F(ConsultationTableTest, NoneFoundInATable) {
    qm::ParsedTag t = Tag();
    t.TableOutput = true;
    t.IncludeCodes = {"14"};
    Fill(t, Para("LastConsultation.(t)", "FF0000"));
    wordproc::Table table = Only();
    ASSERT_EQ(table.Rows().Count(), 3);
    EXPECT_EQ(CellText(table, 3, 1), "");
    EXPECT_EQ(CellText(table, 3, 2), "- none found");
}

}  // namespace
