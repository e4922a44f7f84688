// The pass over a letters source's fresh output: marked file names found in order, letters
// brought in as pages or icons, attachments as icons, and names that must not be opened left
// coloured with the reason told.
#include "server/records/tests/records_fixture.h"
#include "tests/common/scoped_env.h"

#include "host/generate_letters.h"
#include "host/host.h"
#include "server/records/embedded_files.h"

#include <QDir>
#include <QFile>

using namespace rectest;

namespace {

// Escapes angle brackets so that the <[{ and }]> markers survive as text inside the document XML.
// The replacements contain neither bracket, so searching on from the same position cannot match
// them again.
std::string Esc(std::string text) {
    for (size_t at = 0; (at = text.find_first_of("<>", at)) != std::string::npos;)
        text.replace(at, 1, text[at] == '<' ? "&lt;" : "&gt;");
    return text;
}
// Black marks text as fresh output for the pass; markers in red are left untouched, as the first
// test shows.
std::string Black(const std::string& text) { return wptest::run(Esc(text), "000000"); }
std::string MarkedCell(const std::string& text) { return Cell(Esc(text)); }

// Builds a small shared drive in the host's temporary folder, with letters under WordProc/ClinCorr
// and attachments under Attach, and runs the pass over documents whose text names those files.
class EmbeddedFilesTest : public ::testing::Test {
protected:
    // Folders come first because opening a file for writing does not create its parent folder. The
    // registry file is written outside the shared folder, directly in the host's folder, and the
    // environment variable is then pointed at it.
    void SetUp() override {
        shared = QDir(host.dir.filePath(QStringLiteral("shared")));
        shared.mkpath(QStringLiteral("WordProc/ClinCorr/WHI"));
        shared.mkpath(QStringLiteral("Attach"));
        Write("registry.reg", host::RegistryText(host.dir.path()).toUtf8(), host.dir.path());
        registry.Set(host.dir.filePath(QStringLiteral("registry.reg")));
        const QByteArray letter = host::ClinicLetterPackage(
            {"Diabetes Clinic", "Millbrook", "Re: Arthur", {"Gliclazide added."}, {{"HbA1c", "71"}}, "Dr Lister"});
        Write("WordProc/ClinCorr/WHI000001.cli", letter);
        // Stored one folder deeper than the others, while the markers give just the file name, so
        // the pass has to find letters in the WHI subfolder too.
        Write("WordProc/ClinCorr/WHI/WHI000002.cli", host::ClinicLetterPackage({"Discharge Unit", "", "Re: Arthur", {"Discharged well."}, {}, "Dr F"}));
        // The lengths are spelled out because the data contains a zero byte, at which a plain
        // string constructor would stop. This file and the next stand for stored letters that
        // cannot be embedded: their names stay in the text.
        Write("WordProc/ClinCorr/WHI000003.cli", QByteArray("\x20\x03\x01\x00old", 7));
        Write("WordProc/ClinCorr/WHI000006.cli", QByteArray("\x01\xC0\x0C\x00scan", 8));
        Write("WordProc/ClinCorr/WHI000004.cli", QByteArray());
        Write("Attach/ECG.pdf", host::PdfDocument(QStringLiteral("ECG")));
        Write("Attach/FOOT.png", host::LogoPng());
        Write("Attach/PHYSIO.docx", letter);
    }
    // Starts unset and gets its value in SetUp, since the path lies in host.dir, which does not
    // exist until host is built. Being declared before host, it is also destroyed after it.
    qmtest::ScopedEnv registry{"QUILLMARKS_REGISTRY", nullptr};

    // Names are relative to the shared folder unless a base is given. A failed ASSERT here ends
    // this helper alone, not the test that called it.
    void Write(const QString& name, const QByteArray& bytes, const QString& base = QString()) {
        QFile f(QDir(base.isEmpty() ? shared.path() : base).filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << name.toStdString();
        f.write(bytes);
    }

    // Runs the pass over the whole main text as the output just written.
    void Pass(const char* entity, bool table) {
        tag.EntityName = QString::fromLatin1(entity);
        tag.TableOutput = table;
        wordproc::Selection& sel = host.app.Selection();
        // End() - 1 keeps the document's final paragraph mark out of the selection.
        sel.SetRange(0, host.app.ActiveDocument().Content().End() - 1);
        auto ctx = host.Context(1);
        qm::EmbedStoredFiles(ctx, tag, 0, QStringLiteral("ClinicalDetail:RecordsShown"));
    }
    QString Text() { return host.app.ActiveDocument().Content().Text(); }
    // Looks at the first occurrence and returns -1 when the text is absent. The string index is
    // used as a document position, which works because each character of Text() takes one
    // position.
    int ColourOf(const QString& text) {
        const int at = Text().indexOf(text);
        return at < 0 ? -1 : host.app.ActiveDocument().Range(at, at + text.size()).Font().Color();
    }
    // Lists files directly in the shared folder, not in its subfolders. SetUp puts none there, so
    // whatever appears is a temporary copy.
    QStringList LeftOnDrive() { return shared.entryList({QStringLiteral("*")}, QDir::Files); }

    RecordsHost host;
    QDir shared;
    qm::ParsedTag tag;
};

// In the expected text \x01 is a picture and \a ends a table cell or row. The pages of the first
// letter push the second marker further down, so the pass has to keep its place while the document
// grows under it.
TEST_F(EmbeddedFilesTest, TextOutputBringsEachLettersPagesInOrderAndLeavesTheRestColoured) {
    host.OpenBody(Para("") + "<w:p>" + Black("1 <[{WHI000001.cli}]>") + "</w:p><w:p>" + Black("2 <[{WHI000002.cli}]>") +
                  "</w:p><w:p>" + Black("3 <[{WHI000004.cli}]> 4 <[{WHI000009.cli}]>") + "</w:p><w:p>" +
                  wptest::run(Esc("<[{WHI000001.cli}]>"), "FF0000") + Black(" end") + "</w:p>");
    Pass("letters", false);
    const QString text = Text();
    EXPECT_TRUE(text.startsWith(QStringLiteral("\r1 \r\x01  Diabetes Clinic\rMillbrook\rRe: Arthur\rGliclazide added.\rTest\r\aResult\r\a\a"
                                               "HbA1c\r\a71\r\a\a\rYours sincerely\rDr Lister\r\r2 \r\x01  Discharge Unit\r")))
        << text.toStdString();
    // The empty and the missing letter keep their names, coloured; marker-red text is not output.
    EXPECT_TRUE(text.contains(QStringLiteral("3 WHI000004.cli 4 WHI000009.cli\r<[{WHI000001.cli}]> end\r"))) << text.toStdString();
    EXPECT_EQ(ColourOf(QStringLiteral("WHI000004.cli")), qm::kEmbeddedNameColour);
    EXPECT_EQ(ColourOf(QStringLiteral("WHI000009.cli")), qm::kEmbeddedNameColour);
    EXPECT_EQ(host.app.Selection().Start(), text.size() - 1) << "the selection ends where the output does";
    EXPECT_TRUE(host.reporter.reports().empty());
    // The file name and the phrase are joined without a space, and the search needs that exact
    // message.
    const auto status = host.ui.Lines(ui::ProgressChange::Message);
    EXPECT_NE(std::find(status.begin(), status.end(), QStringLiteral("WHI000001.cliEmbedded as Pages")), status.end());
}

// Letters stored as .cli get icons labelled .doc, while attachments keep their own names. Files
// that are missing or cannot be embedded leave the bare name without an error report, and for an
// entity that is neither letters nor attachment the markers go but nothing is embedded.
TEST_F(EmbeddedFilesTest, TableOutputShowsLettersAndAttachmentsAsIconsAndRemovesTheCopies) {
    struct Case { const char* entity; std::string cells; QString expected; QStringList labels; };
    const Case cases[] = {
        {"letters", Row({Cell("a"), MarkedCell("<[{WHI000001.cli}]>")}) + Row({Cell("b"), MarkedCell("<[{WHI000003.cli}]>")}) +
                        Row({Cell("c"), MarkedCell("<[{WHI000006.cli}]> <[{WHI000002.cli}]>")}),
         QStringLiteral("a\r\a\x01\r\a\a" "b\r\aWHI000003.cli\r\a\a" "c\r\aWHI000006.cli \x01\r\a\a"), {"WHI000001.doc", "WHI000002.doc"}},
        {"attachment", Row({MarkedCell("<[{ECG.pdf}]>"), MarkedCell("<[{FOOT.png}]> <[{PHYSIO.docx}]> <[{NONE.pdf}]>")}),
         QStringLiteral("\x01\r\a\x01 \x01 NONE.pdf\r\a\a"), {"ECG.pdf", "FOOT.png", "PHYSIO.docx"}},
        {"other", Row({MarkedCell("<[{ECG.pdf}]>")}), QStringLiteral("ECG.pdf\r\a\a"), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entity);
        host.OpenBody(Table({c.cells}, 2) + Para("after"));
        // Fixture cells are black output.
        host.app.ActiveDocument().Content().Font().SetColor(0);
        Pass(c.entity, true);
        EXPECT_EQ(Text().left(c.expected.size()), c.expected) << Text().toStdString();
        EXPECT_EQ(LeftOnDrive(), QStringList()) << "every temporary copy is gone";
        // The labels are not part of the document text, so the file is saved and its package
        // searched. It goes to the host's folder, outside the one checked for leftover copies.
        host.app.ActiveDocument().SaveAs(host.dir.filePath(QStringLiteral("out.docx")));
        const auto parts = wptest::readZip(host.dir.filePath(QStringLiteral("out.docx")));
        const std::string& xml = parts.at("word/document.xml");
        // An icon's label is stored inside its picture as two-byte characters, hence the search in
        // word/media for size() * 2 raw bytes.
        for (const QString& label : c.labels) {
            bool found = false;
            for (const auto& [name, bytes] : parts)
                if (name.rfind("word/media/", 0) == 0 && bytes.find(std::string(reinterpret_cast<const char*>(label.utf16()), label.size() * 2)) != std::string::npos)
                    found = true;
            EXPECT_TRUE(found) << "an icon labelled " << label.toStdString();
        }
        // XML cannot contain a zero character, so one here would mean that binary data had got
        // into the document part.
        EXPECT_EQ(std::count(xml.begin(), xml.end(), '\0'), 0);
        host.app.ActiveDocument().Close();
    }
    EXPECT_TRUE(host.reporter.reports().empty());
}

// A refused name differs from a missing file: both stay in the text in the marker colour, but a
// refusal also adds one error report giving the reason.
TEST_F(EmbeddedFilesTest, NamesThatAreNotPlainNamesAreNotOpenedAndTheErrorSaysWhy) {
    // The link sits in the letters folder under a plain name and its target exists, so it can be
    // refused only by checking where it leads.
    QFile::link(host.dir.filePath(QStringLiteral("registry.reg")), shared.filePath(QStringLiteral("WordProc/ClinCorr/LINK.cli")));
    Write("outside.cli", host::ClinicLetterPackage({"Outside", "", "", {}, {}, ""}));
    struct Case { std::string name; const char* why; };
    const Case cases[] = {{"../outside.cli", "separator"}, {"..x.cli", "\"..\""}, {"WHI\\WHI000002.cli", "separator"},
                          {"C:WHI000001.cli", "drive"}, {"LINK.cli", "outside its folder"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host.OpenBody("<w:p>" + Black("x <[{" + c.name + "}]> y") + "</w:p>");
        // Reports pile up over the cases, so each case checks for exactly one more than before.
        const size_t before = host.reporter.reports().size();
        Pass("letters", false);
        EXPECT_EQ(Text(), QStringLiteral("x %1 y\r").arg(QString::fromStdString(c.name)));
        EXPECT_EQ(ColourOf(QString::fromStdString(c.name)), qm::kEmbeddedNameColour);
        ASSERT_EQ(host.reporter.reports().size(), before + 1);
        EXPECT_EQ(host.reporter.reports().back().label, QStringLiteral("ClinicalDetail:RecordsShown"));
        EXPECT_TRUE(host.reporter.reports().back().error.description.contains(QLatin1String(c.why)))
            << host.reporter.reports().back().error.description.toStdString();
        host.app.ActiveDocument().Close();
    }
}

TEST_F(EmbeddedFilesTest, AFileAlreadyWhereTheCopyGoesIsNeverOverwritten) {
    // This is the name the temporary copy of WHI000001.cli would take: {QM}, the base name, then
    // .doc. The pass must give up on that letter, keep its name in the cell and leave these
    // contents as they are.
    Write("{QM}WHI000001.doc", "precious");
    host.OpenBody(Table({Row({MarkedCell("<[{WHI000001.cli}]>")})}, 1));
    host.app.ActiveDocument().Content().Font().SetColor(0);
    Pass("letters", true);
    EXPECT_TRUE(Text().startsWith(QStringLiteral("WHI000001.cli\r\a"))) << Text().toStdString();
    ASSERT_EQ(host.reporter.reports().size(), 1u);
    EXPECT_TRUE(host.reporter.reports()[0].error.description.contains(QLatin1String("already exists")));
    QFile f(shared.filePath(QStringLiteral("{QM}WHI000001.doc")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("precious"));
}

// Without an end marker there is no name to take out, so even the start marker stays, whereas a
// refused or missing file loses both of its markers.
TEST_F(EmbeddedFilesTest, AStartMarkerWithoutAnEndLeavesTheOutputAsWritten) {
    host.OpenBody("<w:p>" + Black("a <[{WHI000001.cli and more") + "</w:p>");
    Pass("letters", false);
    EXPECT_EQ(Text(), QStringLiteral("a <[{WHI000001.cli and more\r"));
}

}  // namespace
