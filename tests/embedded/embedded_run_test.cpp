// A referral that embeds the latest stored letter as pages and lists attachments as icons, filled
// for the demo practice's first patient and converted to PDF by LibreOffice as a reader would.
#include "host/host.h"
#include "tests/common/scoped_env.h"
#include "tests/common/practice.h"
#include "platform/ui/scripted_ui.h"
#include "platform/wordproc/tests/docx_builder.h"
#include "server/automation/quillmarks3.h"
#include "server/common/clock.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

namespace {

// Takes a whole letter through a run and out to another reader. The suite opens one practice of
// five patients, and while it is open the registry variable leads the engine to it. Fill writes a
// document, runs the engine on it for patient 1 and hands back the open result. The test then
// looks at the text and shapes in memory, at the shared folder, and last at the text of a PDF made
// from the saved copy.
const QDate kToday(2026, 1, 1);

// The tag gets a run of its own in red, the marker colour, so the engine can tell it from the
// plain words before it.
std::string Line(const std::string& before, const std::string& tag) {
    return "<w:p>" + wptest::run(before) + wptest::run(tag, "FF0000") + "</w:p>";
}

class EmbeddedRun : public ::testing::Test {
protected:
    static void SetUpTestSuite() { practice.Open(5, kToday); }
    static void TearDownTestSuite() { practice.Close(); }

    // The returned document stays open in app after the engine object and clock are gone, so use
    // it only within the test. The file name is fixed: call this once per test.
    wordproc::Document& Fill(const std::string& body) {
        const QString path = work.filePath(QStringLiteral("letter.docx"));
        wptest::writeZip(path, wptest::basicDocx(body));
        wordproc::Document& doc = app.Documents().Open(path);
        qm::FixedClock clock(QDateTime(kToday, QTime(9, 0)));
        qm::Quillmarks3 object(ui, clock);
        object.QuillmarksRun(&doc, 1);
        EXPECT_EQ(object.lastOutcome(), qm::RunOutcome::Completed);
        return doc;
    }
    // Lists only files directly in the shared folder; subfolders and their contents do not show.
    QStringList SharedDriveRoot() {
        return QDir(QDir(practice.path()).filePath(QLatin1String(host::kSharedFolder))).entryList(QDir::Files);
    }

    static inline qmtest::SharedPractice practice;
    // Declared before app, so the folder is removed only after the application is destroyed.
    QTemporaryDir work;
    wordproc::Application app;
    ui::ScriptedUI ui;
};

TEST_F(EmbeddedRun, LettersComeInAsPagesAndAttachmentsAsIconsAndTheResultReadsInLibreOffice) {
    wordproc::Document& doc = Fill(Line("Enclosed: ", "Letters.last") + Line("", "Attachment.(t)") +
                                   Line("On file: ", "Letters.(t)"));
    EXPECT_TRUE(ui.errorsShown.empty()) << (ui.errorsShown.empty() ? "" : ui.errorsShown[0].ErrDetails.toStdString());
    const QString text = doc.Content().Text();
    EXPECT_TRUE(text.contains(QStringLiteral("HbA1c remains above target; gliclazide added."))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("<[{"))) << text.toStdString();
    // Icons stand where the names were; the letters that are not embedded keep coloured names.
    EXPECT_GE(doc.Content().InlineShapes().Count(), 4) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("WHI000003.cli"))) << text.toStdString();
    EXPECT_EQ(SharedDriveRoot(), QStringList()) << "no temporary copy is left on the drive";
    const QString out = work.filePath(QStringLiteral("filled.docx"));
    doc.SaveAs(out);

    const QString office = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    // The skip leaves the test here, but the checks above have already run and a failure among
    // them still counts.
    if (office.isEmpty()) GTEST_SKIP() << "LibreOffice (soffice) is not installed; the PDF check is skipped";
    QProcess convert;
    // A profile inside the work folder keeps this conversion apart from a LibreOffice the user may
    // have open.
    convert.start(office, {QStringLiteral("-env:UserInstallation=") + QUrl::fromLocalFile(work.filePath(QStringLiteral("profile"))).toString(),
                           QStringLiteral("--headless"), QStringLiteral("--convert-to"), QStringLiteral("pdf"),
                           QStringLiteral("--outdir"), work.path(), out});
    ASSERT_TRUE(convert.waitForFinished(180000));
    const QString pdf = work.filePath(QStringLiteral("filled.pdf"));
    ASSERT_TRUE(QFile::exists(pdf)) << convert.readAll().toStdString();
    QProcess toText;
    // The dash sends the text to standard output, where it is read below.
    toText.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    ASSERT_TRUE(toText.waitForFinished(60000));
    const QString pdfText = QString::fromUtf8(toText.readAllStandardOutput());
    EXPECT_TRUE(pdfText.contains(QStringLiteral("gliclazide added"))) << pdfText.toStdString();
    EXPECT_TRUE(pdfText.contains(QStringLiteral("Diabetes and Endocrinology Clinic"))) << pdfText.toStdString();
}

}  // namespace
