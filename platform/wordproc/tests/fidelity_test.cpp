// What a letter looks like in the word processor beyond its words: theme colours, the width of a
// new table, a template table's frame, and a document still protected against edits.
#include "docx_builder.h"

#include <pugixml.hpp>

#include <algorithm>
#include <functional>

using namespace wptest;
using namespace wordproc;

namespace {

// These tests compare what the object model reports with the XML it saves, for formatting that
// comes from the theme, the page, a style or the document's settings as well as from the text's
// own properties.
class WpFidelityTest : public WordprocTest {
protected:
    // Default parsing is enough here, because the checks look at elements and attributes and not
    // at whitespace.
    pugi::xml_document saved(wordproc::Document& doc) {
        pugi::xml_document x;
        EXPECT_TRUE(x.load_string(savedDocumentXml(doc).c_str()));
        return x;
    }
};

TEST_F(WpFidelityTest, ThemeColoursShowTheThemesColourNotTheirFallbackValue) {
    const std::string theme =
        R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
        R"(<a:theme xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" name="t"><a:themeElements>)"
        R"(<a:clrScheme name="c"><a:dk1><a:sysClr val="windowText" lastClr="000000"/></a:dk1>)"
        R"(<a:accent1><a:srgbClr val="FF0000"/></a:accent1><a:accent2><a:srgbClr val="C0504D"/></a:accent2>)"
        R"(</a:clrScheme></a:themeElements></a:theme>)";
    // Builds a run with free colour attributes, since the shared run helper takes only a plain
    // RRGGBB value.
    auto c = [](const std::string& attrs, const std::string& text) {
        return "<w:r><w:rPr><w:color " + attrs + "/></w:rPr><w:t>" + text + "</w:t></w:r>";
    };
    // accent2 with a red fallback value shows dark red; accent1 is red whatever its value says;
    // a shade of red is not red.
    Parts parts = basicDocx("<w:p>" + c(R"(w:val="FF0000" w:themeColor="accent2")", "aa") +
                            c(R"(w:val="000000" w:themeColor="accent1")", "bb") +
                            c(R"(w:val="FF0000" w:themeColor="accent1" w:themeShade="BF")", "cc") +
                            c(R"(w:val="FF0000" w:themeColor="text1")", "dd") + "</w:p>",
                            "", "",
                            R"(<Relationship Id="rIdTh" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/theme" Target="theme/theme1.xml"/>)");
    // The relationship's target is relative to the word folder, so "theme/theme1.xml" leads to
    // this part name.
    parts["word/theme/theme1.xml"] = theme;
    auto& doc = open(parts);
    // Colours are reported with red in the low byte, so the theme's C0504D becomes 0x4D50C0 and
    // pure red is 255.
    EXPECT_EQ(doc.Range(0, 2).Font().Color(), 0x4D50C0);
    EXPECT_EQ(doc.Range(2, 4).Font().Color(), 255);
    // The shade BF scales the red FF down to BF and leaves green and blue at 0.
    EXPECT_EQ(doc.Range(4, 6).Font().Color(), 0xBF);
    // text1 resolves to the theme's dk1, whose lastClr is 000000, so the run is black in spite of
    // its red value.
    EXPECT_EQ(doc.Range(6, 8).Font().Color(), 0);
    // Only the run that shows pure red is a Quillmark.
    Selection& sel = app.Selection();
    doc.Range(0, 0).Select();
    // No search text is set, so the search matches on formatting alone. Old criteria are cleared
    // first, and the colour then becomes the only one.
    sel.Find().ClearFormatting();
    sel.Find().SetFormat(true);
    sel.Find().Font().SetColor(255);
    ASSERT_TRUE(sel.Find().Execute());
    EXPECT_EQ(sel.Text(), "bb");
    // Collapsing to the end makes the next search start behind "bb", where only the shaded red and
    // the black run follow.
    sel.Collapse(wdCollapseEnd);
    EXPECT_FALSE(sel.Find().Execute());
}

// One page or cell layout with the width it leaves for a table, all in twips.
struct WidthCase {
    const char* name;
    std::string sectPr;  // the body's section properties
    std::string around;  // "cell" puts the paragraph in a table cell 5000 twips wide
    int columns;
    int width;  // the text width the columns must fill
};

class WpTableWidth : public WpFidelityTest, public ::testing::WithParamInterface<WidthCase> {};

// The table is added at a caret in the paragraph "x", either in the body or inside a cell. The
// grid columns of the saved table must add up to the available width and differ by at most one
// twip, which is the room needed when the width does not divide evenly.
TEST_P(WpTableWidth, ANewTableFillsTheTextWidthWithEqualColumns) {
    const WidthCase& c = GetParam();
    std::string body = para("x");
    if (c.around == "cell")
        body = R"(<w:tbl><w:tblGrid><w:gridCol w:w="5000"/></w:tblGrid><w:tr><w:tc><w:tcPr><w:tcW w:w="5000" w:type="dxa"/></w:tcPr>)" +
               body + "</w:tc></w:tr></w:tbl>" + para("");
    // The section properties come last in the body, where the format expects them, after the table
    // and its closing paragraph in the cell case.
    auto& doc = openBody(body + c.sectPr);
    Selection& sel = app.Selection();
    doc.Range(1, 1).Select();
    sel.Document().Tables().Add(sel, 2, c.columns, 0, wdAutoFitContent);
    auto x = saved(doc);
    // In the cell case only a table nested in the cell counts, so the outer table's own 5000 twip
    // column stays out of the sum.
    const char* path = c.around == "cell" ? "//w:tc//w:tbl/w:tblGrid/w:gridCol" : "/w:document/w:body/w:tbl/w:tblGrid/w:gridCol";
    // If the path matches nothing the sum stays 0 and the width check fails, so the check also
    // proves that the table landed where it should.
    int sum = 0, lo = 1 << 30, hi = 0;
    for (auto g : x.select_nodes(path)) {
        const int w = g.node().attribute("w:w").as_int();
        sum += w;
        lo = std::min(lo, w);
        hi = std::max(hi, w);
    }
    EXPECT_EQ(sum, c.width);
    EXPECT_LE(hi - lo, 1) << "equal columns";
    // Cell widths must be absolute (dxa) even though the table was added with wdAutoFitContent.
    for (auto w : x.select_nodes("//w:tbl//w:tbl//w:tcW | /w:document/w:body/w:tbl[last()]//w:tcW"))
        EXPECT_STREQ(w.node().attribute("w:type").value(), "dxa");
}

// The width is the page less both side margins and the gutter: 11906 - 2 x 1134 = 9638, 11906 - 2
// x 1000 - 500 = 9406 and 12240 - 2 x 1800 = 8640. Four columns in 9638 give 2409.5 each, so there
// some get 2409 and others 2410. Inside the cell the page plays no part: the columns fill 4784 of
// its 5000 twips.
INSTANTIATE_TEST_SUITE_P(
    Cases, WpTableWidth,
    ::testing::Values(
        // A4 with 2 cm margins, and with a gutter; US letter with 1.25 inch margins.
        WidthCase{"a4", R"(<w:sectPr><w:pgSz w:w="11906" w:h="16838"/><w:pgMar w:top="1134" w:right="1134" w:bottom="1134" w:left="1134"/></w:sectPr>)", "", 4, 9638},
        WidthCase{"gutter", R"(<w:sectPr><w:pgSz w:w="11906" w:h="16838"/><w:pgMar w:right="1000" w:left="1000" w:gutter="500"/></w:sectPr>)", "", 3, 9406},
        WidthCase{"letter", R"(<w:sectPr><w:pgSz w:w="12240" w:h="15840"/><w:pgMar w:right="1800" w:left="1800"/></w:sectPr>)", "", 5, 8640},
        WidthCase{"in_a_cell", R"(<w:sectPr><w:pgSz w:w="11906" w:h="16838"/><w:pgMar w:right="1134" w:left="1134"/></w:sectPr>)", "cell", 2, 4784}),
    [](const auto& info) { return std::string(info.param.name); });

// A template table's frame, written as word processors write it: in the table's style, or in
// every cell. Adding record rows and taking the spare one away keeps the bottom line.
TEST_F(WpFidelityTest, ATemplateTableKeepsItsBottomBorderAsRowsComeAndGo) {
    const std::string single = R"(w:val="single" w:sz="8" w:space="0" w:color="auto")";
    const std::string styles = R"(<w:style w:type="table" w:styleId="TableGrid"><w:tblPr><w:tblBorders><w:top )" + single +
                               "/><w:bottom " + single + "/><w:insideH " + single + "/></w:tblBorders></w:tblPr></w:style>";
    const std::string cellFrame = "<w:tcPr><w:tcBorders><w:top " + single + "/><w:bottom " + single + "/></w:tcBorders></w:tcPr>";
    // The same look from two sources: "style" has no borders in the table itself, only a reference
    // to TableGrid, while "cells" has no style and a frame in each cell.
    const std::vector<std::pair<const char*, std::string>> tables = {
        {"style", R"(<w:tbl><w:tblPr><w:tblStyle w:val="TableGrid"/></w:tblPr><w:tr><w:tc>)" + para("Clinical") +
                      "</w:tc></w:tr><w:tr><w:tc>" + para("Date") + "</w:tc></w:tr></w:tbl>"},
        {"cells", "<w:tbl><w:tr><w:tc>" + cellFrame + para("Clinical") + "</w:tc></w:tr><w:tr><w:tc>" + cellFrame +
                      para("Date") + "</w:tc></w:tr></w:tbl>"},
    };
    for (const auto& [name, table] : tables) {
        auto& doc = openBody(table + para(""), styles);
        Table t = doc.Tables()(1);
        // Asking the table for its bottom border must find the line in either source. The width is
        // in eighths of a point, as in w:sz, so 8 is one point.
        EXPECT_EQ(t.Borders(wdBorderBottom).LineStyle(), wdLineStyleSingle) << name;
        EXPECT_EQ(t.Borders(wdBorderBottom).LineWidth(), 8) << name;
        // Two rows become four: row 3 will hold the last record and row 4 is the spare.
        t.Rows().Add();
        t.Rows().Add();
        // The last record's row takes the table's bottom line; the spare row goes.
        Border last = t.Rows(3).Borders(wdBorderBottom);
        last.SetLineStyle(t.Borders(wdBorderBottom).LineStyle());
        last.SetLineWidth(t.Borders(wdBorderBottom).LineWidth());
        t.Rows(4).Delete();
        // With row 4 gone, row 3 is the last row, so its bottom line and the table's must both
        // read as single.
        EXPECT_EQ(t.Rows(3).Borders(wdBorderBottom).LineStyle(), wdLineStyleSingle) << name;
        EXPECT_EQ(t.Borders(wdBorderBottom).LineStyle(), wdLineStyleSingle) << name;
        // Only the row's bottom changed; the table's own settings did not appear from nowhere.
        auto x = saved(doc);
        // In the "style" case the borders live in the styles part, so w:tblBorders in the main
        // part could only have come from the edits.
        EXPECT_FALSE(x.select_node("//w:tblPr/w:tblBorders")) << name;
        doc.Close();
    }
}

TEST_F(WpFidelityTest, AProtectedDocumentRefusesEveryEditUntilUnprotected) {
    // The cell text with its end marks "cell\r\a\a" fills 0 to 7, which puts "Patient.name" at 7
    // to 19, the range used by the edits below.
    auto& doc = open(basicDocx("<w:tbl><w:tr><w:tc>" + para("cell") + "</w:tc></w:tr></w:tbl>" + para("Patient.name"), "",
                               R"(<w:documentProtection w:edit="readOnly" w:enforcement="1"/>)"));
    const QString before = doc.Content().Text();
    Selection& sel = app.Selection();
    // The edits are stored as functions so that each runs inside the try block below. Selecting is
    // not an edit, so where Select comes first the refusal is expected from the call after it.
    const std::vector<std::pair<const char*, std::function<void()>>> edits = {
        {"delete", [&] { doc.Range(7, 19).Select(); sel.Delete(); }},
        {"insert", [&] { doc.Range(7, 7).InsertAfter("x"); }},
        {"set text", [&] { doc.Range(7, 19).SetText("x"); }},
        {"type", [&] { doc.Range(7, 19).Select(); sel.TypeText("x"); }},
        {"colour", [&] { doc.Range(7, 19).Font().SetColor(0); }},
        {"bold", [&] { doc.Range(7, 19).Font().SetBold(true); }},
        {"alignment", [&] { doc.Range(7, 19).ParagraphFormat().SetAlignment(wdAlignParagraphCenter); }},
        {"add table", [&] { doc.Range(7, 7).Select(); sel.Document().Tables().Add(sel, 1, 1); }},
        {"add row", [&] { doc.Tables()(1).Rows().Add(); }},
        {"border", [&] { doc.Tables()(1).Borders(wdBorderBottom).SetLineStyle(wdLineStyleDouble); }},
        {"delete table", [&] { doc.Tables()(1).Delete(); }},
    };
    for (const auto& [name, edit] : edits) {
        try {
            edit();
            // This failure is not fatal, so the remaining edits are still tried and each one that
            // goes through is named.
            ADD_FAILURE() << name << " went through";
        } catch (const wordproc::Error& e) {
            EXPECT_EQ(e.number(), kErrProtected) << name;
        }
    }
    EXPECT_EQ(doc.Content().Text(), before);
    EXPECT_EQ(doc.Tables().Count(), 1);
    // A refused edit must not mark the document as changed either.
    EXPECT_TRUE(doc.Saved());
    doc.Unprotect();
    // The same kind of call that was refused above now works, which ties the refusals to the
    // protection and not to the range.
    doc.Range(7, 19).SetText("Ann");
    EXPECT_EQ(doc.Content().Text(), "cell\r\a\aAnn\r");
}

}  // namespace
