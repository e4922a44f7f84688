// The document: stories and seek views, shapes, protection, tables of contents, templates.
#include "docx_builder.h"

#include <QCryptographicHash>
#include <pugixml.hpp>

using namespace wptest;
using namespace wordproc;

namespace {

const char* const kRelHeader = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/header";
const char* const kRelFooter = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/footer";

// Wraps content in a complete XML part. The root carries the shared namespace declarations, so the
// same para() and run() fragments work in headers and footers as in the body.
std::string part(const char* root, const std::string& content) {
    return std::string(R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)") + "<" + root + " " + kNs + ">" +
           content + "</" + root + ">";
}

// Builds one entry for the extraRels argument of basicDocx. The id must equal the r:id of the
// reference in the section properties, and the target is relative to the word folder.
std::string rel(const char* id, const char* type, const char* target) {
    return std::string("<Relationship Id=\"") + id + "\" Type=\"" + type + "\" Target=\"" + target + "\"/>";
}

class WpSeekTest : public WordprocTest {
protected:
    // The first-page header is present whether or not titlePg is set, so tests can tell a story
    // that exists from one the current page uses. There is deliberately no first-page footer and
    // nothing for even pages, which gives the failing seeks something to fail on.
    Document& withHeaders(bool titlePg) {
        std::string sect = std::string("<w:sectPr>") +
                           R"(<w:headerReference w:type="default" r:id="rH1"/><w:headerReference w:type="first" r:id="rH2"/>)" +
                           R"(<w:footerReference w:type="default" r:id="rF1"/>)" + (titlePg ? "<w:titlePg/>" : "") + "</w:sectPr>";
        Parts p = basicDocx(para("body") + sect, "", "",
                            rel("rH1", kRelHeader, "header1.xml") + rel("rH2", kRelHeader, "header2.xml") +
                                rel("rF1", kRelFooter, "footer1.xml"));
        p["word/header1.xml"] = part("w:hdr", para("Primary Patient.name", "FF0000"));
        p["word/header2.xml"] = part("w:hdr", para("First"));
        p["word/footer1.xml"] = part("w:ftr", para("Foot"));
        return open(p);
    }
};

TEST_F(WpSeekTest, EachSeekViewReachesItsStoryOrFails) {
    auto& doc = withHeaders(false);
    View view = app.ActiveWindow().ActivePane().View();
    struct Case { int seek; QString text; int storyType; };
    // With titlePg off, the current-page views resolve to the primary stories even though a
    // first-page header exists. Each expected text ends in \r, the story's last paragraph mark.
    const Case cases[] = {
        {wdSeekPrimaryHeader, "Primary Patient.name\r", wdPrimaryHeaderStory},
        {wdSeekFirstPageHeader, "First\r", wdFirstPageHeaderStory},
        {wdSeekPrimaryFooter, "Foot\r", wdPrimaryFooterStory},
        {wdSeekCurrentPageHeader, "Primary Patient.name\r", wdPrimaryHeaderStory},
        {wdSeekCurrentPageFooter, "Foot\r", wdPrimaryFooterStory},
        {wdSeekMainDocument, "body\r", wdMainTextStory},
    };
    for (const Case& c : cases) {
        // The same View object is moved from story to story without being fetched again. After
        // each seek the selection is collapsed at 0 in the new story, so it has to be widened to
        // the story's length before its text can be compared.
        view.SetSeekView(c.seek);
        auto& sel = app.Selection();
        EXPECT_EQ(view.SeekView(), c.seek);
        EXPECT_EQ(sel.Start(), 0);
        EXPECT_EQ(sel.End(), 0);
        EXPECT_EQ(sel.StoryType(), c.storyType);
        sel.SetRange(0, sel.StoryLength());
        EXPECT_EQ(sel.Text(), c.text) << c.seek;
    }
    // None of these stories is in the document. The exact error number is checked so that some
    // other failure does not pass for a missing view.
    for (int missing : {wdSeekEvenPagesHeader, wdSeekFirstPageFooter, wdSeekEvenPagesFooter, wdSeekFootnotes, wdSeekEndnotes}) {
        try {
            view.SetSeekView(missing);
            ADD_FAILURE() << "seek " << missing << " should fail";
        } catch (const wordproc::Error& e) {
            EXPECT_EQ(e.number(), kErrViewNotAvailable);
        }
    }
    // Editing a header is saved in its own part.
    view.SetSeekView(wdSeekPrimaryHeader);
    // The search is by format alone: no text is set, and old formatting is cleared first so that
    // it cannot narrow the match. Colour values keep red in the low byte, so 255 is the FF0000
    // written in the header's run.
    auto& f = app.Selection().Find();
    f.ClearFormatting();
    f.SetFormat(true);
    f.Font().SetColor(255);
    ASSERT_TRUE(f.Execute());
    app.Selection().SetText("Ann");
    doc.SaveAs(path("h.docx"));
    EXPECT_NE(readZip(path("h.docx"))["word/header1.xml"].find("Ann"), std::string::npos);
    EXPECT_EQ(view.Type(), wdPrintView);
    EXPECT_EQ(view.SplitSpecial(), 0);
    // Panes are numbered from 1 and the window has just one, so index 2 is the first that must
    // fail.
    EXPECT_THROW(app.ActiveWindow().Panes()(2), wordproc::Error);
}

TEST_F(WpSeekTest, CurrentPageHeaderIsTheFirstPageOneWhenTitlePageIsOn) {
    withHeaders(true);
    // Both headers exist as in the test above; titlePg alone turns the current-page view from the
    // primary header to the first-page one.
    View view = app.ActiveWindow().ActivePane().View();
    view.SetSeekView(wdSeekCurrentPageHeader);
    app.Selection().SetRange(0, 5);
    EXPECT_EQ(app.Selection().Text(), "First");
    // No first-page footer: the current-page footer falls back to nothing and fails.
    EXPECT_THROW(view.SetSeekView(wdSeekCurrentPageFooter), wordproc::Error);
}

TEST_F(WordprocTest, TextBoxesAreShapesAndTheirFallbackStaysInStep) {
    // The same content goes into the drawing and into its VML fallback, as a word processor writes
    // it, so one edit has two places to reach.
    const std::string txbx = "<w:txbxContent>" + para("Patient.age", "FF0000") + "</w:txbxContent>";
    const std::string body =
        "<w:p><w:r><mc:AlternateContent><mc:Choice Requires=\"wps\"><w:drawing><wp:anchor><wp:docPr id=\"1\" name=\"Box 1\"/>"
        "<a:graphic><a:graphicData><wps:wsp><wps:txbx>" + txbx + "</wps:txbx></wps:wsp></a:graphicData></a:graphic>"
        "</wp:anchor></w:drawing></mc:Choice><mc:Fallback><w:pict><v:shape id=\"b1\" style=\"position:absolute\"><v:textbox>" +
        txbx + "</v:textbox></v:shape></w:pict></mc:Fallback></mc:AlternateContent></w:r><w:r><w:t>main</w:t></w:r></w:p>" +
        "<w:p><w:r><w:drawing><wp:anchor><wp:docPr id=\"2\" name=\"Picture\"/></wp:anchor></w:drawing></w:r></w:p>";
    auto& doc = openBody(body);
    EXPECT_EQ(doc.Content().Text(), "main\r\r") << "anchors take no character, and the box's text is not main text";
    ASSERT_EQ(doc.Shapes().Count(), 2);
    // Shapes are numbered from 1. The second is a drawing without a text box: it still counts as a
    // shape, but its frame reports no text.
    Shape box = doc.Shapes()(1);
    EXPECT_EQ(box.Name(), "Box 1");
    ASSERT_TRUE(box.TextFrame().HasText());
    EXPECT_FALSE(doc.Shapes()(2).TextFrame().HasText());
    box.TextFrame().TextRange().Select();
    EXPECT_EQ(app.Selection().StoryType(), wdTextFrameStory);
    // "Patient.age" is 11 characters long, so this range covers the text and leaves the paragraph
    // mark outside the replacement.
    app.Selection().SetRange(0, 11);
    app.Selection().SetText("42");
    const std::string xml = savedDocumentXml(doc);
    pugi::xml_document x;
    ASSERT_TRUE(x.load_string(xml.c_str()));
    // pugixml matches prefixed names literally, so these queries need no namespace setup. Choice
    // and Fallback are checked apart because a search for w:t alone would find just the first
    // copy.
    EXPECT_STREQ(x.select_node("//mc:Choice//w:txbxContent//w:t").node().text().get(), "42");
    EXPECT_STREQ(x.select_node("//mc:Fallback//w:txbxContent//w:t").node().text().get(), "42");
}

// A text box's VML copy follows the box's edits where it reads as the box does; where it cannot
// (its text was another, or a table was made in the box) and the box's text changed, it takes
// the box's content; a box never edited, or only marked, keeps its copy as it was. An empty box
// keeps the paragraph the word processor needs; one ending in a table is saved ending in it.
TEST_F(WordprocTest, ATextBoxFallbackFollowsTheBoxOrTakesItsContent) {
    // Unlike the test above, this takes the two contents separately, so that the fallback can
    // start out different from the box.
    const auto box = [](const std::string& choice, const std::string& fallback) {
        return "<w:p><w:r><mc:AlternateContent><mc:Choice Requires=\"wps\"><w:drawing><wp:anchor><wp:docPr id=\"1\" "
               "name=\"Box 1\"/><a:graphic><a:graphicData><wps:wsp><wps:txbx><w:txbxContent>" + choice +
               "</w:txbxContent></wps:txbx></wps:wsp></a:graphicData></a:graphic></wp:anchor></w:drawing></mc:Choice>"
               "<mc:Fallback><w:pict><v:shape id=\"b1\" style=\"position:absolute\"><v:textbox><w:txbxContent>" + fallback +
               "</w:txbxContent></v:textbox></v:shape></w:pict></mc:Fallback></mc:AlternateContent></w:r></w:p>";
    };
    const std::string quillmark = para("Patient.age", "FF0000");
    const std::string table = "<w:tbl><w:tr><w:tc>" + para("cell") + "</w:tc></w:tr></w:tbl>";
    // What is done to the box before saving. Only Fill and AddTable change its text; Comment adds
    // marks, and Nothing leaves the box alone.
    enum Edit { Fill, AddTable, Comment, Nothing };
    // Filling "Patient.age" gives "42" in the fallback even where it read "Age". A table inserted
    // at the start puts "cell" before "Patient.age", and the paragraph count stays 1 because the
    // cell's own paragraph is not a direct child of the box. The empty box keeps its empty
    // fallback, hence no paragraphs there, while the box itself gains one.
    const struct {
        const char* name;
        std::string choice, fallback;
        Edit edit;
        const char* fallbackText;  // the w:t texts of the saved fallback's box
        int fallbackParagraphs;    // its top-level paragraphs
    } cases[] = {
        {"filled in step", quillmark, quillmark, Fill, "42", 1},
        {"fallback written otherwise", quillmark, para("Age"), Fill, "42", 1},
        {"table made in the box", quillmark, quillmark, AddTable, "cellPatient.age", 1},
        {"only a comment", quillmark, para("Age"), Comment, "Age", 1},
        {"never edited", quillmark, para("Age"), Nothing, "Age", 1},
        {"ending in a table", quillmark + table, quillmark + table, Fill, "42cell", 1},
        {"empty", "", "", Nothing, "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto& doc = openBody(box(c.choice, c.fallback) + para("main"));
        ASSERT_EQ(doc.Shapes().Count(), 1);
        Range text = doc.Shapes()(1).TextFrame().TextRange();
        if (c.edit == Fill) {
            // Covers the 11 characters of "Patient.age" but not the paragraph mark, so the
            // paragraph, and a table following it, stay in place.
            text.SetRange(0, 11);
            text.SetText("42");
            text.Font().SetColor(0);
        } else if (c.edit == AddTable) {
            // An empty range at the start makes the table go in ahead of the existing paragraph
            // and replace nothing.
            text.SetRange(0, 0);
            doc.Tables().Add(text, 1, 1).Cell(1, 1).Range().SetText("cell");
        } else if (c.edit == Comment) {
            text.SetRange(0, 11);
            doc.Comments().Add(text, "Check this");
        }
        doc.Content().InsertAfter("!");  // the main part is saved anew in every case
        pugi::xml_document x;
        ASSERT_TRUE(x.load_string(savedDocumentXml(doc).c_str()));
        pugi::xml_node saved = x.select_node("//mc:Fallback//w:txbxContent").node();
        std::string texts;
        for (auto t : saved.select_nodes(".//w:t")) texts += t.node().text().get();
        EXPECT_EQ(texts, c.fallbackText);
        int paragraphs = 0;
        // Steps through direct children only, so paragraphs inside table cells are left out of the
        // count.
        for (auto p = saved.child("w:p"); p; p = p.next_sibling("w:p")) ++paragraphs;
        EXPECT_EQ(paragraphs, c.fallbackParagraphs);
        // Holds for the commented box too: the marks go into the box's own content and are not
        // copied into the fallback.
        EXPECT_FALSE(saved.select_node(".//w:commentRangeStart"));
        // The box itself ends as it was written, or with the paragraph an empty box needs.
        const bool endsInTable = c.choice.size() >= 8 && c.choice.compare(c.choice.size() - 8, 8, "</w:tbl>") == 0;
        EXPECT_STREQ(x.select_node("//mc:Choice//w:txbxContent").node().last_child().name(), endsInTable ? "w:tbl" : "w:p");
        doc.Close(false);
    }
}

// Each section's headers and footers: its own, or the nearest earlier section's.
TEST_F(WpSeekTest, SectionsHaveTheirOwnHeadersOrTakeAnEarlierOnes) {
    // Section properties stand in the last paragraph of their section, and those of the final
    // section at the end of the body. Paragraphs "one" and "two" therefore each close a section,
    // and "three" belongs to the last. The first section has only a primary header, the second
    // only a first-page header and a primary footer, the third nothing of its own.
    const std::string body =
        R"(<w:p><w:pPr><w:sectPr><w:headerReference w:type="default" r:id="rH1"/></w:sectPr></w:pPr>)" + run("one") + "</w:p>" +
        R"(<w:p><w:pPr><w:sectPr><w:headerReference w:type="first" r:id="rH2"/><w:footerReference w:type="default" r:id="rF1"/>)"
        R"(</w:sectPr></w:pPr>)" + run("two") + "</w:p>" + para("three") + "<w:sectPr/>";
    Parts p = basicDocx(body, "", "",
                        rel("rH1", kRelHeader, "header1.xml") + rel("rH2", kRelHeader, "header2.xml") +
                            rel("rF1", kRelFooter, "footer1.xml"));
    p["word/header1.xml"] = part("w:hdr", para("Head"));
    p["word/header2.xml"] = part("w:hdr", para("First page"));
    p["word/footer1.xml"] = part("w:ftr", para("Foot"));
    auto& doc = open(p);
    Sections sections = doc.Sections();
    ASSERT_EQ(sections.Count(), 3);
    // Linked means that the section has no such part of its own and looks to an earlier one;
    // exists means that one was found. Section 3 gets its first-page header from section 2. Its
    // even-page footer is linked yet does not exist, as no section has one. Section 1 has nothing
    // before it, so what it lacks is not linked either. A null text marks the cases where asking
    // for the range must throw.
    const struct {
        int section;
        bool header;
        int index;
        bool exists, linked;
        const char* text;
    } cases[] = {
        {1, true, wdHeaderFooterPrimary, true, false, "Head\r"},
        {1, true, wdHeaderFooterFirstPage, false, false, nullptr},
        {1, false, wdHeaderFooterPrimary, false, false, nullptr},
        {2, true, wdHeaderFooterPrimary, true, true, "Head\r"},
        {2, true, wdHeaderFooterFirstPage, true, false, "First page\r"},
        {2, false, wdHeaderFooterPrimary, true, false, "Foot\r"},
        {3, true, wdHeaderFooterFirstPage, true, true, "First page\r"},
        {3, false, wdHeaderFooterEvenPages, false, true, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "section " << c.section << (c.header ? " header " : " footer ") << c.index);
        const HeaderFooter hf = c.header ? sections(c.section).Headers(c.index) : sections(c.section).Footers(c.index);
        EXPECT_EQ(hf.Exists(), c.exists);
        EXPECT_EQ(hf.LinkToPrevious(), c.linked);
        if (c.text) EXPECT_EQ(hf.Range().Text(), QString::fromLatin1(c.text));
        else EXPECT_THROW(hf.Range(), wordproc::Error);
    }
    // An inherited header is the same story as the one it comes from, not a copy, so an edit
    // through either section reaches the same text. Index 1 is the primary header and 2 the
    // first-page one.
    EXPECT_TRUE(sections(2).Headers(1).Range().InStory(sections(1).Headers(1).Range()));
    EXPECT_FALSE(sections(2).Headers(2).Range().InStory(sections(1).Headers(1).Range()));
    EXPECT_THROW(sections(4), wordproc::Error);
    // The kinds are numbered 1 to 3, so 4 is just past the end.
    EXPECT_THROW(sections(1).Headers(4), wordproc::Error);
}

TEST_F(WpSeekTest, TextBoxesInHeadersAreShapesOfTheDocumentToo) {
    const std::string box =
        "<w:p><w:r><w:drawing><wp:anchor><wp:docPr id=\"5\" name=\"Header box\"/><a:graphic><a:graphicData><wps:wsp><wps:txbx>"
        "<w:txbxContent>" + para("Practice.name", "FF0000") + "</w:txbxContent></wps:txbx></wps:wsp></a:graphicData></a:graphic>"
        "</wp:anchor></w:drawing></w:r></w:p>";
    // The body has no drawing at all, so the single shape counted below can only come from the
    // header part.
    Parts p = basicDocx(para("body") + R"(<w:sectPr><w:headerReference w:type="default" r:id="rH1"/></w:sectPr>)", "", "",
                        rel("rH1", kRelHeader, "header1.xml"));
    p["word/header1.xml"] = part("w:hdr", box);
    auto& doc = open(p);
    ASSERT_EQ(doc.Shapes().Count(), 1);
    EXPECT_EQ(doc.Shapes()(1).Name(), "Header box");
    doc.Shapes()(1).TextFrame().TextRange().Select();
    // Selects "Practice", the first 8 characters, and leaves ".name" after it.
    app.Selection().SetRange(0, 8);
    app.Selection().SetText("Riverside");
    doc.SaveAs(path("hb.docx"));
    const Parts out = readZip(path("hb.docx"));
    EXPECT_NE(out.at("word/header1.xml").find("Riverside"), std::string::npos);
    // The main part must come out byte for byte as it went in, since an edit inside a header gives
    // no reason to write it again.
    EXPECT_EQ(out.at("word/document.xml"), p.at("word/document.xml"));
}

// ---------------------------------------------------------------- protection

QByteArray utf16(const QString& s) {
    QByteArray b;
    // Low byte first, with no byte order mark and no terminator: "r" becomes 72 00. A character
    // outside the basic plane is two QChars and so takes four bytes.
    for (QChar c : s) { b.append(char(c.unicode() & 0xFF)); b.append(char(c.unicode() >> 8)); }
    return b;
}

// The salted, iterated hash written independently of the layer: H(salt + key), then spinCount
// rounds of H(previous + little-endian round number).
QByteArray saltedHash(QCryptographicHash::Algorithm algo, const QByteArray& salt, const QByteArray& key, int spins) {
    // The salt goes before the key in this first hash and is not used again in the rounds.
    QByteArray h = QCryptographicHash::hash(salt + key, algo);
    for (int i = 0; i < spins; ++i) {
        QByteArray round = h;
        // The round number follows the previous hash as four bytes and counts from 0; round 258
        // adds 02 01 00 00.
        round.append(char(i & 0xFF)).append(char((i >> 8) & 0xFF)).append(char((i >> 16) & 0xFF)).append(char((i >> 24) & 0xFF));
        h = QCryptographicHash::hash(round, algo);
    }
    return h;
}

// The low word of the legacy key (the old 16-bit verifier), written out here from its definition.
quint16 legacyVerifier(const QByteArray& pw) {
    quint16 v = 0;
    // Goes from the last character to the first. Each step rotates the value left within 15 bits,
    // bit 14 coming round to bit 0, and then mixes in the character.
    for (int i = pw.size() - 1; i >= 0; --i) v = quint16((((v >> 14) & 1) | ((v << 1) & 0x7FFF)) ^ quint8(pw[i]));
    // One more rotation, then the length and the constant are mixed in. For the single character
    // "a", 0x61 rotates to 0xC2, the length 1 makes it 0xC3, and the result is 0xCE88.
    return quint16((((v >> 14) & 1) | ((v << 1) & 0x7FFF)) ^ pw.size() ^ 0xCE4B);
}

class WpProtectionTest : public WordprocTest {
protected:
    // Opens a document with forms protection enforced. The attributes carry the password data in
    // the form under test; with none, the protection has no password.
    Document& protectedWith(const std::string& attrs) {
        return open(basicDocx(para("x"), "", R"(<w:documentProtection w:edit="forms" w:enforcement="1" )" + attrs + "/>"));
    }
    // The wrong password is tried first, while there is still protection to refuse it. The failed
    // attempt must leave the protection as it was, or the right password would prove nothing.
    void expectWrongThenRight(Document& doc, const QString& right) {
        EXPECT_EQ(doc.ProtectionType(), wdAllowOnlyFormFields);
        try {
            doc.Unprotect("wrong");
            ADD_FAILURE() << "a wrong password must fail";
        } catch (const wordproc::Error& e) {
            EXPECT_EQ(e.number(), kErrBadPassword);
        }
        EXPECT_EQ(doc.ProtectionType(), wdAllowOnlyFormFields);
        doc.Unprotect(right);
        EXPECT_EQ(doc.ProtectionType(), wdNoProtection);
        doc.SaveAs(path("u.docx"));
        // Lifting the protection is saved as enforcement switched off, with the attribute still
        // written in the settings.
        EXPECT_NE(readZip(path("u.docx"))["word/settings.xml"].find("w:enforcement=\"0\""), std::string::npos);
    }
};

TEST_F(WpProtectionTest, Sha512WithAlgorithmName) {
    const QByteArray salt = QByteArray::fromHex("00112233445566778899aabbccddeeff");
    // The password is hashed as UTF-16 bytes, and the 1000 rounds must equal the spinCount given
    // below or the right password would not match.
    const QByteArray hash = saltedHash(QCryptographicHash::Sha512, salt, utf16("rivon"), 1000);
    auto& doc = protectedWith("w:algorithmName=\"SHA-512\" w:hashValue=\"" + hash.toBase64().toStdString() +
                              "\" w:saltValue=\"" + salt.toBase64().toStdString() + "\" w:spinCount=\"1000\"");
    expectWrongThenRight(doc, "rivon");
}

TEST_F(WpProtectionTest, Sha1WithCryptAttributes) {
    const QByteArray salt = QByteArray::fromHex("0f0e0d0c0b0a09080706050403020100");
    const QByteArray hash = saltedHash(QCryptographicHash::Sha1, salt, utf16("secret"), 50);
    // The older set of attributes for the same scheme: the algorithm is chosen by number, 4 for
    // SHA-1, and the hash, salt and round count have other names than in the test above.
    auto& doc = protectedWith("w:cryptProviderType=\"rsaFull\" w:cryptAlgorithmClass=\"hash\" w:cryptAlgorithmType=\"typeAny\" "
                              "w:cryptAlgorithmSid=\"4\" w:cryptSpinCount=\"50\" w:hash=\"" + hash.toBase64().toStdString() +
                              "\" w:salt=\"" + salt.toBase64().toStdString() + "\"");
    expectWrongThenRight(doc, "secret");
}

TEST_F(WpProtectionTest, LegacyVerifier) {
    // The hash is four upper-case hex digits, padded with zeros, where the other forms use base64.
    // No salt, algorithm or round count goes with it, which is what sets this form apart.
    const QString hex = QStringLiteral("%1").arg(legacyVerifier("rivon"), 4, 16, QLatin1Char('0')).toUpper();
    auto& doc = protectedWith("w:hash=\"" + hex.toStdString() + "\"");
    expectWrongThenRight(doc, "rivon");
}

TEST_F(WpProtectionTest, NoPasswordAndNoEnforcement) {
    auto& open1 = protectedWith("");
    // Protection without a password is lifted by a call that gives none.
    open1.Unprotect();
    EXPECT_EQ(open1.ProtectionType(), wdNoProtection);
    auto& plain = open(basicDocx(para("x")), "plain.docx");
    EXPECT_EQ(plain.ProtectionType(), wdNoProtection);
    // On a document that was never protected, a password is not checked and the call must simply
    // not throw.
    plain.Unprotect("anything");
}

// ---------------------------------------------------------------- fields, templates, application

TEST_F(WordprocTest, TablesOfContentsAreCountedAndMarkedForUpdate) {
    // A complex field is spread over runs: begin, the code, separate, the shown result, end. The
    // code between begin and separate is what makes it a table of contents.
    const std::string toc =
        "<w:p><w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText xml:space=\"preserve\"> TOC \\o \"1-3\" </w:instrText></w:r>"
        "<w:r><w:fldChar w:fldCharType=\"separate\"/></w:r><w:r><w:t>Intro 1</w:t></w:r><w:r><w:fldChar w:fldCharType=\"end\"/></w:r></w:p>";
    // The PAGE field shows that fields of other kinds are not counted.
    auto& doc = openBody(toc + "<w:p><w:fldSimple w:instr=\" PAGE \"><w:r><w:t>1</w:t></w:r></w:fldSimple></w:p>");
    ASSERT_EQ(doc.TablesOfContents().Count(), 1);
    doc.TablesOfContents()(1).UpdatePageNumbers();
    doc.SaveAs(path("toc.docx"));
    const std::string settings = readZip(path("toc.docx"))["word/settings.xml"];
    // The position matters as well as the element: settings follow a fixed order in the schema,
    // with updateFields ahead of compat. basicDocx writes an empty w:compat for this to be checked
    // against.
    EXPECT_NE(settings.find("<w:updateFields w:val=\"true\"/><w:compat/>"), std::string::npos) << settings;
    auto& two = openBody(toc + toc);
    EXPECT_EQ(two.TablesOfContents().Count(), 2);

    // Simple fields count wherever they are; a complex field's code is not read in deleted text.
    const std::string simple = "<w:fldSimple w:instr=\" toc \\o \"><w:r><w:t>x</w:t></w:r></w:fldSimple>";
    // Left open on purpose; each case that uses it adds the closing tag itself.
    const std::string deleted = "<w:del w:id=\"9\" w:author=\"A\">";
    // In the second case the deleted simple field and the complex field after it both count,
    // giving 2. In the third the code of the deleted field is ordinary instrText and is not read,
    // giving 0.
    const struct { std::string body; int tocs; } cases[] = {
        {"<w:p>" + simple + "</w:p>", 1},
        {"<w:p>" + deleted + simple + "</w:del></w:p>" + toc, 2},
        {"<w:p>" + deleted + "<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText>TOC</w:instrText></w:r>"
         "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r></w:del></w:p>", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(openBody(c.body).TablesOfContents().Count(), c.tocs) << c.body;
}

TEST_F(WordprocTest, ATemplateOpensAsANewDocument) {
    struct Case { const char* tmpl; const char* ct; const char* savedCt; };
    // Each template type is paired with the document type it must turn into on saving; the
    // macro-enabled kind stays macro-enabled.
    const Case cases[] = {
        {"t.dotx", "application/vnd.openxmlformats-officedocument.wordprocessingml.template.main+xml",
         "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"},
        {"t.dotm", "application/vnd.ms-word.template.macroEnabledTemplate.main+xml",
         "application/vnd.ms-word.document.macroEnabled.main+xml"},
    };
    for (const Case& c : cases) {
        writeZip(path(c.tmpl), basicDocx(para("letter"), "", "", "", c.ct));
        Document& doc = app.Documents().Add(path(c.tmpl));
        EXPECT_TRUE(doc.Name().startsWith("Document"));
        EXPECT_TRUE(doc.Path().isEmpty());
        EXPECT_THROW(doc.Save(), wordproc::Error) << "a new document needs SaveAs";
        // Swapping ".dot" for ".doc" gives the matching extension: t.dotx becomes t.docx and
        // t.dotm becomes t.docm.
        const QString out = path(QString(c.tmpl).replace(".dot", ".doc"));
        doc.SaveAs(out);
        EXPECT_NE(readZip(out)["[Content_Types].xml"].find(c.savedCt), std::string::npos) << c.tmpl;
        EXPECT_EQ(doc.FullName(), out);
        EXPECT_EQ(readZip(path(c.tmpl))["[Content_Types].xml"].find(c.savedCt), std::string::npos) << "template untouched";
        doc.Close(false);
    }
    // Macros cannot be saved into a .docx.
    Document& m = app.Documents().Add(path("t.dotm"));
    // t.dotm is still on disk from the loop's last case. A .docx cannot carry its macro-enabled
    // type, so the save is refused.
    EXPECT_THROW(m.SaveAs(path("m.docx")), wordproc::Error);
}

TEST_F(WordprocTest, ApplicationHoldsSeveralDocumentsAndItsSettings) {
    // Must run before any document is opened, as it checks that asking for the active one then
    // fails.
    EXPECT_THROW(app.ActiveDocument(), wordproc::Error);
    // The environment may override the reported version, so the expectation follows the variable
    // when it is set.
    EXPECT_EQ(app.Version(), qEnvironmentVariableIsSet("QUILLMARKS_WORDPROC_VERSION") ? qEnvironmentVariable("QUILLMARKS_WORDPROC_VERSION") : "16.0");
    auto& a = openBody(para("first"));
    auto& b = app.Documents().Add();
    EXPECT_EQ(app.Documents().Count(), 2);
    // Addresses are compared because the application must return the very same document object,
    // not an equal one. Adding a document makes it active, and closing it below hands that back to
    // the first.
    EXPECT_EQ(&app.ActiveDocument(), &b);
    // A new document is not quite empty: it holds one paragraph mark.
    EXPECT_EQ(b.Content().Text(), "\r");
    b.Close(false);
    EXPECT_EQ(&app.ActiveDocument(), &a);
    // Moves the selection away from 0 first, so that the macro's effect can be seen.
    app.Selection().SetRange(3, 4);
    app.Run("StartOfDocument");
    EXPECT_EQ(app.Selection().Start(), 0);
    EXPECT_THROW(app.Run("NoSuchMacro"), wordproc::Error);
    app.Options().SetSmartCutPaste(false);
    EXPECT_FALSE(app.Options().SmartCutPaste());
    app.System().SetCursor(wdCursorWait);
    EXPECT_EQ(app.System().Cursor(), wdCursorWait);
    EXPECT_EQ(a.Name(), "t.docx");
}

}  // namespace
