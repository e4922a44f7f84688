// The warm office with the real LibreOffice: letter after letter through one converter, and a
// converter that dies or hangs in the middle replaced for the next letter.
#include "server/office/warm_office.h"
#include "docx_builder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

namespace {

const QString kWorker = QStringLiteral(QM_BIN_DIR "/quillmarks-pdf-worker");

QString OfficeDir() {
    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    return soffice.isEmpty() ? QString() : QFileInfo(soffice).canonicalPath();
}

QString PdfText(const QString& pdf) {
    QProcess text;
    text.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    text.waitForFinished(30000);
    return QString::fromUtf8(text.readAllStandardOutput());
}

TEST(WarmOffice, ConvertsLetterAfterLetterAndReplacesAConverterThatDiesOrHangs) {
    if (OfficeDir().isEmpty() || QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        GTEST_SKIP() << "LibreOffice (soffice) or pdftotext is not installed";
    QTemporaryDir dir;
    // The converter reads its faults from the environment it inherits.
    qputenv("QUILLMARKS_TEST_WORKER_FAULTS", "office-crash:crash.docx,office-hang:hang.docx");
    qm::office::WarmOfficeOptions options;
    options.installDir = OfficeDir();
    options.program = kWorker;
    options.convertLimitMs = 10000;
    qm::office::WarmOffice office(options);
    const struct {
        const char* letter;
        const char* problem;  // the start of why there is no PDF; empty: a PDF
    } steps[] = {
        {"first.docx", ""},
        {"crash.docx", "LibreOffice ended while converting"},
        {"after crash.docx", ""},  // a space: the URL is encoded
        {"hang.docx", "LibreOffice did not convert the letter within 10 s"},
        {"after hang.docx", ""},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.letter);
        const QString letter = dir.filePath(QString::fromLatin1(step.letter));
        const QString name = QStringLiteral("Hattie %1").arg(QFileInfo(letter).baseName().replace(' ', '-'));
        wptest::writeZip(letter, wptest::basicDocx(wptest::para("Dear " + name.toStdString())));
        const QString pdf = dir.filePath(QFileInfo(letter).completeBaseName() + QStringLiteral(".pdf"));
        const auto outcome = office.Convert(letter, pdf);
        EXPECT_FALSE(outcome.unavailable);
        if (*step.problem) {
            EXPECT_FALSE(outcome.written);
            EXPECT_TRUE(outcome.problem.startsWith(QLatin1String(step.problem))) << outcome.problem.toStdString();
            EXPECT_FALSE(QFile::exists(pdf));
        } else {
            ASSERT_TRUE(outcome.written) << outcome.problem.toStdString();
            EXPECT_TRUE(PdfText(pdf).contains(name)) << PdfText(pdf).toStdString();
        }
    }
    EXPECT_EQ(office.starts(), 3) << "one converter, and one for each that died or hung";
    // Nothing the converters wrote is left beside the letters.
    EXPECT_EQ(QDir(dir.path()).entryList({"*.pdf"}).size(), 3);
    qunsetenv("QUILLMARKS_TEST_WORKER_FAULTS");
}

// An office that cannot start says why, once, and is not tried again for the next letter.
TEST(WarmOffice, AnOfficeThatCannotStartIsUnavailable) {
    QTemporaryDir dir;
    const QString letter = dir.filePath(QStringLiteral("letter.docx"));
    wptest::writeZip(letter, wptest::basicDocx(wptest::para("Dear Hattie")));
    const struct {
        const char* name;
        QString installDir, program;
        const char* problem;
    } cases[] = {
        {"no office there", dir.filePath(QStringLiteral("no-office")), kWorker, "LibreOfficeKit cannot start from"},
        {"no converter", OfficeDir(), dir.filePath(QStringLiteral("no-worker")), "cannot start"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        qm::office::WarmOfficeOptions options;
        options.installDir = c.installDir;
        options.program = c.program;
        qm::office::WarmOffice office(options);
        for (int i = 0; i < 2; ++i) {
            const auto outcome = office.Convert(letter, dir.filePath(QStringLiteral("letter.pdf")));
            EXPECT_TRUE(outcome.unavailable);
            EXPECT_TRUE(outcome.problem.contains(QLatin1String(c.problem))) << outcome.problem.toStdString();
        }
        EXPECT_EQ(office.starts(), 1);
        EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("letter.pdf"))));
    }
}


// A worker killed outright leaves its converters' profiles behind; the next office to start
// clears what belonged to processes that are gone, and nothing else.
TEST(WarmOffice, ProfilesLeftByAKilledOwnerAreRemovedByTheNext) {
    QTemporaryDir temp;
    const pid_t gone = ::fork();
    if (gone == 0) ::_exit(0);
    ASSERT_GT(gone, 0);
    ::waitpid(gone, nullptr, 0);
    const QString dead = QStringLiteral("quillmarks-office-%1-AbC123").arg(gone);
    const QString alive = QStringLiteral("quillmarks-office-%1-XyZ789").arg(::getppid());
    const QString mine = QStringLiteral("quillmarks-office-%1-Own456").arg(::getpid());
    const QStringList kept{alive, mine, QStringLiteral("quillmarks-office-notanumber"), QStringLiteral("other-%1").arg(gone)};
    for (const QString& name : QStringList{dead} + kept) {
        ASSERT_TRUE(QDir(temp.path()).mkpath(name + QStringLiteral("/profile-0/user")));
        QFile f(temp.filePath(name + QStringLiteral("/profile-0/user/registrymodifications.xcu")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // A link named like a dead owner's folder is not followed into what it points at.
    ASSERT_TRUE(QFile::link(temp.filePath(alive), temp.filePath(QStringLiteral("quillmarks-office-%1-Link00").arg(gone))));

    qm::office::RemoveLeftProfiles(temp.path());
    EXPECT_FALSE(QFileInfo::exists(temp.filePath(dead)));
    for (const QString& name : kept) EXPECT_TRUE(QFileInfo::exists(temp.filePath(name + QStringLiteral("/profile-0/user")))) << name.toStdString();
}

}  // namespace
