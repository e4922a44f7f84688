// Paste of a chart from the clipboard: the chart object takes the selection's place as one
// character, its parts, relationships and content types make a valid package, and drawing ids
// stay unique across pastes, existing drawings and stories.
#include "docx_builder.h"
#include "platform/core/clipboard.h"

#include <QRegularExpression>
#include <pugixml.hpp>

using namespace wptest;
using namespace wordproc;

namespace {

// The externalData element refers to rId1, so the saved chart part needs a relationship with
// exactly that id leading to the workbook. The XML holds no text, so there is nothing to give a
// typeface, and the first test can expect it back byte for byte.
const std::string kChartXml =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><c:chartSpace xmlns:c="http://schemas.openxmlformats.org/drawingml/2006/chart" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><c:chart/><c:externalData r:id="rId1"/></c:chartSpace>)";

// The size is in EMU at 360000 to the centimetre, so the chart is about 16 cm by 9.5 cm. The
// workbook is a plain string rather than a real spreadsheet, since the tests only compare its
// bytes; a different string per call shows which paste an embedded part came from.
void PutChartOnClipboard(const std::string& workbook = "PK-workbook") {
    platform::ChartClip clip;
    clip.chartXml = kChartXml;
    clip.workbook = workbook;
    clip.widthEmu = 5760720;
    clip.heightEmu = 3420110;
    clip.name = QStringLiteral("Chart");
    platform::SystemClipboard().SetChart(clip);
}

// Gathers ids over all parts under word/, so that body and header drawings are compared together.
// Repeats are kept in the vector, because a repeat is what the caller looks for. In the pattern,
// [^>]* stays inside one tag and \b stops a longer attribute name that merely ends in "id" from
// matching.
std::vector<long long> DrawingIds(const Parts& parts) {
    std::vector<long long> ids;
    static const QRegularExpression docPr(QStringLiteral("<wp:docPr[^>]*\\bid=\"(\\d+)\""));
    for (const auto& [name, bytes] : parts) {
        // Searching backwards from position 0 can only match at the very start, which makes this a
        // prefix test.
        if (name.rfind("word/", 0) != 0) continue;
        for (auto it = docPr.globalMatch(QString::fromStdString(bytes)); it.hasNext();)
            ids.push_back(it.next().captured(1).toLongLong());
    }
    return ids;
}

// Returns a handle into rels, so the document must outlive it. An unknown id gives a null node,
// whose attributes read as empty strings in pugixml, so a comparison on the result fails instead
// of crashing.
pugi::xml_node Relationship(pugi::xml_document& rels, const std::string& id) {
    for (pugi::xml_node r : rels.document_element().children())
        if (id == r.attribute("Id").value()) return r;
    return {};
}

class WpChartPasteTest : public WordprocTest {
protected:
    // The clipboard is shared by the whole process, so a chart left on it would reach the next
    // test.
    void TearDown() override { platform::SystemClipboard().Clear(); }

    // Selects the first red run of the main text, as the engine does before it pastes.
    void SelectRed() {
        // Criteria from an earlier search would otherwise still apply; one test calls this helper
        // twice.
        app.Selection().Find().ClearFormatting();
        app.Selection().Find().SetFormat(true);
        // Red sits in the low byte of this colour value, so FF0000 in the document is 255 here.
        app.Selection().Find().Font().SetColor(255);
        // A successful search moves the selection onto the match, which is what the next paste
        // replaces. ASSERT_TRUE needs the enclosing function to return void.
        ASSERT_TRUE(app.Selection().Find().Execute());
    }
};

TEST_F(WpChartPasteTest, ChartReplacesTheSelectionAsOneCharacterBetweenTheTextAroundIt) {
    Document& doc = openBody("<w:p><w:r><w:t xml:space=\"preserve\">Weight: </w:t></w:r>" + run("graph(weight)", "FF0000") +
                             "<w:r><w:t xml:space=\"preserve\"> kg</w:t></w:r></w:p>");
    SelectRed();
    PutChartOnClipboard();
    app.Selection().Paste();
    EXPECT_EQ(doc.Content().Text(), QStringLiteral("Weight: \x01 kg\r"));
    // "Weight: " fills positions 0 to 7 and the chart takes 8, so the collapsed selection right
    // after it is at 9.
    EXPECT_EQ(app.Selection().Start(), 9);
    EXPECT_EQ(app.Selection().End(), 9);

    doc.SaveAs(path("out.docx"));
    Parts out = readZip(path("out.docx"));
    ASSERT_EQ(out.count("word/charts/chart1.xml"), 1u);
    EXPECT_EQ(out["word/charts/chart1.xml"], kChartXml);
    EXPECT_EQ(out["word/embeddings/Worksheet1.xlsx"], "PK-workbook");

    pugi::xml_document types, docRels, chartRels, main;
    ASSERT_TRUE(types.load_string(out["[Content_Types].xml"].c_str()));
    ASSERT_TRUE(docRels.load_string(out["word/_rels/document.xml.rels"].c_str()));
    ASSERT_TRUE(chartRels.load_string(out["word/charts/_rels/chart1.xml.rels"].c_str()));
    ASSERT_TRUE(main.load_string(out["word/document.xml"].c_str()));
    // The chart part is declared by its full name with a leading slash, while the workbook is
    // covered by a default for its extension.
    EXPECT_TRUE(types.select_node("//Override[@PartName='/word/charts/chart1.xml' and "
                                  "@ContentType='application/vnd.openxmlformats-officedocument.drawingml.chart+xml']"));
    EXPECT_TRUE(types.select_node("//Default[@Extension='xlsx']"));
    pugi::xml_node workbookRel = Relationship(chartRels, "rId1");
    // Relationship targets are resolved from the folder of the part that owns them: from
    // word/charts this leads to word/embeddings/Worksheet1.xlsx.
    EXPECT_STREQ(workbookRel.attribute("Target").value(), "../embeddings/Worksheet1.xlsx");

    // The run holding the chart sits between the two halves of the text, without the red.
    pugi::xml_node chart = main.select_node("//c:chart").node();
    ASSERT_TRUE(chart);
    pugi::xml_node rel = Relationship(docRels, chart.attribute("r:id").value());
    ASSERT_TRUE(rel);
    EXPECT_STREQ(rel.attribute("Target").value(), "charts/chart1.xml");
    // Five steps up from c:chart: a:graphicData, a:graphic, wp:inline, w:drawing, w:r. The name
    // check that follows catches any change in that nesting.
    pugi::xml_node run = chart.parent().parent().parent().parent().parent();
    ASSERT_STREQ(run.name(), "w:r");
    EXPECT_FALSE(run.child("w:rPr"));
    EXPECT_STREQ(run.previous_sibling("w:r").child_value("w:t"), "Weight: ");
    EXPECT_STREQ(run.next_sibling("w:r").child_value("w:t"), " kg");
    pugi::xml_node extent = main.select_node("//wp:extent").node();
    // The text column here is wide enough, so the clipboard size is kept unscaled.
    EXPECT_EQ(extent.attribute("cx").as_llong(), 5760720);
    EXPECT_EQ(extent.attribute("cy").as_llong(), 3420110);
}

TEST_F(WpChartPasteTest, EveryPasteGetsItsOwnPartsAndADrawingIdNoOtherDrawingHas) {
    // An existing picture with id 7 in the body and one with id 12 in the header.
    const std::string picture = "<w:r><w:drawing><wp:inline><wp:extent cx=\"1\" cy=\"1\"/><wp:docPr id=\"7\" name=\"Picture 7\"/>"
                                "</wp:inline></w:drawing></w:r>";
    std::string header = "<w:hdr " + std::string(kNs) + "><w:p>" +
                         "<w:r><w:drawing><wp:inline><wp:extent cx=\"1\" cy=\"1\"/><wp:docPr id=\"12\" name=\"Logo\"/>"
                         "</wp:inline></w:drawing></w:r>" + run("graph(bp)", "FF0000") + "</w:p></w:hdr>";
    Parts parts = basicDocx("<w:p>" + picture + run("graph(weight)", "FF0000") + "</w:p>" + para("x") +
                                "<w:sectPr><w:headerReference w:type=\"default\" r:id=\"rIdH\"/></w:sectPr>",
                            "", "",
                            R"(<Relationship Id="rIdH" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/header" Target="header1.xml"/>)");
    parts["word/header1.xml"] = header;
    Document& doc = open(parts);

    SelectRed();
    PutChartOnClipboard("first");
    app.Selection().Paste();
    // The clipboard keeps the chart: a second paste makes a second, separate object.
    app.Selection().Paste();
    // Moves the selection into the header, so the next search finds the header's red run.
    doc.ActiveWindow().ActivePane().View().SetSeekView(wdSeekPrimaryHeader);
    SelectRed();
    PutChartOnClipboard("header");
    app.Selection().Paste();
    EXPECT_EQ(app.Selection().Range::Text(), QString());

    doc.SaveAs(path("out.docx"));
    Parts out = readZip(path("out.docx"));
    std::vector<long long> ids = DrawingIds(out);
    // Two drawings were there before, ids 7 and 12, and three were pasted.
    ASSERT_EQ(ids.size(), 5u);
    // Sorting puts equal ids side by side, where adjacent_find can see them.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end()) << "drawing ids repeat";
    // Each paste embeds its own copy of the workbook, even from the same clip, and the numbering
    // runs on from body to header.
    EXPECT_EQ(out["word/embeddings/Worksheet1.xlsx"], "first");
    EXPECT_EQ(out["word/embeddings/Worksheet2.xlsx"], "first");
    EXPECT_EQ(out["word/embeddings/Worksheet3.xlsx"], "header");
    // The header's chart hangs on the header's own relationships.
    pugi::xml_document headerRels;
    ASSERT_TRUE(headerRels.load_string(out["word/_rels/header1.xml.rels"].c_str()));
    pugi::xml_document headerXml;
    ASSERT_TRUE(headerXml.load_string(out["word/header1.xml"].c_str()));
    pugi::xml_node chart = headerXml.select_node("//c:chart").node();
    ASSERT_TRUE(chart);
    EXPECT_STREQ(Relationship(headerRels, chart.attribute("r:id").value()).attribute("Target").value(),
                 "charts/chart3.xml");
    // Relationship ids of the main part stay unique.
    pugi::xml_document docRels;
    ASSERT_TRUE(docRels.load_string(out["word/_rels/document.xml.rels"].c_str()));
    std::set<std::string> relIds;
    // insert reports false in second when the id is already in the set.
    for (pugi::xml_node r : docRels.document_element().children()) EXPECT_TRUE(relIds.insert(r.attribute("Id").value()).second);

    // The saved letter opens again and reads the same.
    Document& again = app.Documents().Open(path("out.docx"));
    // One mark for the picture and two for the body's charts; the header's drawings are not part
    // of this text.
    EXPECT_EQ(again.Content().Text(), QStringLiteral("\x01\x01\x01\rx\r"));
}

// A pasted chart takes the letter's face where it names none, and a chart wider than the text
// column is shown smaller, in proportion, within the margins.
TEST_F(WpChartPasteTest, AChartTakesTheLettersFaceAndStaysWithinTheMargins) {
    const std::string styles =
        R"(<w:docDefaults><w:rPrDefault><w:rPr><w:rFonts w:ascii="Carlito" w:hAnsi="Carlito"/></w:rPr></w:rPrDefault></w:docDefaults>)";
    // A5 with 1.5 cm margins: 5887 twips of text, narrower than the 16 cm chart.
    const std::string a5 = R"(<w:sectPr><w:pgSz w:w="8391" w:h="11906"/><w:pgMar w:left="1252" w:right="1252"/></w:sectPr>)";
    Document& doc = openBody("<w:p>" + run("graph(weight)", "FF0000") + "</w:p>" + a5, styles);
    // Built by hand because this test needs text in the chart: a title that names no face and a
    // chart-wide default that does.
    platform::ChartClip clip;
    clip.chartXml =
        R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><c:chartSpace xmlns:c="http://schemas.openxmlformats.org/drawingml/2006/chart" xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
        R"(<c:chart><c:title><c:tx><c:rich><a:bodyPr/><a:p><a:pPr><a:defRPr sz="1400"/></a:pPr><a:r><a:rPr lang="en-GB" sz="1400"/><a:t>Weight</a:t></a:r></a:p></c:rich></c:tx></c:title></c:chart>)"
        R"(<c:txPr><a:bodyPr/><a:p><a:pPr><a:defRPr sz="1000"><a:latin typeface="Own Face"/></a:defRPr></a:pPr></a:p></c:txPr><c:externalData r:id="rId1"/></c:chartSpace>)";
    clip.workbook = "PK";
    clip.widthEmu = 5760720;
    clip.heightEmu = 3420110;
    platform::SystemClipboard().SetChart(clip);
    SelectRed();
    app.Selection().Paste();
    doc.SaveAs(path(QStringLiteral("chart.docx")));
    Parts parts = readZip(path(QStringLiteral("chart.docx")));
    pugi::xml_document chart;
    ASSERT_TRUE(chart.load_string(parts["word/charts/chart1.xml"].c_str()));
    // Both the paragraph default (a:defRPr) and the run's a:rPr must receive the face.
    auto title = chart.select_nodes("//c:title//a:latin");
    ASSERT_EQ(title.size(), 2u) << "the title's default and its run";
    for (auto face : title) EXPECT_STREQ(face.node().attribute("typeface").value(), "Carlito");
    // The path is anchored at the root to leave out the title's faces; a count of one shows that
    // no second face was added beside the chart's own.
    auto own = chart.select_nodes("/c:chartSpace/c:txPr//a:latin");
    ASSERT_EQ(own.size(), 1u);
    EXPECT_STREQ(own[0].node().attribute("typeface").value(), "Own Face") << "a face the chart names stays";
    pugi::xml_document body;
    ASSERT_TRUE(body.load_string(parts["word/document.xml"].c_str()));
    pugi::xml_node extent = body.select_node("//wp:extent").node();
    // A twip is 635 EMU, so the column is 5887 * 635 = 3738245 EMU wide.
    EXPECT_EQ(extent.attribute("cx").as_llong(), 5887LL * 635);
    // The height shrinks by the same ratio, giving 2219376 after integer division. Multiplying
    // first keeps the precision, and the product needs 64 bits.
    EXPECT_EQ(extent.attribute("cy").as_llong(), 3420110LL * 5887 * 635 / 5760720);
}

TEST_F(WpChartPasteTest, TextOnTheClipboardIsTypedAndAnEmptyClipboardFails) {
    Document& doc = openBody(para("a") + "<w:p>" + run("RED", "FF0000") + "</w:p>");
    SelectRed();
    // Cleared while "RED" is selected, so a paste that deleted the selection before failing would
    // show in the text check below.
    platform::SystemClipboard().Clear();
    try {
        app.Selection().Paste();
        // Reached only if Paste does not throw; it records a failure without throwing, so the
        // catch below is not involved.
        ADD_FAILURE() << "pasted an empty clipboard";
    } catch (const Error& e) {
        EXPECT_EQ(e.number(), kErrNotAvailable);
    }
    EXPECT_EQ(doc.Content().Text(), QStringLiteral("a\rRED\r"));
    platform::SystemClipboard().SetText(QStringLiteral("typed"));
    // The failed paste left "RED" selected, so the text replaces it without a new search.
    app.Selection().Paste();
    EXPECT_EQ(doc.Content().Text(), QStringLiteral("a\rtyped\r"));
}

}  // namespace
