// quillmarks3 file and quillmarks-host filer as a user runs them: the entry lands in the host
// database, every answer of the host gives its exit status, and a failing host is one line.
#include "host/host.h"
#include "tests/common/practice.h"
#include "platform/hostcom/host_messenger.h"
#include "tests/common/run_program.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Runs the two built programs as child processes against one practice of ten patients that the
// whole suite shares. A test arranges the host's state or answer, files an entry through
// quillmarks3, and judges the exit status, the messages and, where rows matter, what an SQL query
// through quillmarks-host reads back. The host's saved state is reset before each test, but
// clinical rows are not, so entries filed by one test are still there for the next.
class FileCommand : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        hostDir = qmtest::NewPractice(10);
    }
    // Deleting the QTemporaryDir also removes the practice from disk, so no test may use Dir()
    // after this.
    static void TearDownTestSuite() {
        delete hostDir;
        hostDir = nullptr;
    }
    // Writes a default state over whatever the last test left, such as the unreadable file written
    // by the failing-host test.
    void SetUp() override { hostcom::SaveHostState(Dir(), {}); }

    using Result = qmtest::ProgramResult;
    static QString Dir() { return hostDir->path(); }
    // The changed environment belongs to the child alone; the test process keeps its own. A
    // program that cannot start, crashes or runs past 60 seconds comes back with exit -1, which
    // matches none of the statuses expected here.
    static Result Start(const QString& program, const QStringList& args) {
        QProcess p;
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QUILLMARKS_REGISTRY"), QDir(Dir()).filePath(QLatin1String(host::kRegistryFile)));
        // Nobody is at a screen: questions and errors go to the console unanswered.
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        p.setProcessEnvironment(env);
        // A program that does read an answer meets end of file at once instead of waiting for the
        // time limit.
        p.setStandardInputFile(QProcess::nullDevice());
        return qmtest::RunProgram(p, program, args, 60000);
    }
    static Result File(const QStringList& args) {
        return Start(QStringLiteral(QM_BIN_DIR "/quillmarks3"), QStringList{QStringLiteral("file")} + args);
    }
    static Result Host(const QStringList& args) { return Start(QStringLiteral(QM_BIN_DIR "/quillmarks-host"), args); }
    // Gives the printed result as text: values separated by tabs, with a closing line such as "(1
    // rows)".
    static QString Sql(const QString& query) { return Host({"sql", Dir(), query}).out; }

    static QTemporaryDir* hostDir;
};
// The static member is only declared in the class, so it needs this one definition.
QTemporaryDir* FileCommand::hostDir = nullptr;

TEST_F(FileCommand, AFiledEntryIsInTheHostDatabase) {
    hostcom::SelectPatient(Dir(), 5, 0);
    // The comment holds characters that are special in XML. The query below matches the exact
    // text, so a character lost or escaped twice on the way would find no row.
    const Result r = File({"--patient", "5", "--read-code", "388m.", "--comment", "PHQ <9> & GAD", "--score", "12",
                           "--read-code2", "E2B.."});
    EXPECT_EQ(r.exit, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, "Filed 388m. for patient 5\n");
    const QString rows = Sql("select read_code, read_code2, numeric1, text from clinical where master_id = 5 and "
                             "text = 'PHQ <9> & GAD'");
    EXPECT_TRUE(rows.contains("388m.\tE2B..\t12\tPHQ <9> & GAD")) << rows.toStdString();
    // One row also shows that the entry was not filed twice.
    EXPECT_TRUE(rows.contains("(1 rows)")) << rows.toStdString();
}

TEST_F(FileCommand, EachAnswerOfTheHostGivesItsExitStatus) {
    struct Case {
        QStringList filer;
        int exit;
        const char* err;
    } cases[] = {
        {{"--answer", "cancel"}, 2, "not filed"},
        {{"--answer", "error", "--response", "<e><why>record locked</why></e>"}, 2, "Nelvia Filing Error: 4"},
        {{"--answer", "ok"}, 0, ""},
    };
    for (const auto& k : cases) {
        // The filer command has ended before the filing starts, so the answer must outlast its
        // process. If it could not be set, the filing would be judged against the wrong answer,
        // hence the assertion.
        const Result set = Host(QStringList{"filer", Dir()} + k.filer);
        ASSERT_EQ(set.exit, 0) << set.err.toStdString();
        const Result r = File({"--patient", "6", "--read-code", "388m.", "--number", "3.5"});
        EXPECT_EQ(r.exit, k.exit) << k.filer.join(' ').toStdString() << r.err.toStdString();
        // Cancel and error both exit with 2, so only the message tells them apart.
        EXPECT_TRUE(r.err.contains(QLatin1String(k.err))) << r.err.toStdString();
    }
    // The refusal was shown indented, as the host wrote it.
    Host({"filer", Dir(), "--answer", "error", "--response", "<e><why>record locked</why></e>"});
    const Result r = File({"--patient", "6", "--read-code", "388m."});
    // The response was given on a single line; here the inner element must stand on its own line,
    // three spaces in.
    EXPECT_TRUE(r.err.contains("\n   <why>record locked</why>\n")) << r.err.toStdString();
    EXPECT_FALSE(r.err.contains("form cancelled"));
}

TEST_F(FileCommand, BadInputExitsOneAndFilesNothing) {
    // Kept as raw output, since only equality with the later count matters, not the number itself.
    const QString before = Sql("select count(*) from clinical");
    struct Case {
        QStringList args;
        const char* err;
    } cases[] = {
        {{"--patient", "5"}, "--read-code is required"},
        {{"--read-code", "388m.", "--patient", "x"}, "--patient needs"},
        {{"--read-code", "388m.", "--number", "7,5"}, "--number needs a number"},
        {{"--read-code", "388m.", "--score"}, "--score needs a value"},
        {{"--read-code", "388m.", "--colour", "red"}, "unknown option --colour"},
        {{"--read-code", " "}, "--read-code needs"},
    };
    // Each row has one fault. For example, 7,5 with a decimal comma is refused where 3.5 was
    // accepted in the test above, and a read code of one space is refused although a value was
    // given.
    for (const auto& k : cases) {
        const Result r = File(k.args);
        EXPECT_EQ(r.exit, 1) << k.args.join(' ').toStdString();
        EXPECT_TRUE(r.err.startsWith("quillmarks3 file: ")) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QLatin1String(k.err))) << r.err.toStdString();
    }
    // One comparison after the loop covers all the refused commands together.
    EXPECT_EQ(Sql("select count(*) from clinical"), before);
    EXPECT_EQ(File({"--help"}).exit, 0);
}

TEST_F(FileCommand, AFailingHostComponentIsOneLineAndExitOne) {
    // The host's window state cannot be read: the messaging component fails mid-filing.
    QFile state(hostcom::HostStatePath(Dir()));
    ASSERT_TRUE(state.open(QIODevice::WriteOnly));
    state.write("{ not json");
    // Closing flushes the text to disk, which must happen before the other process reads it.
    state.close();
    const Result r = File({"--patient", "7", "--read-code", "388m."});
    EXPECT_EQ(r.exit, 1);
    // Bad input exits with 1 too; this opening is what marks the failure as the host's.
    EXPECT_TRUE(r.err.startsWith("quillmarks3 file: the host failed while filing: ")) << r.err.toStdString();
    // A single newline means one line of message and nothing after it.
    EXPECT_EQ(r.err.count('\n'), 1) << r.err.toStdString();
}

TEST_F(FileCommand, FilerCommandRefusesBadSettings) {
    struct Case {
        QStringList args;
        const char* err;
    } cases[] = {
        {{"filer", Dir(), "--answer", "maybe"}, "--answer needs ok, cancel or error"},
        {{"filer", Dir(), "--response", "x"}, "go with --answer"},
        {{"filer", Dir(), "--answer", "cancel", "--response", "x"}, "--response goes with --answer error"},
        {{"filer", Dir(), "--answer", "error", "--times", "0"}, "--times needs"},
        {{"filer", Dir() + "/missing"}, "no host data directory"},
    };
    for (const auto& k : cases) {
        const Result r = Host(k.args);
        EXPECT_EQ(r.exit, 1) << k.args.join(' ').toStdString();
        EXPECT_TRUE(r.err.contains(QLatin1String(k.err))) << r.err.toStdString();
    }
    // With no settings the command reports the present answer. It must still be ok, as SetUp left
    // it: had the refused "cancel" with a response been stored before the check, it would show
    // here.
    const Result shown = Host({"filer", Dir()});
    EXPECT_EQ(shown.exit, 0);
    EXPECT_TRUE(shown.out.startsWith("Filer answers: ok")) << shown.out.toStdString();
}

}  // namespace
