// Tables: adding, moving cell by cell, rows, columns, merging and formatting.
#include "docx_builder.h"

#include <functional>
#include <pugixml.hpp>

using namespace wptest;
using namespace wordproc;

namespace {

class WpTableTest : public WordprocTest {
protected:
    // The nodes that the tests select belong to the returned document, so it has to stay in a
    // variable while they are used.
    pugi::xml_document saved(wordproc::Document& doc) {
        pugi::xml_document x;
        EXPECT_TRUE(x.load_string(savedDocumentXml(doc).c_str()));
        return x;
    }
};

// An empty text still gives an empty paragraph, because a cell must contain one. The span is
// written just when it is over 1; a plain cell has no w:tcPr at all.
std::string cell(const std::string& text, int span = 1) {
    std::string pr = span > 1 ? "<w:tcPr><w:gridSpan w:val=\"" + std::to_string(span) + "\"/></w:tcPr>" : "";
    return "<w:tc>" + pr + (text.empty() ? "<w:p/>" : para(text)) + "</w:tc>";
}

TEST_F(WpTableTest, AddingATableAtAQuillmarkAndFillingItCellByCell) {
    auto& doc = openBody(para("before Clinical.x after"));
    auto& sel = app.Selection();
    // "before " is 7 characters and "Clinical.x" 10, so 7 to 17.
    sel.SetRange(7, 17);  // "Clinical.x"
    Table t = sel.Document().Tables().Add(sel, 3, 2, 0, wdAutoFitContent);
    // The selected text is gone and its paragraph is cut in two around the table. A cell ends in
    // \r\a and a row adds one more \a, so an empty row of two cells reads "\r\a\r\a\a", here three
    // times.
    EXPECT_EQ(doc.Content().Text(), QStringLiteral("before \r\r\a\r\a\a\r\a\r\a\a\r\a\r\a\a after\r"));
    EXPECT_EQ(t.Rows().Count(), 3);
    EXPECT_EQ(t.Rows(2).Cells().Count(), 2);
    EXPECT_EQ(t.Columns().Count(), 2);
    ASSERT_EQ(sel.Tables().Count(), 1) << "the selection is in the new table";
    EXPECT_EQ(sel.Cells()(1).RowIndex(), 1);
    EXPECT_EQ(sel.Cells()(1).ColumnIndex(), 1);

    // TypeCellValue's moves: type, next cell; from the last cell a new row appears.
    sel.TypeText("a");
    sel.MoveRight(wdCell);
    sel.TypeText("b");
    // To the row's last cell, so that the next move by cell goes on to the first cell of row 2.
    sel.EndKey(wdRow);
    sel.MoveRight(wdCell);
    EXPECT_EQ(sel.Cells()(1).RowIndex(), 2);
    t.Cell(3, 2).Select();
    // An empty cell reads as its bare end mark; the loop over filled rows further down uses this
    // to find a free row.
    EXPECT_EQ(sel.Text(), QStringLiteral("\r\a"));
    // From the last cell of the table there is no next one, so the move appends a row and selects
    // its first cell.
    sel.MoveRight(wdCell);
    EXPECT_EQ(t.Rows().Count(), 4);
    EXPECT_EQ(sel.Cells()(1).RowIndex(), 4);
    sel.TypeText("z");
    EXPECT_EQ(t.Cell(4, 1).Range().Text(), QStringLiteral("z\r\a"));
    EXPECT_EQ(t.Cell(1, 2).Range().Text(), QStringLiteral("b\r\a"));
    EXPECT_TRUE(sel.Information(wdWithInTable));

    auto x = saved(doc);
    EXPECT_EQ(x.select_nodes("//w:tbl/w:tr").size(), 4u);
}

TEST_F(WpTableTest, MovingByCellSelectsTheNextCellsText) {
    auto& doc = openBody("<w:tbl><w:tr>" + cell("one") + cell("two") + "</w:tr></w:tbl>" + para(""));
    auto& sel = app.Selection();
    doc.Range(0, 0).Select();
    // Position 0 lies in the first cell; the move selects the second cell's text without its end
    // mark, so the typing below replaces "two" and keeps the cell.
    sel.MoveRight(wdCell);
    EXPECT_EQ(sel.Text(), "two");
    sel.TypeText("2");
    EXPECT_EQ(doc.Content().Text(), QStringLiteral("one\r\a2\r\a\a\r"));
}

TEST_F(WpTableTest, DeletingColumnsNeedsUniformRows) {
    auto& doc = openBody("<w:tbl><w:tblGrid><w:gridCol/><w:gridCol/><w:gridCol/></w:tblGrid>"
                         "<w:tr>" + cell("a") + cell("b") + cell("c") + "</w:tr>"
                         "<w:tr>" + cell("d") + cell("e", 2) + "</w:tr></w:tbl>" +
                         "<w:tbl><w:tblGrid><w:gridCol/><w:gridCol/></w:tblGrid>"
                         "<w:tr>" + cell("p") + cell("q") + "</w:tr><w:tr>" + cell("r") + cell("s") + "</w:tr></w:tbl>" + para(""));
    // Its second row has two cells, one of them spanning two columns, so the rows do not divide
    // the table alike.
    Table mixed = doc.Tables()(1);
    try {
        mixed.Columns(mixed.Columns().Count()).Delete();
        // Reached when nothing was thrown; FAIL leaves the test at once. A try block is used
        // instead of EXPECT_THROW because the number and the message are checked as well.
        FAIL() << "expected error 5992";
    } catch (const wordproc::Error& e) {
        EXPECT_EQ(e.number(), 5992);
        EXPECT_EQ(e.description(),
                  "Cannot access individual columns in this collection because the table has mixed cell widths.");
    }
    Table uniform = doc.Tables()(2);
    uniform.Columns(2).Delete();
    EXPECT_EQ(uniform.Columns().Count(), 1);
    EXPECT_EQ(uniform.Range().Text(), QStringLiteral("p\r\a\ar\r\a\a"));
    // The index is checked when the column is asked for, before anything is done with it.
    EXPECT_THROW(uniform.Columns(5), wordproc::Error);
}

TEST_F(WpTableTest, NotFoundShrinksTheOwnTableToOneMergedRow) {
    auto& doc = openBody("<w:tbl><w:tr>" + cell("Title") + cell("x") + "</w:tr><w:tr>" + cell("1") + cell("2") +
                         "</w:tr><w:tr>" + cell("3") + cell("4") + "</w:tr></w:tbl>" + para("end"));
    // The loop below deletes row 2 each time, as the later rows move up: with three rows it runs
    // twice and the title row remains.
    Table t = doc.Tables()(1);
    while (t.Rows().Count() > 1) t.Rows(2).Delete();
    // Merging keeps the contents of both cells as paragraphs of one: "Title\rx" is followed by a
    // single cell mark and the row mark. The cell then spans both columns, hence the gridSpan of 2
    // below.
    t.Rows(1).Cells().Merge();
    EXPECT_EQ(t.Rows(1).Cells().Count(), 1);
    EXPECT_EQ(doc.Content().Text(), QStringLiteral("Title\rx\r\a\aend\r"));
    auto x = saved(doc);
    EXPECT_STREQ(x.select_node("//w:tc/w:tcPr/w:gridSpan").node().attribute("w:val").value(), "2");
}

TEST_F(WpTableTest, RecordsGoBelowRowsTheAuthorFilledIn) {
    // The own-table loop: from row 3, while the first cell is not empty, end of row and one cell on.
    auto& doc = openBody("<w:tbl><w:tr>" + cell("Title") + cell("") + "</w:tr><w:tr>" + cell("Date") + cell("Value") +
                         "</w:tr><w:tr>" + cell("fixed") + cell("row") + "</w:tr></w:tbl>" + para(""));
    Table t = doc.Tables()(1);
    auto& sel = app.Selection();
    // Starts at "fixed". One pass goes to the end of row 3 and one cell on, which appends row 4;
    // its empty first cell ends the loop.
    t.Cell(3, 1).Select();
    // Each pass from the last row adds another row, so a loop that never met an empty cell would
    // not end by itself; the counter stops it after nine passes.
    int guard = 0;
    while (sel.Text() != QStringLiteral("\r\a") && sel.Text() != QString() && ++guard < 10) {
        sel.EndKey(wdRow);
        sel.MoveRight(wdCell);
    }
    EXPECT_EQ(t.Rows().Count(), 4);
    EXPECT_EQ(sel.Cells()(1).RowIndex(), 4);
    for (const char* v : {"1/1/2020", "120"}) {
        // Set before typing, while the cell is still empty, so the colour is in place for the text
        // that follows.
        sel.Font().SetColor(0);
        sel.TypeText(v);
        // Also moves on after the last value: leaving "120" in row 4's last cell is what creates
        // row 5, ready for another record.
        sel.MoveRight(wdCell);
    }
    EXPECT_EQ(t.Rows().Count(), 5) << "moving on from the last cell added the next record's row";
    EXPECT_EQ(t.Range().Text(), QStringLiteral("Title\r\a\r\a\aDate\r\aValue\r\a\afixed\r\arow\r\a\a"
                                               "1/1/2020\r\a120\r\a\a\r\a\r\a\a"));
}

TEST_F(WpTableTest, TitleRowThroughTheSelection) {
    auto& doc = openBody("<w:tbl><w:tr>" + cell("a") + cell("") + cell("c") + "</w:tr><w:tr>" + cell("1") + cell("2") +
                         cell("3") + "</w:tr></w:tbl>" + para(""));
    Table t = doc.Tables()(1);
    auto& sel = app.Selection();
    t.Rows(1).Select();
    EXPECT_EQ(sel.Cells().Count(), 3);
    // The three cells become one that holds their paragraphs one after the other. The bold set
    // next goes to the selection, which still stands on the merged row.
    sel.Cells().Merge();
    sel.Font().SetBold(true);
    // Selects the one merged cell, so that setting the text replaces the paragraphs left by "a",
    // the empty cell and "c" with a single one.
    t.Cell(1, 1).Select();
    sel.Font().SetColor(0);
    sel.SetText("Blood pressure");
    EXPECT_EQ(t.Rows(1).Cells().Count(), 1);
    EXPECT_EQ(t.Range().Text(), QStringLiteral("Blood pressure\r\a\a1\r\a2\r\a3\r\a\a"));
    // "Blood pressure" is 14 characters and the table starts the document, so 0 to 14 is the
    // title. -1 means bold throughout: the bold set before the text was replaced has to carry over
    // to the new text.
    EXPECT_EQ(doc.Range(0, 14).Font().Bold(), -1);
    // Merging row 1 must leave the columns of row 2 as they were.
    EXPECT_EQ(t.Rows(2).Cells()(3).ColumnIndex(), 3);
}

TEST_F(WpTableTest, DefaultTableSettingsReachTheXml) {
    auto& doc = openBody(para(""));
    Table t = doc.Tables().Add(doc.Range(0, 0), 3, 2, 0, wdAutoFitContent);
    t.SetApplyStyleHeadingRows(false);
    t.SetApplyStyleLastRow(false);
    t.SetApplyStyleFirstColumn(false);
    t.SetApplyStyleLastColumn(false);
    for (int b : {wdBorderLeft, wdBorderRight, wdBorderTop, wdBorderBottom}) t.Borders(b).SetLineStyle(wdLineStyleDouble);
    for (int b : {wdBorderVertical, wdBorderHorizontal}) t.Borders(b).SetLineStyle(wdLineStyleSingle);
    for (int b : {wdBorderDiagonalDown, wdBorderDiagonalUp}) t.Borders(b).SetLineStyle(wdLineStyleNone);
    t.Borders().SetShadow(false);
    t.SetAllowPageBreaks(true);
    t.SetAllowAutoFit(false);
    t.AutoFitBehavior(wdAutoFitContent);
    // Stops short of the last row: with three rows, 1 and 2 become heading rows and 3 does not,
    // which gives the two w:tblHeader elements counted below.
    for (int i = 1; i < t.Rows().Count(); ++i) t.Rows(i).SetHeadingFormat(true);
    EXPECT_FALSE(t.ApplyStyleHeadingRows());
    EXPECT_EQ(t.Borders(wdBorderLeft).LineStyle(), wdLineStyleDouble);
    EXPECT_EQ(t.Borders(wdBorderDiagonalUp).LineStyle(), wdLineStyleNone);
    EXPECT_TRUE(t.Rows(2).HeadingFormat());
    EXPECT_FALSE(t.Rows(3).HeadingFormat());

    auto x = saved(doc);
    auto look = x.select_node("//w:tblLook").node();
    // The settings are saved both as separate attributes and as one hexadecimal value, so both
    // forms are checked.
    EXPECT_STREQ(look.attribute("w:firstRow").value(), "0");
    EXPECT_STREQ(look.attribute("w:val").value(), "0400");
    EXPECT_STREQ(x.select_node("//w:tblBorders/w:left").node().attribute("w:val").value(), "double");
    EXPECT_STREQ(x.select_node("//w:tblBorders/w:insideV").node().attribute("w:val").value(), "single");
    EXPECT_EQ(x.select_nodes("//w:trPr/w:tblHeader").size(), 2u);
    // Schema order inside tblPr: tblW before tblBorders before tblLayout before tblLook.
    std::vector<std::string> order;
    for (auto c : x.select_node("//w:tblPr").node().children()) order.push_back(c.name());
    // Compares the complete list, so an additional element in w:tblPr fails the test as well as a
    // wrong order.
    EXPECT_EQ(order, (std::vector<std::string>{"w:tblW", "w:tblBorders", "w:tblLayout", "w:tblLook"}));
}

TEST_F(WpTableTest, RowBordersLiveInTheRowsCellsAndOtherwiseShowTheTables) {
    auto& doc = openBody(para(""));
    Table t = doc.Tables().Add(doc.Range(0, 0), 3, 2, 0, wdAutoFitContent);
    t.Borders(wdBorderTop).SetLineStyle(wdLineStyleDouble);
    t.Borders(wdBorderBottom).SetLineStyle(wdLineStyleTriple);
    t.Borders(wdBorderHorizontal).SetLineStyle(wdLineStyleSingle);
    // Unset on the rows: the table's own line on that side.
    EXPECT_EQ(t.Rows(1).Borders(wdBorderTop).LineStyle(), wdLineStyleDouble);
    // Which line of the table shows depends on where the row stands: below row 1 it is the inner
    // horizontal line, single, while below row 3 it is the table's own bottom, triple.
    EXPECT_EQ(t.Rows(1).Borders(wdBorderBottom).LineStyle(), wdLineStyleSingle);
    EXPECT_EQ(t.Rows(3).Borders(wdBorderBottom).LineStyle(), wdLineStyleTriple);

    t.Rows(2).Borders(wdBorderBottom).SetLineStyle(wdLineStyleDouble);
    t.Rows(2).Borders(wdBorderBottom).SetLineWidth(12);
    EXPECT_EQ(t.Rows(2).Borders(wdBorderBottom).LineStyle(), wdLineStyleDouble);
    EXPECT_EQ(t.Rows(2).Borders(wdBorderBottom).LineWidth(), 12);
    // A change to row 2 must not spread to the row above or to the table's own borders.
    EXPECT_EQ(t.Rows(1).Borders(wdBorderBottom).LineStyle(), wdLineStyleSingle);
    EXPECT_EQ(t.Borders(wdBorderBottom).LineStyle(), wdLineStyleTriple);

    auto x = saved(doc);
    // Two matches because the border is stored in each of the row's two cells. Row 1 must have no
    // cell borders at all: asking for them above must not have written any.
    EXPECT_EQ(x.select_nodes("//w:tr[2]/w:tc/w:tcPr/w:tcBorders/w:bottom[@w:val='double']").size(), 2u);
    EXPECT_EQ(x.select_nodes("//w:tr[1]//w:tcBorders").size(), 0u);
}

TEST_F(WpTableTest, ColumnBordersLiveInTheCellsCoveringTheColumn) {
    auto& doc = openBody(para(""));
    Table t = doc.Tables().Add(doc.Range(0, 0), 3, 4, 0, wdAutoFitContent);
    t.Cell(1, 1).Select();
    // Extends the selection by one character, over the first cell's end mark into the second cell,
    // so that the merge takes in exactly these two.
    doc.Application().Selection().MoveRight(wdCharacter, 1, true);
    doc.Application().Selection().Cells().Merge();  // row 1: one cell over columns 1-2, then 3, 4
    t.Columns(2).Borders(wdBorderRight).SetLineStyle(wdLineStyleDouble);
    EXPECT_EQ(t.Columns(2).Borders(wdBorderRight).LineStyle(), wdLineStyleDouble);
    // The neighbouring column must not pick up the new line.
    EXPECT_EQ(t.Columns(3).Borders(wdBorderRight).LineStyle(), wdLineStyleNone);
    auto x = saved(doc);
    EXPECT_EQ(x.select_nodes("//w:tcBorders/w:right[@w:val='double']").size(), 3u) << "one cell per row";
    EXPECT_EQ(x.select_nodes("//w:tr[1]/w:tc[1]/w:tcPr/w:tcBorders/w:right").size(), 1u) << "the merged cell covers column 2";
    // In the rows without a merge, column 2 is the second cell; in row 1 it is the right edge of
    // the first.
    EXPECT_EQ(x.select_nodes("//w:tr[2]/w:tc[2]/w:tcPr/w:tcBorders/w:right").size(), 1u);
}

TEST_F(WpTableTest, DeletingATableAndCollectionBounds) {
    auto& doc = openBody(para("a") + "<w:tbl><w:tr>" + cell("x") + "</w:tr></w:tbl>" + para("b"));
    EXPECT_EQ(doc.Tables().Count(), 1);
    // An index past the end is an error, not an empty object; the same goes for a cell beyond the
    // row's last one.
    EXPECT_THROW(doc.Tables()(2), wordproc::Error);
    EXPECT_THROW(doc.Tables()(1).Cell(1, 2), wordproc::Error);
    doc.Tables()(1).Delete();
    EXPECT_EQ(doc.Tables().Count(), 0);
    // The paragraphs before and after the table stay separate and gain no mark of their own.
    EXPECT_EQ(doc.Content().Text(), "a\rb\r");
}

// A body that ends in a table still ends with a paragraph mark, so the table can be deleted and
// a new one added where it stood; a cell that lost its paragraph reads as an empty cell.
TEST_F(WpTableTest, ADocumentEndingInATableAndACellWithoutItsParagraph) {
    auto& doc = openBody("<w:tbl><w:tr>" + cell("x") + "<w:tc><w:tcPr/></w:tc></w:tr></w:tbl>"
                         "<w:sectPr/>");
    // The body has no paragraph after the table, yet the text ends with \r: the closing paragraph
    // mark is supplied. The second cell, which has properties but no paragraph, still reads as
    // \r\a.
    EXPECT_EQ(doc.Content().Text(), QStringLiteral("x\r\a\r\a\a\r"));
    EXPECT_EQ(doc.Tables()(1).Cell(1, 2).Range().Text(), QStringLiteral("\r\a"));

    doc.Tables()(1).Delete();
    // What is left is the closing paragraph, which gives the new table a place to be inserted at.
    EXPECT_EQ(doc.Content().Text(), QStringLiteral("\r"));
    auto& sel = app.Selection();
    sel.SetRange(0, 0);
    Table t = doc.Tables().Add(sel, 2, 2);
    EXPECT_EQ(t.Rows().Count(), 2);
    EXPECT_EQ(doc.Content().Text(), QStringLiteral("\r\a\r\a\a\r\a\r\a\a\r"));

    auto x = saved(doc);
    // Takes the body's last child, whatever it is, and requires it to be w:sectPr, so content
    // added after the section properties would make the count 0.
    EXPECT_EQ(x.select_nodes("/w:document/w:body/*[last()][self::w:sectPr]").size(), 1u)
        << "the section properties stay last";
}

// Objects whose table, row or cell an edit removed fail with "no longer exists" (4248) rather
// than reaching freed memory; the saved document holds nothing of what was removed.
TEST_F(WpTableTest, ObjectsOfRemovedTablesRowsAndCellsFailCleanly) {
    auto& doc = openBody("<w:tbl><w:tr>" + cell("a") + cell("b") + "</w:tr><w:tr>" + cell("c") + cell("d") +
                         "</w:tr></w:tbl>" + para("after"));
    Table t = doc.Tables()(1);
    // These objects are fetched before the edits on purpose, so that each one outlives what it
    // stands for.
    Row second = t.Rows(2);
    Cell d = t.Cell(2, 2);
    Cell b = t.Cell(1, 2);
    t.Rows(1).Cells().Merge();  // b's cell goes into a's
    second.Delete();
    // Passes when the call throws a wordproc::Error with this number. ADD_FAILURE records a
    // missing error without leaving the test, so the remaining objects are still tried.
    const auto expectGone = [](const std::function<void()>& use) {
        try {
            use();
            ADD_FAILURE() << "no error";
        } catch (const wordproc::Error& e) {
            EXPECT_EQ(e.number(), kErrNotAvailable);
        }
    };
    expectGone([&] { second.Range(); });
    expectGone([&] { second.Cells(); });
    expectGone([&] { second.Borders(wdBorderBottom).SetLineStyle(wdLineStyleDouble); });
    // This cell was not deleted itself: it went with its row, and that has to be noticed too.
    expectGone([&] { d.Range(); });
    expectGone([&] { d.Select(); });
    expectGone([&] { b.RowIndex(); });
    // A second object for the same table. Delete is called on t, and the copy must notice the
    // removal just the same.
    Table stale = t;
    t.Delete();
    expectGone([&] { stale.Rows().Count(); });
    expectGone([&] { stale.Range(); });
    EXPECT_EQ(doc.Content().Text(), QStringLiteral("after\r"));

    const std::string xml = savedDocumentXml(doc);
    EXPECT_EQ(xml.find("discarded"), std::string::npos);
    // The tag is left unfinished so that w:tblPr, w:tblGrid and the like are found as well as the
    // table itself.
    EXPECT_EQ(xml.find("<w:tbl"), std::string::npos);
    pugi::xml_document parsed;
    EXPECT_TRUE(parsed.load_string(xml.c_str()));
}

}  // namespace
