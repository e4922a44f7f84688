// moodquest on a real X server: answered by keystrokes, and its result read from the clipboard
// by another program after it has ended. Skipped where Xvfb, xdotool or xclip are missing.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>

namespace {

const QString kMoodquest = QStringLiteral(QM_BIN_DIR "/moodquest");

struct Ran {
    int exitCode = -1;
    QString out;
};

class MoodquestOnX11 : public ::testing::Test {
protected:
    QProcess xvfb;
    QString display;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();

    void SetUp() override {
        for (const char* tool : {"Xvfb", "xdotool", "xclip"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                GTEST_SKIP() << tool << " is not installed";
        xvfb.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                            QStringLiteral("0"), QStringLiteral("1024x768x24"),
                                            QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        QElapsedTimer timer;
        timer.start();
        QByteArray number;
        while (!number.endsWith('\n') && timer.elapsed() < 15000) {
            xvfb.waitForReadyRead(200);
            number += xvfb.readAllStandardOutput();
        }
        ASSERT_TRUE(number.endsWith('\n')) << "Xvfb did not start";
        display = QStringLiteral(":") + QString::fromLatin1(number.trimmed());
        env.insert(QStringLiteral("DISPLAY"), display);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.remove(QStringLiteral("XAUTHORITY"));
    }

    void TearDown() override {
        if (xvfb.state() != QProcess::NotRunning) {
            xvfb.terminate();
            if (!xvfb.waitForFinished(5000)) xvfb.kill();
            xvfb.waitForFinished(5000);
        }
    }

    Ran Run(const QString& program, const QStringList& arguments) {
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(program, arguments);
        Ran ran;
        if (!p.waitForFinished(10000)) {
            p.kill();
            p.waitForFinished();
            return ran;
        }
        ran.exitCode = p.exitCode();
        ran.out = QString::fromUtf8(p.readAllStandardOutput());
        return ran;
    }

    // The id of a shown window whose title matches, other than `previous`; 0 after a timeout.
    QString WaitForWindow(const QString& titlePattern, const QString& previous = QString()) {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 10000) {
            Ran found = Run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                        QStringLiteral("--name"), titlePattern});
            for (const QString& id : found.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
                if (id != previous) return id;
            QThread::msleep(100);
        }
        return QString();
    }

    bool Press(const QString& window, const QString& key) {
        return Run(QStringLiteral("xdotool"), {QStringLiteral("windowfocus"), QStringLiteral("--sync"), window,
                                               QStringLiteral("key"), key})
                   .exitCode == 0;
    }

    QString ClipboardText() {
        return Run(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-o")})
            .out;
    }

    // The clipboard holder serving this display, found among the running processes.
    qint64 HolderPid() {
        const QByteArray displayEntry = "DISPLAY=" + display.toLatin1();
        for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            bool isPid = false;
            qint64 pid = entry.toLongLong(&isPid);
            if (!isPid) continue;
            QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
            QFile environ(QStringLiteral("/proc/%1/environ").arg(pid));
            QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
            if (!cmdline.open(QIODevice::ReadOnly) || !environ.open(QIODevice::ReadOnly) || !stat.open(QIODevice::ReadOnly))
                continue;
            QList<QByteArray> args = cmdline.readAll().split('\0');
            QList<QByteArray> vars = environ.readAll().split('\0');
            QByteArray state = stat.readAll();
            bool zombie = state.mid(state.lastIndexOf(')') + 2, 1) == "Z";
            if (!zombie && args.contains("--hold-clipboard") && vars.contains(displayEntry)) return pid;
        }
        return 0;
    }
};

TEST_F(MoodquestOnX11, AnsweredByKeysLeavesTheResultOnTheClipboardAfterExit) {
    // Answer 1 to every statement: anxiety 3+3+3+0+0+3+3, depression 0+0+3+3+3+0+0.
    const QString expected = QStringLiteral(
        "Anxiety is Definite ( 15 out of a possible 21), Depression is Of doubtful significance ( 9 out of a possible 21)");
    QProcess mood;
    mood.setProcessEnvironment(env);
    mood.start(kMoodquest, {});
    ASSERT_TRUE(mood.waitForStarted());
    auto stop = qScopeGuard([&] {
        if (mood.state() != QProcess::NotRunning) {
            mood.kill();
            mood.waitForFinished();
        }
    });

    QString previous;
    for (int box = 0; box < 3; ++box) {
        QString id = WaitForWindow(QStringLiteral("^moodquest$"), previous);
        ASSERT_FALSE(id.isEmpty()) << "introduction box " << box + 1;
        ASSERT_TRUE(Press(id, QStringLiteral("Return")));
        previous = id;
    }
    for (int n = 1; n <= 14; ++n) {
        QString id = WaitForWindow(QStringLiteral("^Question %1 of 14$").arg(n));
        ASSERT_FALSE(id.isEmpty()) << "statement " << n;
        ASSERT_TRUE(Press(id, QStringLiteral("1")));
        ASSERT_TRUE(Press(id, QStringLiteral("Return")));
    }
    QString result = WaitForWindow(QStringLiteral("^moodquest$"), previous);
    ASSERT_FALSE(result.isEmpty()) << "result box";
    ASSERT_TRUE(Press(result, QStringLiteral("Return")));

    ASSERT_TRUE(mood.waitForFinished(15000));
    EXPECT_EQ(mood.exitCode(), 0);
    EXPECT_EQ(QString::fromUtf8(mood.readAllStandardOutput()), expected + QLatin1Char('\n'));

    EXPECT_EQ(ClipboardText(), expected);
    qint64 holder = HolderPid();
    ASSERT_NE(holder, 0) << "no clipboard holder serves the result";

    // Another program taking the clipboard over ends the holder.
    QProcess other;
    other.setProcessEnvironment(env);
    other.start(QStringLiteral("xclip"), {QStringLiteral("-quiet"), QStringLiteral("-selection"),
                                          QStringLiteral("clipboard"), QStringLiteral("-i")});
    ASSERT_TRUE(other.waitForStarted());
    other.write("pasted elsewhere");
    other.waitForBytesWritten(5000);
    other.closeWriteChannel();
    QElapsedTimer timer;
    timer.start();
    while (HolderPid() != 0 && timer.elapsed() < 10000) QThread::msleep(100);
    EXPECT_EQ(HolderPid(), 0) << "the holder outlived losing the clipboard; xclip: "
                              << other.readAllStandardError().toStdString() << other.readAllStandardOutput().toStdString();
    EXPECT_EQ(ClipboardText(), QStringLiteral("pasted elsewhere"));
    other.kill();
    other.waitForFinished();
}

}  // namespace
