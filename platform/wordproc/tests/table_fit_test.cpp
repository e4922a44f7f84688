// Tables fitted to their contents: column widths from the longest word and the typical line,
// within the width the table stands in.
#include "docx_builder.h"
#include "platform/wordproc/text_metrics.h"

#include <numeric>
#include <pugixml.hpp>

using namespace wptest;
using namespace wordproc;

namespace {

// Widths are in twips. When the typical lines fit, the rest is shared by their lengths: 1200 +
// 6000 leave 1800 of 9000, split 300 and 1500, which gives 1500 and 7500. When they do not, each
// column starts at its longest word: 1000 + 1000 leave 4000 of 6000, shared by the lacking 2000
// and 4000, which gives 2333 and 3667.
TEST(ColumnWidthsTest, EveryColumnHoldsItsLongestWordAndTheyFillTheWidth) {
    struct Case {
        const char* what;
        // Each pair is the width of the column's longest word, then of its typical line; the
        // second is at least the first in every case here.
        std::vector<ColumnNeed> columns;
        int available;
        // Exact values, rounding included. In "one long word" the typical lines take 6800 and
        // leave 2200: the short columns get 291 each and the long one 1618, which adds up to 9000
        // again.
        std::vector<int> widths;
    } cases[] = {
        // Both reach their typical lines; what is left goes by those lengths (1200 : 6000).
        {"narrow and wide", {{1000, 1200}, {1500, 6000}}, 9000, {1500, 7500}},
        // A long word (an e-mail address) sets its column's least width; the short ones share.
        {"one long word", {{800, 900}, {5000, 5000}, {800, 900}}, 9000, {1191, 6618, 1191}},
        // Too wide together: the narrow columns keep their words, only the widest is cut.
        {"more columns than fit", {{1000, 1000}, {1000, 1000}, {1000, 1000}, {4000, 4000}, {3000, 3000}}, 9000,
         {1000, 1000, 1000, 3000, 3000}},
        // Less room than the typical lines want: each grows by its share of what it lacks.
        {"typical lines too long", {{1000, 3000}, {1000, 5000}}, 6000, {2333, 3667}},
        {"a word wider than the page", {{12000, 12000}}, 9000, {9000}},
        {"empty columns", {{216, 216}, {216, 216}}, 9000, {4500, 4500}},
        {"no columns", {}, 9000, {}},
    };
    // When even the longest words are too wide, the widest column gives way first: 1000 + 1000 +
    // 1000 + 4000 + 3000 is 1000 over, and the 4000 column drops to 3000 while the others keep
    // their words.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<int> widths = ColumnWidths(c.columns, c.available);
        EXPECT_EQ(widths, c.widths);
        // With no columns there is nothing to fill the width, so the sum is checked just for the
        // other cases.
        if (!widths.empty()) {
            EXPECT_EQ(std::accumulate(widths.begin(), widths.end(), 0), c.available);
        }
    }
}

TEST(TextTwipsTest, AFaceWeDoNotKnowIsMeasuredWide) {
    const QString word = QStringLiteral("susan.whitfield@example.com");
    // The reference for the comparisons below: size 11 in points, not bold.
    const int carlito = TextTwips(word, QStringLiteral("Carlito"), 11, false);
    EXPECT_EQ(TextTwips(word, QStringLiteral("Calibri"), 11, false), carlito) << "Carlito has Calibri's metrics";
    EXPECT_GT(TextTwips(word, QStringLiteral("Carlito"), 11, true), carlito);
    // An unknown face has to come out wider than the known one, so that a column sized by the
    // estimate is more likely too wide than too narrow for its word.
    EXPECT_GT(TextTwips(word, QStringLiteral("Some Face"), 11, false), carlito);
    // Exact equality, so rounding must not make the doubled size differ from twice the single one,
    // not even by a twip.
    EXPECT_EQ(TextTwips(word, QStringLiteral("Carlito"), 22, false), 2 * carlito);
    // Accented letters are measured like their base letters.
    EXPECT_EQ(TextTwips(QStringLiteral("\u00e9t\u00e9"), QStringLiteral("Carlito"), 11, false),
              TextTwips(QStringLiteral("ete"), QStringLiteral("Carlito"), 11, false));
}

class WpTableFitTest : public WordprocTest {
protected:
    // A4 with 2 cm margins: 9638 twips of text.
    static constexpr int kTextWidth = 9638;
    // Must agree with kTextWidth: 11906 less two margins of 1134 is 9638. A change to the page or
    // the margins needs the constant changed too.
    static std::string Section() {
        return R"(<w:sectPr><w:pgSz w:w="11906" w:h="16838"/><w:pgMar w:top="1134" w:right="1134" w:bottom="1134" w:left="1134"/></w:sectPr>)";
    }
    // w:sz counts half-points, so 22 is the 11 points which the tests pass to TextTwips along with
    // Carlito. If the two differed, the minimum widths expected below would be for another font.
    static std::string Styles() {
        return R"(<w:docDefaults><w:rPrDefault><w:rPr><w:rFonts w:ascii="Carlito" w:hAnsi="Carlito"/><w:sz w:val="22"/></w:rPr></w:rPrDefault></w:docDefaults>)";
    }
    // Returns the grid and, on the way, checks that each cell's own width is the sum of the grid
    // columns it spans. The columns of all tables in the document land in one list, so use it with
    // a single table.
    std::vector<int> Grid(wordproc::Document& doc) {
        pugi::xml_document x;
        EXPECT_TRUE(x.load_string(savedDocumentXml(doc).c_str()));
        std::vector<int> widths;
        for (auto g : x.select_nodes("//w:tblGrid/w:gridCol")) widths.push_back(g.node().attribute("w:w").as_int());
        for (auto row : x.select_nodes("//w:tr")) {
            size_t column = 0;
            for (auto tc : row.node().children("w:tc")) {
                // A cell without w:gridSpan counts as one column; the max keeps a zero or negative
                // span from being taken as given.
                const int span = std::max(1, tc.child("w:tcPr").child("w:gridSpan").attribute("w:val").as_int(1));
                int sum = 0;
                // at() throws when a row covers more columns than the grid has, so a grid that is
                // too short fails the test instead of being read past its end.
                for (int s = 0; s < span; ++s) sum += widths.at(column++);
                EXPECT_EQ(tc.child("w:tcPr").child("w:tcW").attribute("w:w").as_int(), sum) << "a cell asks for its columns";
            }
        }
        return widths;
    }
    // The first row sets the number of columns, so rows must not be empty and no later row may be
    // longer. The cells are filled through the application's selection, which is left in the last
    // cell.
    Table Filled(wordproc::Document& doc, const std::vector<std::vector<QString>>& rows) {
        Table t = doc.Tables().Add(doc.Range(0, 0), static_cast<int>(rows.size()), static_cast<int>(rows[0].size()), 0,
                                   wdAutoFitContent);
        for (size_t r = 0; r < rows.size(); ++r)
            for (size_t c = 0; c < rows[r].size(); ++c) {
                // Row and cell numbers start at 1, the vectors at 0.
                t.Cell(static_cast<int>(r) + 1, static_cast<int>(c) + 1).Select();
                app.Selection().SetText(rows[r][c]);
            }
        return t;
    }
};

TEST_F(WpTableFitTest, AFilledTableFitsItsWordsWithinTheTextWidth) {
    auto& doc = openBody(para("") + Section(), Styles());
    const QString email = QStringLiteral("susan.whitfield@example.com");
    Table t = Filled(doc, {{QStringLiteral("Title"), QString(), QString()},
                           {QStringLiteral("Date"), QStringLiteral("Email"), QStringLiteral("Details")},
                           {QStringLiteral("01/02/2026"), email,
                            QStringLiteral("Seen today with a cough of three weeks; chest clear, no fever, reassured")},
                           {QStringLiteral("03/04/2026"), QString(), QStringLiteral("Reviewed")}});
    t.Rows(1).Select();
    app.Selection().Cells().Merge();  // a title across the table says nothing of its columns
    for (int r = 1; r <= 2; ++r) t.Rows(r).SetHeadingFormat(true);
    // The fit asked for when the table was added met empty cells, so it has to be repeated now
    // that the text is in. It follows the merge, which puts a cell over all three columns in row
    // 1.
    t.AutoFitBehavior(wdAutoFitContent);
    const std::vector<int> w = Grid(doc);
    ASSERT_EQ(w.size(), 3u);
    EXPECT_EQ(w[0] + w[1] + w[2], kTextWidth);
    // The address whole on one line, with the cell's margins either side.
    EXPECT_GE(w[1], TextTwips(email, QStringLiteral("Carlito"), 11, false) + 216);
    // 216 twips is the allowance for the margins on both sides of a cell, added to the bare text
    // width.
    EXPECT_GE(w[0], TextTwips(QStringLiteral("01/02/2026"), QStringLiteral("Carlito"), 11, false) + 216);
    EXPECT_LT(w[0], w[1]);
    EXPECT_LT(w[1], w[2]) << "the long details get the most room";
}

TEST_F(WpTableFitTest, AnEmptyTableKeepsItsEqualColumns) {
    auto& doc = openBody(para("") + Section(), Styles());
    Table t = doc.Tables().Add(doc.Range(0, 0), 2, 3, 0, wdAutoFitContent);
    t.AutoFitBehavior(wdAutoFitContent);
    pugi::xml_document x;
    ASSERT_TRUE(x.load_string(savedDocumentXml(doc).c_str()));
    std::vector<int> w;
    for (auto g : x.select_nodes("//w:tblGrid/w:gridCol")) w.push_back(g.node().attribute("w:w").as_int());
    // 9638 does not divide by 3: two columns of 3213 and one of 3212 add up to it exactly.
    EXPECT_EQ(w, (std::vector<int>{3213, 3213, 3212}));
}

TEST_F(WpTableFitTest, AnObjectInACellCountsAsAWordOfItsWidth) {
    // A picture 3 inches wide (2743200 EMU, 4320 twips) in the middle column.
    std::string picture = drawingRun("1", "rId9");
    const std::string small = "cx=\"9525\"";
    // Relies on the helper writing this extent. If it did not, find would give npos and replace
    // would throw, so the test cannot carry on with the small picture. The first match alone is
    // changed.
    picture.replace(picture.find(small), small.size(), "cx=\"2743200\"");
    std::string cells;
    for (const std::string& content : {para("a"), "<w:p>" + picture + "</w:p>", para("c")})
        cells += "<w:tc><w:tcPr><w:tcW w:w=\"3213\" w:type=\"dxa\"/></w:tcPr>" + content + "</w:tc>";
    auto& doc = openBody(R"(<w:tbl><w:tblPr><w:tblW w:w="0" w:type="auto"/></w:tblPr><w:tblGrid><w:gridCol w:w="3213"/>)"
                         R"(<w:gridCol w:w="3213"/><w:gridCol w:w="3212"/></w:tblGrid><w:tr>)" + cells + "</w:tr></w:tbl>" +
                             para("") + Section(),
                         Styles());
    // The middle column starts at 3213, less than the 4320 + 216 = 4536 the picture needs, so the
    // fit has to widen it at the cost of the other two.
    doc.Tables()(1).AutoFitBehavior(wdAutoFitContent);
    const std::vector<int> w = Grid(doc);
    ASSERT_EQ(w.size(), 3u);
    EXPECT_GE(w[1], 4320 + 216);
}

TEST_F(WpTableFitTest, KeepWithNextOnTheParagraphsOfARow) {
    auto& doc = openBody(para("") + Section(), Styles());
    Table t = Filled(doc, {{QStringLiteral("a"), QStringLiteral("b")}, {QStringLiteral("c"), QStringLiteral("d")}});
    // The property has three states: 0 when no paragraph keeps, -1 when all do and kUndefined when
    // they differ. Row 1 alone is set below, so the row reads -1 while the table as a whole is
    // undefined.
    EXPECT_EQ(t.Rows(1).Range().ParagraphFormat().KeepWithNext(), 0);
    t.Rows(1).Range().ParagraphFormat().SetKeepWithNext(true);
    EXPECT_EQ(t.Rows(1).Range().ParagraphFormat().KeepWithNext(), -1);
    EXPECT_EQ(t.Range().ParagraphFormat().KeepWithNext(), kUndefined) << "row 2 does not keep";
    pugi::xml_document x;
    ASSERT_TRUE(x.load_string(savedDocumentXml(doc).c_str()));
    // Two because the setting is stored on each paragraph, and the row has one in each of its two
    // cells.
    EXPECT_EQ(x.select_nodes("//w:tr[1]//w:pPr/w:keepNext").size(), 2u);
    EXPECT_EQ(x.select_nodes("//w:tr[2]//w:keepNext").size(), 0u);
    t.Rows(1).Range().ParagraphFormat().SetKeepWithNext(false);
    EXPECT_EQ(t.Range().ParagraphFormat().KeepWithNext(), 0);
}

}  // namespace
