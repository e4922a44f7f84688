// A filled example letter as a practice sees it: converted to PDF by LibreOffice, its text holds
// the letter's words in the letter's order (nothing lost, moved or left unfilled on the page).
#include "host/host.h"
#include "tests/common/practice.h"
#include "platform/wordproc/wordproc.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

QStringList Words(QString text) {
    text = text.normalized(QString::NormalizationForm_KC);  // ligatures read as their letters
    for (QChar& c : text)
        if (c.unicode() < 32 || c.isSpace()) c = u' ';
    return text.split(u' ', Qt::SkipEmptyParts);
}

// The words of each paragraph and table cell of the letter's main text, in order (the page adds
// its headers and footers around them).
std::vector<QStringList> LetterParagraphs(const QString& path) {
    wordproc::Application app;
    QString text = app.Documents().Open(path).Content().Text();
    text.replace(u'\a', u'\r');
    std::vector<QStringList> out;
    for (const QString& paragraph : text.split(u'\r'))
        if (const QStringList words = Words(paragraph); !words.isEmpty()) out.push_back(words);
    return out;
}

// The first paragraph the page does not show in order, or -1. Paragraphs must start in the
// letter's order and each one's words follow in order; a table row that breaks over a page may
// put a neighbouring cell's words inside a paragraph's.
int FirstMissing(const std::vector<QStringList>& paragraphs, const QStringList& page) {
    qsizetype from = 0;
    for (size_t k = 0; k < paragraphs.size(); ++k) {
        const QStringList& words = paragraphs[k];
        const qsizetype start = page.indexOf(words.front(), from);
        if (start < 0) return static_cast<int>(k);
        qsizetype at = start + 1;
        for (qsizetype i = 1; i < words.size(); ++i, ++at) {
            at = page.indexOf(words[i], at);
            if (at < 0) return static_cast<int>(k);
        }
        from = start + 1;
    }
    return -1;
}

class LetterPdf : public ::testing::TestWithParam<const char*> {
protected:
    static void SetUpTestSuite() {
        hostDir = qmtest::NewPractice(5);
    }
    static void TearDownTestSuite() {
        delete hostDir;
        hostDir = nullptr;
    }
    static QTemporaryDir* hostDir;
    QTemporaryDir work;
};
QTemporaryDir* LetterPdf::hostDir = nullptr;

TEST_P(LetterPdf, PdfTextHasTheLettersWordsInOrder) {
    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    if (soffice.isEmpty() || pdftotext.isEmpty()) GTEST_SKIP() << "soffice or pdftotext is not installed";

    const QString name = QString::fromLatin1(GetParam());
    const QString filled = work.filePath(name + QStringLiteral("-filled.docx"));
    QProcess run;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QUILLMARKS_REGISTRY"), QDir(hostDir->path()).filePath(QLatin1String(host::kRegistryFile)));
    run.setProcessEnvironment(env);
    run.setStandardInputFile(QProcess::nullDevice());
    run.start(QStringLiteral(QM_BIN_DIR "/quillmarks3"),
              {QStringLiteral("run"), QStringLiteral(QM_SOURCE_DIR "/examples/") + name + QStringLiteral(".docx"),
               QStringLiteral("--patient"), QStringLiteral("1"), QStringLiteral("--today"), QStringLiteral("2026-01-01"),
               QStringLiteral("-o"), filled});
    ASSERT_TRUE(run.waitForFinished(120000));
    ASSERT_EQ(run.exitCode(), 0) << run.readAllStandardError().toStdString();

    // A private profile per conversion, so that parallel tests do not share one.
    QProcess convert;
    convert.setWorkingDirectory(work.path());
    convert.start(soffice, {QStringLiteral("-env:UserInstallation=") + QUrl::fromLocalFile(work.filePath("profile")).toString(),
                            QStringLiteral("--headless"), QStringLiteral("--convert-to"), QStringLiteral("pdf"),
                            QStringLiteral("--outdir"), work.path(), filled});
    ASSERT_TRUE(convert.waitForFinished(300000));
    const QString pdf = work.filePath(name + QStringLiteral("-filled.pdf"));
    ASSERT_TRUE(QFile::exists(pdf)) << convert.readAllStandardError().toStdString();

    QProcess text;
    // The text in the order the page was written: cell by cell, row by row.
    text.start(pdftotext, {QStringLiteral("-raw"), QStringLiteral("-enc"), QStringLiteral("UTF-8"), pdf, QStringLiteral("-")});
    ASSERT_TRUE(text.waitForFinished(60000));
    const QStringList page = Words(QString::fromUtf8(text.readAllStandardOutput()));
    const std::vector<QStringList> letter = LetterParagraphs(filled);
    ASSERT_GT(letter.size(), 30u);
    const int missing = FirstMissing(letter, page);
    EXPECT_EQ(missing, -1) << "the page lacks or misplaces \"" << (missing >= 0 ? letter[missing].join(u' ').toStdString() : "")
                           << "\"";
    for (const QString& w : page) EXPECT_FALSE(w.startsWith(QLatin1String("Patient.")) || w.startsWith(QLatin1String("Practice.")))
        << "an unfilled Quillmark on the page: " << w.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Examples, LetterPdf, ::testing::Values("referral", "insurance_report"));

}  // namespace
