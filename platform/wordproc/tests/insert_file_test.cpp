// Range.InsertFile and InlineShapes.AddOLEObject: another file's contents or an embedded copy
// placed in a document whose own styles, lists, pictures and ids must keep working beside them.
#include "docx_builder.h"
#include "tests/common/scoped_env.h"
#include "letters.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

using namespace wptest;
using namespace wordproc;

namespace {

// Just the eight signature bytes of a PNG. No picture is decoded here; the bytes serve to
// recognise the part after saving.
const char* const kPng = "\x89PNG\r\n\x1a\n";
// Builds a numbering part with one definition and one instance pointing to it. The nsid is the
// same for every caller, so the letter's list and the target's share even that, and nothing but
// the handling of the ids on insertion keeps them apart.
std::string Numbering(const std::string& abstractId, const std::string& numId, const std::string& fmt) {
    return std::string(R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><w:numbering )") + kNs +
           R"(><w:abstractNum w:abstractNumId=")" + abstractId + R"("><w:nsid w:val="1234ABCD"/><w:lvl w:ilvl="0"><w:start w:val="1"/><w:numFmt w:val=")" +
           fmt + R"("/><w:lvlText w:val="%1."/></w:lvl></w:abstractNum><w:num w:numId=")" + numId +
           R"("><w:abstractNumId w:val=")" + abstractId + R"("/></w:num></w:numbering>)";
}
const char* const kNumberingRel =
    R"(<Relationship Id="rIdN" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/numbering" Target="numbering.xml"/>)";

// A clinic letter: a letterhead style based on another, a numbered list, a table, a picture and a
// hyperlink, and a section break of its own.
Parts ClinicLetter() {
    // The relationship ids in this body, rIdImg and rIdLink, have to match the relationships
    // passed to basicDocx below. There are two section properties, one inside the last paragraph
    // and one closing the body, which lets a test tell whether either travels with the text.
    const std::string body =
        R"(<w:p><w:pPr><w:pStyle w:val="Letterhead"/></w:pPr><w:r><w:t>Heart Clinic</w:t></w:r></w:p>)"
        R"(<w:p><w:pPr><w:numPr><w:ilvl w:val="0"/><w:numId w:val="1"/></w:numPr></w:pPr><w:r><w:t>First point</w:t></w:r></w:p>)"
        R"(<w:p><w:pPr><w:numPr><w:ilvl w:val="0"/><w:numId w:val="1"/></w:numPr></w:pPr><w:r><w:t>Second point</w:t></w:r></w:p>)"
        R"(<w:tbl><w:tblPr><w:tblW w:w="0" w:type="auto"/></w:tblPr><w:tblGrid><w:gridCol w:w="2000"/><w:gridCol w:w="2000"/></w:tblGrid>)"
        R"(<w:tr><w:tc><w:p><w:r><w:t>HbA1c</w:t></w:r></w:p></w:tc><w:tc><w:p><w:r><w:t>71</w:t></w:r></w:p></w:tc></w:tr></w:tbl>)"
        "<w:p>" + drawingRun("1", "rIdImg") +
        R"(<w:hyperlink r:id="rIdLink"><w:r><w:t>Clinic page</w:t></w:r></w:hyperlink></w:p>)"
        R"(<w:p><w:pPr><w:sectPr><w:pgSz w:w="11906" w:h="16838"/></w:sectPr></w:pPr><w:r><w:t>Yours sincerely</w:t></w:r></w:p>)"
        R"(<w:sectPr/>)";
    Parts p = basicDocx(
        body,
        R"(<w:style w:type="paragraph" w:default="1" w:styleId="Normal"><w:name w:val="Normal"/></w:style>)"
        R"(<w:style w:type="paragraph" w:styleId="LetterBase"><w:name w:val="Letter Base"/><w:rPr><w:color w:val="1F3864"/></w:rPr></w:style>)"
        R"(<w:style w:type="paragraph" w:styleId="Letterhead"><w:name w:val="Letterhead"/><w:basedOn w:val="LetterBase"/><w:rPr><w:b/></w:rPr></w:style>)",
        "",
        std::string(kNumberingRel) +
            R"(<Relationship Id="rIdImg" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/image" Target="media/image1.png"/>)"
            R"(<Relationship Id="rIdLink" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink" Target="https://clinic.example.org/heart" TargetMode="External"/>)");
    p["word/numbering.xml"] = Numbering("0", "1", "decimal");
    p["word/media/image1.png"] = kPng;
    // The package must declare a content type for the png part. The entry goes in front of the
    // first Override, so basicDocx has to have written at least one; with none, find would return
    // npos and insert would throw.
    p["[Content_Types].xml"].insert(p["[Content_Types].xml"].find("<Override"),
                                    R"(<Default Extension="png" ContentType="image/png"/>)");
    return p;
}

// The search moves on by one character after each hit, so overlapping hits count too. It compares
// plain text, so callers end a tag name with a space or quote where a longer name could begin the
// same way.
size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// The target and the clinic letter clash on purpose: both use drawing id 1, numId 1, abstractNumId
// 0, media/image1.png and a style called Normal. Tests insert the letter over the word NAME and
// then check that neither side's content was taken for the other's.
class WpInsertFileTest : public WordprocTest {
protected:
    // A letter already holding a picture (drawing id 1), a list (numId 1) and a letterhead style
    // of its own name but not of the clinic's.
    Document& OpenTarget() {
        Parts p = basicDocx(
            para("Referral") + "<w:p>" + drawingRun("1", "rIdOwn") + "</w:p>" +
                R"(<w:p><w:pPr><w:numPr><w:ilvl w:val="0"/><w:numId w:val="1"/></w:numPr></w:pPr><w:r><w:t>Own point</w:t></w:r></w:p>)" +
                para("Before NAME After") + "<w:sectPr/>",
            R"(<w:style w:type="paragraph" w:default="1" w:styleId="Normal"><w:name w:val="Normal"/></w:style>)", "",
            std::string(kNumberingRel) +
                R"(<Relationship Id="rIdOwn" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/image" Target="media/image1.png"/>)");
        // Bullets here against decimal numbers in the letter: the same ids stand for different
        // lists, so merging them would change how one of them looks.
        p["word/numbering.xml"] = Numbering("0", "1", "bullet");
        // The extra bytes make this picture differ from the letter's, although both parts have the
        // same name.
        p["word/media/image1.png"] = std::string(kPng) + "own";
        p["[Content_Types].xml"].insert(p["[Content_Types].xml"].find("<Override"),
                                        R"(<Default Extension="png" ContentType="image/png"/>)");
        return open(p, QStringLiteral("target.docx"));
    }
    // Selects NAME in the last paragraph.
    void SelectName(Document& doc) {
        // Offsets in Content().Text() serve as document positions, because marks and pictures each
        // take up characters there as well. The text must contain NAME; the first match is the one
        // selected.
        const int at = doc.Content().Text().indexOf(QStringLiteral("NAME"));
        doc.Range(at, at + 4).Select();
    }
};

TEST_F(WpInsertFileTest, ALetterComesInWithItsStylesListTablePictureAndLinkUnderFreshIds) {
    writeZip(path("letter.docx"), ClinicLetter());
    Document& doc = OpenTarget();
    SelectName(doc);
    app.Selection().InsertFile(path("letter.docx"));

    const QString text = doc.Content().Text();
    // The line is split at the insertion: "Before " gets a paragraph mark and " After" keeps the
    // old one. Each cell ends in \r\a, the row adds another \a, and the picture reads as \x01. The
    // literal is broken after \x01 because the C of Clinic is a hex digit and would be read as
    // part of the escape.
    EXPECT_TRUE(text.contains(QStringLiteral("Before \rHeart Clinic\rFirst point\rSecond point\rHbA1c\r\a71\r\a\a\x01"
                                             "Clinic page\rYours sincerely\r After\r")))
        << text.toStdString();
    // The selection ends after the letter, before the rest of the line it was put in.
    EXPECT_EQ(app.Selection().Start(), app.Selection().End());
    EXPECT_EQ(doc.Range(app.Selection().Start(), app.Selection().Start() + 6).Text(), QStringLiteral(" After"));
    // Styles resolve: the letterhead's colour comes from the style it is based on.
    const int head = text.indexOf(QStringLiteral("Heart"));
    // The document's 1F3864 reads back with its bytes in reverse order, red lowest: 0x64381F.
    EXPECT_EQ(doc.Range(head, head + 5).Font().Color(), 0x64381F);
    // Bold is reported as -1 when on, and here it comes from Letterhead itself, while the colour
    // comes from LetterBase.
    EXPECT_EQ(doc.Range(head, head + 5).Font().Bold(), -1);

    doc.SaveAs(path("out.docx"));
    const QStringList lines = checkPackage(path("out.docx"));
    ASSERT_FALSE(lines.isEmpty());
    // The first line returned is the verdict and the others are the paragraph texts, so this has
    // to hold before the rest mean anything.
    ASSERT_EQ(lines[0], QStringLiteral("OK")) << lines.join('\n').toStdString();
    // The empty entry is the paragraph that holds nothing but the target's own picture. "Clinic
    // page" stands alone because the picture before it adds no text.
    EXPECT_EQ(lines.mid(1), QStringList({"Referral", "", "Own point", "Before ", "Heart Clinic", "First point",
                                         "Second point", "HbA1c", "71", "Clinic page", "Yours sincerely", " After"}));

    const Parts out = readZip(path("out.docx"));
    const std::string& xml = out.at("word/document.xml");
    EXPECT_EQ(Count(out.at("word/styles.xml"), "w:styleId=\"Normal\""), 1u) << "the document's own Normal stays alone";
    EXPECT_EQ(Count(out.at("word/styles.xml"), "w:styleId=\"Letterhead\""), 1u);
    EXPECT_EQ(Count(out.at("word/styles.xml"), "w:styleId=\"LetterBase\""), 1u);
    // The letter's list is a list of its own: a second definition and instance, both numbered afresh.
    const std::string& numbering = out.at("word/numbering.xml");
    // The space after "<w:num " keeps <w:numbering and <w:numId out of the count.
    EXPECT_EQ(Count(numbering, "<w:num "), 2u);
    EXPECT_NE(numbering.find("w:numId=\"2\""), std::string::npos);
    EXPECT_NE(numbering.find("w:abstractNumId=\"1\""), std::string::npos);
    // The last definition is compared with the first instance, so this covers all of them.
    EXPECT_LT(numbering.rfind("<w:abstractNum "), numbering.find("<w:num ")) << "definitions before instances";
    // Both points of the letter now refer to instance 2, while "Own point" stays with instance 1.
    EXPECT_EQ(Count(xml, "<w:numId w:val=\"2\"/>"), 2u);
    // The picture is a copy beside the document's own; the section break stayed behind.
    EXPECT_EQ(out.at("word/media/image2.png"), kPng);
    EXPECT_EQ(out.at("word/media/image1.png"), std::string(kPng) + "own");
    EXPECT_NE(out.at("word/_rels/document.xml.rels").find("https://clinic.example.org/heart"), std::string::npos);
    // The letter had two section properties and the target one; a count of 1 shows that neither of
    // the letter's came along.
    EXPECT_EQ(Count(xml, "<w:sectPr"), 1u);
}

// The styles a letter brings are written into the document's styles part as it was stored, not
// re-serialised (a real template's styles part runs to hundreds of kilobytes); a part of a shape
// that cannot be written into that way is written whole. Taking the insertion back leaves the
// part as it was.
TEST_F(WpInsertFileTest, StylesALetterBringsAreWrittenIntoTheStylesPartAsStored) {
    // The comment, the CRLF line ends and, below, the mixed quotes and indentation are details
    // that writing the part out from a parsed tree would be likely to lose. That makes them a test
    // of whether the stored bytes were kept.
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<!-- as the author's word processor wrote it -->\r\n";
    const std::string w = "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"";
    const std::string normal = "\r\n  <w:style w:type='paragraph' w:default=\"1\" w:styleId=\"Normal\"><w:name w:val='Normal'/></w:style>\r\n";
    struct Case {
        const char* name;
        std::string styles;
        bool asStored;
    };
    // A DOCTYPE with an internal subset and a root without an end tag are the two shapes for which
    // asStored is false: there the styles must arrive, but the bytes around them are not compared.
    const Case cases[] = {
        {"as stored", head + "<w:styles " + w + ">" + normal + "</w:styles>\r\n", true},
        {"internal subset", head + "<!DOCTYPE w:styles [ <!ENTITY n \"Normal\"> ]>\r\n<w:styles " + w + ">" + normal + "</w:styles>", false},
        {"empty root", head + "<w:styles " + w + "/>", false},
    };
    writeZip(path("letter.docx"), ClinicLetter());
    for (const Case& c : cases) {
        // Each part is tried three ways: insertion kept, insertion taken back, and a later edit
        // taken back while the insertion stays. In the last way the letter's styles must still be
        // there.
        for (const char* undo : {"", "insertion undone", "later edit undone"}) {
            SCOPED_TRACE(std::string(c.name) + " " + undo);
            Document& doc = OpenTarget();
            // The target is opened once to have its package written to disk, then closed and
            // opened again under the same name with its styles part swapped for the case's own.
            Parts in = readZip(path("target.docx"));
            in["word/styles.xml"] = c.styles;
            doc.Close();
            Document& target = open(in, QStringLiteral("target.docx"));
            SelectName(target);
            // The group makes the whole insertion one step, so a single Undo takes back the text
            // and the styles together.
            target.BeginUndoGroup();
            app.Selection().InsertFile(path("letter.docx"));
            target.EndUndoGroup();
            if (std::string(undo) == "insertion undone") {
                ASSERT_TRUE(target.Undo());
            }
            if (std::string(undo) == "later edit undone") {
                target.BeginUndoGroup();
                target.Range(0, 0).InsertBefore("Draft ");
                target.EndUndoGroup();
                ASSERT_TRUE(target.Undo());
                EXPECT_TRUE(target.Content().Text().startsWith(QStringLiteral("Referral")));
            }
            target.SaveAs(path("out.docx"));
            const QStringList lines = checkPackage(path("out.docx"));
            ASSERT_FALSE(lines.isEmpty());
            EXPECT_EQ(lines[0], QStringLiteral("OK")) << lines.join('\n').toStdString();
            const std::string styles = readZip(path("out.docx")).at("word/styles.xml");
            if (std::string(undo) == "insertion undone") {
                // Taking the insertion back must restore the part byte for byte in all three
                // cases, even for the shapes that are otherwise written whole.
                EXPECT_EQ(styles, c.styles);
                continue;
            }
            EXPECT_EQ(Count(styles, "w:styleId=\"Letterhead\""), 1u) << styles;
            EXPECT_EQ(Count(styles, "w:styleId=\"LetterBase\""), 1u) << styles;
            // A non-empty undo name counts as true here, so the byte checks below run for the
            // plain insertion into the "as stored" part and nothing else.
            if (!c.asStored || *undo) continue;
            // The stored bytes around the new styles are untouched; the root's start tag now also
            // declares the namespaces the letter's styles use.
            EXPECT_EQ(styles.rfind(head + "<w:styles " + w, 0), 0u) << styles;
            EXPECT_NE(styles.find(std::string("xmlns:w14=")), std::string::npos) << styles;
            const size_t body = styles.find(normal);
            ASSERT_NE(body, std::string::npos) << styles;
            // New styles follow the stored ones and come before the end tag, which is checked
            // next.
            EXPECT_LT(body, styles.find("w:styleId=\"LetterBase\""));
            // The end tag has 11 characters and the CRLF 2, hence 13.
            EXPECT_EQ(styles.substr(styles.size() - 13), "</w:styles>\r\n");
        }
    }
}

// A process keeps what a template's styles and theme resolve to and gives it to every document
// read from the same parts (a batch fills letter after letter from one template). The second
// document must see what the first did, styles a letter brings must still take effect, and a
// document whose theme differs must not be given another's colours.
TEST_F(WpInsertFileTest, StylesReadOnceServeEveryDocumentOfTheSamePartsAlike) {
    writeZip(path("letter.docx"), ClinicLetter());
    // The accent is the one thing in which the themes differ, so two documents built with the same
    // accent have identical styles and theme parts.
    auto theme = [](const char* accent) {
        return std::string(R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
                           R"(<a:theme xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" name="t"><a:themeElements>)"
                           R"(<a:clrScheme name="c"><a:accent1><a:srgbClr val=")") +
               accent + R"("/></a:accent1></a:clrScheme></a:themeElements></a:theme>)";
    };
    // Signature is based on a style the template lacks and the clinic letter brings (what it
    // resolved to cannot be kept for the letter's styles); Mark takes its colour from the theme.
    const std::string styles =
        R"(<w:style w:type="paragraph" w:default="1" w:styleId="Normal"><w:name w:val="Normal"/></w:style>)"
        R"(<w:style w:type="paragraph" w:styleId="Signature"><w:name w:val="Signature"/><w:basedOn w:val="LetterBase"/></w:style>)"
        R"(<w:style w:type="character" w:styleId="Mark"><w:name w:val="Mark"/><w:rPr><w:color w:val="000000" w:themeColor="accent1"/></w:rPr></w:style>)";
    // "Dr Ames" and its mark take up 0 to 8, so SURNAME lies at 8 to 15. The checks below use
    // these fixed positions.
    const std::string body = R"(<w:p><w:pPr><w:pStyle w:val="Signature"/></w:pPr><w:r><w:t>Dr Ames</w:t></w:r></w:p>)"
                             R"(<w:p><w:r><w:rPr><w:rStyle w:val="Mark"/></w:rPr><w:t>SURNAME</w:t></w:r></w:p>)" +
                             para("Before NAME After") + "<w:sectPr/>";
    struct Case {
        const char* name;
        const char* accent;
        int markColor;
    };
    // The order matters: the first two rounds read each theme for the first time, the last two
    // meet parts already seen, with the other theme in between. Green 00B050 reads back as
    // 0x50B000.
    const Case cases[] = {{"red theme", "FF0000", 255},   {"green theme", "00B050", 0x50B000},
                          {"red theme again", "FF0000", 255}, {"green theme again", "00B050", 0x50B000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Parts parts = basicDocx(body, styles, "",
                                R"(<Relationship Id="rIdTh" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/theme" Target="theme/theme1.xml"/>)");
        parts["word/theme/theme1.xml"] = theme(c.accent);
        Document& doc = open(parts, QStringLiteral("styled.docx"));
        EXPECT_EQ(doc.Range(8, 15).Text(), QStringLiteral("SURNAME"));
        // The stored value beside the theme reference is black, so this colour can come only from
        // the document's own theme.
        EXPECT_EQ(doc.Range(8, 15).Font().Color(), c.markColor);

        // The spaces are part of the search because SURNAME also contains NAME and comes first;
        // adding 1 steps over the leading space.
        const int at = doc.Content().Text().indexOf(QStringLiteral(" NAME ")) + 1;
        doc.Range(at, at + 4).Select();
        app.Selection().InsertFile(path("letter.docx"));
        // The new text has 7 characters like the old one, so the positions of SURNAME stay valid.
        doc.Range(0, 7).SetText(QStringLiteral("Dr Bell"));  // read again, now that LetterBase is there
        // Signature had no colour while its base was absent. With LetterBase brought in by the
        // letter, the same style must now resolve to the letterhead colour.
        EXPECT_EQ(doc.Range(0, 7).Font().Color(), 0x64381F);
        const int head = doc.Content().Text().indexOf(QStringLiteral("Heart"));
        EXPECT_EQ(doc.Range(head, head + 5).Font().Color(), 0x64381F);
        EXPECT_EQ(doc.Range(head, head + 5).Font().Bold(), -1);
        // Bringing in styles must not disturb the theme colour resolved earlier.
        EXPECT_EQ(doc.Range(8, 15).Font().Color(), c.markColor);

        doc.SaveAs(path("out.docx"));
        doc.Close();
        const std::string saved = readZip(path("out.docx")).at("word/styles.xml");
        for (const char* id : {"Normal", "Signature", "Mark", "LetterBase", "Letterhead"})
            EXPECT_EQ(Count(saved, std::string("w:styleId=\"") + id + "\""), 1u) << id << "\n" << saved;
    }
}

// A large part deflated before is taken again only for the very same bytes: templates whose
// styles part differs by one character each keep their own.
TEST_F(WpInsertFileTest, ALargeStylesPartIsSavedAsItsOwnEvenBesideOneAlmostAlike) {
    writeZip(path("letter.docx"), ClinicLetter());
    std::string many;
    // Filler styles are added until the part passes 100 KiB, which makes it a large one whose
    // beginning is the same in every round.
    for (int i = 0; many.size() < 100 * 1024; ++i)
        many += "<w:style w:type=\"paragraph\" w:styleId=\"S" + std::to_string(i) + "\"><w:name w:val=\"S" + std::to_string(i) + "\"/></w:style>";
    // Alpha and Alphb have the same length, so the size of the part cannot tell them apart. The
    // third round repeats the bytes of the first after a near match has come between.
    for (const char* last : {"Alpha", "Alphb", "Alpha"}) {
        SCOPED_TRACE(last);
        const std::string styles = R"(<w:style w:type="paragraph" w:default="1" w:styleId="Normal"><w:name w:val="Normal"/></w:style>)" +
                                   many + "<w:style w:type=\"paragraph\" w:styleId=\"" + last + "\"><w:name w:val=\"x\"/></w:style>";
        Document& doc = open(basicDocx(para("Before NAME After") + "<w:sectPr/>", styles), QStringLiteral("large.docx"));
        const int at = doc.Content().Text().indexOf(QStringLiteral("NAME"));
        doc.Range(at, at + 4).Select();
        app.Selection().InsertFile(path("letter.docx"));
        doc.SaveAs(path("out.docx"));
        doc.Close();
        const std::string saved = readZip(path("out.docx")).at("word/styles.xml");
        EXPECT_EQ(Count(saved, std::string("w:styleId=\"") + last + "\""), 1u);
        EXPECT_EQ(Count(saved, "w:styleId=\"Letterhead\""), 1u);
        // The shared beginning matches both names, so a count of 1 also shows that the other
        // round's style is absent.
        EXPECT_EQ(Count(saved, "w:styleId=\"Alph"), 1u);
    }
}

TEST_F(WpInsertFileTest, TextFilesInsertAsParagraphsWhateverTheirEncoding) {
    struct Case { const char* name; QByteArray bytes; };
    // The four inputs must all give the same text. In the latin1 case E9 followed by a space is
    // not valid UTF-8, so the bytes have to be read another way. The last case passes its length,
    // 32, because a zero byte inside would otherwise end the text early.
    const Case cases[] = {
        {"utf8", QByteArray("Dear Doctor,\r\nCaf\xC3\xA9 results\r\n")},
        {"bom", QByteArray("\xEF\xBB\xBF" "Dear Doctor,\nCaf\xC3\xA9 results\n")},
        {"latin1", QByteArray("Dear Doctor,\r\nCaf\xE9 results\r\n")},
        {"control characters", QByteArray("Dear \x01\x02" "Doctor,\r\nCaf\xC3\xA9\x00 results\r\n", 32)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile f(path(QStringLiteral("note.txt")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.bytes);
        f.close();
        Document& doc = openBody(para("A|B"));
        // Selects the "|", which the file's text replaces.
        doc.Range(1, 2).Select();
        app.Selection().InsertFile(path(QStringLiteral("note.txt")));
        // The byte order mark and control characters are gone and either kind of line end has
        // become one paragraph mark. The first line joins the A before it, and B starts a
        // paragraph after the final line end.
        EXPECT_EQ(doc.Content().Text(), QStringLiteral("ADear Doctor,\rCaf\u00e9 results\rB\r"));
        EXPECT_EQ(app.Selection().Start(), 27);
        doc.Close();
    }
}

TEST_F(WpInsertFileTest, AFileThatCannotBeUsedFailsNamingItAndLeavesTheDocumentAlone) {
    QFile legacy(path(QStringLiteral("old.doc")));
    ASSERT_TRUE(legacy.open(QIODevice::WriteOnly));
    // The signature of an OLE compound file, filled up with zeros to 512 bytes: it looks like a
    // legacy document, but there is nothing behind the header.
    legacy.write(QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + QByteArray(504, '\0'));
    legacy.close();
    // The office path names a program that does not exist, so old.doc fails in the same way on
    // machines with and without LibreOffice.
    qmtest::ScopedEnv office("QUILLMARKS_SOFFICE", path(QStringLiteral("no-such-office")));
    Document& doc = openBody(para("Keep me"));
    for (const QString& name : {QStringLiteral("missing.docx"), QStringLiteral("old.doc")}) {
        try {
            app.Selection().InsertFile(path(name));
            // Reached only if InsertFile did not throw, which would otherwise pass unnoticed.
            ADD_FAILURE() << "inserted " << name.toStdString();
        } catch (const Error& e) {
            // Both failures share one number, so the description has to tell the user which file
            // was meant.
            EXPECT_EQ(e.number(), kErrFileNotFound);
            EXPECT_TRUE(e.description().contains(name)) << e.description().toStdString();
        }
    }
    EXPECT_EQ(doc.Content().Text(), QStringLiteral("Keep me\r"));
}

TEST_F(WpInsertFileTest, ALegacyBinaryDocumentIsConvertedWithLibreOffice) {
    const QString office = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (office.isEmpty()) GTEST_SKIP() << "LibreOffice (soffice) is not installed";
    // ClinicLetter() as LibreOffice saves it in the old binary format (kept in the tree, so that
    // only the conversion under test starts the office).
    ASSERT_TRUE(QFile::copy(QStringLiteral(QM_SOURCE_DIR "/platform/wordproc/tests/data/clinic_letter.doc"),
                            path(QStringLiteral("WHI000009.cli"))));
    Document& doc = openBody(para("Before"));
    // Nothing has been selected since opening, so the letter goes in at the start, ahead of
    // "Before".
    app.Selection().InsertFile(path(QStringLiteral("WHI000009.cli")));
    const QString text = doc.Content().Text();
    EXPECT_TRUE(text.contains(QStringLiteral("Heart Clinic"))) << text.toStdString();
    EXPECT_TRUE(text.indexOf(QStringLiteral("Yours sincerely")) < text.indexOf(QStringLiteral("Before")));
    doc.SaveAs(path("out.docx"));
    // value(0) gives an empty string for an empty list, so a check without output fails here
    // instead of reading past the end.
    EXPECT_EQ(checkPackage(path("out.docx")).value(0), QStringLiteral("OK"));
}

class WpOleObjectTest : public WordprocTest {};

TEST_F(WpOleObjectTest, APdfEmbedsAsAPackagedObjectAndADocumentAsAPackagePart) {
    QFile pdf(path(QStringLiteral("WHI_ECG_01.pdf")));
    ASSERT_TRUE(pdf.open(QIODevice::WriteOnly));
    pdf.write("%PDF-1.4\n% ECG: sinus rhythm\n%%EOF\n");
    pdf.close();
    // The name says .doc but the content is a zip package; below it must be embedded as a document
    // part, which shows that content counts and not the name.
    writeZip(path("WHI000001.doc"), ClinicLetter());  // a package under a legacy name
    // The document already holds a picture with drawing id 5, so the new objects are added beside
    // an existing inline shape.
    Parts parts = basicDocx(para("A|B") + "<w:p>" + drawingRun("5", "rIdX") + "</w:p>", "", "",
                            R"(<Relationship Id="rIdX" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/image" Target="media/image1.png"/>)");
    parts["word/media/image1.png"] = kPng;
    parts["[Content_Types].xml"].insert(parts["[Content_Types].xml"].find("<Override"),
                                        R"(<Default Extension="png" ContentType="image/png"/>)");
    Document& doc = open(parts);
    doc.Range(1, 2).Select();
    InlineShape shape = app.Selection().InlineShapes().AddOLEObject(path("WHI_ECG_01.pdf"), false, true,
                                                                    QStringLiteral("WHI_ECG_01.pdf"));
    EXPECT_EQ(shape.Type(), wdInlineShapeEmbeddedOLEObject);
    // The object replaces the "|" and reads as the single character \x01. The literal is split
    // because B is a hex digit.
    EXPECT_EQ(doc.Content().Text().left(4), QStringLiteral("A\x01" "B\r"));
    // The selection lands behind the object, so the second one, added without selecting again,
    // follows the first.
    EXPECT_EQ(app.Selection().Start(), 2);
    app.Selection().InlineShapes().AddOLEObject(path("WHI000001.doc"), false, true, QStringLiteral("WHI000001.doc"));
    EXPECT_EQ(doc.Content().Text().left(5), QStringLiteral("A\x01\x01" "B\r"));
    // Two objects and the picture that was there before.
    EXPECT_EQ(doc.Content().InlineShapes().Count(), 3);

    doc.SaveAs(path("out.docx"));
    const QStringList check = checkPackage(path("out.docx"));
    EXPECT_EQ(check.value(0), QStringLiteral("OK")) << check.join('\n').toStdString();
    const Parts out = readZip(path("out.docx"));
    const std::string& rels = out.at("word/_rels/document.xml.rels");
    const std::string& types = out.at("[Content_Types].xml");
    const std::string& xml = out.at("word/document.xml");

    // The PDF: an OLE compound file holding the file's bytes, class the packager's.
    const std::string& bin = out.at("word/embeddings/oleObject1.bin");
    EXPECT_EQ(bin.substr(0, 8), std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8));
    EXPECT_NE(bin.find("%PDF-1.4\n% ECG: sinus rhythm"), std::string::npos);
    EXPECT_NE(bin.find("WHI_ECG_01.pdf"), std::string::npos);
    // The compound file header gives the sector size as a power of two at byte 30 and the first
    // directory sector at byte 48. The header fills the first sector, hence the + 1: with a shift
    // of 9, directory sector 0 starts at 512.
    const unsigned sectorShift = static_cast<unsigned char>(bin[30]);
    const unsigned firstDirSector = *reinterpret_cast<const quint32*>(bin.data() + 48);
    const size_t root = (firstDirSector + 1) << sectorShift;
    // The root entry comes first in the directory and keeps its class id at offset 0x50.
    EXPECT_EQ(bin.substr(root + 0x50, 16), std::string("\x0C\x00\x03\x00\x00\x00\x00\x00\xC0\x00\x00\x00\x00\x00\x00\x46", 16));
    EXPECT_NE(types.find("application/vnd.openxmlformats-officedocument.oleObject"), std::string::npos);
    EXPECT_NE(rels.find("relationships/oleObject\" Target=\"embeddings/oleObject1.bin\""), std::string::npos);
    EXPECT_NE(xml.find("ProgID=\"Package\""), std::string::npos);

    // The letter: its own package, byte for byte, opening as a document.
    QFile letter(path("WHI000001.doc"));
    ASSERT_TRUE(letter.open(QIODevice::ReadOnly));
    // The part is renamed to .docx, but its bytes are those of the file on disk.
    EXPECT_EQ(out.at("word/embeddings/Microsoft_Word_Document1.docx"), letter.readAll().toStdString());
    EXPECT_NE(rels.find("relationships/package\" Target=\"embeddings/Microsoft_Word_Document1.docx\""), std::string::npos);
    EXPECT_NE(types.find("application/vnd.openxmlformats-officedocument.wordprocessingml.document\""), std::string::npos);
    EXPECT_NE(xml.find("ProgID=\"Word.Document.12\""), std::string::npos);

    // Each object shows its own icon picture, a metafile with the label's text.
    EXPECT_EQ(Count(xml, "DrawAspect=\"Icon\""), 2u);
    EXPECT_NE(types.find("image/x-emf"), std::string::npos);
    for (const char* icon : {"word/media/image1.emf", "word/media/image2.emf"}) {
        ASSERT_EQ(out.count(icon), 1u) << icon;
        const std::string& emf = out.at(icon);
        // An EMF header carries this signature at byte 40.
        EXPECT_EQ(emf.substr(40, 4), " EMF");
        // Its texts carry no spacing of their own: the reader sets "WHI000001.doc" as text,
        // not spread by advances guessed for another face.
        auto u32 = [&](size_t at) {
            // Builds a little-endian value byte by byte. Going through unsigned char keeps bytes
            // of 0x80 and above from being sign-extended into the higher bits.
            return static_cast<quint32>(static_cast<unsigned char>(emf[at])) | static_cast<quint32>(static_cast<unsigned char>(emf[at + 1])) << 8 |
                   static_cast<quint32>(static_cast<unsigned char>(emf[at + 2])) << 16 | static_cast<quint32>(static_cast<unsigned char>(emf[at + 3])) << 24;
        };
        int texts = 0;
        // Each record starts with its type and then its size, both 4 bytes, and the size leads to
        // the next one. A size below 8 ends the walk, as a record of size 0 would keep it in place
        // forever.
        for (size_t at = 0; at + 8 <= emf.size() && u32(at + 4) >= 8; at += u32(at + 4)) {
            if (u32(at) != 84) continue;  // EMR_EXTTEXTOUTW
            ++texts;
            // In this record the offset of the spacing array stands at byte 72, and 0 means there
            // is none.
            EXPECT_EQ(u32(at + 72), 0u) << icon << ": a spacing array";
        }
        EXPECT_EQ(texts, 2) << "the extension and the label";
    }
    // The length is given because the zero bytes would otherwise cut the string short after the W:
    // 7 characters of 2 bytes make 14.
    const std::string label("W\0H\0I\0_\0E\0C\0G\0", 14);  // UTF-16 text of the label
    EXPECT_NE(out.at("word/media/image1.emf").find(label), std::string::npos);
    // Each object needs a shape id of its own, so either id occurs once.
    EXPECT_EQ(Count(xml, "ShapeID=\"_x0000_i1025\""), 1u);
    EXPECT_EQ(Count(xml, "ShapeID=\"_x0000_i1026\""), 1u);
}

TEST_F(WpOleObjectTest, OnlyAnExistingFileEmbeddedAsAnIconIsOffered) {
    QFile f(path(QStringLiteral("a.txt")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
    f.close();
    Document& doc = openBody(para("AB"));
    struct Case { QString file; bool link, icon; int error; };
    // Each case breaks one condition: the file is missing, a link is asked for, or the icon is
    // turned off. The last two use an existing file, so their error can only come from the
    // arguments.
    const Case cases[] = {{path("missing.pdf"), false, true, kErrFileNotFound},
                          {path("a.txt"), true, true, kErrBadArgument},
                          {path("a.txt"), false, false, kErrBadArgument}};
    for (const Case& c : cases) {
        try {
            app.Selection().InlineShapes().AddOLEObject(c.file, c.link, c.icon, QStringLiteral("a"));
            ADD_FAILURE() << c.file.toStdString();
        } catch (const Error& e) {
            EXPECT_EQ(e.number(), c.error) << e.description().toStdString();
        }
    }
    // After three refusals the text is unchanged, so no placeholder character was left behind.
    EXPECT_EQ(doc.Content().Text(), QStringLiteral("AB\r"));
}

}  // namespace
