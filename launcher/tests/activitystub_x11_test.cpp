// On a display activitystub tells its problems in a message box, not on standard error.
#include "questionnaire/tests/x11_session.h"

namespace {

const QString kStub = QStringLiteral(QM_BIN_DIR "/activitystub");

using ActivityStubOnX11 = qm::testing::X11Session;

TEST_F(ActivityStubOnX11, ProblemIsAnErrorBoxClosedByEnter) {
    QProcess stub;
    stub.setProcessEnvironment(env);
    stub.start(kStub, {});
    ASSERT_TRUE(stub.waitForStarted());
    QString box = WaitForWindow(QStringLiteral("^activitystub$"));
    EXPECT_FALSE(box.isEmpty()) << "no message box";
    // A box can be shown before it takes keys: Return is pressed again until the box has closed
    // and the stub ended, or the deadline passes.
    QElapsedTimer waited;
    waited.start();
    bool ended = false;
    while (!box.isEmpty() && !ended && waited.elapsed() < 10000) {
        Press(box, QStringLiteral("Return"));
        ended = stub.waitForFinished(250);
    }
    if (!ended && !stub.waitForFinished(1000)) {
        stub.kill();
        stub.waitForFinished();
        FAIL() << "activitystub did not end after its message";
    }
    EXPECT_EQ(stub.exitCode(), 1);
    // Qt may warn about its environment there; the message itself must not go to standard error.
    EXPECT_FALSE(stub.readAllStandardError().contains("File not found"));
}

}  // namespace
