// quillmarks3 check, run as the real program on a demo host: a template with one problem of each
// kind gives each once with its place, clean templates give none, the annotated copy holds one
// comment per faulty Quillmark and opens elsewhere, bad input exits 1.
#include "host/host.h"
#include "tests/common/practice.h"
#include "platform/wordproc/tests/docx_builder.h"
#include "platform/wordproc/wordproc.h"
#include "tests/common/run_program.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

using wptest::para;
using wptest::run;

// The relationship types that tie the two extra parts to the main document; without them the ids
// in the body would lead nowhere.
const char* const kRelHeader = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/header";
const char* const kRelFootnotes = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/footnotes";

// Pure red is the marker colour that makes a run a Quillmark. The near-red cases further down use
// other colours to show that they are told apart.
std::string Red(const std::string& text) { return run(text, "FF0000"); }
std::string P(const std::string& runs) { return "<w:p>" + runs + "</w:p>"; }
// A table cell holds paragraphs, not bare runs, so the content passed in must already be wrapped
// by para() or P().
std::string Cell(const std::string& content) { return "<w:tc><w:tcPr><w:tcW w:w=\"3000\" w:type=\"dxa\"/></w:tcPr>" + content + "</w:tc>"; }

// The namespaces are declared on the root, so the content can use the w: and r: prefixes without
// declaring them again.
std::string Part(const char* root, const std::string& content) {
    return std::string(R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)") + "<" + root + " " + wptest::kNs + ">" +
           content + "</" + root + ">";
}

// One problem of each kind, each on its own Quillmark, among Quillmarks that are sound.
wptest::Parts ProblemTemplate() {
    // The cells count as paragraphs in reading order: Test 4, Result 5, Angina 6 and the faulty
    // Quillmark 7, in row 2, column 2. Its code list lacks the closing bracket.
    const std::string table =
        "<w:tbl><w:tblPr/><w:tblGrid><w:gridCol w:w=\"3000\"/><w:gridCol w:w=\"3000\"/></w:tblGrid>"
        "<w:tr>" + Cell(para("Test")) + Cell(para("Result")) + "</w:tr>"
        "<w:tr>" + Cell(para("Angina")) + Cell(P(run("Seen: ") + Red("Clinical(G30."))) + "</w:tr></w:tbl>";
    // The numbers at the right are the paragraph numbers that kExpected relies on, so a paragraph
    // added here shifts each one after it. Paragraphs 1 and 10 hold sound Quillmarks, which must
    // not be reported.
    const std::string body =
        P(run("Dear ") + Red("Patient.surname") + run(",")) +                                    // 1
        P(run("We have no ") + Red("Nosuchthing.last") + run(" on file.")) +                  // 2
        P(run("History: ") + Red("Clinical.sideways")) +                                      // 3
        table +                                                                               // 4-7
        P(Red("If(Patient.age>>65){") + run("Older") + Red("}{") + run("Younger") + Red("}")) +  // 8
        P(Red("If(Missingarea>1){") + run("Yes") + Red("}{") + run("No") + Red("}")) +        // 9
        P(Red("Count(Clinical(G30.))") + run("% of entries") +
          "<w:r><w:footnoteReference w:id=\"1\"/></w:r>") +                                  // 10
        P(Red("If(Patient.age>65){") + run("Older and never closed")) +                       // 11
        R"(<w:sectPr><w:headerReference w:type="default" r:id="rH1"/></w:sectPr>)";
    // rH1 is the id that the section's header reference in the body uses; the footnote reference
    // in paragraph 10 finds its note by the number 1 in the footnotes part.
    wptest::Parts p = wptest::basicDocx(
        body, "", "",
        std::string("<Relationship Id=\"rH1\" Type=\"") + kRelHeader + "\" Target=\"header1.xml\"/>" +
            "<Relationship Id=\"rF1\" Type=\"" + kRelFootnotes + "\" Target=\"footnotes.xml\"/>");
    p["word/header1.xml"] = Part("w:hdr", P(Red("Practice.bogus") + run(" - referral")));
    // Notes -1 and 0 are just the separators, and the real note is 1. kExpected gives its text as
    // paragraph 1 of the footnotes, so the separators are not counted. Its Patient.surname is
    // sound in paragraph 1 of the body and a problem only because of where it stands.
    p["word/footnotes.xml"] = Part(
        "w:footnotes",
        R"(<w:footnote w:type="separator" w:id="-1"><w:p><w:r><w:separator/></w:r></w:p></w:footnote>)"
        R"(<w:footnote w:type="continuationSeparator" w:id="0"><w:p><w:r><w:continuationSeparator/></w:r></w:p></w:footnote>)"
        R"(<w:footnote w:id="1"><w:p><w:r><w:footnoteRef/></w:r>)" + run(" Written for ") + Red("Patient.surname") +
            "</w:p></w:footnote>");
    // Each added part needs its content type, or a reader would not know it for a header or
    // footnotes part. The entries go in just before the closing tag, which has to be present:
    // insert() throws when find() returns npos.
    std::string& types = p["[Content_Types].xml"];
    types.insert(types.find("</Types>"),
                 R"(<Override PartName="/word/header1.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.header+xml"/>)"
                 R"(<Override PartName="/word/footnotes.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.footnotes+xml"/>)");
    return p;
}

// An unreadable file gives an empty array, so a template that vanished during the check would also
// differ from the digest taken before it.
QByteArray Digest(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

// The search moves on by one character after each hit, so overlapping matches count too: "aa" is
// found twice in "aaa".
int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// The demo practice is made once for the whole suite, while work is a new folder for each test,
// because the framework builds a new fixture object each time. Files written by one test are
// therefore never seen by another.
class CheckCommand : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        hostDir = qmtest::NewPractice(5);
    }
    static void TearDownTestSuite() {
        // Deleting the object removes the practice's folder from the disk, so this must wait until
        // the last test is done.
        delete hostDir;
        hostDir = nullptr;
    }

    using Result = qmtest::ProgramResult;
    // A null registry means the suite's own practice; a test that needs another host passes the
    // path of its registry file.
    Result Check(const QStringList& args, const QString& registry = QString()) {
        return Program(QStringList{QStringLiteral("check")} + args, registry);
    }
    // Starts the built program as a separate process, so exit status, stdout and stderr are the
    // ones a person would get.
    Result Program(const QStringList& args, const QString& registry = QString()) {
        QProcess p;
        auto env = QProcessEnvironment::systemEnvironment();
        // Added on top of the system's environment, so the program still finds its libraries but
        // reads the demo host's registry and not one set up on the machine.
        env.insert(QStringLiteral("QUILLMARKS_REGISTRY"),
                   registry.isNull() ? QDir(hostDir->path()).filePath(QLatin1String(host::kRegistryFile)) : registry);
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(work.path());
        // With the null device as input, a program that tried to read an answer would get end of
        // file instead of waiting.
        p.setStandardInputFile(QProcess::nullDevice());
        return qmtest::RunProgram(p, qmtest::BuiltProgram(QStringLiteral("quillmarks3")), args);
    }
    // Writes the template on the first call within a test and returns the same path afterwards.
    QString Problems() {
        const QString path = work.filePath(QStringLiteral("problems.docx"));
        if (!QFile::exists(path)) wptest::writeZip(path, ProblemTemplate());
        return path;
    }

    // A pointer, so that the folder is made and removed at the suite's set-up and tear-down and
    // not when the test program loads and exits.
    static QTemporaryDir* hostDir;
    QTemporaryDir work;
};
QTemporaryDir* CheckCommand::hostDir = nullptr;

// One row for each problem that ProblemTemplate holds. paragraph counts within its story, so the
// header and the footnotes each start again at 1. annotated tells whether the annotated copy gets
// a comment for it: the six in the main text do, the ones in the header and the footnote do not.
struct Expected {
    const char* kind;
    const char* code;
    const char* quillmark;
    const char* story;
    int paragraph;
    int row, column;  // 0 outside a table
    const char* excerpt;
    const char* message;  // the start of the message
    bool annotated;
};

// In scan order: headers before the main text; notes, which a run never visits, last.
const Expected kExpected[] = {
    {"segment", "order-word", "Practice.bogus", "primary header", 1, 0, 0, "Practice.bogus - referral",
     "\"bogus\" is not a field of the practice's details", false},
    {"name", "unknown-name", "Nosuchthing.last", "main text", 2, 0, 0, "We have no Nosuchthing.last on file.",
     "\"Nosuchthing\" is not the name of a data area", true},
    {"segment", "order-word", "Clinical.sideways", "main text", 3, 0, 0, "History: Clinical.sideways",
     "\".sideways\" is not an order word of Clinical", true},
    {"grammar", "grammar", "Clinical(G30.", "main text", 7, 2, 2, "Seen: Clinical(G30.",
     "the code list has no closing \")\"", true},
    {"condition", "condition", "If(Patient.age>>65)", "main text", 8, 0, 0, "If(Patient.age>>65){Older}{Younger}",
     "Invalid IfClause Logic at: 'If(Patient.age>>65)'", true},
    {"condition", "unknown-name", "If(Missingarea>1)", "main text", 9, 0, 0, "If(Missingarea>1){Yes}{No}",
     "in the condition, \"Missingarea\": \"Missingarea\" is not the name of a data area", true},
    {"construct", "construct", "If(Patient.age>65)", "main text", 11, 0, 0, "If(Patient.age>65){Older and never closed",
     "Malformed THEN{<Clause>}", true},
    {"story", "never-filled", "Patient.surname", "footnotes", 1, 0, 0, "Written for Patient.surname",
     "a run never fills the footnotes", false},
};

// Compares the JSON problems with kExpected by position, so the order of the report is tested
// along with its content, and then reads the same template in the text form.
TEST_F(CheckCommand, EachProblemOnceWithItsPlace) {
    const QString path = Problems();
    const QByteArray before = Digest(path);
    const Result r = Check({path, QStringLiteral("--format"), QStringLiteral("json")});
    // 4 means the check ran and found problems; 1 is kept for input it could not check.
    ASSERT_EQ(r.exit, 4) << r.err.toStdString() << r.out.toStdString();
    const QJsonArray problems = QJsonDocument::fromJson(r.out.toUtf8()).array();
    // An assertion and not an expectation, because the loop uses the same index for both lists.
    ASSERT_EQ(problems.size(), static_cast<qsizetype>(std::size(kExpected))) << r.out.toStdString();
    for (qsizetype i = 0; i < problems.size(); ++i) {
        const Expected& e = kExpected[i];
        const QJsonObject o = problems[i].toObject();
        SCOPED_TRACE(e.quillmark);
        EXPECT_EQ(o["kind"].toString(), e.kind);
        EXPECT_EQ(o["code"].toString(), e.code);
        EXPECT_EQ(o["quillmark"].toString(), e.quillmark);
        EXPECT_EQ(o["text"].toString(), e.quillmark);
        EXPECT_TRUE(o["suggestions"].isArray());
        EXPECT_EQ(o["story"].toString(), e.story);
        EXPECT_EQ(o["paragraph"].toInt(), e.paragraph);
        EXPECT_EQ(o["excerpt"].toString(), e.excerpt);
        EXPECT_TRUE(o["message"].toString().startsWith(QString::fromUtf8(e.message))) << o["message"].toString().toStdString();
        // A problem outside a table must carry a null cell, not one with zeros in it. Row 0 in
        // kExpected stands for that.
        if (e.row == 0) {
            EXPECT_TRUE(o["cell"].isNull());
        } else {
            EXPECT_EQ(o["cell"].toObject()["row"].toInt(), e.row);
            EXPECT_EQ(o["cell"].toObject()["column"].toInt(), e.column);
            // The template has a single table, so its number is 1.
            EXPECT_EQ(o["cell"].toObject()["table"].toInt(), 1);
        }
        // The key belongs to runs with --annotate, which the next test makes.
        EXPECT_FALSE(o.contains("annotated")) << "nothing was annotated";
    }
    EXPECT_EQ(Digest(path), before) << "the template was written";

    // The text form: one line per problem, place, excerpt and description, then the count.
    const Result text = Check({path});
    EXPECT_EQ(text.exit, 4);
    // Skipping empty parts drops the piece after the final line break, so the eight problems and
    // the closing count give nine lines.
    const QStringList lines = text.out.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), static_cast<qsizetype>(std::size(kExpected)) + 1) << text.out.toStdString();
    // Index 3 is the fourth entry of kExpected, the one problem in the table, so this line also
    // covers the wording of a cell's place.
    EXPECT_TRUE(lines[3].startsWith("main text, table 1, row 2, column 2 (paragraph 7): \"Seen: Clinical(G30.\": the code list"))
        << lines[3].toStdString();
    EXPECT_TRUE(lines.last().endsWith("8 problem(s)"));
}

// The copy is judged three ways: by reading its parts directly, by opening it with python-docx and
// by converting it with LibreOffice.
TEST_F(CheckCommand, TheAnnotatedCopyHoldsOneCommentPerFaultyQuillmark) {
    const QString path = Problems();
    const QByteArray before = Digest(path);
    const QString copy = work.filePath(QStringLiteral("annotated.docx"));
    // Here the format is joined by "=", where the test before gave it as a separate argument, so
    // both spellings are covered.
    const Result r = Check({path, QStringLiteral("--annotate"), copy, QStringLiteral("--format=json")});
    ASSERT_EQ(r.exit, 4) << r.err.toStdString();
    EXPECT_EQ(Digest(path), before) << "the template was written";
    const QJsonArray problems = QJsonDocument::fromJson(r.out.toUtf8()).array();
    ASSERT_EQ(problems.size(), static_cast<qsizetype>(std::size(kExpected)));
    int annotated = 0;
    for (qsizetype i = 0; i < problems.size(); ++i) {
        EXPECT_EQ(problems[i].toObject()["annotated"].toBool(), kExpected[i].annotated) << kExpected[i].quillmark;
        // A true flag adds 1, which brings the total to 6 for the table as it stands. The counts
        // below then follow kExpected without a number of their own.
        annotated += kExpected[i].annotated;
    }
    const wptest::Parts saved = wptest::readZip(copy);
    ASSERT_TRUE(saved.count("word/comments.xml"));
    // The space after the name matters: without it the enclosing "<w:comments" element would be
    // counted as well.
    EXPECT_EQ(Count(saved.at("word/comments.xml"), "<w:comment "), annotated);
    // As many references as comments: a comment without a reference in the main text would not
    // show in the document.
    EXPECT_EQ(Count(saved.at("word/document.xml"), "<w:commentReference"), annotated);
    // The message contains angle brackets, so this finds it only if they were escaped when written
    // to the XML.
    EXPECT_NE(saved.at("word/comments.xml").find("Malformed THEN{&lt;Clause&gt;}"), std::string::npos);
    // The header's problem is reported but must leave the header part itself without any comment
    // markup.
    EXPECT_EQ(saved.at("word/header1.xml").find("comment"), std::string::npos);

    // python-docx (Debian's python3-docx, with Debian's python3) opens it.
    const QString python = QStringLiteral("/usr/bin/python3");
    QProcess py;
    // A missing python-docx fails the test here, unlike a missing LibreOffice below: the import
    // error gives a non-zero exit status.
    py.start(python, {QStringLiteral("-c"),
                      QStringLiteral("import sys, docx; d = docx.Document(sys.argv[1]); print(len(d.paragraphs))"), copy});
    ASSERT_TRUE(py.waitForFinished(60000));
    EXPECT_EQ(py.exitCode(), 0) << py.readAllStandardError().toStdString();

    // LibreOffice converts it; without it this part is skipped.
    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    // GTEST_SKIP leaves the test function at once, so the LibreOffice part has to stay last;
    // checks placed after it would be lost on machines without soffice.
    if (soffice.isEmpty()) GTEST_SKIP() << "soffice is not installed: the annotated copy was not converted";
    QProcess convert;
    convert.setWorkingDirectory(work.path());
    // A user profile inside the work folder keeps the conversion apart from a LibreOffice that may
    // already be running, and from that person's settings.
    convert.start(soffice, {QStringLiteral("-env:UserInstallation=") + QUrl::fromLocalFile(work.filePath("profile")).toString(),
                            QStringLiteral("--headless"), QStringLiteral("--convert-to"), QStringLiteral("pdf"),
                            QStringLiteral("--outdir"), work.path(), copy});
    ASSERT_TRUE(convert.waitForFinished(180000));
    EXPECT_EQ(convert.exitCode(), 0) << convert.readAllStandardError().toStdString();
    // A missing file has size 0 too, so this proves that the PDF exists and has something in it.
    EXPECT_GT(QFileInfo(work.filePath(QStringLiteral("annotated.pdf"))).size(), 0);
}

// The annotated copy is saved like a letter: an entry of the template whose data no longer
// matches its CRC stops it, and no copy is written.
TEST_F(CheckCommand, NoAnnotatedCopyPassesOnADamagedEntry) {
    // The damaged entry has nothing to do with any Quillmark, so the failure can come only from
    // carrying the template's entries over into the copy.
    wptest::Parts parts = ProblemTemplate();
    parts["customXml/item1.xml"] = "<root><child/></root>";
    const QString path = work.filePath(QStringLiteral("damaged.docx"));
    wptest::writeZip(path, parts);
    // The damage has to follow writeZip, which stores a CRC that fits the data it is given.
    wptest::damageEntry(path, "customXml/item1.xml");
    const QString copy = work.filePath(QStringLiteral("annotated.docx"));
    const Result r = Check({path, QStringLiteral("--annotate"), copy});
    // The template still has its eight problems, which alone would give 4; the copy that could not
    // be made decides the status.
    EXPECT_EQ(r.exit, 1) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("customXml/item1.xml is damaged"))) << r.err.toStdString();
    EXPECT_FALSE(QFile::exists(copy));
}

// Keeps the shipped examples free of problems: a new rule in the check that objects to one of them
// fails here, under that example's name.
TEST_F(CheckCommand, CleanTemplatesHaveNoProblems) {
    for (const char* name : {"referral.docx", "insurance_report.docx", "diabetes_review.docx", "care_summary.docx",
                             "correspondence_summary.docx"}) {
        SCOPED_TRACE(name);
        // The source folder is a string macro, joined to "/examples/" by the compiler, so the test
        // does not depend on the folder it is started from.
        const Result r = Check({QStringLiteral(QM_SOURCE_DIR "/examples/") + QLatin1String(name)});
        EXPECT_EQ(r.exit, 0) << r.out.toStdString() << r.err.toStdString();
        EXPECT_TRUE(r.out.endsWith(QStringLiteral(": no problems\n"))) << r.out.toStdString();
    }
}

// An author's everyday mistakes, each alone in a template: check names it in plain words with
// what to write instead, and a run that fills the template warns of it in the very same words
// (and --strict makes that exit 4), whatever the run made of the Quillmark.
TEST_F(CheckCommand, AnAuthorsMistakesAreToldAlikeByCheckAndRun) {
    // An empty suggestion means that the check must offer none, and an empty notInLetter skips the
    // look into the letter. The first eight differ from a sound Quillmark in spelling or colour or
    // lack a bracket; the last is well formed but gives Count nothing to count.
    const struct {
        const char* name;
        std::string quillmark;  // the paragraph's runs after "Line: "
        const char* code;
        const char* says;        // in the message
        const char* suggestion;  // the first suggestion, or ""
        const char* notInLetter; // text the letter must not hold, or ""
        int runExit = 4;         // 3 where the run itself meets the fault as an error
    } cases[] = {
        {"column letters", Red("RxAcute.(3)#xyz"), "columns", "the column letters \"#xyz\" are not all columns", "#", ""},
        {"order word", Red("BP.lastt(3:2y)"), "order-word", "\".lastt\" is not an order word of Blood Pressure", ".last", ""},
        {"patient field", Red("Patient.telephone"), "order-word", "\"telephone\" is not a field of the patient's details",
         "Patient.tel", ""},
        {"misspelt name", Red("RxAcutte.last"), "unknown-name", "\"RxAcutte\" is not the name of a data area", "RxAcute", ""},
        {"a word of a description", Red("pressure"), "name-by-description", "a word of the description of Blood Pressure",
         "BP", ""},
        {"Dark Red 2", run("Patient.dob", "C9211E"), "near-red", "coloured C9211E, not the marker red FF0000", "", ""},
        {"almost red", run("Patient.nhs", "FE0000"), "near-red", "coloured FE0000, not the marker red FF0000", "", ""},
        {"Count without its bracket", Red("Count(Clinical(G30.).(all)"), "construct", "Incomplete Count(<Condition>)", "", "",
         3},
        {"Count of a consultation", Red("Count(LastConsultation)"), "no-answer",
         "LastConsultation only writes into the letter and answers nothing", "", "Surgery Consultation", 3},
    };
    // Each case writes the same file name again, so the trace with the case's name is what tells a
    // failure apart.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = work.filePath(QStringLiteral("mistake.docx"));
        wptest::writeZip(path, wptest::basicDocx(P(run("Line: ") + c.quillmark)));

        const Result json = Check({path, QStringLiteral("--format"), QStringLiteral("json")});
        EXPECT_EQ(json.exit, 4) << json.err.toStdString();
        const QJsonArray problems = QJsonDocument::fromJson(json.out.toUtf8()).array();
        // Exactly one problem: a mistake that was reported twice, or that drew a second complaint,
        // would fail here.
        ASSERT_EQ(problems.size(), 1) << json.out.toStdString();
        const QJsonObject o = problems[0].toObject();
        EXPECT_EQ(o["code"].toString(), c.code);
        EXPECT_TRUE(o["message"].toString().contains(QString::fromUtf8(c.says))) << o["message"].toString().toStdString();
        const QJsonArray suggestions = o["suggestions"].toArray();
        // Tests the first character, so it is false for "". A suggestion is compared by its
        // beginning alone, so "#" accepts any text that starts with it.
        if (*c.suggestion)
            EXPECT_TRUE(!suggestions.isEmpty() && suggestions[0].toString().startsWith(c.suggestion)) << json.out.toStdString();
        else
            EXPECT_TRUE(suggestions.isEmpty()) << json.out.toStdString();

        // The run's warning is the check's own line.
        const QString line = Check({path}).out.section(u'\n', 0, 0);
        const QString letter = work.filePath(QStringLiteral("letter.docx"));
        // --strict turns warnings into status 4, and --no-gui keeps the program from opening a
        // window during the test.
        const Result filled = Program({QStringLiteral("run"), path, QStringLiteral("--patient"), QStringLiteral("1"),
                                       QStringLiteral("-o"), letter, QStringLiteral("--strict"), QStringLiteral("--no-gui")});
        EXPECT_EQ(filled.exit, c.runExit) << filled.err.toStdString();
        // The heading fixes the number of warnings at one, and the check's line must follow
        // unchanged after two spaces. Both commands get the same path, so any path in the line
        // agrees too.
        EXPECT_TRUE(filled.err.contains(QStringLiteral("1 warning (quillmarks3 check finds this in the template):\n  ") + line))
            << line.toStdString() << "\n" << filled.err.toStdString();
        // Opens the filled letter and reads its text. Only the LastConsultation case asks for
        // this: the consultation must not have been written into the letter while Count was
        // looking for an answer.
        if (*c.notInLetter) {
            wordproc::Application app;
            const QString text = app.Documents().Open(letter).Content().Text();
            EXPECT_FALSE(text.contains(QString::fromUtf8(c.notInLetter), Qt::CaseInsensitive)) << text.toStdString();
        }
    }

    // --fix-colour mends the near-red ones: the copy checks clean and fills.
    const QString path = work.filePath(QStringLiteral("dark.docx"));
    // Two Quillmarks in two different wrong reds, so the message has to count 2.
    wptest::writeZip(path, wptest::basicDocx(P(run("Born: ") + run("Patient.dob", "C9211E")) +
                                             P(run("NHS: ") + run("Patient.nhs", "FF0101"))));
    const QString mended = work.filePath(QStringLiteral("mended.docx"));
    const Result fixed = Check({path, QStringLiteral("--fix-colour"), mended});
    // The status speaks of the template that was checked, which still has its problems; the mended
    // copy is checked separately and gives 0.
    EXPECT_EQ(fixed.exit, 4);
    EXPECT_TRUE(fixed.err.contains("with 2 Quillmark(s) turned to the marker red")) << fixed.err.toStdString();
    EXPECT_EQ(Check({mended}).exit, 0);
    const QString letter = work.filePath(QStringLiteral("mended-letter.docx"));
    // Under --strict a single warning would give 4, so 0 shows that the run accepted both
    // recoloured Quillmarks.
    EXPECT_EQ(Program({QStringLiteral("run"), mended, QStringLiteral("--patient"), QStringLiteral("1"), QStringLiteral("-o"),
                       letter, QStringLiteral("--strict"), QStringLiteral("--no-gui")})
                  .exit,
              0);
}

// explain tells a name the host does not know instead of the parser's fields.
TEST_F(CheckCommand, ExplainSaysANameIsUnknown) {
    // The same misspelling as in the cases above, now given directly on the command line without a
    // template.
    const Result unknown = Program({QStringLiteral("explain"), QStringLiteral("RxAcutte.last")});
    EXPECT_EQ(unknown.exit, 4);
    EXPECT_TRUE(unknown.err.contains("\"RxAcutte\" is not the name of a data area")) << unknown.err.toStdString();
    EXPECT_TRUE(unknown.err.contains("(perhaps \"RxAcute\")")) << unknown.err.toStdString();
    // Nothing on stdout, so a script that reads the fields gets none for an unknown name.
    EXPECT_TRUE(unknown.out.isEmpty());
    const Result known = Program({QStringLiteral("explain"), QStringLiteral("Clinical2.last")});
    EXPECT_EQ(known.exit, 0) << known.err.toStdString();
    // The fields come as name, tab and value. The 2 stays part of the name and is not split off as
    // a number.
    EXPECT_TRUE(known.out.startsWith("EntityName\tClinical2")) << known.out.toStdString();
}

// Each case must stop with status 1, its own message on stderr and nothing on stdout. Status 4
// would wrongly say that a template had been checked.
TEST_F(CheckCommand, BadInputExitsOne) {
    const QString problems = Problems();
    QFile text(work.filePath(QStringLiteral("notes.txt")));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    // The content is a data area's name, but plain text in a .txt file is still not a document.
    text.write("Clinical");
    text.close();
    const QString noHost = work.filePath(QStringLiteral("empty.reg"));
    QFile reg(noHost);
    // Opening for writing creates an empty file, so the registry can be read and merely names no
    // host.
    ASSERT_TRUE(reg.open(QIODevice::WriteOnly));
    reg.close();
    // what labels the case in a failure, and said is a part of the expected message. A null
    // registry falls back on the suite's practice, so only the last case runs without a host.
    struct Case {
        const char* what;
        QStringList args;
        QString registry;
        const char* said;
    };
    const Case cases[] = {
        {"a missing template", {work.filePath(QStringLiteral("missing.docx"))}, QString(), "cannot read the template"},
        {"not a document", {text.fileName()}, QString(), "is not a word-processor document"},
        {"an unknown format", {problems, QStringLiteral("--format"), QStringLiteral("xml")}, QString(), "needs text or json"},
        {"no template", {}, QString(), "usage"},
        {"a copy over the template", {problems, QStringLiteral("--annotate"), problems}, QString(), "would overwrite the template"},
        {"a copy that is no document", {problems, QStringLiteral("--annotate"), work.filePath(QStringLiteral("out.pdf"))},
         QString(), "needs a .docx"},
        {"no host", {problems}, noHost, "no Nelvia host is configured"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Result r = Check(c.args, c.registry);
        EXPECT_EQ(r.exit, 1) << r.out.toStdString();
        EXPECT_TRUE(r.err.contains(QLatin1String(c.said))) << r.err.toStdString();
        EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
    }
}

}  // namespace
