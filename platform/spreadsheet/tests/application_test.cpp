/*
 * Tests an application object that starts an external spreadsheet program, with a recording script
 * standing in for that program. The fixture names a record file in a temporary directory through
 * the environment; the tests expect the script to write the caption and each argument there, one
 * per line, and compare those lines. Opening a workbook only registers it and starts nothing, so a
 * test sets the program variable, creates the application, opens the workbook and only then makes
 * the application visible.
 */
#include "platform/spreadsheet/application.h"
#include "tests/common/scoped_env.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

namespace {

const QString kRecorder = QStringLiteral(QM_SOURCE_DIR "/platform/spreadsheet/tests/record_spreadsheet.sh");

using qmtest::ScopedEnv;

// Polls every 20 ms for at most 10 seconds, as the program runs on its own after being started. If
// the file never appears the list is empty, so the caller's comparison fails instead of hanging.
QStringList WaitForRecord(const QString& path) {
    QElapsedTimer timer;
    timer.start();
    while (!QFile::exists(path) && timer.elapsed() < 10000) QThread::msleep(20);
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

class SpreadsheetApplication : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // Members are initialised in this order, and both this one and recordEnv use the one before.
    QString record = dir.filePath(QStringLiteral("record.txt"));
    ScopedEnv recordEnv{"QM_RECORD_FILE", record};

    QString MakeWorkbook(const QString& name) {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("workbook");
        return f.fileName();
    }
};

TEST_F(SpreadsheetApplication, MissingProgramCannotBeCreated) {
    for (QString program : {QStringLiteral("no-such-spreadsheet-program-xyz --calc"),
                            dir.filePath(QStringLiteral("absent/program"))}) {
        ScopedEnv env(spreadsheet::kProgramVariable, program);
        try {
            spreadsheet::Application app;
            ADD_FAILURE() << "created with " << program.toStdString();
        } catch (const spreadsheet::Error& e) {
            EXPECT_EQ(e.number(), spreadsheet::kCannotCreateObject);
        }
    }
}

TEST_F(SpreadsheetApplication, OpenRefusesWhatIsNotAReadableFile) {
    ScopedEnv env(spreadsheet::kProgramVariable, kRecorder);
    spreadsheet::Application app;
    QString unreadable = MakeWorkbook(QStringLiteral("locked.xls"));
    QFile::setPermissions(unreadable, QFileDevice::Permissions());
    // Root can read a file without permission bits, so the locked file joins the bad paths only
    // where opening it really fails.
    bool runningAsRoot = QFile(unreadable).open(QIODevice::ReadOnly);

    QStringList bad = {dir.filePath(QStringLiteral("missing.xls")), dir.path(), QString()};
    if (!runningAsRoot) bad << unreadable;
    for (const QString& path : bad) {
        try {
            app.Workbooks().Open(path, false);
            ADD_FAILURE() << "opened " << path.toStdString();
        } catch (const spreadsheet::Error& e) {
            EXPECT_EQ(e.number(), spreadsheet::kApplicationDefined);
        }
    }
    // A refused open must not leave an entry in the collection.
    EXPECT_EQ(app.Workbooks().Count(), 0);
}

TEST_F(SpreadsheetApplication, VisibleStartsTheProgramWithCaptionAndWorkbookLast) {
    ScopedEnv env(spreadsheet::kProgramVariable, QStringLiteral("\"%1\" --calc --norestore").arg(kRecorder));
    QString book = MakeWorkbook(QStringLiteral("Activity Questionnaire.xls"));
    spreadsheet::Application app;
    app.SetCaption(QStringLiteral("Qprint"));
    spreadsheet::Workbook& wb = app.Workbooks().Open(book, false);
    EXPECT_EQ(wb.FullName(), QFileInfo(book).absoluteFilePath());
    EXPECT_FALSE(QFile::exists(record)) << "nothing starts before the application is visible";

    app.SetVisible(true);
    EXPECT_EQ(WaitForRecord(record),
              (QStringList{QStringLiteral("caption=Qprint"), QStringLiteral("arg=--calc"),
                           QStringLiteral("arg=--norestore"), QStringLiteral("arg=") + wb.FullName()}));
}

TEST_F(SpreadsheetApplication, RelativeWorkbookReachesTheProgramAsAnAbsolutePath) {
    ScopedEnv env(spreadsheet::kProgramVariable, kRecorder);
    // The leading dash would look like an option if the name were passed on as typed; an absolute
    // path cannot.
    MakeWorkbook(QStringLiteral("-n.xls"));
    QString old = QDir::currentPath();
    QDir::setCurrent(dir.path());
    spreadsheet::Application app;
    app.Workbooks().Open(QStringLiteral("-n.xls"));
    app.SetVisible(true);
    // The current directory belongs to the whole process, so it is put back for later tests.
    QDir::setCurrent(old);
    EXPECT_EQ(WaitForRecord(record),
              (QStringList{QStringLiteral("caption=<unset>"), QStringLiteral("arg=") + dir.filePath(QStringLiteral("-n.xls"))}));
}

}  // namespace
