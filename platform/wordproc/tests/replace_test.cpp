// Replacing a selection the way a filled letter does it (Delete, InsertAfter, colour 0): the new
// text keeps the formatting of the selection's first character and stays inside whatever inline
// container held it.
#include "docx_builder.h"

#include <pugixml.hpp>

#include <algorithm>

using namespace wptest;

namespace {

// Red as the XML writes it, red byte first. On the API side the same colour is 255, with red in
// the low byte, which is the value the Find further down searches for.
const std::string kRed = R"(<w:color w:val="FF0000"/>)";

// Both arguments go into the XML unescaped, so neither may hold a bare & or < that is meant as
// text. xml:space="preserve" keeps the blank at the end of "Dear ", which the offsets in the cases
// count: without it "Patient.name" would not start at 5.
std::string r(const std::string& props, const std::string& text) {
    return "<w:r><w:rPr>" + props + R"(</w:rPr><w:t xml:space="preserve">)" + text + "</w:t></w:r>";
}

class WpReplaceTest : public WordprocTest {
protected:
    // Replaces [start, end) as the engine replaces a Quillmark and returns the saved XML.
    pugi::xml_document fill(wordproc::Document& doc, int start, int end, const QString& text) {
        // A reference to the application's one selection, so each step works on what the step
        // before left. The colour comes last because it applies to what the selection covers by
        // then, which has to be the inserted text; the red taken over from the first character is
        // replaced there.
        wordproc::Selection& sel = app.Selection();
        sel.SetRange(start, end);
        sel.Delete();
        sel.InsertAfter(text);
        sel.Font().SetColor(0);
        return saved(doc);
    }
    // The caller must keep the returned document in a variable while it uses nodes from it, since
    // pugixml nodes are mere handles into the document. parse_ws_pcdata keeps text that is nothing
    // but blanks, which the default flags drop. The check is an EXPECT because gtest's ASSERT
    // macros need a function returning void.
    pugi::xml_document saved(wordproc::Document& doc) {
        pugi::xml_document x;
        const std::string xml = savedDocumentXml(doc);
        EXPECT_TRUE(x.load_string(xml.c_str(), pugi::parse_default | pugi::parse_ws_pcdata));
        return x;
    }
    // The whole text of one w:t must match, so output split over two runs is not found. With no
    // match the result is an empty node, on which further child and attribute calls give empty
    // results instead of failing.
    static pugi::xml_node runOf(const pugi::xml_document& x, const char* text) {
        // pugixml does not resolve namespaces: "w:" is matched as part of the element's name, here
        // and in the other XPath tests.
        for (auto t : x.select_nodes("//w:t"))
            if (std::string(t.node().text().get()) == text) return t.node().parent();
        return {};
    }
};

// One paragraph and the part of it to replace. body is the XML inside the w:p; start and end are
// offsets in the paragraph's text, end exclusive. name becomes part of the gtest name, so it must
// be unique and made of letters, digits and underscores.
struct FormatCase {
    const char* name;
    std::string body;
    int start, end;
    std::vector<std::string> present;  // XPath tests on the output run's w:rPr
    std::vector<std::string> absent;
};

// WithParamInterface adds the parameter to a fixture that already derives from testing::Test;
// TestWithParam would bring in that base a second time.
class WpReplaceFormat : public WpReplaceTest, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(WpReplaceFormat, OutputTakesTheQuillmarksFirstCharacterFormatting) {
    const FormatCase& c = GetParam();
    auto& doc = openBody("<w:p>" + c.body + "</w:p>");
    // "OUT" occurs in none of the case bodies, so a run with that text can only be the output.
    auto x = fill(doc, c.start, c.end, QStringLiteral("OUT"));
    pugi::xml_node run = runOf(x, "OUT");
    // Stops here if the run is missing, because the absent tests below would all pass on an empty
    // node.
    ASSERT_TRUE(run) << "the output has a run of its own";
    pugi::xml_node rPr = run.child("w:rPr");
    EXPECT_STREQ(rPr.child("w:color").attribute("w:val").value(), "000000");
    // The XPath is evaluated from w:rPr, so a plain "w:b" means a direct child of this run's
    // properties and cannot match a neighbouring run.
    for (const auto& p : c.present) EXPECT_TRUE(rPr.select_node(p.c_str())) << p;
    for (const auto& a : c.absent) EXPECT_FALSE(rPr.select_node(a.c_str())) << a;
}

// The offsets follow from the texts: "Practice.name" is 13 characters, so 0 to 13; "Dear " is 5
// and "Patient.name" 12, so 5 to 17; "Patient." and "name" are 8 + 4, so 0 to 12. The italic
// neighbours are there to show formatting leaking in from the run before, the run after or the
// second half of a split Quillmark.
INSTANTIATE_TEST_SUITE_P(
    Cases, WpReplaceFormat,
    ::testing::Values(
        // A bold 14 pt practice name in a header line, italic text after it.
        FormatCase{"start", r("<w:b/>" + kRed + R"(<w:sz w:val="28"/><w:highlight w:val="yellow"/>)", "Practice.name") +
                                r("<w:i/>", " Surgery"),
                   0, 13, {"w:b", "w:sz[@w:val='28']", "w:highlight[@w:val='yellow']"}, {"w:i"}},
        FormatCase{"middle", r("<w:i/>", "Dear ") + r(R"(<w:rFonts w:ascii="Caladea" w:hAnsi="Caladea"/><w:b/>)" + kRed +
                                                          R"(<w:u w:val="single"/>)", "Patient.name") +
                                 r("", ", hello"),
                   5, 17, {"w:b", "w:u[@w:val='single']", "w:rFonts[@w:ascii='Caladea']"}, {"w:i"}},
        FormatCase{"end", r("", "Dear ") + r(R"(<w:rStyle w:val="Strong"/>)" + kRed + R"(<w:sz w:val="20"/>)", "Patient.name"),
                   5, 17, {"w:rStyle[@w:val='Strong']", "w:sz[@w:val='20']"}, {}},
        // A Quillmark split over runs of different formatting takes its first character's.
        FormatCase{"split", r("<w:b/>" + kRed, "Patient.") + r("<w:i/>" + kRed, "name"), 0, 12, {"w:b"}, {"w:i"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WpReplaceTest, SetTextAndTypingOverASelectionFollowTheSameRule) {
    auto& doc = openBody("<w:tbl><w:tr><w:tc><w:p>" + r("<w:b/>", "x") + "</w:p></w:tc><w:tc><w:p>" +
                         r(R"(<w:i/><w:sz w:val="18"/>)", "old") + r("", " value") + "</w:p></w:tc></w:tr></w:tbl>" +
                         "<w:p>" + r("<w:i/>", "a") + r("<w:b/>", "Title") + "</w:p>");
    wordproc::Selection& sel = app.Selection();
    // A cell's text typed over, as the record output types a value into a cell.
    doc.Range(0, 0).Select();
    // Moving by cell selects the next cell's text without its end mark, so typing replaces "old
    // value" and leaves the cell standing. The selection spans an italic run and a plain one; the
    // first decides the format.
    sel.MoveRight(wordproc::wdCell);
    ASSERT_EQ(sel.Text(), "old value");
    sel.TypeText(QStringLiteral("typed"));
    // A range's text set: the title of a table, say.
    wordproc::Range title = doc.Range(0, 0);
    // Looked up after the typing, which changed the length: "x\r\a" is 3, "typed" 5, "\r\a\a" 3
    // and "a" 1, so "Title" now starts at 12. This relies on document positions being the same as
    // indexes into the content's text, cell and row marks included.
    title.SetRange(doc.Content().Text().indexOf(QStringLiteral("Title")), doc.Content().Text().indexOf(QStringLiteral("Title")) + 5);
    title.SetText(QStringLiteral("Set"));
    EXPECT_EQ(doc.Content().Text(), "x\r\atyped\r\a\aaSet\r");
    auto x = saved(doc);
    EXPECT_TRUE(runOf(x, "typed").child("w:rPr").child("w:i"));
    EXPECT_STREQ(runOf(x, "typed").child("w:rPr").child("w:sz").attribute("w:val").value(), "18");
    // The "a" just before the title is italic and not bold, so bold without italic shows that the
    // format came from the replaced text and not from the character before it.
    EXPECT_TRUE(runOf(x, "Set").child("w:rPr").child("w:b"));
    EXPECT_FALSE(runOf(x, "Set").child("w:rPr").child("w:i"));
}

// before opens the container and after closes it, so the two must pair up or the body is not
// well-formed. container is compared with the full element name, prefix included.
struct ContainerCase {
    const char* name;
    std::string before, after;  // wrapped around the Quillmark's run
    const char* container;      // the element the output must sit in
    bool everyLine = true;      // a simple field cannot run over a paragraph mark
};

class WpReplaceContainer : public WpReplaceTest, public ::testing::WithParamInterface<ContainerCase> {};

TEST_P(WpReplaceContainer, OutputStaysInsideTheQuillmarksContainer) {
    const ContainerCase& c = GetParam();
    auto& doc = openBody("<w:p>" + r("", "Dear ") + c.before + r(kRed, "Patient.name") + c.after + r("", ", hello") + "</w:p>");
    // Two lines: the second paragraph must carry its own copy of the container.
    auto x = fill(doc, 5, 17, QStringLiteral("Ann\rSmith"));
    // The \r in the new text becomes a paragraph mark, and ", hello" moves with "Smith" into the
    // second paragraph.
    EXPECT_EQ(doc.Content().Text(), "Dear Ann\rSmith, hello\r");
    for (const char* text : {"Ann", "Smith"}) {
        // Skipped for the simple field alone; that its second line reached the document is still
        // covered by the text comparison above.
        if (!c.everyLine && std::string(text) == "Smith") continue;
        pugi::xml_node run = runOf(x, text);
        ASSERT_TRUE(run) << text;
        bool inside = false;
        // Climbs through every ancestor, so the container may lie at any depth above the run; the
        // parent of the document node is empty and ends the loop.
        for (pugi::xml_node n = run.parent(); n; n = n.parent())
            if (std::string(n.name()) == c.container) inside = true;
        EXPECT_TRUE(inside) << text << " is inside " << c.container;
    }
    EXPECT_FALSE(x.select_node("//w:showingPlcHdr")) << "a filled content control shows its text";
    EXPECT_FALSE(runOf(x, "Ann").child("w:rPr").child("w:rStyle")) << "and not in the placeholder's style";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WpReplaceContainer,
    ::testing::Values(
        ContainerCase{"content_control",
                      R"(<w:sdt><w:sdtPr><w:id w:val="7"/><w:showingPlcHdr/></w:sdtPr><w:sdtContent>)",
                      "</w:sdtContent></w:sdt>", "w:sdtContent"},
        ContainerCase{"hyperlink", R"(<w:hyperlink w:anchor="top">)", "</w:hyperlink>", "w:hyperlink"},
        ContainerCase{"simple_field", R"(<w:fldSimple w:instr=" AUTHOR ">)", "</w:fldSimple>", "w:fldSimple", false},
        ContainerCase{"smart_tag", R"(<w:smartTag w:uri="urn:x" w:element="place">)", "</w:smartTag>", "w:smartTag"},
        ContainerCase{"custom_xml", R"(<w:customXml w:uri="urn:x" w:element="name">)", "</w:customXml>", "w:customXml"},
        ContainerCase{"insertion", R"(<w:ins w:id="1" w:author="A" w:date="2024-01-01T00:00:00Z">)", "</w:ins>", "w:ins"},
        ContainerCase{"move_to", R"(<w:moveTo w:id="2" w:author="A" w:date="2024-01-01T00:00:00Z">)", "</w:moveTo>", "w:moveTo"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WpReplaceTest, AlternateContentAroundTextIsFilledAndItsFallbackFollows) {
    // The same run goes into the choice and the fallback, so the two start out equal and a
    // difference after the fill comes from the fill.
    const std::string quillmark = r(kRed, "Patient.name");
    auto& doc = openBody("<w:p>" + r("", "Dear ") + R"(<mc:AlternateContent><mc:Choice Requires="w14">)" + quillmark +
                         "</mc:Choice><mc:Fallback>" + quillmark + "</mc:Fallback></mc:AlternateContent>" +
                         r("", ", hello") + "</w:p>");
    ASSERT_EQ(doc.Content().Text(), "Dear Patient.name, hello\r") << "the choice's text, once";
    wordproc::Selection& sel = app.Selection();
    doc.Range(0, 0).Select();
    // Search settings belong to the selection's Find, so older formatting is cleared before colour
    // is made the one criterion. No text is given: the match is the stretch of red characters, 5
    // to 17.
    sel.Find().ClearFormatting();
    sel.Find().SetFormat(true);
    sel.Find().Font().SetColor(255);
    ASSERT_TRUE(sel.Find().Execute());
    ASSERT_EQ(sel.Text(), "Patient.name");
    // Start and End are read into plain integers before fill moves the same selection.
    auto x = fill(doc, sel.Start(), sel.End(), QStringLiteral("Ann\rSmith"));
    EXPECT_EQ(doc.Content().Text(), "Dear Ann\rSmith, hello\r");
    const auto alternates = x.select_nodes("//mc:AlternateContent");
    ASSERT_EQ(alternates.size(), 2u) << "each paragraph has its own";
    // The texts are joined over all runs, so how a branch is split does not matter. The check for
    // an empty choice is needed because two empty branches would also compare equal.
    for (auto ac : alternates) {
        std::string choice, fallback;
        for (auto t : ac.node().child("mc:Choice").select_nodes(".//w:t")) choice += t.node().text().get();
        for (auto t : ac.node().child("mc:Fallback").select_nodes(".//w:t")) fallback += t.node().text().get();
        EXPECT_FALSE(choice.empty());
        EXPECT_EQ(choice, fallback);
    }
}

TEST_F(WpReplaceTest, AlternateContentAroundParagraphsIsFilledAndItsFallbackFollows) {
    const std::string para = "<w:p>" + r("", "Dear ") + r(kRed, "Patient.name") + "</w:p>";
    // Here the alternate content wraps a whole paragraph instead of a run inside one. The empty
    // w:p after it gives the second \r in the text.
    auto& doc = openBody(R"(<mc:AlternateContent><mc:Choice Requires="w14">)" + para + "</mc:Choice><mc:Fallback>" +
                         para + "</mc:Fallback></mc:AlternateContent><w:p/>");
    ASSERT_EQ(doc.Content().Text(), "Dear Patient.name\r\r") << "the choice's paragraph, once";
    auto x = fill(doc, 5, 17, QStringLiteral("Ann"));
    pugi::xml_node ac = x.select_node("//mc:AlternateContent").node();
    std::string choice, fallback;
    for (auto t : ac.child("mc:Choice").select_nodes(".//w:t")) choice += t.node().text().get();
    for (auto t : ac.child("mc:Fallback").select_nodes(".//w:t")) fallback += t.node().text().get();
    // "Dear " is inside the branches this time, so both must hold the full line, kept text and new
    // text together.
    EXPECT_EQ(choice, "Dear Ann");
    EXPECT_EQ(fallback, choice);
}

TEST_F(WpReplaceTest, PlaceholderStyleGoesWithThePlaceholder) {
    auto& doc = openBody(R"(<w:p><w:sdt><w:sdtPr><w:showingPlcHdr/></w:sdtPr><w:sdtContent>)" +
                         r(R"(<w:rStyle w:val="PlaceholderText"/>)" + kRed, "Patient.name") + "</w:sdtContent></w:sdt></w:p>");
    // The Quillmark is the whole paragraph, 0 to 12. The "Strong" style of the "end" case above
    // survives a fill, whereas the run style here has to go, as it belongs to a control that was
    // showing its placeholder.
    auto x = fill(doc, 0, 12, QStringLiteral("Ann"));
    EXPECT_FALSE(x.select_node("//w:showingPlcHdr"));
    EXPECT_FALSE(runOf(x, "Ann").child("w:rPr").child("w:rStyle"));
}

TEST_F(WpReplaceTest, BookmarksAroundAQuillmarkEncloseTheOutput) {
    // At the start of a paragraph and after other text: the bookmark still spans the output.
    for (const std::string& lead : {std::string(), r("", "Re: ")}) {
        auto& doc = openBody("<w:p>" + lead + R"(<w:bookmarkStart w:id="0" w:name="Who"/>)" + r(kRed, "Patient.name") +
                             R"(<w:bookmarkEnd w:id="0"/>)" + r("", " end") + "</w:p>");
        // "Re: " is 4 characters, which moves the Quillmark to 4 to 16.
        const int at = lead.empty() ? 0 : 4;
        auto x = fill(doc, at, at + 12, QStringLiteral("Ann"));
        pugi::xml_node p = x.select_node("//w:body/w:p").node();
        // The paragraph's children in order, a run by its text and anything else by its element
        // name. With the lead this should read "Re: ", w:bookmarkStart, "Ann", w:bookmarkEnd, "
        // end", so the positions compared below are 1, 2 and 3.
        std::vector<std::string> order;
        for (auto c : p.children()) {
            if (std::string(c.name()) == "w:r") order.push_back(c.child_value("w:t"));
            else order.push_back(c.name());
        }
        // An entry that is not there gets order.size(), so missing output fails the second
        // comparison.
        const auto pos = [&](const std::string& s) { return std::find(order.begin(), order.end(), s) - order.begin(); };
        EXPECT_LT(pos("w:bookmarkStart"), pos("Ann"));
        EXPECT_LT(pos("Ann"), pos("w:bookmarkEnd"));
        doc.Close();
    }
}

}  // namespace
