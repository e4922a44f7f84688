// The diabetes review example filled for the demo patient: three native charts in a package that
// other readers open (python-docx) and render (LibreOffice, to PDF and PNG), with drawing ids
// that no two drawings share.
#include "host/host.h"
#include "tests/common/scoped_env.h"
#include "tests/common/practice.h"
#include "platform/ui/scripted_ui.h"
#include "platform/wordproc/tests/docx_builder.h"
#include "server/document/tests/marked_text.h"
#include "server/automation/quillmarks3.h"
#include "server/common/clock.h"

#include <QDir>
#include <memory>
#include <vector>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <set>

namespace {

// Both the generated practice and the clock given to each run use this date, so what the letter
// contains does not change with the day the tests are run.
const QDate kToday(2026, 1, 15);
const QString kTemplate = QStringLiteral(QM_SOURCE_DIR "/examples/diabetes_review.docx");

// The practice is generated and the letter filled once for the suite; the tests read the saved
// file and the recorded outcome. Fill stays usable for other templates until the suite ends.
class DiabetesReviewLetter : public ::testing::Test {
protected:
    // The order matters: the practice directory must exist before the registry variable can point
    // into it, and both must be in place before Fill starts a run.
    static void SetUpTestSuite() {
        hostDir = qmtest::NewPractice(6, kToday);
        // Held on the heap so that the overrides outlive this function; as locals they would end
        // on return, and a later Fill from a test would run without them.
        environment = new std::vector<std::unique_ptr<qmtest::ScopedEnv>>();
        environment->push_back(std::make_unique<qmtest::ScopedEnv>(
            "QUILLMARKS_REGISTRY", QDir(hostDir->path()).filePath(host::kRegistryFile)));
        environment->push_back(std::make_unique<qmtest::ScopedEnv>("QUILLMARKS_SPREADSHEET_INSTALLED", nullptr));
        environment->push_back(std::make_unique<qmtest::ScopedEnv>("QUILLMARKS_SPREADSHEET_VERSION", nullptr));
        letterDir = new QTemporaryDir;
        const Filled review = Fill(kTemplate, letterDir->filePath(QStringLiteral("review.docx")));
        completed = review.completed;
        errors = static_cast<int>(review.errors.size());
        text = new QString(review.text);
    }

    // Fills the template for patient 1 through a whole run and saves it as out.
    struct Filled {
        bool completed;
        QStringList errors;
        QString text;
    };
    // Runs the object on the opened document against a scripted UI and a clock stopped at 09:00.
    // The file is written whatever the outcome, so callers have to look at completed and errors.
    static Filled Fill(const QString& in, const QString& out) {
        wordproc::Application app;
        wordproc::Document& doc = app.Documents().Open(in);
        ui::ScriptedUI ui;
        qm::FixedClock clock(QDateTime(kToday, QTime(9, 0)));
        qm::Quillmarks3 object(ui, clock);
        object.QuillmarksRun(&doc, 1);
        // Taken while the document is still open, because doc is a reference into app and must not
        // be read after Close.
        Filled filled{object.lastOutcome() == qm::RunOutcome::Completed, {}, doc.Content().Text()};
        for (const auto& e : ui.errorsShown) filled.errors << e.ErrDetails;
        doc.SaveAs(out);
        doc.Close();
        return filled;
    }
    static void TearDownTestSuite() {
        delete environment;
        environment = nullptr;
        delete hostDir;
        delete letterDir;
        delete text;
    }
    static QString Letter() { return letterDir->filePath(QStringLiteral("review.docx")); }

    static QTemporaryDir* hostDir;
    static inline std::vector<std::unique_ptr<qmtest::ScopedEnv>>* environment = nullptr;
    static QTemporaryDir* letterDir;
    static QString* text;
    static bool completed;
    static int errors;
};
QTemporaryDir* DiabetesReviewLetter::hostDir = nullptr;
QTemporaryDir* DiabetesReviewLetter::letterDir = nullptr;
QString* DiabetesReviewLetter::text = nullptr;
bool DiabetesReviewLetter::completed = false;
int DiabetesReviewLetter::errors = 0;

TEST_F(DiabetesReviewLetter, HoldsThreeChartsWithUniqueDrawingIds) {
    ASSERT_TRUE(completed);
    EXPECT_EQ(errors, 0);
    EXPECT_FALSE(text->contains(QLatin1String("graphresults"))) << text->toStdString();
    // Character 1 stands in the document text for an inline drawing, so three of them mean three
    // charts in the body.
    EXPECT_EQ(text->count(QChar(1)), 3);
    wptest::Parts parts = wptest::readZip(Letter());
    std::vector<std::string> ids;
    // The class [^>]* keeps the match inside one element and \b stops it from taking the tail of a
    // longer attribute name; a docPr with id="7" yields 7.
    static const QRegularExpression docPr(QStringLiteral("<wp:docPr[^>]*\\bid=\"(\\d+)\""));
    for (const auto& [name, bytes] : parts)
        if (name.rfind("word/", 0) == 0)
            for (auto it = docPr.globalMatch(QString::fromStdString(bytes)); it.hasNext();)
                ids.push_back(it.next().captured(1).toStdString());
    EXPECT_EQ(ids.size(), 3u);
    EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), ids.size());
    for (int n = 1; n <= 3; ++n) {
        const std::string chart = parts["word/charts/chart" + std::to_string(n) + ".xml"];
        EXPECT_NE(chart.find("<c:lineChart>"), std::string::npos) << n;
        EXPECT_EQ(parts.count("word/embeddings/Worksheet" + std::to_string(n) + ".xlsx"), 1u) << n;
    }
    // One label per chart shows that each part number holds the expected graph, and not just some
    // line chart.
    EXPECT_NE(parts["word/charts/chart1.xml"].find("Ideal Weight (Kg)"), std::string::npos);
    EXPECT_NE(parts["word/charts/chart2.xml"].find("Target"), std::string::npos);
    EXPECT_NE(parts["word/charts/chart3.xml"].find("Upper Normal"), std::string::npos);
}

TEST_F(DiabetesReviewLetter, OpensInPythonDocx) {
    const QString python = QStringLiteral("/usr/bin/python3");
    if (!QFile::exists(python)) GTEST_SKIP() << "python3 is not installed";
    QProcess p;
    p.start(python, {QStringLiteral("-c"),
                     QStringLiteral("import sys, docx\nd = docx.Document(sys.argv[1])\nprint(len(d.inline_shapes))"), Letter()});
    ASSERT_TRUE(p.waitForFinished(60000));
    const QString err = QString::fromUtf8(p.readAllStandardError());
    // Checked before the exit code, since a missing module also ends Python with a non-zero code
    // and should skip the test, not fail it.
    if (err.contains(QLatin1String("No module named 'docx'"))) GTEST_SKIP() << "python-docx is not installed";
    ASSERT_EQ(p.exitCode(), 0) << err.toStdString();
    EXPECT_EQ(QString::fromUtf8(p.readAllStandardOutput()).trimmed(), QStringLiteral("3"));
}

// Pixels of a page that are clearly coloured: the red target lines and the series' colours.
struct Colours {
    int red = 0;
    int blue = 0;
};
// Counts strong colours only. (220,40,40) is red; (68,114,196) is blue, as 196 > 150, 68 < 120 and
// 196 - 68 = 128 > 60. White fails both tests, its green not being below 90 nor its red below 120.
// No pixel counts twice, because red cannot be above 200 and below 120.
Colours CountColours(const QImage& page) {
    Colours c;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x) {
            const QColor px = page.pixelColor(x, y);
            if (px.red() > 200 && px.green() < 90 && px.blue() < 90) ++c.red;
            if (px.blue() > 150 && px.red() < 120 && px.blue() - px.red() > 60) ++c.blue;
        }
    return c;
}

TEST_F(DiabetesReviewLetter, RendersInLibreOfficeWithTheChartsDrawn) {
    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (soffice.isEmpty()) GTEST_SKIP() << "LibreOffice (soffice) is not installed: the rendering is not checked";
    const QString pdftoppm = QStandardPaths::findExecutable(QStringLiteral("pdftoppm"));
    if (pdftoppm.isEmpty()) GTEST_SKIP() << "poppler-utils (pdftoppm) is not installed: the rendering is not checked";
    QTemporaryDir out;
    QProcess convert;
    convert.setProgram(soffice);
    // A profile of its own keeps the conversion apart from a LibreOffice already running under the
    // user's profile, and it is deleted with out.
    convert.setArguments({QStringLiteral("-env:UserInstallation=file://") + out.filePath(QStringLiteral("profile")),
                          QStringLiteral("--headless"), QStringLiteral("--convert-to"), QStringLiteral("pdf"),
                          QStringLiteral("--outdir"), out.path(), Letter()});
    convert.start();
    ASSERT_TRUE(convert.waitForFinished(300000)) << "LibreOffice did not finish";
    // LibreOffice keeps the base name when converting, so review.docx becomes review.pdf; renaming
    // the letter means changing this line too.
    const QString pdf = out.filePath(QStringLiteral("review.pdf"));
    ASSERT_TRUE(QFile::exists(pdf)) << convert.readAllStandardError().toStdString();

    QProcess raster;
    raster.start(pdftoppm, {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("60"), pdf, out.filePath(QStringLiteral("page"))});
    ASSERT_TRUE(raster.waitForFinished(120000));
    ASSERT_EQ(raster.exitCode(), 0) << raster.readAllStandardError().toStdString();
    const QStringList pages = QDir(out.path()).entryList({QStringLiteral("page*.png")}, QDir::Files, QDir::Name);
    ASSERT_FALSE(pages.isEmpty());
    Colours total;
    for (const QString& name : pages) {
        const QImage page(out.filePath(name));
        ASSERT_FALSE(page.isNull()) << name.toStdString();
        const Colours c = CountColours(page);
        total.red += c.red;
        total.blue += c.blue;
    }
    // Each chart draws red target or range lines and at least one coloured series.
    EXPECT_GT(total.red, 300) << "no red lines drawn";
    EXPECT_GT(total.blue, 300) << "no series drawn";
    // The directory out is deleted when the test ends, so the pages are copied. QFile::copy does
    // not replace an existing file.
    if (qEnvironmentVariableIsSet("QUILLMARKS_KEEP_RENDERING")) {
        const QString keep = qEnvironmentVariable("QUILLMARKS_KEEP_RENDERING");
        QDir().mkpath(keep);
        for (const QString& name : pages) QFile::copy(out.filePath(name), keep + QLatin1Char('/') + name);
        QFile::copy(pdf, keep + QStringLiteral("/review.pdf"));
    }
}

}  // namespace

namespace {

// A graph inside an If: the chart appears only in the branch that is kept, and nothing of the
// construct stays behind.
TEST_F(DiabetesReviewLetter, AGraphInsideAnIfIsDrawnOnlyInTheKeptBranch) {
    // The pieces are separate literals because a hex escape takes in all hex digits that follow
    // it; the two-byte sequences are the UTF-8 guillemets around a mark. An age above 0 keeps the
    // first branch, an age not above 200 the second.
    const struct {
        const char* marked;
        int charts;
        const char* text;
    } cases[] = {
        {"\xC2\xAB" "If(Patient.age>0){" "\xC2\xBB" "Weight: " "\xC2\xAB" "graphresults(hba1c).(5y)[HbA1c]" "\xC2\xBB"
         "\xC2\xAB" "}{" "\xC2\xBB" "none" "\xC2\xAB" "}" "\xC2\xBB",
         1, "Weight: \x01\r"},
        {"\xC2\xAB" "If(Patient.age>200){" "\xC2\xBB" "Weight: " "\xC2\xAB" "graphresults(hba1c).(5y)[HbA1c]" "\xC2\xBB"
         "\xC2\xAB" "}{" "\xC2\xBB" "none" "\xC2\xAB" "}" "\xC2\xBB",
         0, "none\r"},
    };
    for (const auto& c : cases) {
        QTemporaryDir work;
        const QString in = work.filePath(QStringLiteral("if.docx")), out = work.filePath(QStringLiteral("if-filled.docx"));
        wptest::writeZip(in, wptest::basicDocx(wptest::Marked(c.marked) + "<w:p/>"));
        const Filled filled = Fill(in, out);
        EXPECT_TRUE(filled.completed) << c.marked;
        for (const auto& e : filled.errors) ADD_FAILURE() << c.marked << ": " << e.toStdString();
        // The case gives the text of the marked paragraph; the extra \r belongs to the empty
        // paragraph appended to the body above. fromLatin1 turns byte 01 into the character that
        // stands for a chart.
        EXPECT_EQ(filled.text, QString::fromLatin1(c.text) + QStringLiteral("\r")) << c.marked;
        wptest::Parts parts = wptest::readZip(out);
        int charts = 0;
        // The comparison adds 1 for a chart part and 0 for others. A part left over from the
        // dropped branch would be counted even if no text refers to it.
        for (const auto& [name, bytes] : parts) charts += name.rfind("word/charts/chart", 0) == 0;
        EXPECT_EQ(charts, c.charts) << c.marked;
    }
}

}  // namespace
