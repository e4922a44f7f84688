// Editing: deleting, inserting (paragraphs, breaks, tabs), formatting, and the XML it leaves.
#include "docx_builder.h"

#include <pugixml.hpp>

#include <functional>

using namespace wptest;

namespace {

// Each test edits an open document through ranges or the selection, checks the text and positions
// it reports, and then checks a saved copy. The two helpers look at that copy differently: one
// gives the raw XML, the other the text a second reading finds, so an edit that holds only in
// memory shows up.
class WpEditTest : public WordprocTest {
protected:
    // Whitespace-only text is kept while parsing, because pugixml drops it by default and a w:t
    // holding a single space would read as empty.
    pugi::xml_document reparsed(wordproc::Document& doc) {
        pugi::xml_document x;
        const std::string xml = savedDocumentXml(doc);
        EXPECT_TRUE(x.load_string(xml.c_str(), pugi::parse_default | pugi::parse_ws_pcdata));
        return x;
    }
    // Reopens the saved copy and returns its main text.
    QString reopenedText(wordproc::Document& doc) {
        doc.SaveAs(path("re.docx"));
        // A second Application reads the file, so the text comes from what was saved and not from
        // the document still open in the fixture's app.
        wordproc::Application other;
        return other.Documents().Open(path("re.docx")).Content().Text();
    }
};

TEST_F(WpEditTest, ReplacingAQuillmarkTheWayTheEngineDoes) {
    auto& doc = openBody("<w:p>" + run("Dear ") + run("Patient.", "FF0000") + run("name", "FF0000") + run(", hello") + "</w:p>");
    auto& sel = app.Selection();
    // "Dear " takes 0 to 5 and the two red runs 5 to 13 and 13 to 17, so the selection spans a run
    // boundary.
    sel.SetRange(5, 17);
    sel.Delete();
    EXPECT_EQ(sel.Start(), 5);
    EXPECT_EQ(sel.End(), 5);
    sel.InsertAfter(" Ann  Smith ");
    EXPECT_EQ(sel.Text(), " Ann  Smith ");
    // The colour can be set directly because InsertAfter leaves the selection covering the new
    // text; had it stayed collapsed at 5, there would be nothing selected to colour.
    sel.Font().SetColor(0);
    EXPECT_EQ(sel.Font().Color(), 0);
    EXPECT_EQ(doc.Content().Text(), "Dear  Ann  Smith , hello\r");
    EXPECT_EQ(reopenedText(doc), "Dear  Ann  Smith , hello\r") << "spaces survive (xml:space)";
    auto x = reparsed(doc);
    // Only a w:t that begins or ends with a space needs the attribute, since XML readers may trim
    // those edge spaces without it.
    for (auto t : x.select_nodes("//w:t")) {
        const std::string v = t.node().text().get();
        if (!v.empty() && (v.front() == ' ' || v.back() == ' ')) {
            EXPECT_STREQ(t.node().attribute("xml:space").value(), "preserve") << v;
        }
    }
}

// Typing where a selection that was one whole run has just been deleted puts that run back with
// the new text, as a fill does for every Quillmark written in a run of its own: the run keeps its
// properties but for revision marks, and a run set aside and never typed into is not saved.
TEST_F(WpEditTest, TypingWhereAWholeRunWasDeleted) {
    const std::string deleted = R"(<w:r><w:rPr><w:color w:val="FF0000"/><w:lang w:val="en-GB"/>)"
                                R"(<w:rPrChange w:id="7" w:author="A"><w:rPr/></w:rPrChange></w:rPr><w:t>Patient.name</w:t></w:r>)";
    // The step `then` runs after the whole run has been deleted. `saved` and `notSaved` are
    // literal pieces of XML that must and must not occur in the main part, so attribute and
    // element order count.
    struct Case {
        const char* name;
        std::function<void(wordproc::Document&, wordproc::Selection&)> then;
        QString text;
        std::vector<std::string> saved, notSaved;
    };
    // "another edit first" shows the limit of putting a run back: once X goes in elsewhere, the
    // typed text no longer gets the deleted run's en-GB. "undone" expects one Undo call to restore
    // the original run whole, its w:rPrChange included.
    const Case cases[] = {
        {"typed", [](auto&, auto& sel) { sel.InsertAfter("Ann"); sel.Font().SetColor(0); },
         "Dear Ann, hello\r", {R"(<w:color w:val="000000"/><w:lang w:val="en-GB"/></w:rPr><w:t>Ann</w:t>)"},
         {"Patient.name", "w:rPrChange", "FF0000"}},
        {"typed with a tab", [](auto&, auto& sel) { sel.InsertAfter("A\tB"); },
         "Dear A\tB, hello\r", {R"(<w:lang w:val="en-GB"/></w:rPr><w:t>A</w:t><w:tab/><w:t>B</w:t>)"},
         {"Patient.name", "w:rPrChange"}},
        {"typed twice", [](auto&, auto& sel) { sel.InsertAfter("Ann"); sel.Collapse(wordproc::wdCollapseEnd); sel.InsertAfter(" B"); },
         "Dear Ann B, hello\r", {R"(<w:lang w:val="en-GB"/></w:rPr><w:t>Ann B</w:t>)"},
         {"Patient.name"}},
        {"another edit first", [](auto& doc, auto& sel) { doc.Range(0, 0).InsertBefore("X"); sel.InsertAfter("Ann"); },
         "XDear Ann, hello\r", {}, {"Patient.name", "en-GB"}},
        {"undone", [](auto& doc, auto& sel) { sel.InsertAfter("Ann"); doc.Undo(); },
         "Dear Patient.name, hello\r", {deleted}, {"Ann"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto& doc = openBody("<w:p>" + run("Dear ") + deleted + run(", hello") + "</w:p>");
        auto& sel = app.Selection();
        // Only the deletion is inside the undo group; what each case types comes after the group
        // has ended.
        doc.BeginUndoGroup();
        sel.SetRange(5, 17);
        sel.Delete();
        doc.EndUndoGroup();
        c.then(doc, sel);
        EXPECT_EQ(doc.Content().Text(), c.text);
        const std::string xml = savedDocumentXml(doc);
        for (const std::string& s : c.saved) EXPECT_NE(xml.find(s), std::string::npos) << s << "\n" << xml;
        for (const std::string& s : c.notSaved) EXPECT_EQ(xml.find(s), std::string::npos) << s << "\n" << xml;
        EXPECT_EQ(reopenedText(doc), c.text);
        // Every round writes and opens the same t.docx in the same app, so the document is closed
        // before the next one.
        doc.Close();
    }
}

struct InsertCase {
    const char* name;
    QString inserted;
    QString expected;
    int paragraphs;
};

// Adds the case parameter to the edit fixture, so these tests can use its reparsed and
// reopenedText.
class WpInsertText : public WpEditTest, public ::testing::WithParamInterface<InsertCase> {};

TEST_P(WpInsertText, LineEndingsBreaksAndTabs) {
    auto& doc = openBody(para("ab"));
    wordproc::Range r = doc.Range(1, 1);
    r.InsertAfter(GetParam().inserted);
    EXPECT_EQ(doc.Content().Text(), GetParam().expected);
    // The 3 stands for the characters that were not inserted: a, b and the final paragraph mark.
    // For "1\r\n2" the expected text has 6 characters, so the range must span 3, the line ending
    // counting once.
    EXPECT_EQ(r.End() - r.Start(), GetParam().expected.size() - 3) << "the range covers what was inserted";
    auto x = reparsed(doc);
    EXPECT_EQ(static_cast<int>(x.select_nodes("//w:body/w:p").size()), GetParam().paragraphs);
    EXPECT_EQ(reopenedText(doc), GetParam().expected);
}

// The vertical tab literal is split before the 2 because a hex escape takes in every hex digit
// that follows it. That case stays one paragraph, unlike the carriage return and line feed cases.
// The names become part of the test names, so they may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, WpInsertText,
    ::testing::Values(InsertCase{"crlf_counts_once", "1\r\n2", "a1\r2b\r", 2},
                      InsertCase{"cr", "1\r2\r3", "a1\r2\r3b\r", 3},
                      InsertCase{"lf", "1\n", "a1\rb\r", 2},
                      InsertCase{"line_break_and_tab", QStringLiteral("1\x0b" "2\t3"), QStringLiteral("a1\x0b" "2\t3b\r"), 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WpEditTest, NewTextTakesTheFormattingItIsInsertedInto) {
    auto& doc = openBody(std::string(R"(<w:p><w:r><w:rPr><w:b/><w:color w:val="0000FF"/></w:rPr><w:t>bold</w:t></w:r></w:p>)") +
                         R"(<w:p><w:pPr><w:rPr><w:color w:val="00FF00"/></w:rPr></w:pPr></w:p>)");
    wordproc::Range r = doc.Range(2, 2);
    r.InsertAfter("XX\rYY");
    EXPECT_EQ(doc.Content().Text(), "boXX\rYYld\r\r");
    EXPECT_EQ(doc.Range(2, 4).Font().Bold(), -1);
    // The inserted \r sits at 4, so 5 to 7 is YY, in the new second paragraph: the run's
    // formatting carries across the split.
    EXPECT_EQ(doc.Range(5, 7).Font().Color(), 0xFF0000) << "blue in the high byte";
    // An empty paragraph: the text takes the paragraph mark's formatting.
    wordproc::Range e = doc.Range(10, 10);
    // Position 10 is the mark of the empty paragraph, after "boXX\rYYld\r".
    e.InsertAfter("g");
    EXPECT_EQ(doc.Range(10, 11).Font().Color(), 0x00FF00);
}

TEST_F(WpEditTest, DeletingAcrossParagraphsMergesThemAndRemovesWhatLayBetween) {
    // "first" and its mark take 0 to 6, "cell" 6 to 10, and the cell and row ends three more
    // characters, so "second" starts at 13 and 15 falls after "se".
    auto& doc = openBody(para("first") +
                         "<w:tbl><w:tr><w:tc><w:p><w:r><w:t>cell</w:t></w:r></w:p></w:tc></w:tr></w:tbl>" +
                         para("second") + para("third"));
    // From "st" in the first paragraph to "se|cond".
    doc.Range(3, 15).Delete();
    EXPECT_EQ(doc.Content().Text(), "fircond\rthird\r");
    auto x = reparsed(doc);
    EXPECT_EQ(x.select_nodes("//w:tbl").size(), 0u);
}

TEST_F(WpEditTest, TheLastParagraphMarkStaysAndCollapsedDeleteTakesOneCharacter) {
    auto& doc = openBody(para("abc"));
    // The range includes the final paragraph mark, yet that mark must survive, leaving "\r" and
    // not an empty text.
    doc.Content().Delete();
    EXPECT_EQ(doc.Content().Text(), "\r");
    doc.Range(0, 0).InsertAfter("xyz");
    wordproc::Range r = doc.Range(1, 1);
    // A collapsed range at 1 deletes the character after it, the y of "xyz".
    r.Delete();
    EXPECT_EQ(doc.Content().Text(), "xz\r");
}

TEST_F(WpEditTest, SetColorSplitsRunsExactlyAtTheRangeEdges) {
    auto& doc = openBody(para("abcdef", "FF0000"));
    doc.Range(2, 4).Font().SetColor(0);
    EXPECT_EQ(doc.Range(0, 2).Font().Color(), 255);
    EXPECT_EQ(doc.Range(2, 4).Font().Color(), 0);
    EXPECT_EQ(doc.Range(4, 6).Font().Color(), 255);
    // A range of mixed colours has no single answer and reports kUndefined.
    EXPECT_EQ(doc.Range(0, 6).Font().Color(), wordproc::kUndefined);
    auto x = reparsed(doc);
    EXPECT_EQ(x.select_nodes("//w:r").size(), 3u);
    // rPr children stay in schema order: w:b before w:color.
    doc.Range(0, 6).Font().SetBold(true);
    auto y = reparsed(doc);
    // The colour was there first and bold was added later, so w:b has to be put in front rather
    // than appended.
    for (auto rPr : y.select_nodes("//w:r/w:rPr")) {
        ASSERT_TRUE(rPr.node().child("w:b"));
        EXPECT_STREQ(rPr.node().first_child().name(), "w:b");
    }
}

TEST_F(WpEditTest, SelectionFollowsEditsMadeThroughOtherRanges) {
    auto& doc = openBody(para("0123456789"));
    auto& sel = app.Selection();
    sel.SetRange(6, 8);
    doc.Range(1, 3).Delete();
    // Two characters went before the selection, moving it from 6 to 4; the three inserted next
    // move it to 7, with "67" still selected.
    EXPECT_EQ(sel.Start(), 4);
    EXPECT_EQ(sel.Text(), "67");
    doc.Range(0, 0).InsertAfter("abc");
    EXPECT_EQ(sel.Text(), "67");
    EXPECT_EQ(sel.Start(), 7);
}

TEST_F(WpEditTest, TypeTextReplacesTheSelectionAndLeavesTheCaretAfter) {
    auto& doc = openBody(para("hello world"));
    auto& sel = app.Selection();
    sel.SetRange(6, 11);
    sel.TypeText("there");
    EXPECT_EQ(doc.Content().Text(), "hello there\r");
    EXPECT_EQ(sel.Start(), 11);
    EXPECT_EQ(sel.End(), 11);
}

// Host data may hold control characters XML 1.0 cannot carry: they are dropped, so the saved
// letter is well-formed and positions stay true to the text that is there.
TEST_F(WpEditTest, CharactersXmlCannotCarryAreDropped) {
    auto& doc = openBody(para("Name: "));
    auto& sel = app.Selection();
    sel.SetRange(6, 6);
    // The escape byte goes but the "[2J" after it is ordinary text and stays. A lone surrogate is
    // dropped, while the proper pair at the end is kept.
    const QString hostile = QStringLiteral("Sm\x01it\x08h\x1b[2J") + QChar(0xFFFE) + QChar(0xD800) + QStringLiteral("\x1e") +
                            QString::fromUtf16(u"\U0001F600");
    sel.TypeText(hostile);
    const QString expected = QStringLiteral("Name: Smith[2J") + QString::fromUtf16(u"\U0001F600");
    EXPECT_EQ(doc.Content().Text(), expected + "\r");
    // Positions count UTF-16 units: 6 for "Name: ", 8 for "Smith[2J" and 2 for the pair give 16.
    EXPECT_EQ(sel.Start(), expected.size());
    const std::string xml = savedDocumentXml(doc);
    // Writing the characters as numeric references would not help, as XML 1.0 forbids most of them
    // in that form too.
    EXPECT_EQ(xml.find("&#"), std::string::npos) << xml;
    EXPECT_EQ(reopenedText(doc), expected + "\r");
}

TEST_F(WpEditTest, AlignmentIsAParagraphProperty) {
    auto& doc = openBody(para("a") + para("b"));
    // In "a\rb\r" the range 0 to 3 reaches into the second paragraph, so both paragraphs get a
    // w:jc.
    doc.Range(0, 3).ParagraphFormat().SetAlignment(wordproc::wdAlignParagraphCenter);
    EXPECT_EQ(doc.Range(2, 2).ParagraphFormat().Alignment(), wordproc::wdAlignParagraphCenter);
    auto x = reparsed(doc);
    EXPECT_EQ(x.select_nodes("//w:pPr/w:jc[@w:val='center']").size(), 2u);
}

}  // namespace

namespace {

TEST_F(WpEditTest, InlineObjectsInAlternateContentAreOneCharacterAndGoWhole) {
    auto& doc = openBody("<w:p><w:r><mc:AlternateContent><mc:Choice Requires=\"wps\"><w:drawing><wp:inline/></w:drawing></mc:Choice>"
                         "<mc:Fallback><w:pict/></mc:Fallback></mc:AlternateContent></w:r>" + run("tail") + "</w:p>");
    EXPECT_EQ(doc.Content().Text(), QStringLiteral("\x01tail\r"));
    // The insertion point right after the object borders on the AlternateContent, so the new text
    // needs a place outside it.
    doc.Range(1, 1).InsertAfter(QStringLiteral("x\ty"));
    EXPECT_EQ(doc.Content().Text(), QStringLiteral("\x01x\tytail\r"));
    auto x = reparsed(doc);
    EXPECT_EQ(x.select_nodes("//mc:AlternateContent//w:t").size(), 0u) << "text never lands inside the drawing's choice";
    doc.Range(0, 1).Delete();
    EXPECT_EQ(doc.Content().Text(), QStringLiteral("x\tytail\r"));
    auto y = reparsed(doc);
    EXPECT_EQ(y.select_nodes("//mc:AlternateContent").size(), 0u) << "choice and fallback go together";
}

}  // namespace
