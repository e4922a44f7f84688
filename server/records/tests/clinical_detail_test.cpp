// ClinicalDetail against a fixture host and real documents: records as text lines and as rows
// of the author's own table or a default table, the not-found text, and skipping third parties.
#include "server/records/tests/records_fixture.h"

#include "server/records/clinical_detail.h"
#include "server/records/entity_lookup.h"

#include <QRegularExpression>

using namespace rectest;

namespace {

// A paragraph whose tag is a red run of its own, which is how Fill finds it. Empty neighbours are
// left out, so no empty runs surround the tag.
std::string RedPara(const std::string& before, const std::string& tag, const std::string& after = "") {
    return "<w:p>" + (before.empty() ? "" : wptest::run(before)) + wptest::run(tag, "FF0000") +
           (after.empty() ? "" : wptest::run(after)) + "</w:p>";
}

// Gives each test a fresh host with the same four rows. A test opens a document, prepares a tag
// with General, runs Fill and then compares the document's text.
class ClinicalDetailTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Patient 7's medical history, newest first: three entries, one of them blank, and one
        // in a third-party consultation (500).
        host.Exec(
            "INSERT INTO clinical(entity_id, entity_ty, master_id, consult_id, eventdate, _eventdate, read_code, read_term,"
            " text, category) VALUES"
            " (1, 1002, 7, 500, '2024-05-01 00:00:00', 1, 'G30..', 'Myocardial infarction', NULL, 'SED001'),"
            " (2, 1002, 7, 501, NULL, NULL, 'H33..', '', NULL, 'SED001'),"
            " (3, 1002, 7, 501, '2023-05-01 00:00:00', 1, 'H33..', 'Asthma', 'mild', 'SED001'),"
            " (4, 1002, 7, 502, '2022-05-01 00:00:00', 30, 'G3...', 'Ischaemic heart disease', NULL, 'SED001');");
    }
    // Looks the entity up as a run would, so title, table and field list come from the host's
    // definitions and not from the test. Tests then change only what they are about.
    qm::ParsedTag General(const char* letters = "abc") {
        qm::ParsedTag t;
        t.EntityName = "general";
        bool clinical = false;
        auto lookup = host.Lookup();
        EXPECT_TRUE(qm::FindEntity(lookup, t.EntityName, t.Title, t.DbfName, t.FieldList, clinical, false));
        t.RecordCount = qm::kAllRecords;
        t.ColumnLetters = QString::fromLatin1(letters);
        t.ColumnMask = qm::kAllColumns;
        return t;
    }
    // The red text must be selected first, since ClinicalDetail writes at the selection. The
    // default "*" means that no consultation belongs to a third party.
    QString Fill(qm::ParsedTag& t, const QString& excluded = QStringLiteral("*")) {
        host.SelectRedText();
        auto ctx = host.Context(7, excluded);
        return qm::ClinicalDetail(ctx, t);
    }
    QString Text() { return host.app.ActiveDocument().Content().Text(); }
    RecordsHost host;
};

TEST_F(ClinicalDetailTest, RecordsAsTextLines) {
    host.OpenBody(RedPara("History:", "General", " end"));
    qm::ParsedTag t = General("ab");
    EXPECT_EQ(Fill(t), "3") << "the blank record is not counted";
    // Each record line begins with its separator space, which is why "History:" needs none of its
    // own. The last line has no break after it, so " end" follows on directly.
    EXPECT_EQ(Text(), "History: 01/05/2024 Myocardial infarction\r 01/05/2023 Asthma\r May 2022 Ischaemic heart disease end\r");
    auto& doc = host.app.ActiveDocument();
    // "History:" fills positions 0 to 7, so the range from 8 covers the first date and the spaces
    // around it.
    EXPECT_EQ(doc.Range(8, 20).Font().Color(), 0) << "output is black";
    EXPECT_TRUE(host.reporter.reports().empty());
}

TEST_F(ClinicalDetailTest, RecordCountAndThirdPartyConsultations) {
    host.OpenBody(RedPara("", "General"));
    qm::ParsedTag t = General("b");
    t.RecordCount = 1;
    t.NoThirdParty = true;
    // Consultations 500 and 501 hold the three newest rows. Only row 4 is left, and it must still
    // be found with a record count of 1.
    EXPECT_EQ(Fill(t, QStringLiteral("*500*501*")), "1");
    EXPECT_EQ(Text(), " Ischaemic heart disease\r") << "skipped rows do not count towards the record count";
}

TEST_F(ClinicalDetailTest, NothingFound) {
    host.OpenBody(RedPara("a ", "General", " b"));
    qm::ParsedTag t = General();
    // No row matches this code, so the query comes back empty.
    t.IncludeCodes = {"ZZZ"};
    t.Title = "Asthma";
    EXPECT_EQ(Fill(t), "");
    EXPECT_EQ(Text(), "a Asthma not found b\r");
    // "Asthma not found" is 16 characters long and starts after "a ", hence 2 to 18.
    EXPECT_EQ(host.app.ActiveDocument().Range(2, 18).Font().Color(), 0);

    host.OpenBody(RedPara("a ", "General", " b"));
    // The tag is used again with the code that matches nothing, so only the missing title differs
    // from the case above.
    t.Title.clear();
    EXPECT_EQ(Fill(t), "");
    EXPECT_EQ(Text(), "a General b\r") << "without a title the Quillmark stays";

    t.CountMode = true;
    t.Title = "Asthma";
    EXPECT_EQ(Fill(t), "0");
    EXPECT_EQ(Text(), "a General b\r") << "count mode writes nothing";
}

TEST_F(ClinicalDetailTest, CountModeAnswersWithoutWriting) {
    host.OpenBody(RedPara("a ", "General", " b"));
    qm::ParsedTag t = General("b");
    t.CountMode = true;
    // Counting gives 4 where writing gives 3, because the blank row is counted here.
    EXPECT_EQ(Fill(t), "4");
    EXPECT_EQ(Text(), "a General b\r");
    // The tag itself is changed: a "0" is added to its letters, the mark for keeping a record on
    // one line.
    EXPECT_EQ(t.ColumnLetters, "b0");
}

TEST(DropBlankLinesTest, KeepsTabsAndCountsOnlyWrittenLines) {
    // Starts at -1 so that a call that failed to set the count would show up.
    int count = -1;
    // The middle line holds only spaces and a tab and goes, together with its break; the tab in
    // front of "b" stays because that line has text.
    EXPECT_EQ(qm::DropBlankLines(" a\r\n \t \r\n\tb", count), " a\r\n\tb");
    EXPECT_EQ(count, 2);
    // Both lines are blank, so the count is 0, yet the first line's space remains in the result.
    EXPECT_EQ(qm::DropBlankLines(" \r\n\t", count), " ");
    EXPECT_EQ(count, 0);
}

TEST(BuildColumnHeadingsTest, HeadingsMaskAndLetters) {
    // One call's input and expected output. A mask of -1 selects all columns, and a returned mask
    // has one bit per slot still in use: three fields give 7. A literal takes a slot but gets no
    // heading, so " mmHg" in the third place removes the letter c and bit 2, which leaves 1 + 2 +
    // 8 = 11. Headings follow the order of the letters, and "z" adds the clinician without
    // touching the mask.
    struct Case {
        const char* fieldList;
        const char* lettersIn;
        std::int32_t maskIn;
        QStringList headings;
        const char* lettersOut;
        std::int32_t maskOut;
    } cases[] = {
        {"GENERAL+EVENTDATE+READ_TERM+TEXT", "ab", 3, {"Eventdate", "Read_term"}, "ab", 3},
        {"GENERAL+EVENTDATE+READ_TERM+TEXT", "abcdefghijklmnopqrstuvw", -1, {"Eventdate", "Read_term", "Text"}, "abc", 7},
        {"BP+EVENTDATE+BP_READING+\" mmHg\"+TEXT", "abcd", -1, {"Eventdate", "Bp_reading", "Text"}, "abd", 11},
        {"X+EVENTDATE+READ_TERM+(\" until \"+ENDDATE)", "1bz0d", -1, {"EventDate", "Read_term", "Clinician", "Enddate"}, "1bz0d", 11},
        {"PatReminders+Reminder", "a", 1, {"Reminder details"}, "a", 1},
    };
    for (const Case& c : cases) {
        QStringList headings;
        std::int32_t mask = c.maskIn;
        QString letters = QString::fromLatin1(c.lettersIn);
        // Headings, mask and letters are all changed by the call, so each case works on its own
        // copies.
        qm::BuildColumnHeadings(headings, mask, QString::fromLatin1(c.fieldList), letters);
        EXPECT_EQ(headings, c.headings) << c.fieldList;
        EXPECT_EQ(letters, QString::fromLatin1(c.lettersOut)) << c.fieldList;
        EXPECT_EQ(mask, c.maskOut) << c.fieldList;
    }
}

class ClinicalTableTest : public ClinicalDetailTest {
protected:
    // Tables and rows are numbered from 1. The count check also catches a default table added
    // beside the author's own.
    wordproc::Table Only() {
        EXPECT_EQ(host.app.ActiveDocument().Tables().Count(), 1);
        return host.app.ActiveDocument().Tables()(1);
    }
    // In a row's text each cell ends with "\r\a" and the row with one more "\a", so the expected
    // strings also show how many cells there are.
    QString RowText(wordproc::Table t, int row) { return t.Rows(row).Range().Text(); }
    // The widths of the table's columns as saved (none where they were never given).
    std::vector<int> GridWidths() {
        const QString path = host.dir.filePath(QStringLiteral("widths.docx"));
        host.app.ActiveDocument().SaveAs(path);
        // Matches only grid columns that carry a width; a bare gridCol adds nothing to the list.
        static const QRegularExpression column(QStringLiteral("<w:gridCol w:w=\"(\\d+)\""));
        std::vector<int> widths;
        for (auto it = column.globalMatch(QString::fromStdString(wptest::readZip(path)["word/document.xml"])); it.hasNext();)
            widths.push_back(it.next().captured(1).toInt());
        return widths;
    }
};

TEST_F(ClinicalTableTest, DefaultTableOfTitleHeadingsAndRecords) {
    host.OpenBody(RedPara("", "General") + Para("after"));
    qm::ParsedTag t = General("ab");
    t.TableOutput = true;
    // In table output the answer is empty and the records go into the table.
    EXPECT_EQ(Fill(t), "");
    wordproc::Table table = Only();
    // Title, headings and three records; the blank record gets no row.
    ASSERT_EQ(table.Rows().Count(), 5);
    // A single cell end shows that the title row was merged across both columns.
    EXPECT_EQ(RowText(table, 1), "Medical history\r\a\a");
    EXPECT_EQ(RowText(table, 2), "Eventdate\r\aRead_term\r\a\a");
    EXPECT_EQ(RowText(table, 3), "01/05/2024\r\aMyocardial infarction\r\a\a");
    EXPECT_EQ(RowText(table, 5), "May 2022\r\aIschaemic heart disease\r\a\a");
    EXPECT_EQ(table.Borders(wordproc::wdBorderTop).LineStyle(), wordproc::wdLineStyleDouble);
    EXPECT_TRUE(table.Rows(2).HeadingFormat());
    // Finishing: the headings are set off by a double line, and the last record closes the
    // table with the table's own bottom line although the row below it was removed.
    EXPECT_EQ(table.Rows(1).Borders(wordproc::wdBorderTop).LineStyle(), wordproc::wdLineStyleDouble);
    EXPECT_EQ(table.Rows(2).Borders(wordproc::wdBorderBottom).LineStyle(), wordproc::wdLineStyleDouble);
    EXPECT_EQ(table.Rows(3).Borders(wordproc::wdBorderBottom).LineStyle(), wordproc::wdLineStyleSingle);
    EXPECT_EQ(table.Rows(5).Borders(wordproc::wdBorderBottom).LineStyle(),
              table.Borders(wordproc::wdBorderBottom).LineStyle());
    // The headings are bold and the records are not; the columns fit what they hold, the
    // problems wider than the dates, together the text width (a page with no size of its own:
    // 8.5 inches less two 1-inch margins).
    for (int column = 1; column <= 2; ++column) {
        EXPECT_EQ(table.Cell(2, column).Range().Font().Bold(), -1) << column;
        EXPECT_EQ(table.Cell(3, column).Range().Font().Bold(), 0) << column;
    }
    // Across a page break the headings stay with the first record and the last record with the
    // one before it.
    const int keep[] = {-1, -1, 0, -1, 0};
    // Here -1 stands for true. Row 3 may part from row 4, which is what lets a long table break
    // between its records.
    for (int r = 1; r <= 5; ++r) EXPECT_EQ(table.Rows(r).Range().ParagraphFormat().KeepWithNext(), keep[r - 1]) << r;
    const std::vector<int> widths = GridWidths();
    ASSERT_EQ(widths.size(), 2u);
    EXPECT_LT(widths[0], widths[1]);
    // Widths are saved in twentieths of a point, 1440 to the inch: 6.5 inches make 9360.
    EXPECT_EQ(widths[0] + widths[1], 9360);
}

TEST_F(ClinicalTableTest, OwnTwoRowTableKeepsTheAuthorsHeadings) {
    // The tag is in the first cell and a second row holds headings, which is enough for the table
    // to be used as it is.
    host.OpenBody(Table({Row({Cell("General", "FF0000"), Cell("")}), Row({Cell("Date"), Cell("Problem")})}, 2) + Para(""));
    qm::ParsedTag t = General("ab");
    t.TableOutput = true;
    Fill(t);
    wordproc::Table table = Only();
    // The author's two rows stay and three record rows are added.
    ASSERT_EQ(table.Rows().Count(), 5);
    EXPECT_EQ(RowText(table, 1), "Medical history\r\a\a");
    EXPECT_EQ(RowText(table, 2), "Date\r\aProblem\r\a\a");
    EXPECT_EQ(RowText(table, 4), "01/05/2023\r\aAsthma\r\a\a");
    EXPECT_TRUE(GridWidths().empty()) << "the author's table keeps the widths the author gave (none)";
}

// Two letters need two columns, so the third is deleted with its heading "x". The author's empty
// third row takes the first record, and the total is again five rows.
TEST_F(ClinicalTableTest, OwnTableWithTooManyColumnsLosesTheLastOnes) {
    host.OpenBody(Table({Row({Cell("General", "FF0000"), Cell(""), Cell("")}), Row({Cell("Date"), Cell("Problem"), Cell("x")}),
                         Row({Cell(""), Cell(""), Cell("")})},
                        3) +
                  Para(""));
    qm::ParsedTag t = General("ab");
    t.TableOutput = true;
    Fill(t);
    wordproc::Table table = Only();
    EXPECT_EQ(table.Columns().Count(), 2);
    ASSERT_EQ(table.Rows().Count(), 5);
    EXPECT_EQ(RowText(table, 3), "01/05/2024\r\aMyocardial infarction\r\a\a");
}

// The first body has one column for two letters, the second has no heading row. The headings
// "Eventdate" and "Read_term" prove that the default table replaced the author's.
TEST_F(ClinicalTableTest, TooFewCellsOrOneRowGiveADefaultTable) {
    for (const std::string& body :
         {Table({Row({Cell("General", "FF0000")}), Row({Cell("Date")})}, 1),
          Table({Row({Cell("General", "FF0000"), Cell("")})}, 2)}) {
        host.OpenBody(body + Para(""));
        qm::ParsedTag t = General("ab");
        t.TableOutput = true;
        Fill(t);
        wordproc::Table table = Only();
        ASSERT_EQ(table.Rows().Count(), 5);
        EXPECT_EQ(RowText(table, 2), "Eventdate\r\aRead_term\r\a\a");
    }
}

// The second row has a cell spanning two columns, so the surplus third column cannot be removed.
TEST_F(ClinicalTableTest, NonUniformColumnsFallBackToADefaultTableWithAMessage) {
    host.OpenBody("<w:tbl><w:tblGrid><w:gridCol/><w:gridCol/><w:gridCol/></w:tblGrid>" +
                  Row({Cell("General", "FF0000"), Cell(""), Cell("")}) +
                  "<w:tr>" + Cell("a") + "<w:tc><w:tcPr><w:gridSpan w:val=\"2\"/></w:tcPr><w:p/></w:tc></w:tr>" +
                  Row({Cell(""), Cell(""), Cell("")}) + "</w:tbl>" + Para(""));
    qm::ParsedTag t = General("ab");
    t.TableOutput = true;
    Fill(t);
    ASSERT_EQ(host.ui.boxes.shown.size(), 1u);
    EXPECT_EQ(host.ui.boxes.shown[0].text, "Creating a default table\r\n  cannot delete excess columns");
    EXPECT_EQ(host.ui.boxes.shown[0].title, "Table Error: General");
    wordproc::Table table = Only();
    EXPECT_EQ(table.Rows().Count(), 5);
    EXPECT_EQ(RowText(table, 2), "Eventdate\r\aRead_term\r\a\a");
    // The fallback is told to the user in a message box and is not reported as an error.
    EXPECT_TRUE(host.reporter.reports().empty());
}

// With the tag in the second cell the new table is nested inside that cell, so the first table of
// the document is still the author's.
TEST_F(ClinicalTableTest, AQuillmarkOutsideTheFirstCellGetsADefaultTableOfItsOwn) {
    host.OpenBody(Table({Row({Cell("Notes"), Cell("General", "FF0000")})}, 2) + Para(""));
    qm::ParsedTag t = General("ab");
    t.TableOutput = true;
    Fill(t);
    wordproc::Table outer = host.app.ActiveDocument().Tables()(1);
    EXPECT_EQ(outer.Rows().Count(), 1) << "the author's table is left as it was";
    EXPECT_EQ(outer.Cell(1, 1).Range().Text(), "Notes\r\a");
    const QString inner = outer.Cell(1, 2).Range().Text();
    // The cell's text includes the nested table's cell ends, so the test looks for the words
    // alone.
    EXPECT_TRUE(inner.contains("Medical history")) << inner.toStdString();
    EXPECT_TRUE(inner.contains("Myocardial infarction")) << inner.toStdString();
}

// Without records the heading and empty rows would serve no purpose: three rows of two cells
// become one row of one cell holding the message.
TEST_F(ClinicalTableTest, NotFoundInsideTheOwnTableShrinksItToOneRow) {
    host.OpenBody(Table({Row({Cell("General", "FF0000"), Cell("")}), Row({Cell("Date"), Cell("Problem")}),
                         Row({Cell(""), Cell("")})},
                        2) +
                  Para(""));
    qm::ParsedTag t = General("ab");
    t.TableOutput = true;
    t.IncludeCodes = {"ZZZ"};
    t.Title = "Asthma";
    Fill(t);
    wordproc::Table table = Only();
    ASSERT_EQ(table.Rows().Count(), 1);
    EXPECT_EQ(table.Rows(1).Cells().Count(), 1);
    EXPECT_EQ(RowText(table, 1), "Asthma not found\r\a\a");
}

}  // namespace
