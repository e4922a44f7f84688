// Packages of the template updater's tests (a practice's referral letter, a master template) and
// the package check of tests that write packages.
#include "letters.h"

#include <QProcess>

namespace wptest {

namespace {

// Builds two packages in memory as maps from part name to bytes, and runs an external checker on
// packages saved to disk. Each builder writes a body, passes it with styles and relationships to
// basicDocx, then adds the remaining parts and their content types to the map it gets back. The
// ids in the body must match those in the relationships, and the letter's body must stay in step
// with kReferralLetterText. The two packages overlap on purpose in style ids, drawing ids and
// picture names, so bringing them together has clashes to settle.
const char* const kPng = "\x89PNG\r\n\x1a\n";
const char* const kRelTypes = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

// The type is only the last segment, appended to kRelTypes, so relationship types from another
// namespace have to be written out by hand. Nothing is escaped: arguments must already be valid
// inside an XML attribute.
std::string Rel(const std::string& id, const std::string& type, const std::string& target, bool external = false) {
    return "<Relationship Id=\"" + id + "\" Type=\"" + kRelTypes + type + "\" Target=\"" + target + "\"" +
           (external ? " TargetMode=\"External\"" : "") + "/>";
}

// Puts the Default just before the first Override, so the content types part must already hold
// one. Without it find gives npos and insert throws std::out_of_range.
void AddDefault(Parts& p, const std::string& ext, const std::string& type) {
    p["[Content_Types].xml"].insert(p["[Content_Types].xml"].find("<Override"),
                                    "<Default Extension=\"" + ext + "\" ContentType=\"" + type + "\"/>");
}

// Lays out a complex field in its required order: begin with the form data, instruction, separate,
// result, end. Only the result, between separate and end, counts as document text. The bookmark
// around the field bears the field's own name, and its id must differ from that of other bookmarks
// in the body, which take 1 and 2 by hand.
std::string FormText(const std::string& name, const std::string& id, const std::string& result) {
    return "<w:bookmarkStart w:id=\"" + id + "\" w:name=\"" + name + "\"/>" +
           R"(<w:r><w:fldChar w:fldCharType="begin"><w:ffData><w:name w:val=")" + name +
           R"("/><w:enabled/><w:textInput/></w:ffData></w:fldChar></w:r>)"
           R"(<w:r><w:instrText xml:space="preserve"> FORMTEXT </w:instrText></w:r><w:r><w:fldChar w:fldCharType="separate"/></w:r>)"
           "<w:r><w:t>" + result + R"(</w:t></w:r><w:r><w:fldChar w:fldCharType="end"/></w:r><w:bookmarkEnd w:id=")" + id + "\"/>";
}

// This field has no separate mark and no result, so it adds nothing to the paragraph's text: the
// expected text goes from "will see you." straight to the paragraph end.
const char* const kCheckBox =
    R"(<w:r><w:fldChar w:fldCharType="begin"><w:ffData><w:name w:val="Urgent"/><w:checkBox><w:sizeAuto/>)"
    R"(<w:default w:val="0"/></w:checkBox></w:ffData></w:fldChar></w:r><w:r><w:instrText> FORMCHECKBOX </w:instrText></w:r>)"
    R"(<w:r><w:fldChar w:fldCharType="end"/></w:r>)";

}  // namespace

// A practice's referral letter: a letterhead style based on another, a numbered list, a table, a
// picture, a link, merge fields, two form fields, bookmarks, a section break and US letter paper.
Parts ReferralLetter() {
    // The section properties inside the "Page two" paragraph close the first section, on A4. The
    // last ones, directly in the body, govern what follows, so only "Yours sincerely" is on letter
    // paper: 12240 by 15840 twentieths of a point, at 1440 to the inch, is 8.5 by 11 inches.
    const std::string body =
        R"(<w:p><w:pPr><w:pStyle w:val="Letterhead"/></w:pPr><w:r><w:t>Riverside Surgery</w:t></w:r></w:p>)"
        R"(<w:p><w:r><w:t xml:space="preserve">Dear </w:t></w:r><w:fldSimple w:instr=" MERGEFIELD Surname "><w:r><w:t>«Surname»</w:t></w:r></w:fldSimple></w:p>)"
        "<w:p>" + FormText("Clinician", "0", "Dr Hale") + R"(<w:r><w:t xml:space="preserve"> will see you.</w:t></w:r>)" + kCheckBox + "</w:p>" +
        R"(<w:p><w:pPr><w:numPr><w:ilvl w:val="0"/><w:numId w:val="1"/></w:numPr></w:pPr><w:bookmarkStart w:id="1" w:name="Reason"/><w:r><w:t>Chest pain</w:t></w:r><w:bookmarkEnd w:id="1"/></w:p>)"
        R"(<w:p><w:bookmarkStart w:id="2" w:name="_GoBack"/><w:bookmarkEnd w:id="2"/><w:pPr/><w:r><w:t>Results</w:t></w:r></w:p>)"
        R"(<w:tbl><w:tblPr><w:tblW w:w="0" w:type="auto"/></w:tblPr><w:tblGrid><w:gridCol w:w="2000"/><w:gridCol w:w="2000"/></w:tblGrid>)"
        R"(<w:tr><w:tc><w:p><w:r><w:t>HbA1c</w:t></w:r></w:p></w:tc><w:tc><w:p><w:r><w:t>71</w:t></w:r></w:p></w:tc></w:tr></w:tbl>)"
        "<w:p>" + drawingRun("1", "rIdImg") +
        R"(<w:hyperlink r:id="rIdLink"><w:r><w:t>Clinic page</w:t></w:r></w:hyperlink></w:p>)"
        R"(<w:p><w:pPr><w:sectPr><w:pgSz w:w="11906" w:h="16838"/></w:sectPr></w:pPr><w:r><w:t>Page two</w:t></w:r></w:p>)"
        R"(<w:p><w:r><w:t>Yours sincerely</w:t></w:r></w:p>)"
        R"(<w:sectPr><w:pgSz w:w="12240" w:h="15840"/><w:pgMar w:top="1000" w:right="1000" w:bottom="1000" w:left="1000" w:header="500" w:footer="500" w:gutter="0"/></w:sectPr>)";
    // Letterhead is bold by itself but gets its colour through basedOn, so carrying it to another
    // document without LetterBase would lose the colour.
    Parts p = basicDocx(
        body,
        R"(<w:style w:type="paragraph" w:default="1" w:styleId="Normal"><w:name w:val="Normal"/></w:style>)"
        R"(<w:style w:type="paragraph" w:styleId="LetterBase"><w:name w:val="Letter Base"/><w:rPr><w:color w:val="1F3864"/></w:rPr></w:style>)"
        R"(<w:style w:type="paragraph" w:styleId="Letterhead"><w:name w:val="Letterhead"/><w:basedOn w:val="LetterBase"/><w:rPr><w:b/></w:rPr></w:style>)",
        "",
        Rel("rIdN", "numbering", "numbering.xml") + Rel("rIdImg", "image", "media/image1.png") +
            Rel("rIdLink", "hyperlink", "https://riverside.example.org/clinic", true));
    // The list paragraph reaches its format in two steps: numId 1 names abstractNum 0, whose level
    // 0 counts in decimals from 1 as "%1.". "Chest pain" thus shows as "1.", a label that is not
    // part of the expected text.
    p["word/numbering.xml"] = std::string(R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><w:numbering )") + kNs +
                              R"(><w:abstractNum w:abstractNumId="0"><w:lvl w:ilvl="0"><w:start w:val="1"/><w:numFmt w:val="decimal"/>)"
                              R"(<w:lvlText w:val="%1."/></w:lvl></w:abstractNum><w:num w:numId="1"><w:abstractNumId w:val="0"/></w:num></w:numbering>)";
    p["word/media/image1.png"] = kPng;
    AddDefault(p, "png", "image/png");
    return p;
}

// Each cell ends in \r\a and the row in one more \a; \x01 stands for the picture. The literal must
// stay split after \x01: a hex escape takes every hex digit that follows, so the C of "Clinic"
// would be read as part of it.
const char* const kReferralLetterText =
    "Riverside Surgery\rDear «Surname»\rDr Hale will see you.\rChest pain\rResults\rHbA1c\r\a71\r\a\a\x01"
    "Clinic page\rPage two\rYours sincerely\r";

// The master template: macro-enabled, with a macro project, a header holding a picture (drawing
// id 1, as the letter's), its own Normal style and a body that begins with a table.
Parts MasterTemplate() {
    const std::string body =
        R"(<w:tbl><w:tblPr><w:tblW w:w="0" w:type="auto"/></w:tblPr><w:tblGrid><w:gridCol w:w="2000"/></w:tblGrid>)"
        R"(<w:tr><w:tc><w:p><w:r><w:t>Master table</w:t></w:r></w:p></w:tc></w:tr></w:tbl>)" +
        para("Master body") +
        R"(<w:sectPr><w:headerReference w:type="default" r:id="rIdH"/><w:pgSz w:w="11906" w:h="16838"/>)"
        R"(<w:pgMar w:top="1440" w:right="1440" w:bottom="1440" w:left="1440" w:header="708" w:footer="708" w:gutter="0"/><w:titlePg/></w:sectPr>)";
    // This Normal sets a size of 22 half-points, 11 points, while the letter's Normal sets none:
    // the same style id with two definitions.
    Parts p = basicDocx(body,
                        R"(<w:style w:type="paragraph" w:default="1" w:styleId="Normal"><w:name w:val="Normal"/><w:rPr><w:sz w:val="22"/></w:rPr></w:style>)",
                        R"(<w:zoom w:percent="100"/><w:defaultTabStop w:val="720"/>)",
                        Rel("rIdH", "header", "header1.xml") + Rel("rIdVba", "vbaProject", "vbaProject.bin"),
                        "application/vnd.ms-word.document.macroEnabled.main+xml");
    p["word/header1.xml"] = std::string(R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><w:hdr )") + kNs + "><w:p>" +
                            drawingRun("1", "rIdLogo") + "</w:p></w:hdr>";
    // Relationship ids belong to the part that uses them, so the header's picture is looked up
    // here and not among the main part's relationships. The target is relative to the header's
    // folder and gives word/media/image1.png.
    p["word/_rels/header1.xml.rels"] = std::string(R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)") +
                                       R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)" +
                                       Rel("rIdLogo", "image", "media/image1.png") + "</Relationships>";
    // Same part name as the letter's picture but different bytes, so a merge that goes by name
    // alone would show the wrong picture.
    p["word/media/image1.png"] = std::string(kPng) + "logo";
    p["word/vbaProject.bin"] = std::string("\xD0\xCF\x11\xE0 macros \0 AutoOpen", 25);
    // vbaData.xml hangs off the macro project, not the main part: copying only what the main part
    // refers to directly would leave it behind.
    p["word/_rels/vbaProject.bin.rels"] = std::string(R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)") +
                                          R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
                                          R"(<Relationship Id="rId1" Type="http://schemas.microsoft.com/office/2006/relationships/wordVbaData" Target="vbaData.xml"/></Relationships>)";
    p["word/vbaData.xml"] = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><wne:vbaSuppData xmlns:wne="http://schemas.microsoft.com/office/word/2006/wordml"/>)";
    std::string& types = p["[Content_Types].xml"];
    // An Override names one part and wins over the Default for its extension, which these two .xml
    // parts need. The png and bin parts are covered by extension below.
    types.insert(types.find("</Types>"),
                 R"(<Override PartName="/word/header1.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.header+xml"/>)"
                 R"(<Override PartName="/word/vbaData.xml" ContentType="application/vnd.ms-word.vbaData+xml"/>)");
    AddDefault(p, "png", "image/png");
    AddDefault(p, "bin", "application/vnd.ms-office.vbaProject");
    return p;
}

// Runs the package check; returns its output lines (the first is "OK" when all is well).
QStringList checkPackage(const QString& path) {
    QProcess check;
    check.start(QStringLiteral("/usr/bin/python3"),
                {QStringLiteral(QM_SOURCE_DIR "/platform/wordproc/tests/check_package.py"), path});
    // If Python cannot be started, both streams are empty and the result is an empty list, so
    // callers should check for that before reading the first line.
    check.waitForFinished(60000);
    // Standard output comes first, so an "OK" printed there stays at the front even if warnings
    // follow. "OK\n" splits into "OK" and an empty string, which the loop drops.
    QStringList lines = QString::fromUtf8(check.readAllStandardOutput() + check.readAllStandardError()).split('\n');
    while (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
}

}  // namespace wptest
