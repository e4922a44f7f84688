// Templates as word processors really write them, run and checked by the real program on a demo
// host: protection whose password the practice does not know and damaged settings (the run goes
// on and ends with the error, never a crash), drawings stored twice as alternate content (the
// fallback survives a fill unless a Quillmark in it was filled), stories that end in a table
// (nothing added on save), headers of later sections (filled and reported), and packages whose
// entries have two names.
#include "host/host.h"
#include "platform/wordproc/tests/docx_builder.h"
#include "tests/common/practice.h"
#include "tests/common/run_program.h"

#include <QDir>
#include <QFile>
#include <pugixml.hpp>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sstream>
#include <zip.h>
#include <zlib.h>

namespace {

using wptest::para;
using wptest::run;

std::string Red(const std::string& text) { return run(text, "FF0000"); }
std::string P(const std::string& runs) { return "<w:p>" + runs + "</w:p>"; }

// Table Quillmarks after a field Quillmark: the shape of the letters that crashed.
const std::string kTableLetter = P(run("Dear ") + Red("Patient.surname")) + P(Red("Problems.(t)")) + P(Red("Therapy.(t)"));

std::string SettingsPart(const std::string& content) {
    return std::string(R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)") + "<w:settings " + wptest::kNs + ">" +
           content + "</w:settings>";
}

// Protection with a password nobody here knows (a random salt and hash).
std::string Protected(const char* edit) {
    return SettingsPart(std::string(R"(<w:documentProtection w:edit=")") + edit +
                        R"(" w:enforcement="1" w:cryptProviderType="rsaAES" w:cryptAlgorithmClass="hash")"
                        R"( w:cryptAlgorithmType="typeAny" w:cryptAlgorithmSid="14" w:cryptSpinCount="1000")"
                        R"( w:hash="3N9fV1pQm8Jc0xT6rK2yWgHq5sLbA7eZoUi4dRvXnCw2Mk1PjYhGf8tQa9sE3uBrD6zLx0cVn5mTg7kWp4yJhA==")"
                        R"( w:salt="q7Zk2LmN8pR4sT1vW6xY3a=="/>)");
}

// A floating text box as word processors store it: DrawingML in the choice, VML in the fallback.
// The choice places the box by a percentage of the page (wp14), which only readers that know
// wp14 take; its own fallback gives the same place in plain offsets.
std::string Sidebar(const std::string& choiceText, const std::string& fallbackText) {
    return "<w:r><mc:AlternateContent><mc:Choice Requires=\"wps\"><w:drawing>"
           "<wp:anchor distT=\"0\" distB=\"0\" distL=\"114300\" distR=\"114300\" simplePos=\"0\" relativeHeight=\"2\""
           " behindDoc=\"0\" locked=\"0\" layoutInCell=\"1\" allowOverlap=\"1\"><wp:simplePos x=\"0\" y=\"0\"/>"
           "<mc:AlternateContent xmlns:wp14=\"http://schemas.microsoft.com/office/word/2010/wordprocessingDrawing\">"
           "<mc:Choice Requires=\"wp14\"><wp:positionH relativeFrom=\"page\"><wp14:pctPosHOffset>70000</wp14:pctPosHOffset>"
           "</wp:positionH></mc:Choice><mc:Fallback><wp:positionH relativeFrom=\"page\"><wp:posOffset>5029200</wp:posOffset>"
           "</wp:positionH></mc:Fallback></mc:AlternateContent>"
           "<wp:positionV relativeFrom=\"page\"><wp:posOffset>457200</wp:posOffset></wp:positionV>"
           "<wp:extent cx=\"1828800\" cy=\"914400\"/><wp:effectExtent l=\"0\" t=\"0\" r=\"0\" b=\"0\"/>"
           "<wp:wrapSquare wrapText=\"bothSides\"/><wp:docPr id=\"7\" name=\"Sidebar\"/><wp:cNvGraphicFramePr/>"
           "<a:graphic><a:graphicData uri=\"http://schemas.microsoft.com/office/word/2010/wordprocessingShape\">"
           "<wps:wsp><wps:cNvSpPr txBox=\"1\"/><wps:spPr/><wps:txbx><w:txbxContent>" + choiceText +
           "</w:txbxContent></wps:txbx><wps:bodyPr/></wps:wsp></a:graphicData></a:graphic></wp:anchor></w:drawing>"
           "</mc:Choice><mc:Fallback><w:pict><v:shape id=\"Sidebar\" style=\"position:absolute;margin-left:396pt;"
           "margin-top:36pt;width:144pt;height:72pt;z-index:2\"><v:textbox><w:txbxContent>" + fallbackText +
           "</w:txbxContent></v:textbox></v:shape></w:pict></mc:Fallback></mc:AlternateContent></w:r>";
}

std::string Table(const std::string& cellContent) {
    return "<w:tbl><w:tblPr/><w:tblGrid><w:gridCol w:w=\"3000\"/></w:tblGrid><w:tr><w:tc><w:tcPr><w:tcW w:w=\"3000\""
           " w:type=\"dxa\"/></w:tcPr>" + cellContent + "</w:tc></w:tr></w:tbl>";
}

std::string Part(const char* root, const std::string& content) {
    return std::string(R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)") + "<" + root + " " + wptest::kNs + ">" +
           content + "</" + root + ">";
}

const char* const kRelHeader = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/header";
const char* const kRelFooter = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/footer";

// Adds header and footer parts (name -> content) with their relationships (id rIdN for the Nth).
void AddStories(wptest::Parts& parts, const std::vector<std::pair<std::string, std::string>>& stories) {
    std::string rels, types;
    int n = 0;
    for (const auto& [name, content] : stories) {
        const bool header = name.rfind("header", 0) == 0;
        rels += "<Relationship Id=\"rId" + std::to_string(++n) + "\" Type=\"" + (header ? kRelHeader : kRelFooter) +
                "\" Target=\"" + name + "\"/>";
        types += "<Override PartName=\"/word/" + name + "\" ContentType=\"application/vnd.openxmlformats-officedocument."
                 "wordprocessingml." + (header ? "header" : "footer") + "+xml\"/>";
        parts["word/" + name] = Part(header ? "w:hdr" : "w:ftr", content);
    }
    std::string& r = parts["word/_rels/document.xml.rels"];
    r.insert(r.find("</Relationships>"), rels);
    std::string& t = parts["[Content_Types].xml"];
    t.insert(t.find("</Types>"), types);
}

// An element's XML as pugixml writes it, so that texts are compared, not the way they were typed.
std::string Canonical(const pugi::xml_node& node) {
    std::ostringstream out;
    node.print(out, "", pugi::format_raw);
    return out.str();
}
pugi::xml_node Select(const pugi::xml_document& doc, const char* xpath) { return doc.select_node(xpath).node(); }

// The run's line naming what it left as written (the check's warnings may follow it).
QString LeftLine(const QString& err) {
    for (const QString& line : err.split(u'\n'))
        if (line.contains(QLatin1String("left as written"))) return line;
    return {};
}

class RealTemplates : public ::testing::Test {
protected:
    static void SetUpTestSuite() { hostDir = qmtest::NewPractice(5); }
    static void TearDownTestSuite() {
        delete hostDir;
        hostDir = nullptr;
    }

    using Result = qmtest::ProgramResult;
    Result Program(const QString& command, const QStringList& args) {
        QProcess p;
        qmtest::PrepareProgram(p, hostDir->path(), work.path());
        return qmtest::RunProgram(p, qmtest::BuiltProgram(QStringLiteral("quillmarks3")), QStringList{command} + args);
    }
    // Fills `name` for patient 1 into out-<name>.
    Result Run(const QString& name, const QStringList& more = {}) {
        return Program(QStringLiteral("run"), QStringList{Path(name), "--patient", "1", "-o", Out(name)} + more);
    }
    Result Check(const QStringList& args) { return Program(QStringLiteral("check"), args); }

    QString Path(const QString& name) const { return work.filePath(name); }
    QString Out(const QString& name) const { return work.filePath(QStringLiteral("out-") + name); }
    QString Write(const QString& name, const wptest::Parts& parts) { return wptest::writeZip(Path(name), parts); }

    static QTemporaryDir* hostDir;
    QTemporaryDir work;
};
QTemporaryDir* RealTemplates::hostDir = nullptr;

// A protection the run cannot lift, or settings it cannot read, refuse every edit: the table the
// Quillmark asks for is never made, and the run goes on to its end with the error reported
// (exit 3) and what stayed red named, instead of crashing on the table it never made.
TEST_F(RealTemplates, RefusedEditsEndWithTheErrorNeverACrash) {
    const struct {
        const char* name;
        std::string settings;
        const char* said;     // in the errors reported
        bool filled;          // the edits were allowed after all
    } cases[] = {
        {"readOnly", Protected("readOnly"), "The password is incorrect.", false},
        {"comments", Protected("comments"), "The password is incorrect.", false},
        {"forms", Protected("forms"), "The password is incorrect.", false},
        {"trackedChanges", Protected("trackedChanges"), "The password is incorrect.", true},
        {"settings empty", "", "settings.xml is not well-formed", false},
        {"settings truncated", SettingsPart("<w:zoom w:percent=\"100\"/>").substr(0, 120), "settings.xml is not well-formed", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        wptest::Parts parts = wptest::basicDocx(kTableLetter);
        parts["word/settings.xml"] = c.settings;
        const QString name = QString::fromLatin1(c.name).replace(u' ', u'-') + QStringLiteral(".docx");
        Write(name, parts);

        const Result r = Run(name);
        ASSERT_FALSE(r.crashed) << r.err.toStdString();
        EXPECT_EQ(r.exit, 3) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QLatin1String(c.said))) << r.err.toStdString();
        ASSERT_TRUE(QFile::exists(Out(name)));
        const std::string saved = wptest::readZip(Out(name))["word/document.xml"];
        if (c.filled) {
            EXPECT_EQ(saved.find("Patient.surname"), std::string::npos);
            EXPECT_NE(saved.find("<w:tbl>"), std::string::npos);
        } else {
            // Nothing was changed, and the last line says what stayed red.
            EXPECT_EQ(saved, parts["word/document.xml"]);
            const QString last = LeftLine(r.err);
            EXPECT_TRUE(last.contains("3 Quillmarks left as written")) << last.toStdString();
        }

        // check reads the template without editing it; an annotated copy needs edits and is
        // refused with the reason.
        const Result checked = Check({Path(name)});
        EXPECT_FALSE(checked.crashed);
        EXPECT_EQ(checked.exit, 0) << checked.err.toStdString();
        if (!c.filled) {
            const Result annotated = Check({Path(name), "--annotate", Out("annotated.docx")});
            EXPECT_FALSE(annotated.crashed);
            EXPECT_EQ(annotated.exit, 1) << annotated.err.toStdString();
            EXPECT_TRUE(annotated.err.contains("cannot write the annotated copy")) << annotated.err.toStdString();
        }
    }
}

}  // namespace

// Answering Retry to every refused edit ends too: a chart whose paste is refused is pasted
// again, not charted again from a spreadsheet already closed, and a step whose retry runs inner
// steps that fail in turn is given up on after its own retries.
TEST_F(RealTemplates, RetryingRefusedEditsEnds) {
    wptest::Parts parts = wptest::basicDocx(kTableLetter + P(Red("graphresults(hba1c).(5y)")) +
                                            P(run("Seen ") + Red("COUNT.Consult.(all:1y)") + run(" times")));
    parts["word/settings.xml"] = Protected("readOnly");
    Write("retried.docx", parts);
    const Result r = Run("retried.docx", {"--on-error", "retry"});
    ASSERT_FALSE(r.crashed) << r.err.right(2000).toStdString();
    EXPECT_EQ(r.exit, 3) << r.err.right(2000).toStdString();
    EXPECT_TRUE(r.err.contains("GraphClinicalResults")) << "the chart was made and its paste refused";
    EXPECT_EQ(wptest::readZip(Out("retried.docx"))["word/document.xml"], parts["word/document.xml"]);
}

// A drawing stored twice keeps its fallback as written: a fill elsewhere leaves the drawing
// alone, a Quillmark filled in its text box is filled in the fallback's text box in place, and
// the position only readers of wp14 take stays in the choice.
TEST_F(RealTemplates, DrawingsKeepTheirFallbackUnlessAQuillmarkInItWasFilled) {
    const std::string boxed = P(run("For ") + Red("Patient.surname"));
    const struct {
        const char* name;
        std::string box;  // the text box's paragraphs, the same in both branches
        bool filled;      // a Quillmark in the box
    } cases[] = {
        {"quillmark elsewhere", P(run("Sidebar")), false},
        {"quillmark in the box", boxed, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string body = P(run("Dear ") + Red("Patient.surname")) + "<w:p>" + Sidebar(c.box, c.box) + "</w:p>";
        const QString name = QString::fromLatin1(c.name).replace(u' ', u'-') + QStringLiteral(".docx");
        const wptest::Parts parts = wptest::basicDocx(body);
        Write(name, parts);
        const Result r = Run(name);
        ASSERT_FALSE(r.crashed);
        EXPECT_EQ(r.exit, 0) << r.err.toStdString();

        pugi::xml_document before, after;
        ASSERT_TRUE(before.load_string(parts.at("word/document.xml").c_str()));
        ASSERT_TRUE(after.load_string(wptest::readZip(Out(name))["word/document.xml"].c_str()));
        const char* const drawing = "//w:r/mc:AlternateContent";
        const pugi::xml_node choiceBox = Select(after, "//mc:Choice//w:txbxContent");
        ASSERT_TRUE(choiceBox);
        EXPECT_EQ(Canonical(after).find("Patient.surname"), std::string::npos) << "both Quillmarks are filled";
        if (!c.filled) {
            EXPECT_EQ(Canonical(Select(after, drawing)), Canonical(Select(before, drawing)));
            continue;
        }
        std::string text;
        for (auto t : choiceBox.select_nodes(".//w:t")) text += t.node().text().get();
        EXPECT_EQ(text, "For Whitfield");
        // Only the text boxes changed, and the fallback's box holds what the choice's holds.
        for (const char* box : {"//mc:Choice//w:txbxContent", "//mc:Fallback//w:txbxContent"}) {
            pugi::xml_node was = Select(before, box);
            was.parent().insert_copy_after(choiceBox, was);
            was.parent().remove_child(was);
        }
        EXPECT_EQ(Canonical(Select(after, drawing)), Canonical(Select(before, drawing)));
    }

    // An annotated copy marks a faulty Quillmark in the box with a comment: the fallback stays.
    const std::string box = P(run("For ") + Red("Nosuchthing"));
    const wptest::Parts faulty = wptest::basicDocx(P(run("Dear ")) + "<w:p>" + Sidebar(box, box) + "</w:p>");
    Write("faulty.docx", faulty);
    const Result checked = Check({Path("faulty.docx"), "--annotate", Out("faulty.docx")});
    EXPECT_EQ(checked.exit, 4) << checked.err.toStdString();
    EXPECT_TRUE(checked.out.contains("text box 1, paragraph 1")) << checked.out.toStdString();
    pugi::xml_document before, after;
    ASSERT_TRUE(before.load_string(faulty.at("word/document.xml").c_str()));
    ASSERT_TRUE(after.load_string(wptest::readZip(Out("faulty.docx"))["word/document.xml"].c_str()));
    EXPECT_TRUE(Select(after, "//mc:Choice//w:commentReference"));
    EXPECT_EQ(Canonical(Select(after, "//w:r/mc:AlternateContent/mc:Fallback")),
              Canonical(Select(before, "//w:r/mc:AlternateContent/mc:Fallback")));
}

// A text box, a header and the main text that end with a table are saved ending with it: the
// paragraph the word processor shows after the table is not written into the letter.
TEST_F(RealTemplates, SavingAddsNoParagraph) {
    const std::string box = Table(para("In the box"));
    wptest::Parts parts = wptest::basicDocx(P(run("Dear ") + Red("Patient.surname")) + "<w:p>" + Sidebar(box, box) + "</w:p>" +
                                            Table(para("Last")) +
                                            R"(<w:sectPr><w:headerReference w:type="default" r:id="rId1"/></w:sectPr>)");
    AddStories(parts, {{"header1.xml", para("Letterhead") + Table(P(run("To ") + Red("Patient.surname")))}});
    Write("tables.docx", parts);
    const Result r = Run("tables.docx");
    ASSERT_FALSE(r.crashed);
    EXPECT_EQ(r.exit, 0) << r.err.toStdString();
    wptest::Parts saved = wptest::readZip(Out("tables.docx"));
    EXPECT_EQ(saved["word/header1.xml"].find("Patient.surname"), std::string::npos) << "the header was filled";
    pugi::xml_document doc, header;
    ASSERT_TRUE(doc.load_string(saved["word/document.xml"].c_str()));
    ASSERT_TRUE(header.load_string(saved["word/header1.xml"].c_str()));
    const struct {
        const char* story;
        pugi::xml_node root;
        int paragraphs;  // at the top of the story, as written
    } stories[] = {
        {"text box", Select(doc, "//mc:Choice//w:txbxContent"), 0},
        {"text box fallback", Select(doc, "//mc:Fallback//w:txbxContent"), 0},
        {"main text", Select(doc, "//w:body"), 2},
        {"header", header.document_element(), 1},
    };
    for (const auto& s : stories) {
        SCOPED_TRACE(s.story);
        ASSERT_TRUE(s.root);
        int paragraphs = 0;
        for (auto c : s.root.children("w:p")) paragraphs += c ? 1 : 0;
        EXPECT_EQ(paragraphs, s.paragraphs);
        pugi::xml_node last = s.root.last_child();
        if (std::string(last.name()) == "w:sectPr") last = last.previous_sibling();
        EXPECT_STREQ(last.name(), "w:tbl");
    }
}

// A second section with headers and footers of its own: the run fills them, and what stays red
// there is named in the last line with its section; check and list see them too. A section that
// takes the first one's header does not make it visited twice.
TEST_F(RealTemplates, LaterSectionsHeadersAreFilledAndReported) {
    const std::string firstSection = R"(<w:p><w:pPr><w:sectPr><w:headerReference w:type="default" r:id="rId1"/>)"
                                     R"(</w:sectPr></w:pPr>)" + run("Dear ") + Red("Patient.surname") + "</w:p>";
    const std::string secondSection = P(run("Appendix")) + R"(<w:p><w:pPr><w:sectPr><w:headerReference w:type="default")"
                                      R"( r:id="rId2"/><w:footerReference w:type="default" r:id="rId3"/></w:sectPr></w:pPr></w:p>)";
    const std::string thirdSection = P(run("Notes")) + "<w:sectPr/>";  // takes the second's
    wptest::Parts parts = wptest::basicDocx(firstSection + secondSection + thirdSection);
    AddStories(parts, {{"header1.xml", para("Letterhead")},
                       {"header2.xml", P(run("Continued for ") + Red("Patient.surname"))},
                       {"footer2.xml", P(run("Ref ") + Red("Nosuchthing"))}});
    Write("sections.docx", parts);

    const Result r = Run("sections.docx");
    ASSERT_FALSE(r.crashed);
    EXPECT_EQ(r.exit, 0) << r.err.toStdString();
    wptest::Parts saved = wptest::readZip(Out("sections.docx"));
    EXPECT_NE(saved["word/header2.xml"].find("Continued for </w:t>"), std::string::npos);
    EXPECT_NE(saved["word/header2.xml"].find(">Whitfield<"), std::string::npos) << saved["word/header2.xml"];
    EXPECT_EQ(saved["word/header2.xml"].find("Patient.surname"), std::string::npos);
    EXPECT_EQ(saved["word/header1.xml"], parts["word/header1.xml"]);
    const QString last = LeftLine(r.err);
    EXPECT_TRUE(last.contains("1 Quillmark left as written: primary footer of section 2, paragraph 1 \"Nosuchthing\""))
        << last.toStdString();

    const Result checked = Check({Path("sections.docx"), "--format", "json"});
    EXPECT_EQ(checked.exit, 4) << checked.err.toStdString();
    EXPECT_TRUE(checked.out.contains("\"story\": \"primary footer of section 2\"")) << checked.out.toStdString();
    EXPECT_EQ(checked.out.count("\"kind\""), 1) << checked.out.toStdString();

    const Result listed = Program(QStringLiteral("list"), {Path("sections.docx")});
    EXPECT_EQ(listed.exit, 0) << listed.err.toStdString();
    EXPECT_EQ(listed.out,
              "header primary, section 2\t14\t29\tPatient.surname\n"
              "footer primary, section 2\t4\t15\tNosuchthing\n"
              "main\t5\t20\tPatient.surname\n")
        << listed.out.toStdString();
}

// Writes `parts` as a zip in which the entries named in `unicodeNames` carry an Info-ZIP Unicode
// Path field naming them so (libzip writes no such field itself: it is written under a spare id
// and the id patched).
void WriteWithUnicodeNames(const QString& path, const wptest::Parts& parts, const std::map<std::string, std::string>& unicodeNames) {
    constexpr zip_uint16_t kSpareId = 0x6A6A;
    int err = 0;
    zip_t* za = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    ASSERT_TRUE(za);
    for (const auto& [name, data] : parts) {
        zip_source_t* src = zip_source_buffer(za, data.data(), data.size(), 0);
        const zip_int64_t index = zip_file_add(za, name.c_str(), src, ZIP_FL_OVERWRITE);
        ASSERT_GE(index, 0);
        const auto unicode = unicodeNames.find(name);
        if (unicode == unicodeNames.end()) continue;
        const uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(name.data()), static_cast<uInt>(name.size()));
        std::string field(1, '\1');
        for (int i = 0; i < 4; ++i) field += static_cast<char>((crc >> (8 * i)) & 0xFF);
        field += unicode->second;
        ASSERT_EQ(zip_file_extra_field_set(za, static_cast<zip_uint64_t>(index), kSpareId, ZIP_EXTRA_FIELD_NEW,
                                           reinterpret_cast<const zip_uint8_t*>(field.data()),
                                           static_cast<zip_uint16_t>(field.size()), ZIP_FL_LOCAL | ZIP_FL_CENTRAL),
                  0);
    }
    ASSERT_EQ(zip_close(za), 0);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    QByteArray bytes = f.readAll();
    bytes.replace(QByteArray("\x6A\x6A", 2), QByteArray("\x75\x70", 2));
    f.seek(0);
    f.write(bytes);
}

// A package whose entries' Unicode Path names disagree with their plain names is two packages
// (readers that know the field see one document, the others another): it is refused with the
// reason. Names that agree are no reason.
TEST_F(RealTemplates, EntriesNamedTwoWaysAreRefused) {
    wptest::Parts parts = wptest::basicDocx(P(run("Dear ") + Red("Patient.surname")));
    parts["word/document2.xml"] = wptest::document(P(run("Dear patient")));
    const struct {
        const char* name;
        std::map<std::string, std::string> unicode;
        int runExit, checkExit;
    } cases[] = {
        {"swapped", {{"word/document.xml", "word/document2.xml"}, {"word/document2.xml", "word/document.xml"}}, 1, 1},
        {"agreeing", {{"word/document.xml", "word/document.xml"}}, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QString::fromLatin1(c.name) + QStringLiteral(".docx");
        WriteWithUnicodeNames(Path(name), parts, c.unicode);
        const Result r = Run(name);
        EXPECT_FALSE(r.crashed);
        EXPECT_EQ(r.exit, c.runExit) << r.err.toStdString();
        const Result checked = Check({Path(name)});
        EXPECT_EQ(checked.exit, c.checkExit) << checked.err.toStdString();
        if (c.runExit == 0) {
            EXPECT_EQ(wptest::readZip(Out(name))["word/document.xml"].find("Patient.surname"), std::string::npos);
            continue;
        }
        EXPECT_FALSE(QFile::exists(Out(name)));
        for (const QString& said : {r.err, checked.err})
            EXPECT_TRUE(said.contains("names one entry twice, as word/document.xml and as word/document2.xml")) << said.toStdString();
    }
}
