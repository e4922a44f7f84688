// moodquest on a real X server: answered by keystrokes, and its result read from the clipboard
// by another program after it has ended. Skipped where Xvfb, xdotool or xclip are missing.
#include "questionnaire/tests/x11_session.h"

namespace {

const QString kMoodquest = QStringLiteral(QM_BIN_DIR "/moodquest");

class MoodquestOnX11 : public qm::testing::X11Session {
protected:
    qint64 HolderPid() { return ProcessWithArgument("--hold-clipboard"); }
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
