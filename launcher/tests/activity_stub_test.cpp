/*
 * Runs the built launcher as a child process with a recorder script in place of the spreadsheet,
 * then compares exit status, standard error and the recorded start with what the arguments call
 * for. Run passes the record path through the environment, and the helpers look for that file or
 * for a process carrying the variable. Tests that run the launcher repeatedly share one record
 * path and delete the file before each run. The last test calls RunActivityStub in this process to
 * see the boxes themselves.
 */
#include "launcher/activity_stub.h"
#include "tests/common/scoped_env.h"

#include "platform/spreadsheet/application.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

namespace {

const QString kRecorder = QStringLiteral(QM_SOURCE_DIR "/platform/spreadsheet/tests/record_spreadsheet.sh");
const QString kStub = QStringLiteral(QM_BIN_DIR "/activitystub");

// The recorder writes what the spreadsheet program was started with; nothing means not started.
QStringList WaitForRecord(const QString& path, int timeoutMs) {
    // Polls every 20 ms until the file exists or the time is up; a timeout ends at the failed open
    // below and gives an empty list.
    QElapsedTimer timer;
    timer.start();
    while (!QFile::exists(path) && timer.elapsed() < timeoutMs) QThread::msleep(20);
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Whether a spreadsheet program was started for this record file, asked without waiting: the
// stub returns only after its detached program has been executed, and from then on that program
// is either still running (a process whose environment names the record file) or has left its
// record behind.
bool SpreadsheetStarted(const QString& record) {
    if (QFile::exists(record) || QFile::exists(record + QStringLiteral(".tmp"))) return true;
    // The environ file separates its entries with NUL bytes, so a split entry must equal the whole
    // marker; a longer path that merely begins with this one does not match.
    const QByteArray marker = "QM_RECORD_FILE=" + QFile::encodeName(record);
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile environ(QStringLiteral("/proc/%1/environ").arg(pid));
        // Processes that have ended or belong to another user cannot be opened and are passed
        // over.
        if (!environ.open(QIODevice::ReadOnly)) continue;
        if (environ.readAll().split('\0').contains(marker)) return true;
    }
    return false;
}

struct Outcome {
    int exitCode = -1;
    QString stderrText;
    bool started = false;  // a spreadsheet program was started
    QStringList record;    // what it was started with
};

// The temporary directory is declared first because the two paths are built from it during member
// initialisation. The workbook's name has a blank and capitals, which the quoting and case tests
// depend on.
class ActivityStub : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString record = dir.filePath(QStringLiteral("record.txt"));
    QString workbook = dir.filePath(QStringLiteral("Physical Activity.xls"));

    void SetUp() override {
        QFile f(workbook);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("workbook");
    }

    // Runs the real program without a display, so its messages go to standard error.
    Outcome Run(const QStringList& arguments, const QString& spreadsheet = kRecorder) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.insert(QString::fromLatin1(spreadsheet::kProgramVariable), spreadsheet);
        env.insert(QStringLiteral("QM_RECORD_FILE"), record);
        p.setProcessEnvironment(env);
        p.start(kStub, arguments);
        Outcome out;
        if (!p.waitForFinished(20000)) {
            p.kill();
            p.waitForFinished();
            ADD_FAILURE() << "activitystub did not finish";
            return out;
        }
        out.exitCode = p.exitCode();
        out.stderrText = QString::fromLocal8Bit(p.readAllStandardError());
        // Exit status 0 counts as a start without looking, so a record that never comes shows up
        // as an empty list in the test's comparison. After a failure nothing is waited for unless
        // a start is seen.
        out.started = out.exitCode == 0 || SpreadsheetStarted(record);
        if (out.started) out.record = WaitForRecord(record, 10000);
        return out;
    }
};

TEST_F(ActivityStub, QuotedPathWithPrintOpensThePathAsWrittenCaptionedQprint) {
    for (QStringList arguments : {QStringList{workbook, QStringLiteral("/print")},
                                  QStringList{QStringLiteral("\"%1\" /PRINT").arg(workbook)}}) {
        // A record left from the first round would end the wait at once and pass for the second
        // round's.
        QFile::remove(record);
        Outcome out = Run(arguments);
        EXPECT_EQ(out.exitCode, 0) << out.stderrText.toStdString();
        EXPECT_EQ(out.stderrText, QString());
        EXPECT_EQ(out.record, (QStringList{QStringLiteral("caption=Qprint"), QStringLiteral("arg=") + workbook}));
    }
}

TEST_F(ActivityStub, WithoutPrintTheCaptionIsQuestionnaire) {
    Outcome out = Run({workbook});
    EXPECT_EQ(out.exitCode, 0);
    EXPECT_EQ(out.record, (QStringList{QStringLiteral("caption=Questionnaire"), QStringLiteral("arg=") + workbook}));
}

TEST_F(ActivityStub, FailuresAreToldAndStartNothing) {
    // The first two rows leave no path and stop before the spreadsheet is used. In the third the
    // blank, dot and inner slashes keep the piece from being a switch, so the path ends in "
    // /print" and names no file.
    struct Case {
        const char* name;
        QStringList arguments;
        QString spreadsheet;
        QString message;
    } cases[] = {
        {"empty command line", {}, kRecorder, "File not found"},
        {"only blanks and a switch", {QStringLiteral("  "), QStringLiteral("/print")}, kRecorder, "File not found"},
        {"unquoted path and switch in one piece", {workbook + QStringLiteral(" /print")}, kRecorder, "Could not open Excel"},
        {"missing workbook", {dir.filePath(QStringLiteral("absent.xls"))}, kRecorder, "Could not open Excel"},
        {"path in another case", {workbook.toLower()}, kRecorder, "Could not open Excel"},
        {"spreadsheet not installed", {workbook}, dir.filePath(QStringLiteral("no-spreadsheet")), "Could not open Excel"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(record);
        Outcome out = Run(c.arguments, c.spreadsheet);
        EXPECT_EQ(out.exitCode, 1);
        EXPECT_EQ(out.stderrText, QStringLiteral("activitystub: ") + c.message + QLatin1Char('\n'));
        EXPECT_FALSE(out.started) << out.record.join(QLatin1Char(' ')).toStdString();
    }
}

TEST_F(ActivityStub, MessagesAreErrorBoxesTitledByTheProgram) {
    qmtest::ScopedEnv spreadsheetProgram(spreadsheet::kProgramVariable, kRecorder);
    ui::ScriptedMessageBoxes boxes;
    EXPECT_EQ(qm::RunActivityStub({}, boxes), 1);
    EXPECT_EQ(qm::RunActivityStub({dir.filePath(QStringLiteral("absent.xls"))}, boxes), 1);
    // Stops here on a wrong count, since the indexing below needs two entries.
    ASSERT_EQ(boxes.shown.size(), 2u);
    EXPECT_EQ(boxes.shown[0].text, QStringLiteral("File not found"));
    EXPECT_EQ(boxes.shown[1].text, QStringLiteral("Could not open Excel"));
    for (const auto& shown : boxes.shown) {
        EXPECT_EQ(shown.title, QStringLiteral("activitystub"));
        EXPECT_EQ(shown.style, int{ui::OKOnly} | ui::Critical);
    }
}

}  // namespace
