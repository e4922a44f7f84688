#include "host/host.h"
#include "tests/common/practice.h"
#include "tests/common/scoped_env.h"
#include "platform/wordproc/tests/docx_builder.h"
#include "platform/hostcom/host_messenger.h"
#include "tests/common/run_program.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/resource.h>
#include <sys/stat.h>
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

// The text of a PDF's pages; empty when pdftotext cannot read it.
QString PdfText(const QString& pdf) {
    QProcess text;
    text.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    text.waitForFinished(30000);
    return QString::fromUtf8(text.readAllStandardOutput());
}

// One demo host shared by the cases (it takes a moment to make).
// The letters in a folder, by name.
QStringList Letters(const QString& dir) { return QDir(dir).entryList({"*.docx"}, QDir::Files, QDir::Name); }

class RunCommand : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        hostDir = qmtest::NewPractice(20);
    }
    static void TearDownTestSuite() {
        delete hostDir;
        hostDir = nullptr;
    }
    void SetUp() override { hostcom::CloseAll(hostDir->path()); }

    using Result = qmtest::ProgramResult;
    Result Run(const QStringList& args, const QString& registry = QString(), const QString& path = QString()) {
        QProcess p;
        Prepare(p, registry, path);
        return qmtest::RunProgram(p, qmtest::BuiltProgram(QStringLiteral("quillmarks3")),
                                  QStringList{QStringLiteral("run")} + args, 300000);
    }
    // Starts `quillmarks3 run ARGS` as Run does, without waiting for it to end.
    void Start(QProcess& p, const QStringList& args, const QString& registry = QString(), const QString& path = QString()) {
        Prepare(p, registry, path);
        p.start(qmtest::BuiltProgram(QStringLiteral("quillmarks3")), QStringList{QStringLiteral("run")} + args);
    }
    void Prepare(QProcess& p, const QString& registry, const QString& path) {
        qmtest::PrepareProgram(p, hostDir->path(), work.path());
        auto env = p.processEnvironment();
        if (!path.isNull()) env.insert(QStringLiteral("PATH"), path);
        if (!registry.isNull()) env.insert(QStringLiteral("QUILLMARKS_REGISTRY"), registry);
        p.setProcessEnvironment(env);
    }
    QString Out(const char* name) { return work.filePath(QLatin1String(name)); }
    // Starts a batch of patients 1-20 into `folder` with two workers that each wait before every
    // letter until ReleaseHeld lets them go (QUILLMARKS_TEST_WORKER_FAULTS), and returns once a
    // letter is written and a worker holds the next: however fast this machine fills letters,
    // the batch is then in the middle with patients left.
    bool StartHeldBatch(QProcess& p, const QString& folder, const QStringList& more = {}) {
        const QString held = Out("held.docx");
        QFile::remove(held);
        if (!QFile::copy(kTemplate, held)) return false;
        qmtest::ScopedEnv faults("QUILLMARKS_TEST_WORKER_FAULTS", "hold:held.docx");
        Start(p, QStringList{held, "--patients", "1-20", "-o", folder, "-j", "2"} + more);
        if (!p.waitForStarted()) return false;
        QElapsedTimer waited;
        waited.start();
        while (Letters(folder).isEmpty() && waited.elapsed() < 60000 && Running(p)) ReleaseHeld();
        while (!QFile::exists(Out("held.docx.held")) && waited.elapsed() < 60000 && Running(p))
            QThread::msleep(10);
        return !Letters(folder).isEmpty() && QFile::exists(Out("held.docx.held"));
    }
    // Whether p still runs; unlike QProcess::state() alone, it sees an end no event loop took.
    static bool Running(QProcess& p) { return p.state() != QProcess::NotRunning && !p.waitForFinished(0); }
    // Lets the workers of StartHeldBatch go on with the letter they hold.
    void ReleaseHeld() {
        QFile::remove(Out("held.docx.held"));
        QThread::msleep(10);
    }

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
        qmtest::PrepareProgram(p, hostDir->path(), work.path());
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
// A letter is as readable as the user's umask says (the child inherits ours), whole at every
// moment, and nothing is left beside it.
TEST_F(RunCommand, SavedLettersFollowTheUmaskWholeAndAloneInTheirFolder) {
    const QString longName = QString(240, QLatin1Char('n')) + QStringLiteral(".docx");
    const QString out = work.filePath(longName);
    const mode_t oldMask = ::umask(027);
    const Result r = Run({kTemplate, "--patient", "1", "-o", out});
    ::umask(oldMask);
    ASSERT_EQ(r.exit, 0) << r.err.toStdString();
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(out).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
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

// A host database with patients whose records cannot be read: every query of a run fails.
QString BrokenHost(const QTemporaryDir& dir, const char* patientsSql) {
    QFile reg(dir.filePath("registry.reg"));
    if (!reg.open(QIODevice::WriteOnly)) return {};
    reg.write(host::RegistryText(dir.path()).toUtf8());
    reg.close();
    sqlite3* db = nullptr;
    sqlite3_open(QFile::encodeName(dir.filePath("nelvia.db")).constData(), &db);
    sqlite3_exec(db, patientsSql, nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return dir.filePath("registry.reg");
}


QString ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// The report's entries as (patient, status, message), whatever its format.
struct ReportEntry {
    QString patient, status, unanswered, message;
};
std::vector<ReportEntry> ReadReport(const QString& path) {
    std::vector<ReportEntry> entries;
    const QString text = ReadAll(path);
    if (path.endsWith(".json")) {
        for (const QJsonValue v : QJsonDocument::fromJson(text.toUtf8())["letters"].toArray()) {
            const QJsonObject o = v.toObject();
            entries.push_back({QString::number(o["patient"].toInt()), o["status"].toString(),
                               QString::number(o["unanswered"].toInt()), o["message"].toString()});
        }
        return entries;
    }
    QStringList lines = text.split("\r\n", Qt::SkipEmptyParts);
    EXPECT_EQ(lines.value(0), "patient,surname,status,errors,unanswered,letter,pdf,message");
    for (const QString& line : lines.mid(1)) {
        const QStringList f = line.split(',');  // the fixture's values hold no commas
        entries.push_back({f.value(0), f.value(2), f.value(4), f.value(7)});
    }
    return entries;
}

TEST_F(RunCommand, ManyPatientsOnePatientMissingFailsAloneInTheReport) {
    for (const char* report : {"report.csv", "report.json"}) {
        SCOPED_TRACE(report);
        const QString dir = work.filePath(QStringLiteral("letters-%1").arg(report));
        const Result r = Run({kTemplate, "--patients", "1,999,2", "-o", dir, "--report", Out(report), "-j", "2",
                              "--today", "2026-01-01"});
        EXPECT_EQ(r.exit, 3) << r.err.toStdString();
        const QStringList letters = Letters(dir);
        ASSERT_EQ(letters.size(), 2) << letters.join(' ').toStdString();
        EXPECT_TRUE(letters[0].startsWith("1-")) << letters[0].toStdString();
        EXPECT_TRUE(DocumentText(QDir(dir).filePath(letters[0])).contains("Whitfield"));
        const auto entries = ReadReport(Out(report));
        ASSERT_EQ(entries.size(), 3u);
        EXPECT_EQ(entries[0].patient, "1");
        EXPECT_EQ(entries[0].status, "filled");
        EXPECT_EQ(entries[1].patient, "999");
        EXPECT_EQ(entries[1].status, "failed");
        EXPECT_TRUE(entries[1].message.contains("no patient 999")) << entries[1].message.toStdString();
        EXPECT_EQ(entries[2].status, "filled");
        EXPECT_TRUE(r.out.contains("2 filled, 0 with errors, 1 failed")) << r.out.toStdString();
        EXPECT_TRUE(r.err.contains("patient 999")) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains("3/3 letters")) << "plain progress lines without a terminal";
    }
    const QJsonObject summary = QJsonDocument::fromJson(ReadAll(Out("report.json")).toUtf8())["summary"].toObject();
    EXPECT_EQ(summary["filled"].toInt(), 2);
    EXPECT_EQ(summary["failed"].toInt(), 1);
}

// A batch's letter is synced once with whatever else it brought (its PDF) before the worker
// says it is written: one that cannot be made durable is reported failed, and nothing is left
// to pass for it.
TEST_F(RunCommand, ManyPatientsALetterThatCannotBeMadeDurableFails) {
    const QString tmpl = work.filePath(QStringLiteral("nosync.docx"));
    ASSERT_TRUE(QFile::copy(kTemplate, tmpl));
    qmtest::ScopedEnv faults("QUILLMARKS_TEST_WORKER_FAULTS", "nosync:nosync.docx");
    const QString dir = Out("letters");
    const Result r = Run({tmpl, "--patients", "1,2", "-o", dir, "--report", Out("report.csv"), "-j", "1"});
    EXPECT_EQ(r.exit, 3) << r.err.toStdString();
    EXPECT_EQ(QDir(dir).entryList(QDir::Files | QDir::Hidden), QStringList());
    const auto entries = ReadReport(Out("report.csv"));
    ASSERT_EQ(entries.size(), 2u);
    for (const auto& e : entries) {
        EXPECT_EQ(e.status, "failed");
        EXPECT_TRUE(e.message.contains("cannot save") && e.message.contains(QString::fromLocal8Bit(std::strerror(EIO))))
            << e.message.toStdString();
    }
}

TEST_F(RunCommand, ManyPatientsFromAFileOrAllOfThem) {
    QFile list(work.filePath("recall.txt"));
    ASSERT_TRUE(list.open(QIODevice::WriteOnly));
    list.write("# the March recall\n4\n6-7   # and the twins\n4\n");
    list.close();
    Result r = Run({kTemplate, "--patients", "@" + list.fileName(), "-o", Out("recall"), "--name", "recall-{id}", "-j", "1"});
    EXPECT_EQ(r.exit, 0) << r.err.toStdString();
    EXPECT_EQ(Letters(Out("recall")), (QStringList{"recall-4.docx", "recall-6.docx", "recall-7.docx"}));

    r = Run({kTemplate, "--patients", "all", "-o", Out("everyone")});
    EXPECT_EQ(r.exit, 0) << r.err.toStdString();
    EXPECT_EQ(Letters(Out("everyone")).size(), 20) << "one letter for each of the host's patients";
}

// Surnames are the host's data: whatever they hold, each letter lands in the folder under a
// name of its own.
TEST_F(RunCommand, HostSurnamesCannotSteerTheLetters) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(QDir(hostDir->path()).filePath("nelvia.db")).constData(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "UPDATE patient SET surname = '../../escape' WHERE entity_id = 17;"
                           "UPDATE patient SET surname = 'LINE' || char(10) || 'BREAK' WHERE entity_id = 18;"
                           "UPDATE patient SET surname = '..' WHERE entity_id = 19;"
                           "UPDATE patient SET surname = 'line_break' WHERE entity_id = 20;",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    const Result r = Run({kTemplate, "--patients", "17-20", "-o", Out("deep/letters"), "--name", "{surname}"});
    EXPECT_EQ(r.exit, 0) << r.err.toStdString();
    EXPECT_EQ(Letters(Out("deep/letters")),
              (QStringList{"LINE_BREAK.docx", "_.._escape.docx", "line_break-2.docx", "patient-19.docx"}));
    EXPECT_EQ(QDir(work.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList{"deep"});
    EXPECT_EQ(QDir(Out("deep")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList{"letters"});
}

TEST_F(RunCommand, ManyPatientsBadInputIsRefusedBeforeAnyLetter) {
    QFile file(work.filePath("file.txt"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const struct {
        const char* name;
        QStringList args;
    } cases[] = {
        {"no folder", {kTemplate, "--patients", "1"}},
        {"with --patient", {kTemplate, "--patients", "1", "--patient", "2", "-o", Out("d")}},
        {"not a list", {kTemplate, "--patients", "1,two", "-o", Out("d")}},
        {"list file missing", {kTemplate, "--patients", "@" + Out("none.txt"), "-o", Out("d")}},
        {"empty list file", {kTemplate, "--patients", "@" + Out("file.txt"), "-o", Out("d")}},
        {"folder is a file", {kTemplate, "--patients", "1", "-o", Out("file.txt")}},
        {"pattern with a folder", {kTemplate, "--patients", "1", "-o", Out("d"), "--name", "../{id}"}},
        {"unknown placeholder", {kTemplate, "--patients", "1", "-o", Out("d"), "--name", "{nhs}"}},
        {"report format", {kTemplate, "--patients", "1", "-o", Out("d"), "--report", Out("r.txt")}},
        {"report folder missing", {kTemplate, "--patients", "1", "-o", Out("d"), "--report", Out("no/r.csv")}},
        {"no workers", {kTemplate, "--patients", "1", "-o", Out("d"), "-j", "0"}},
        {"name for one patient", {kTemplate, "--patient", "1", "--name", "{id}"}},
        {"windows", {kTemplate, "--patients", "1", "-o", Out("d"), "--gui"}},
    };
    for (const auto& c : cases) {
        const Result r = Run(c.args);
        EXPECT_EQ(r.exit, 1) << c.name << ": " << r.err.toStdString();
        EXPECT_FALSE(r.err.isEmpty()) << c.name;
    }
    EXPECT_TRUE(Letters(Out("d")).isEmpty());
}

// Abort stops the batch: nothing more is started and nothing of the aborted letter is written;
// Ignore fills every letter, each reported with its first error.
TEST_F(RunCommand, ManyPatientsErrorsTakeTheOnErrorAnswer) {
    QTemporaryDir broken;
    const QString registry = BrokenHost(broken, "CREATE TABLE patient (entity_id INTEGER, surname TEXT);"
                                                "INSERT INTO patient VALUES (1, 'ONE'), (2, 'TWO'), (3, 'THREE');");
    Result r = Run({kTemplate, "--patients", "1-3", "-o", Out("aborted"), "-j", "1", "--on-error", "abort", "--report",
                    Out("aborted.csv")},
                   registry);
    EXPECT_EQ(r.exit, 2) << r.err.toStdString();
    EXPECT_TRUE(Letters(Out("aborted")).isEmpty());
    auto entries = ReadReport(Out("aborted.csv"));
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].status, "aborted");
    EXPECT_EQ(entries[1].status, "not run");
    EXPECT_EQ(entries[2].status, "not run");

    r = Run({kTemplate, "--patients", "1-3", "-o", Out("ignored"), "--report", Out("ignored.json")}, registry);
    EXPECT_EQ(r.exit, 3) << r.err.toStdString();
    EXPECT_EQ(Letters(Out("ignored")).size(), 3);
    entries = ReadReport(Out("ignored.json"));
    ASSERT_EQ(entries.size(), 3u);
    for (const auto& e : entries) {
        EXPECT_EQ(e.status, "errors") << e.patient.toStdString();
        EXPECT_FALSE(e.message.isEmpty()) << "the first error, for patient " << e.patient.toStdString();
    }
    EXPECT_TRUE(r.out.contains("0 filled, 3 with errors, 0 failed")) << r.out.toStdString();
}

TEST_F(RunCommand, ManyPatientsAsPdfEachBesideItsLetter) {
    if (QStandardPaths::findExecutable(QStringLiteral("soffice")).isEmpty() ||
        QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        GTEST_SKIP() << "LibreOffice (soffice) or pdftotext is not installed: the PDFs are not checked";
    const Result r = Run({kTemplate, "--patients", "1,2", "-o", Out("pdf"), "--pdf", "--report", Out("pdf.json")});
    ASSERT_EQ(r.exit, 0) << r.err.toStdString();
    const QJsonArray letters = QJsonDocument::fromJson(ReadAll(Out("pdf.json")).toUtf8())["letters"].toArray();
    ASSERT_EQ(letters.size(), 2);
    for (const QJsonValue v : letters) {
        const QString pdf = v["pdf"].toString();
        ASSERT_TRUE(QFile::exists(pdf)) << pdf.toStdString();
        const QString surname = v["surname"].toString();
        EXPECT_TRUE(PdfText(pdf).contains(surname, Qt::CaseInsensitive)) << surname.toStdString() << " on the page of " << pdf.toStdString();
    }
}

// Each worker converts its letters through its own warm office as they are written: a converter
// killed in the middle of a letter costs that letter's PDF only, and the next letter gets one.
TEST_F(RunCommand, ManyPatientsAsPdfOutliveAConverterKilledMidway) {
    if (QStandardPaths::findExecutable(QStringLiteral("soffice")).isEmpty() ||
        QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        GTEST_SKIP() << "LibreOffice (soffice) or pdftotext is not installed: the PDFs are not checked";
    qmtest::ScopedEnv faults("QUILLMARKS_TEST_WORKER_FAULTS", "office-crash:letter-2.docx");
    const Result r = Run({kTemplate, "--patients", "1-3", "-o", Out("warm"), "--name", "letter-{id}", "-j", "1", "--pdf",
                          "--report", Out("warm.json")});
    EXPECT_EQ(r.exit, 1) << "a letter without its PDF: " << r.err.toStdString();
    const QJsonArray letters = QJsonDocument::fromJson(ReadAll(Out("warm.json")).toUtf8())["letters"].toArray();
    ASSERT_EQ(letters.size(), 3);
    for (const QJsonValue v : letters) {
        SCOPED_TRACE(v["patient"].toInt());
        EXPECT_EQ(v["status"].toString(), "filled");
        const QString pdf = v["pdf"].toString();
        if (v["patient"].toInt() == 2) {
            EXPECT_TRUE(pdf.isEmpty());
            EXPECT_TRUE(v["message"].toString().startsWith("no PDF: LibreOffice ended while converting"))
                << v["message"].toString().toStdString();
            EXPECT_FALSE(QFile::exists(Out("warm/letter-2.pdf")));
            continue;
        }
        ASSERT_EQ(pdf, Out("warm/letter-%1.pdf").replace("%1", QString::number(v["patient"].toInt())));
        const QString surname = v["surname"].toString();
        EXPECT_TRUE(PdfText(pdf).contains(surname, Qt::CaseInsensitive)) << surname.toStdString() << " on the page of " << pdf.toStdString();
    }
    EXPECT_TRUE(r.err.contains("patient 2: no PDF")) << r.err.toStdString();
}

// Where LibreOfficeKit cannot start (here: the office's program in a folder without the office's
// libraries) the PDFs are still made, by starting soffice, and the run says why, once.
TEST_F(RunCommand, PdfWithoutAWarmOfficeFallsBackToSoffice) {
    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (soffice.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        GTEST_SKIP() << "LibreOffice (soffice) or pdftotext is not installed: the PDFs are not checked";
    ASSERT_TRUE(QDir().mkpath(Out("office")));
    QFile wrapper(Out("office/soffice"));
    ASSERT_TRUE(wrapper.open(QIODevice::WriteOnly));
    wrapper.write("#!/bin/sh\nexec " + QFile::encodeName(soffice) + " \"$@\"\n");
    wrapper.close();
    wrapper.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qmtest::ScopedEnv office("QUILLMARKS_SOFFICE", wrapper.fileName());
    const QString said = "the warm office cannot start: LibreOfficeKit cannot start from " + Out("office");

    const Result one = Run({kTemplate, "--patient", "1", "-o", Out("fallback.pdf")});
    EXPECT_EQ(one.exit, 0) << one.err.toStdString();
    EXPECT_TRUE(one.err.contains(said)) << one.err.toStdString();
    EXPECT_TRUE(QFile::exists(Out("fallback.pdf")));

    const Result many = Run({kTemplate, "--patients", "1,2", "-o", Out("fallback"), "--pdf", "--report", Out("fallback.json")});
    EXPECT_EQ(many.exit, 0) << many.err.toStdString();
    EXPECT_EQ(many.err.count(said), 1) << many.err.toStdString();
    const QJsonArray letters = QJsonDocument::fromJson(ReadAll(Out("fallback.json")).toUtf8())["letters"].toArray();
    ASSERT_EQ(letters.size(), 2);
    for (const QJsonValue v : letters) EXPECT_TRUE(QFile::exists(v["pdf"].toString())) << v["pdf"].toString().toStdString();
}

TEST_F(RunCommand, ManyPatientsAsPdfWithoutLibreOfficeKeepTheLetters) {
    const Result r = Run({kTemplate, "--patients", "1,2", "-o", Out("kept"), "--pdf", "--report", Out("kept.csv")}, QString(),
                         work.filePath(QStringLiteral("empty")));
    EXPECT_EQ(r.exit, 1);
    EXPECT_TRUE(r.err.contains("libreoffice-writer-nogui")) << r.err.toStdString();
    EXPECT_EQ(Letters(Out("kept")).size(), 2);
    EXPECT_TRUE(QDir(Out("kept")).entryList({"*.pdf"}).isEmpty());
    EXPECT_FALSE(ReadAll(Out("kept.csv")).contains(".pdf")) << "no PDF is reported that was not made";
}

// A letter written again where an earlier run left its PDF: when this run makes no PDF for it
// (none asked, or the conversion failed) the earlier PDF stays untouched, and the run says it no
// longer matches the letter: on standard error for one letter, in the letter's entry and one
// count for a batch. The office here is one that converts nothing, so an earlier PDF at the
// name it should have written must not pass for a new one. Nothing is said where there is none.
TEST_F(RunCommand, AnEarlierPdfBesideARewrittenLetterIsKeptAndNamed) {
    ASSERT_TRUE(QDir().mkpath(Out("office")));
    QFile office(Out("office/soffice"));
    ASSERT_TRUE(office.open(QIODevice::WriteOnly));
    office.write("#!/bin/sh\nexit 1\n");
    office.close();
    office.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qmtest::ScopedEnv soffice("QUILLMARKS_SOFFICE", office.fileName());
    const QByteArray earlier = "%PDF-1.4\n% the letter of an earlier run\n";
    const QString note = QStringLiteral("%1.pdf beside the letter is from an earlier run and does not match it");

    const struct {
        const char* name;
        bool batch, earlierPdf, pdf;
        int exit;
    } cases[] = {
        {"one letter, no PDF asked", false, true, false, 0},
        {"one letter, its PDF failed", false, true, true, 1},
        {"one letter, nothing earlier", false, false, true, 1},
        {"a batch, no PDFs asked", true, true, false, 0},
        {"a batch, the PDFs failed", true, true, true, 1},
        {"a batch, nothing earlier", true, false, false, 0},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.name);
        const QString dir = work.filePath(QStringLiteral("earlier-%1").arg(i));
        ASSERT_TRUE(QDir().mkpath(dir));
        // Patient 1's letter had a PDF made before; patient 2's (in a batch) had none.
        const QString pdf = dir + (c.batch ? "/letter-1.pdf" : "/letter.pdf");
        if (c.earlierPdf) {
            QFile f(pdf);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(earlier);
        }
        const QString report = dir + (c.pdf ? "/report.json" : "/report.csv");
        QStringList args{kTemplate};
        if (c.batch) args << "--patients" << "1,2" << "-o" << dir << "--name" << "letter-{id}" << "--report" << report;
        else args << "--patient" << "1" << "-o" << dir + "/letter.docx";
        if (c.pdf) args << "--pdf";
        const Result r = Run(args);
        EXPECT_EQ(r.exit, c.exit) << r.err.toStdString();
        EXPECT_TRUE(QFile::exists(dir + (c.batch ? "/letter-1.docx" : "/letter.docx")));
        if (c.earlierPdf) EXPECT_EQ(Digest(pdf), QCryptographicHash::hash(earlier, QCryptographicHash::Sha256)) << "left as it was";
        else EXPECT_FALSE(QFile::exists(pdf));
        if (!c.earlierPdf) {
            EXPECT_FALSE(r.err.contains("earlier run")) << r.err.toStdString();
        } else if (!c.batch) {
            EXPECT_TRUE(r.err.contains("quillmarks3 run: " + note.arg("letter") + "\n")) << r.err.toStdString();
        } else {
            EXPECT_TRUE(r.err.contains("quillmarks3 run: 1 letter(s) have beside them a PDF from an earlier run that "
                                       "does not match them (named in the report)\n"))
                << r.err.toStdString();
        }
        if (!c.batch) continue;
        const std::vector<ReportEntry> entries = ReadReport(report);
        ASSERT_EQ(entries.size(), 2u);
        EXPECT_EQ(entries[0].message.endsWith(note.arg("letter-1")), c.earlierPdf) << entries[0].message.toStdString();
        EXPECT_FALSE(entries[1].message.contains("earlier run")) << entries[1].message.toStdString();
        EXPECT_FALSE(ReadAll(report).contains(".pdf\"") || ReadAll(report).contains(".pdf,")) << "no PDF is named as made";
    }
}

// A PDF this run made is never called an earlier one, though one was there before it.
TEST_F(RunCommand, APdfMadeOverAnEarlierOneIsNotNamed) {
    if (QStandardPaths::findExecutable(QStringLiteral("soffice")).isEmpty() ||
        QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        GTEST_SKIP() << "LibreOffice (soffice) or pdftotext is not installed: the PDFs are not checked";
    ASSERT_TRUE(QDir().mkpath(Out("again")));
    for (const char* name : {"again/letter.pdf", "again/letter-1.pdf"}) {
        QFile f(Out(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("%PDF-1.4\n% the letter of an earlier run\n");
    }
    const Result one = Run({kTemplate, "--patient", "1", "-o", Out("again/letter.docx"), "--pdf"});
    EXPECT_EQ(one.exit, 0) << one.err.toStdString();
    EXPECT_FALSE(one.err.contains("earlier run")) << one.err.toStdString();
    const Result many = Run({kTemplate, "--patients", "1,2", "-o", Out("again"), "--name", "letter-{id}", "--pdf", "--report",
                             Out("again/report.json")});
    EXPECT_EQ(many.exit, 0) << many.err.toStdString();
    EXPECT_FALSE(many.err.contains("earlier run")) << many.err.toStdString();
    const QJsonArray letters = QJsonDocument::fromJson(ReadAll(Out("again/report.json")).toUtf8())["letters"].toArray();
    ASSERT_EQ(letters.size(), 2);
    for (const QJsonValue v : letters) EXPECT_TRUE(v["message"].toString().isEmpty()) << v["message"].toString().toStdString();
    for (const char* name : {"again/letter.pdf", "again/letter-1.pdf"})
        EXPECT_FALSE(PdfText(Out(name)).trimmed().isEmpty()) << name << " is this run's PDF";
}

// What the run left as written is named in one last line; --strict makes it exit 4, and the
// letter is written all the same. A batch reports the count per letter.
TEST_F(RunCommand, QuillmarksLeftAsWrittenAreNamed) {
    const std::string body = "<w:p>" + wptest::run("Dear ") + wptest::run("Patient.surname", "FF0000") +
                             "</w:p>" + wptest::para("Nosuchthing", "FF0000") +
                             "<w:tbl><w:tr><w:tc>" + wptest::para("a") + "</w:tc><w:tc>" + wptest::para("Help", "FF0000") +
                             "</w:tc></w:tr></w:tbl>" + wptest::para("");
    const QString left = work.filePath("left.docx");
    wptest::writeZip(left, wptest::basicDocx(body));
    const struct {
        const char* name;
        QString templ;
        bool strict;
        int exit;
        QStringList said;  // in the line naming what was left; none: no such line
    } cases[] = {
        {"all answered", kTemplate, true, 0, {}},
        {"left",
         left,
         false,
         0,
         {"2 Quillmarks left as written", "main text, paragraph 2 \"Nosuchthing\"",
          "main text, table 1, row 1, column 2 (paragraph 4) \"Help\""}},
        {"left, strict", left, true, 4, {"2 Quillmarks left as written"}},
    };
    for (const auto& c : cases) {
        QFile::remove(Out("out.docx"));
        QStringList args{c.templ, "--patient", "1", "-o", Out("out.docx")};
        if (c.strict) args << "--strict";
        const Result r = Run(args);
        EXPECT_EQ(r.exit, c.exit) << c.name << ": " << r.err.toStdString();
        EXPECT_TRUE(QFile::exists(Out("out.docx"))) << c.name;
        QString last;
        for (const QString& line : r.err.split(u'\n'))
            if (line.contains(QLatin1String("left as written"))) last = line;
        if (c.said.isEmpty()) {
            EXPECT_FALSE(r.err.contains("left as written")) << c.name << ": " << r.err.toStdString();
        }
        for (const QString& s : c.said) EXPECT_TRUE(last.contains(s)) << c.name << ": " << last.toStdString();
        // The check's finding follows as a warning, at the template's place; the Help Quillmark
        // is the author's own and no fault.
        if (!c.said.isEmpty()) {
            EXPECT_TRUE(r.err.contains("1 warning (quillmarks3 check finds this in the template)")) << r.err.toStdString();
            EXPECT_TRUE(r.err.contains("main text, paragraph 2: \"Nosuchthing\": \"Nosuchthing\" is not the name of a data area"))
                << r.err.toStdString();
        }
    }
    const Result r = Run({left, "--patients", "1,2", "-o", Out("batch"), "--strict", "--report", Out("left.csv")});
    EXPECT_EQ(r.exit, 4) << r.err.toStdString();
    for (const auto& e : ReadReport(Out("left.csv"))) EXPECT_EQ(e.unanswered, "2") << e.patient.toStdString();
}

// Ctrl-C stops handing out letters: the letters under way are finished whole, the report is
// complete, and the run says it was aborted.
TEST_F(RunCommand, AnInterruptedBatchFinishesItsLettersAndReport) {
    // Ctrl-C, and the hang-up of a terminal that was closed, stop a batch the same way.
    for (const int signal : {SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        const QByteArray folderName = "letters-" + QByteArray::number(signal);
        const QString folder = Out(folderName.constData()), reportPath = Out("report-%1.json").arg(signal);
        QProcess p;
        ASSERT_TRUE(StartHeldBatch(p, folder, {"--report", reportPath})) << "no letter within 60 s";
        QElapsedTimer waited;
        waited.start();
        ::kill(static_cast<pid_t>(p.processId()), signal);
        // The held letters go on only once the batch has said it stops handing letters out.
        QByteArray said;
        while (!said.contains("interrupted; finishing the letters under way") && waited.elapsed() < 60000 && Running(p)) {
            p.waitForReadyRead(100);
            said += p.readAllStandardError();
        }
        EXPECT_TRUE(said.contains("interrupted")) << said.toStdString();
        while (Running(p) && waited.elapsed() < 120000) ReleaseHeld();
        ASSERT_EQ(p.state(), QProcess::NotRunning);
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 2) << (said + p.readAllStandardError()).toStdString();
        const QJsonDocument report = QJsonDocument::fromJson(ReadAll(reportPath).toUtf8());
        const QJsonObject summary = report["summary"].toObject();
        EXPECT_EQ(report["letters"].toArray().size(), 20);
        EXPECT_TRUE(report["complete"].toBool());
        EXPECT_GT(summary["not_run"].toInt(), 0);
        EXPECT_EQ(summary["failed"].toInt(), 0) << "no letter was cut off";
        const QStringList letters = Letters(folder);
        EXPECT_EQ(letters.size(), summary["filled"].toInt());
        for (const QString& letter : letters) EXPECT_FALSE(DocumentText(QDir(folder).filePath(letter)).isEmpty()) << letter.toStdString();
    }
}

// A template entry whose data no longer matches its CRC is never passed on into a letter:
// whether the run read it (the styles, an error it reports and passes over) or the letter would
// only have copied it (the font table), the letter is not written and the run says why.
TEST_F(RunCommand, ADamagedEntryOfTheTemplateIsNeverPassedOn) {
    for (const char* entry : {"word/fontTable.xml", "word/styles.xml"}) {
        SCOPED_TRACE(entry);
        const QString damaged = Out("damaged.docx");
        QFile::remove(damaged);
        ASSERT_TRUE(QFile::copy(kTemplate, damaged));
        QFile::setPermissions(damaged, QFile::ReadOwner | QFile::WriteOwner);
        wptest::damageEntry(damaged, entry);
        const Result one = Run({damaged, "--patient", "1", "-o", Out("one.docx")});
        EXPECT_NE(one.exit, 0) << one.err.toStdString();
        EXPECT_TRUE(one.err.contains(QStringLiteral("%1 is damaged").arg(entry))) << one.err.toStdString();
        EXPECT_FALSE(QFile::exists(Out("one.docx")));
        const Result many = Run({damaged, "--patients", "1,2", "-o", Out("many"), "--report", Out("many.csv")});
        EXPECT_EQ(many.exit, 3) << many.err.toStdString();
        EXPECT_TRUE(Letters(Out("many")).isEmpty());
        for (const auto& e : ReadReport(Out("many.csv"))) EXPECT_EQ(e.status, "failed") << e.patient.toStdString();
    }
}

// A batch killed outright (kill -9, a power cut) leaves the report as last written: a whole
// file naming letters that are there and whole, in the patients' order. It was written while
// the batch ran, not only at its end.
TEST_F(RunCommand, AKilledBatchLeavesAWholeReportOfWhatItHadDone) {
    for (const char* name : {"killed.json", "killed.csv"}) {
        SCOPED_TRACE(name);
        const QString reportPath = Out(name), folder = Out("killed-letters");
        // The worker waits before each letter until the test lets it go, so the batch is
        // killed in the middle however fast this machine fills letters.
        const QString held = Out("held.docx");
        QFile::remove(held);
        ASSERT_TRUE(QFile::copy(kTemplate, held));
        const QString mark = held + QStringLiteral(".held");
        qmtest::ScopedEnv faults("QUILLMARKS_TEST_WORKER_FAULTS", "hold:held.docx");
        QProcess p;
        Start(p, {held, "--patients", "1-20", "-o", folder, "-j", "1", "--report", reportPath});
        ASSERT_TRUE(p.waitForStarted());
        const auto reported = [&] { return QFile::exists(reportPath) ? ReadReport(reportPath).size() : 0u; };
        QElapsedTimer waited;
        waited.start();
        while (reported() < 2 && waited.elapsed() < 60000 && p.state() == QProcess::Running) {
            if (QFile::exists(mark) && ReadReport(reportPath).size() < 2) {
                // Let one letter go only once the report has caught up with the last.
                QThread::msleep(10);
                if (reported() < 2 && QFile::exists(mark)) QFile::remove(mark);
            }
            QThread::msleep(10);
        }
        ASSERT_GE(reported(), 2u) << "the report names the letters as they finish";
        ::kill(static_cast<pid_t>(p.processId()), SIGKILL);
        ASSERT_TRUE(p.waitForFinished(30000));
        QFile::remove(mark);  // the held worker goes on, finds its batch gone and leaves
        const auto entries = ReadReport(reportPath);
        ASSERT_GE(entries.size(), 2u);
        EXPECT_LT(entries.size(), 20u) << "killed before the end";
        for (std::size_t i = 0; i < entries.size(); ++i) {
            EXPECT_EQ(entries[i].patient, QString::number(i + 1));
            EXPECT_EQ(entries[i].status, "filled");
        }
        if (QString(name).endsWith(".json")) {
            EXPECT_FALSE(QJsonDocument::fromJson(ReadAll(reportPath).toUtf8())["complete"].toBool());
        }
        // Every letter the report names is in the folder, whole.
        const QStringList letters = Letters(folder);
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const auto found = std::find_if(letters.begin(), letters.end(),
                                            [&](const QString& l) { return l.startsWith(QString::number(i + 1) + "-"); });
            ASSERT_NE(found, letters.end()) << "patient " << i + 1;
            EXPECT_FALSE(DocumentText(QDir(folder).filePath(*found)).isEmpty()) << found->toStdString();
        }
        EXPECT_EQ(QDir(work.path()).entryList({".qm-*"}, QDir::Files | QDir::Hidden), QStringList()) << "no temporary left";
        QDir(folder).removeRecursively();
    }
}

// A link planted at the report's name is replaced by the report, never followed: the file it
// points to stays as it was, a dangling one makes nothing; the report has a letter's mode.
TEST_F(RunCommand, TheReportNeverFollowsALinkAtItsName) {
    QFile victim(Out("victim.txt"));
    ASSERT_TRUE(victim.open(QIODevice::WriteOnly));
    victim.write("not a report");
    victim.close();
    ASSERT_TRUE(QFile::link(Out("victim.txt"), Out("linked.csv")));
    ASSERT_TRUE(QFile::link(Out("made-by-link.json"), Out("dangling.json")));
    for (const char* report : {"linked.csv", "dangling.json"}) {
        const mode_t mask = ::umask(077);
        const Result r = Run({kTemplate, "--patients", "1,2", "-o", Out("links"), "--report", Out(report)});
        ::umask(mask);
        EXPECT_EQ(r.exit, 0) << r.err.toStdString();
        EXPECT_FALSE(QFileInfo(Out(report)).isSymLink()) << report;
        EXPECT_EQ(ReadReport(Out(report)).size(), 2u) << report;
        EXPECT_EQ(QFile::permissions(Out(report)) & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions()) << report;
    }
    EXPECT_EQ(ReadAll(Out("victim.txt")), "not a report");
    EXPECT_FALSE(QFile::exists(Out("made-by-link.json")));
}

// A patient list is ids: a file larger than any list is refused without being read to its end
// (a device such as /dev/zero has none), and a refusal never repeats what the file holds.
TEST_F(RunCommand, AListFileIsBoundedAndNeverQuoted) {
    QFile secret(Out("secret.txt"));
    ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
    secret.write("root:$6$Secret.Hash:19000:0:99999:7:::\n");
    secret.close();
    const struct {
        QString list;
        const char* said;
    } cases[] = {
        {"@/dev/zero", "larger than 64 MB"},
        {"@" + Out("secret.txt"), "line 1 of the file"},
    };
    for (const auto& c : cases) {
        QProcess p;
        // Reading without a bound would end here, not in the machine's memory.
        p.setChildProcessModifier([] {
            const rlimit memory{1ull << 30, 1ull << 30};
            ::setrlimit(RLIMIT_AS, &memory);
        });
        Start(p, {kTemplate, "--patients", c.list, "-o", Out("never")});
        ASSERT_TRUE(p.waitForFinished(60000));
        const QString err = QString::fromLocal8Bit(p.readAllStandardError());
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << c.list.toStdString();
        EXPECT_EQ(p.exitCode(), 1) << err.toStdString();
        EXPECT_TRUE(err.contains(c.said)) << err.toStdString();
        EXPECT_FALSE(err.contains("Secret") || err.contains("root")) << err.toStdString();
    }
    EXPECT_FALSE(QFile::exists(Out("never")));
}

// The processes whose parent is `parent`.
std::vector<pid_t> ChildrenOf(pid_t parent) {
    std::vector<pid_t> children;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool isPid = false;
        const pid_t pid = entry.toInt(&isPid);
        if (!isPid) continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly)) continue;
        // pid (comm) state ppid ...: the name may hold spaces and brackets, the last ")" ends it.
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields[1].toInt() == parent) children.push_back(pid);
    }
    return children;
}

// Whether `signal` waits to be delivered to process `pid` (its status's pending sets).
bool SignalPending(pid_t pid, int signal) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return false;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("SigPnd:") || line.startsWith("ShdPnd:"))
            if (line.mid(7).trimmed().toULongLong(nullptr, 16) & (1ull << (signal - 1))) return true;
    return false;
}

// A second Ctrl-C ends the batch at once, even while letters are under way; the workers still
// finish the letter in hand, so every letter in the folder is whole and nothing else is there.
TEST_F(RunCommand, ASecondInterruptEndsTheBatchAtOnceAndLeavesOnlyWholeLetters) {
    QProcess p;
    // The workers are held before their letters, so the first Ctrl-C has letters to wait for
    // and only the second can end the batch.
    ASSERT_TRUE(StartHeldBatch(p, Out("letters"))) << "no letter within 60 s";
    const auto batch = static_cast<pid_t>(p.processId());
    const std::vector<pid_t> workers = ChildrenOf(batch);
    ASSERT_FALSE(workers.empty());
    // Two signals sent together are one: the second goes only once the first was taken.
    ::kill(batch, SIGINT);
    QElapsedTimer waited;
    waited.start();
    while (SignalPending(batch, SIGINT) && waited.elapsed() < 10000) QThread::msleep(1);
    ::kill(batch, SIGINT);
    const bool ended = p.waitForFinished(10000);
    ASSERT_TRUE(ended);
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 128 + SIGINT);
    // The workers finish their letters and leave once their batch is gone.
    waited.restart();
    auto alive = [&] {
        return std::any_of(workers.begin(), workers.end(), [](pid_t w) { return ::kill(w, 0) == 0; });
    };
    while (alive() && waited.elapsed() < 30000) ReleaseHeld();
    EXPECT_FALSE(alive()) << "the workers outlived their batch";
    const QStringList everything = QDir(Out("letters")).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    EXPECT_EQ(everything, Letters(Out("letters")));
    for (const QString& letter : everything)
        EXPECT_FALSE(DocumentText(QDir(Out("letters")).filePath(letter)).isEmpty()) << letter.toStdString();
}

// A batch never shows a window, so a display that cannot be reached (a stale DISPLAY over ssh)
// does not stop it.
TEST_F(RunCommand, ManyPatientsNeedNoDisplay) {
    QProcess p;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QUILLMARKS_REGISTRY"), QDir(hostDir->path()).filePath(QLatin1String(host::kRegistryFile)));
    env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":4711"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    p.setProcessEnvironment(env);
    p.setStandardInputFile(QProcess::nullDevice());
    p.start(QStringLiteral(QM_BIN_DIR "/quillmarks3"), {"run", kTemplate, "--patients", "1", "-o", Out("letters")});
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    EXPECT_EQ(Letters(Out("letters")).size(), 1);
}

}  // namespace
