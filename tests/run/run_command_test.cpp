#include "host/host.h"
#include "platform/hostcom/host_messenger.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <sqlite3.h>

namespace {

const QString kTemplate = QStringLiteral(QM_SOURCE_DIR "/examples/referral.docx");

QByteArray Digest(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

// The text of a package's main part, tags stripped: enough to see what was filled.
QString DocumentText(const QString& path) {
    QProcess unzip;
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-p"), path, QStringLiteral("word/document.xml")});
    unzip.waitForFinished(10000);
    QString xml = QString::fromUtf8(unzip.readAllStandardOutput());
    return xml.remove(QRegularExpression(QStringLiteral("<[^>]*>")));
}

// One demo host shared by the cases (it takes a moment to make).
class RunCommand : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        hostDir = new QTemporaryDir;
        host::PracticeOptions options;
        options.patients = 20;
        options.today = QDate(2026, 1, 1);
        host::CreatePractice(hostDir->path(), options);
    }
    static void TearDownTestSuite() {
        delete hostDir;
        hostDir = nullptr;
    }
    void SetUp() override { hostcom::CloseAll(hostDir->path()); }

    struct Result {
        int exit;
        QString out, err;
    };
    Result Run(const QStringList& args, const QString& registry = QString()) {
        QProcess p;
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QUILLMARKS_REGISTRY"),
                   registry.isNull() ? QDir(hostDir->path()).filePath(QLatin1String(host::kRegistryFile)) : registry);
        // On a desktop the run would show its windows and wait for a person.
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(work.path());
        p.setStandardInputFile(QProcess::nullDevice());
        p.start(QStringLiteral(QM_BIN_DIR "/quillmarks3"), QStringList{QStringLiteral("run")} + args);
        p.waitForFinished(60000);
        return {p.exitCode(), QString::fromLocal8Bit(p.readAllStandardOutput()), QString::fromLocal8Bit(p.readAllStandardError())};
    }
    QString Out(const char* name) { return work.filePath(QLatin1String(name)); }

    static QTemporaryDir* hostDir;
    QTemporaryDir work;
};
QTemporaryDir* RunCommand::hostDir = nullptr;

TEST_F(RunCommand, FillsACopyAndLeavesTheTemplateAlone) {
    const QByteArray before = Digest(kTemplate);
    const Result r = Run({kTemplate, "--patient", "1", "--today", "2026-01-01"});
    EXPECT_EQ(r.exit, 0) << r.err.toStdString();
    EXPECT_EQ(Digest(kTemplate), before);
    const QString out = Out("referral-filled.docx");  // the default name, in the current folder
    ASSERT_TRUE(QFile::exists(out));
    const QString text = DocumentText(out);
    EXPECT_TRUE(text.contains("Whitfield")) << text.toStdString();
    EXPECT_FALSE(text.contains("Patient.surname"));
    EXPECT_TRUE(QDir(work.path()).entryList({"*.partial-*"}, QDir::Hidden | QDir::Files).isEmpty());
    EXPECT_TRUE(r.out.contains("for Arthur Whitfield")) << r.out.toStdString();
}

TEST_F(RunCommand, ATemplateFillsIntoADocument) {
    QFile::copy(kTemplate, work.filePath("letter.dotx"));
    const Result r = Run({work.filePath("letter.dotx"), "--patient", "2"});
    EXPECT_EQ(r.exit, 0) << r.err.toStdString();
    EXPECT_TRUE(QFile::exists(Out("letter-filled.docx")));
}

TEST_F(RunCommand, AsksTheHostForTheSelectedPatient) {
    hostcom::SelectPatient(hostDir->path(), 3);
    const Result r = Run({kTemplate, "-o", Out("letter.docx")});
    EXPECT_EQ(r.exit, 0) << r.err.toStdString();
    EXPECT_TRUE(DocumentText(Out("letter.docx")).contains("Ackroyd"));
}

TEST_F(RunCommand, NoPatientSelectedWritesNothing) {
    const Result r = Run({kTemplate});
    EXPECT_EQ(r.exit, 2);
    EXPECT_TRUE(r.err.contains("Consultation Manager is not open.")) << r.err.toStdString();
    EXPECT_FALSE(QFile::exists(Out("referral-filled.docx")));
}

TEST_F(RunCommand, ErrorsAreIgnoredOrAbortTheRun) {
    // A host database that knows patient 1 and nothing else: every query of the run fails.
    QTemporaryDir broken;
    QFile reg(broken.filePath("registry.reg"));
    ASSERT_TRUE(reg.open(QIODevice::WriteOnly));
    reg.write(host::RegistryText(broken.path()).toUtf8());
    reg.close();
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(broken.filePath("nelvia.db")).constData(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE patient (entity_id INTEGER); INSERT INTO patient VALUES (1);", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    const QString registry = broken.filePath("registry.reg");

    Result r = Run({kTemplate, "--patient", "1", "-o", Out("ignored.docx")}, registry);
    EXPECT_EQ(r.exit, 3) << r.err.toStdString();
    EXPECT_TRUE(QFile::exists(Out("ignored.docx")));
    EXPECT_TRUE(r.err.contains("Quillmarks has encountered an error"));
    // The window's foot as well: the system information and the version line.
    EXPECT_TRUE(r.err.contains("\n  W16.0 V460\n  Quillmarks 3.3x: Build 3.301x\n")) << r.err.toStdString();

    r = Run({kTemplate, "--patient", "1", "-o", Out("aborted.docx"), "--on-error", "abort"}, registry);
    EXPECT_EQ(r.exit, 2) << r.err.toStdString();
    EXPECT_FALSE(QFile::exists(Out("aborted.docx")));

    // Retrying a step that keeps failing gives up on it rather than looping.
    r = Run({kTemplate, "--patient", "1", "-o", Out("retried.docx"), "--on-error", "retry"}, registry);
    EXPECT_EQ(r.exit, 3) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("ignoring this step"));
}

TEST_F(RunCommand, BadInputIsRefusedWithExitOne) {
    QFile notDocx(work.filePath("notes.txt"));
    ASSERT_TRUE(notDocx.open(QIODevice::WriteOnly));
    notDocx.close();
    QFile::copy(kTemplate, work.filePath("copy.docx"));
    struct Case {
        const char* name;
        QStringList args;
        QString registry;
    } cases[] = {
        {"no template", {}, {}},
        {"missing template", {work.filePath("missing.docx")}, {}},
        {"not a document", {work.filePath("notes.txt")}, {}},
        {"bad patient", {kTemplate, "--patient", "abc"}, {}},
        {"patient zero", {kTemplate, "--patient", "0"}, {}},
        {"bad policy", {kTemplate, "--on-error", "maybe"}, {}},
        {"bad date", {kTemplate, "--today", "31/12/2025"}, {}},
        {"unknown option", {kTemplate, "--colour"}, {}},
        {"output over the template", {work.filePath("copy.docx"), "-o", work.filePath("copy.docx")}, {}},
        {"output folder missing", {kTemplate, "-o", work.filePath("no/such/out.docx")}, {}},
        {"no host configured", {kTemplate, "--patient", "1"}, work.filePath("none.reg")},
        // Bytes that are not UTF-8 reach the program as replacement characters.
        {"name not valid UTF-8", {kTemplate, "--patient", "1", "-o", work.filePath(QStringLiteral("bad\uFFFD.docx"))}, {}},
    };
    for (const auto& k : cases) {
        const Result r = Run(k.args, k.registry);
        EXPECT_EQ(r.exit, 1) << k.name << ": " << r.err.toStdString();
        EXPECT_FALSE(r.err.isEmpty()) << k.name;
    }
    EXPECT_EQ(Run({"--help"}).exit, 0);
}

// Names whose bytes are not UTF-8 (made by the shell, as a user's file system may hold them) are
// refused with a message, as template and as output; nothing is written under another name.
TEST_F(RunCommand, FileNamesThatAreNotUtf8AreRefused) {
    ASSERT_TRUE(QFile::copy(kTemplate, work.filePath(QStringLiteral("ok.docx"))));
    const struct {
        const char* name;
        const char* script;  // $0 is the program
    } cases[] = {
        {"template", R"sh(cp ok.docx "$(printf 'tmpl\377.docx')" && exec "$0" run "$(printf 'tmpl\377.docx')" --patient 1)sh"},
        {"output", R"sh(exec "$0" run ok.docx --patient 1 -o "$(printf 'bad\377.docx')")sh"},
    };
    for (const auto& c : cases) {
        const QStringList before = QDir(work.path()).entryList(QDir::Files | QDir::Hidden);
        QProcess p;
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QUILLMARKS_REGISTRY"), QDir(hostDir->path()).filePath(QLatin1String(host::kRegistryFile)));
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(work.path());
        p.setStandardInputFile(QProcess::nullDevice());
        p.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QString::fromUtf8(c.script), QStringLiteral(QM_BIN_DIR "/quillmarks3")});
        ASSERT_TRUE(p.waitForFinished(60000)) << c.name;
        EXPECT_EQ(p.exitCode(), 1) << c.name;
        EXPECT_TRUE(QString::fromLocal8Bit(p.readAllStandardError()).contains(QStringLiteral("not valid UTF-8"))) << c.name;
        QStringList after = QDir(work.path()).entryList(QDir::Files | QDir::Hidden);
        after.removeIf([](const QString& f) { return f.startsWith(QStringLiteral("tmpl")); });
        EXPECT_EQ(after, before) << c.name << ": nothing new beside the template";
    }
}

// A PDF beside the letter, made by LibreOffice; without LibreOffice the letter is still there and
// the run says what to install.
TEST_F(RunCommand, PdfOutputBesideTheLetter) {
    if (QStandardPaths::findExecutable(QStringLiteral("soffice")).isEmpty() ||
        QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        GTEST_SKIP() << "LibreOffice (soffice) or pdftotext is not installed: the PDF is not checked";
    const Result r = Run({kTemplate, "--patient", "1", "-o", Out("letter.pdf")});
    ASSERT_EQ(r.exit, 0) << r.err.toStdString();
    EXPECT_TRUE(QFile::exists(Out("letter.docx")));
    ASSERT_TRUE(QFile::exists(Out("letter.pdf")));
    QProcess text;
    text.start(QStringLiteral("pdftotext"), {Out("letter.pdf"), QStringLiteral("-")});
    ASSERT_TRUE(text.waitForFinished(30000));
    const QString pdfText = QString::fromUtf8(text.readAllStandardOutput());
    static const QRegularExpression name(QStringLiteral(" for (\\S+ \\S+)\\n"));
    const auto m = name.match(r.out);
    ASSERT_TRUE(m.hasMatch()) << r.out.toStdString();
    EXPECT_TRUE(pdfText.contains(m.captured(1))) << "the patient's name on the page:\n" << pdfText.toStdString();
}

TEST_F(RunCommand, PdfWithoutLibreOfficeKeepsTheLetterAndSaysWhatToInstall) {
    QProcess p;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QUILLMARKS_REGISTRY"), QDir(hostDir->path()).filePath(QLatin1String(host::kRegistryFile)));
    env.insert(QStringLiteral("PATH"), work.filePath(QStringLiteral("empty")));
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(work.path());
    p.setStandardInputFile(QProcess::nullDevice());
    p.start(QStringLiteral(QM_BIN_DIR "/quillmarks3"), {QStringLiteral("run"), kTemplate, QStringLiteral("--patient"),
                                                         QStringLiteral("1"), QStringLiteral("--pdf"), QStringLiteral("-o"),
                                                         Out("letter.docx")});
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 1);
    EXPECT_TRUE(QString::fromLocal8Bit(p.readAllStandardError()).contains(QStringLiteral("libreoffice-writer-nogui")));
    EXPECT_TRUE(QFile::exists(Out("letter.docx")));
    EXPECT_FALSE(QFile::exists(Out("letter.pdf")));
}

// The letter holds patient data: it is readable by the user only, a name as long as the file
// system allows is fine, and a run killed at any moment leaves the old letter or nothing, never
// a partial copy beside it.
TEST_F(RunCommand, SavedLettersArePrivateWholeAndAloneInTheirFolder) {
    const QString longName = QString(240, QLatin1Char('n')) + QStringLiteral(".docx");
    const QString out = work.filePath(longName);
    const Result r = Run({kTemplate, "--patient", "1", "-o", out});
    ASSERT_EQ(r.exit, 0) << r.err.toStdString();
    EXPECT_EQ(QFile::permissions(out) & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
              QFile::Permissions());
    EXPECT_EQ(QDir(work.path()).entryList(QDir::Files | QDir::Hidden), QStringList{longName});

    for (int delay : {0, 20, 60, 120, 250, 400, 700}) {
        QProcess p;
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QUILLMARKS_REGISTRY"), QDir(hostDir->path()).filePath(QLatin1String(host::kRegistryFile)));
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(QM_BIN_DIR "/quillmarks3"), {"run", kTemplate, "--patient", "1", "--today", "2026-01-01", "-o", out});
        ASSERT_TRUE(p.waitForStarted());
        QThread::msleep(delay);
        p.kill();
        p.waitForFinished();
        EXPECT_EQ(QDir(work.path()).entryList(QDir::Files | QDir::Hidden), QStringList{longName}) << delay;
        EXPECT_FALSE(DocumentText(out).isEmpty()) << "the letter at the target is whole, after " << delay << " ms";
    }
}

}  // namespace
