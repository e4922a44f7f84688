// Tables of tests against a fixture host: how many result columns, which dates land where, the
// author's table kept or replaced, and the not-found line; the written table's structure
// (cells, merged heading, heading row, borders) checked as well as its text.
#include "server/sources/tests/sources_host.h"

#include "server/sources/sources.h"

using namespace srctest;

namespace {

// 0 would give two columns, fewer than the least of three, so it falls back to 7; 18 is the
// largest count that passes unchanged, and 30 is held at 20 columns.
TEST(TestTableColumnsTest, FromTheRecordCount) {
    const std::pair<int, int> cases[] = {{0, 7}, {9999, 7}, {1, 3}, {5, 7}, {18, 20}, {30, 20}};
    for (const auto& [count, columns] : cases) EXPECT_EQ(qm::TestTableColumns(count), columns) << count;
    EXPECT_EQ(qm::RangeText(3.5, 5.3), "(3.5-5.3)");
    EXPECT_EQ(qm::RangeText(QVariant(), 5.3), "(-5.3)");
    EXPECT_EQ(qm::RangeText(60.0, QVariant()), "(60-)");
}

class TableOfTestsTest : public ::testing::Test {
protected:
    // Gaps are part of the data: sodium has no row on 4 March, so its cell stays blank where 2
    // March shows a dash, and its newest result, on 3 March, lacks a lower bound, so the range
    // reads "(-146)".
    void SetUp() override {
        // Patient 7: urea (2004) and sodium (2005) on 1, 2, 3 and 4 March; two urea results on
        // 4 March (7.1 at 09:00, 6.9 at 15:00); a sodium without value on 2 March. Patient 8's
        // results must never show.
        host.Exec(
            "INSERT INTO clinical(entity_ty, master_id, eventdate, num_result, start_rnge, end_rnge) VALUES"
            " (2004, 7, '2026-03-01 10:00:00', 5.1, 2.5, 7.8), (2005, 7, '2026-03-01 10:00:00', 139, 133, 146),"
            " (2004, 7, '2026-03-02 10:00:00', 5.2, 2.5, 7.8), (2005, 7, '2026-03-02 10:00:00', NULL, 133, 146),"
            " (2004, 7, '2026-03-03 10:00:00', 5.3, 2.5, 7.8), (2005, 7, '2026-03-03 10:00:00', 141, NULL, 146),"
            " (2004, 7, '2026-03-04 09:00:00', 7.1, 2.5, 7.8), (2004, 7, '2026-03-04 15:00:00', 6.9, 2.5, 7.8),"
            " (2004, 8, '2026-03-05 10:00:00', 99, 2.5, 7.8);");
    }
    // By default the count 0 gives seven columns and the empty sort word puts the newest day on
    // the right.
    qm::ParsedTag Tag(QStringList items, std::int16_t count = 0, const char* sort = "") {
        qm::ParsedTag t;
        t.EntityName = "tableoftests";
        t.Title = "Urea & Electrolytes";
        t.IncludeCodes = items;
        t.RecordCount = count;
        t.SortWord = sort;
        return t;
    }
    // Opens the body anew on each call, so a test may call it in a loop. The marker is the red
    // text, which must be selected before TableOfTests runs because the table replaces the
    // selection.
    void Fill(qm::ParsedTag t, const std::string& body = rectest::Para("Bloods: ") + rectest::Para("tableoftests", "FF0000")) {
        host.OpenBody(body);
        host.SelectRedText();
        auto ctx = host.Details(7);
        qm::TableOfTests(host.app, ctx, t);
    }
    wordproc::Table Only() {
        EXPECT_EQ(host.app.ActiveDocument().Tables().Count(), 1);
        return host.app.ActiveDocument().Tables()(1);
    }
    QStringList RowTexts(int row) {
        QStringList out;
        wordproc::Table t = Only();
        for (int c = 1; c <= t.Rows(row).Cells().Count(); ++c) {
            QString s = t.Cell(row, c).Range().Text();
            // Word ends a cell's text with a two-character end-of-cell mark.
            s.chop(2);
            out << s;
        }
        return out;
    }
    SourcesHost host;
};

// The three items take three ways through the lookup: "ure" matches a mnemonic by its beginning,
// "2005" is an entity id and "zzz" matches nothing but keeps its row. Four days fill the columns
// from the right, leaving the first of five result columns blank.
TEST_F(TableOfTestsTest, DefaultTableNewestOnTheRight) {
    Fill(Tag({"ure", "2005", "zzz"}));
    wordproc::Table t = Only();
    ASSERT_EQ(t.Rows().Count(), 4) << "heading and three tests; the empty last row is gone";
    EXPECT_EQ(RowTexts(1), QStringList({"Urea & Electrolytes", "", "01/03/26", "02/03/26", "03/03/26", "04/03/26"}));
    EXPECT_EQ(RowTexts(2), QStringList({"Urea", "(2.5-7.8)", "", "5.1", "5.2", "5.3", "7.1"}))
        << "same-day results share a column; the one read last (the earlier) shows";
    EXPECT_EQ(RowTexts(3), QStringList({"Sodium", "(-146)", "", "139", "-", "141", ""})) << "the range of the newest result";
    EXPECT_EQ(RowTexts(4), QStringList({"zzz", "Not found", "", "", "", "", ""}));

    EXPECT_EQ(t.Rows(1).Cells().Count(), 6) << "name and range columns share the merged heading";
    EXPECT_TRUE(t.Rows(1).HeadingFormat());
    for (int c = 1; c <= 6; ++c) EXPECT_EQ(t.Cell(1, c).Range().Font().Bold(), -1) << "the heading row is bold: " << c;
    EXPECT_EQ(t.Cell(2, 1).Range().Font().Bold(), 0);
    EXPECT_EQ(t.Columns(2).Borders(wordproc::wdBorderRight).LineStyle(), wordproc::wdLineStyleDouble);
    EXPECT_EQ(t.Rows(1).Borders(wordproc::wdBorderBottom).LineStyle(), wordproc::wdLineStyleDouble);
    EXPECT_EQ(t.Rows(4).Borders(wordproc::wdBorderBottom).LineStyle(), wordproc::wdLineStyleDouble);
    EXPECT_EQ(t.Borders(wordproc::wdBorderLeft).LineStyle(), wordproc::wdLineStyleDouble);
    t.Cell(2, 4).Select();
    EXPECT_EQ(host.app.Selection().ParagraphFormat().Alignment(), wordproc::wdAlignParagraphCenter);
    t.Cell(2, 1).Select();
    EXPECT_EQ(host.app.Selection().ParagraphFormat().Alignment(), wordproc::wdAlignParagraphLeft);
    // Tests one character at a time, since a range of mixed colours does not report either one.
    for (int i = t.Range().Start(); i < t.Range().End(); ++i)
        EXPECT_NE(host.app.ActiveDocument().Range(i, i + 1).Font().Color(), 255) << "nothing left in the marker colour at " << i;
    EXPECT_TRUE(host.reporter.reports().empty());
}

// Days beyond the last column are dropped: two columns hold 4 and 3 March, or with "fir" 1 and 2
// March, the oldest at the right. A count of 30 gives 18 result columns, 14 blank and 4 filled.
TEST_F(TableOfTestsTest, ColumnsAndOrder) {
    struct Case {
        const char* what;
        std::int16_t count;
        const char* sort;
        QStringList urea;  // row 2 from the third cell on
    } cases[] = {
        {"one column: the newest day", 1, "", {"7.1"}},
        {"two columns", 2, "", {"5.3", "7.1"}},
        {"first: the oldest day on the right", 2, "fir", {"5.2", "5.1"}},
        {"eighteen columns at most", 30, "", {"", "", "", "", "", "", "", "", "", "", "", "", "", "", "5.1", "5.2", "5.3", "7.1"}},
    };
    for (const Case& c : cases) {
        Fill(Tag({"UREA"}, c.count, c.sort));
        EXPECT_EQ(RowTexts(2).mid(2), c.urea) << c.what;
        EXPECT_EQ(RowTexts(1).size(), c.urea.size() + 1) << c.what;
    }
}

// A count of 2 needs four columns. The first table has a heading of three cells over a row of
// four, which fits as already merged, so its cells are refilled. The second has two cells in each
// row and is replaced by a default table, as its double line shows.
TEST_F(TableOfTestsTest, AuthorTableKeptOrReplaced) {
    using rectest::Cell;
    using rectest::Row;
    // Two result columns: N = 4.
    const std::string kept = rectest::Table({Row({Cell("tableoftests", "FF0000"), Cell("d1"), Cell("d2")}),
                                             Row({Cell("name"), Cell("range"), Cell("r1"), Cell("r2")})},
                                            4);
    Fill(Tag({"ure"}, 2), kept + rectest::Para(""));
    EXPECT_EQ(RowTexts(1), QStringList({"Urea & Electrolytes", "03/03/26", "04/03/26"}));
    EXPECT_EQ(RowTexts(2), QStringList({"Urea", "(2.5-7.8)", "5.3", "7.1"}));
    EXPECT_EQ(Only().Columns(2).Borders(wordproc::wdBorderRight).LineStyle(), wordproc::wdLineStyleNone)
        << "the author's own lines stay";

    const std::string replaced = rectest::Table({Row({Cell("tableoftests", "FF0000"), Cell("x")}),
                                                 Row({Cell("a"), Cell("b")})},
                                                2);
    Fill(Tag({"ure"}, 2), replaced + rectest::Para(""));
    EXPECT_EQ(RowTexts(1), QStringList({"Urea & Electrolytes", "03/03/26", "04/03/26"}));
    EXPECT_EQ(Only().Rows(2).Cells().Count(), 4);
    EXPECT_EQ(Only().Columns(2).Borders(wordproc::wdBorderRight).LineStyle(), wordproc::wdLineStyleDouble);
}

// There are two ways to this line: no item is found in entity, or an item is found but patient 7
// has no results for it. The marker is replaced and no table is left.
TEST_F(TableOfTestsTest, NotFoundLine) {
    struct Case {
        const char* what;
        QStringList items;
    } cases[] = {{"no test found", {"zzz", "9999999"}},
                 {"found but no results", {"HBA1C"}},
                 {"no list", {""}},
                 {"a quote in an item", {"o'brien"}}};
    for (const Case& c : cases) {
        Fill(Tag(c.items));
        EXPECT_EQ(host.app.ActiveDocument().Tables().Count(), 0) << c.what;
        EXPECT_EQ(host.app.ActiveDocument().Content().Text(), "Bloods: \rUrea & Electrolytes - not found\r") << c.what;
    }
    // The quote in "o'brien" is doubled for the SQL, so it must lead to no reported error.
    EXPECT_TRUE(host.reporter.reports().empty());
}

}  // namespace
