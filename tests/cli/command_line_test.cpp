// Each program as a user types it: exit status and the first line of what it prints.
#include "host/host.h"
#include "tests/common/practice.h"
#include "tests/common/run_program.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The programs start in a temporary working directory, so QM_SOURCE_DIR has to be an absolute
// path; a relative one would not lead to the template from there. It also has to be a string
// literal, because it is joined to the rest at compile time.
const QString kTemplate = QStringLiteral(QM_SOURCE_DIR "/examples/referral.docx");
// Written out here rather than taken from the programs, so the --version rows compare against an
// independent value. quillmarks3, quillmarks-host, moodquest and activitystub are all held to this
// one number, and it has to change together with theirs.
const QString kVersion = QStringLiteral("3.3");

using Result = qmtest::ProgramResult;

// Where the first line was printed.
enum Stream { Out, Err };

// Fixture that runs the built programs as child processes. One host directory serves the whole
// suite, while GoogleTest builds a new fixture object, and with it a new working directory, for
// each test. Whatever a command changes in the host therefore stays for later rows and tests;
// files written under relative names do not outlive their test.
class CommandLines : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The rows below need patients 1 and 2 to exist in this host and patient 4000 not to.
        // Whatever changes here must keep both true. The fixture owns the returned object.
        hostDir = qmtest::NewPractice(5);
    }
    static void TearDownTestSuite() {
        // Deleting the QTemporaryDir also removes the directory from disk, so no child process may
        // still be using it. The null afterwards leaves no dangling pointer if the suite is set up
        // again in the same process, as with --gtest_repeat.
        delete hostDir;
        hostDir = nullptr;
    }
    // Valid only between SetUpTestSuite and TearDownTestSuite, since it dereferences the shared
    // pointer without a check. It must not be used in a static initialiser.
    static QString HostDir() { return hostDir->path(); }
    static QString Registry() { return QDir(HostDir()).filePath(QLatin1String(host::kRegistryFile)); }

    // Runs one program to its end and returns its exit status and output. The default registry is
    // evaluated anew at each call, by which time the suite's host exists; a test passes another
    // path to point the program at a different host.
    Result Start(const QString& program, const QStringList& args, const QString& registry = Registry()) {
        QProcess p;
        // A copy of the test's own environment, so the child keeps such things as library paths.
        // The edits below reach the child only, never the test process.
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QUILLMARKS_REGISTRY"), registry);
        // Nobody at a screen: no window may open, whatever the command line says.
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        // An inherited value such as offscreen would let a window open without any screen, and a
        // command that wrongly tries to open one would go unnoticed.
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        p.setProcessEnvironment(env);
        // Relative names in the rows, such as a.docx or the directory x, resolve here and are
        // removed with the fixture.
        p.setWorkingDirectory(work.path());
        // A program that reads standard input gets end of file at once instead of waiting for a
        // user.
        p.setStandardInputFile(QProcess::nullDevice());
        return qmtest::RunProgram(p, qmtest::BuiltProgram(program), args, 60000);
    }

    QTemporaryDir work;
    static QTemporaryDir* hostDir;
};
QTemporaryDir* CommandLines::hostDir = nullptr;

// Gives "a" for "a\nb", the whole text when there is no newline, and an empty string for empty
// output, so a program that prints nothing fails the comparison rather than stopping the test.
QString FirstLine(const QString& text) { return text.section(QLatin1Char('\n'), 0, 0); }

// Table-driven: the checks are EXPECTs, so a failing row is reported and the remaining ones still
// run. The rows run in order and share one host and one working directory.
TEST_F(CommandLines, ExitStatusAndFirstLinePerProgram) {
    const QString dir = HostDir();
    struct Case {
        const char* program;
        QStringList args;
        int exit;
        Stream stream;
        QString first;  // the first line, or its start when it ends with "…"
    } cases[] = {
        // quillmarks3 itself
        {"quillmarks3", {"--help"}, 0, Out, "usage: quillmarks3 COMMAND [ARGS]"},
        {"quillmarks3", {"-h"}, 0, Out, "usage: quillmarks3 COMMAND [ARGS]"},
        {"quillmarks3", {"help"}, 0, Out, "usage: quillmarks3 COMMAND [ARGS]"},
        {"quillmarks3", {}, 1, Err, "usage: quillmarks3 COMMAND [ARGS]"},
        {"quillmarks3", {"--version"}, 0, Out, "quillmarks3 " + kVersion},
        {"quillmarks3", {"--colour"}, 1, Err, "quillmarks3: unknown option --colour"},
        {"quillmarks3", {"paint"}, 1, Err, "quillmarks3: unknown command 'paint'"},
        {"quillmarks3", {"help", "paint"}, 1, Err, "quillmarks3: unknown command 'paint'"},
        {"quillmarks3", {"help", "run"}, 0, Out, "usage: quillmarks3 run TEMPLATE [--patient ID] …"},
        {"quillmarks3", {"help", "run", "file"}, 1, Err, "quillmarks3: help takes one command"},
        {"quillmarks3", {"help", "help"}, 0, Out, "usage: quillmarks3 COMMAND [ARGS]"},
        {"quillmarks-host", {"help", "help"}, 0, Out, "usage: quillmarks-host COMMAND [ARGS]"},
        // run
        {"quillmarks3", {"run", "--help"}, 0, Out, "usage: quillmarks3 run TEMPLATE [--patient ID] …"},
        {"quillmarks3", {"run", "--version"}, 0, Out, "quillmarks3 " + kVersion},
        {"quillmarks3", {"run", kTemplate, "--patient=1", "--today=2026-01-01", "-o", "a.docx"}, 0, Out, "Filled …"},
        {"quillmarks3", {"run", kTemplate, "--patient", "1", "--patient", "2"}, 1, Err,
         "quillmarks3 run: --patient may be given only once"},
        {"quillmarks3", {"run", kTemplate, "--patient=1", "-o", "a.docx", "--output=b.docx"}, 1, Err,
         "quillmarks3 run: --output may be given only once"},
        {"quillmarks3", {"run", kTemplate, "--colour", "red"}, 1, Err, "quillmarks3 run: unknown option --colour"},
        {"quillmarks3", {"run", kTemplate, "--patient"}, 1, Err, "quillmarks3 run: --patient needs a value"},
        {"quillmarks3", {"run", kTemplate, "--patient=x"}, 1, Err,
         "quillmarks3 run: --patient needs a patient id (a whole number from 1)"},
        {"quillmarks3", {"run", kTemplate, "--verbose=yes"}, 1, Err, "quillmarks3 run: unexpected value after '--verbose'"},
        {"quillmarks3", {"run", kTemplate, "--gui=yes"}, 1, Err, "quillmarks3 run: unexpected value after '--gui'"},
        {"quillmarks3", {"run"}, 1, Err, "quillmarks3 run: no template given"},
        {"quillmarks3", {"run", kTemplate, kTemplate}, 1, Err, "quillmarks3 run: only one template may be given"},
        // file
        {"quillmarks3", {"help", "file"}, 0, Out, "usage: quillmarks3 file --read-code CODE …"},
        {"quillmarks3", {"file", "--read-code=388m.", "--score", "1", "--score", "2"}, 1, Err,
         "quillmarks3 file: --score may be given only once"},
        {"quillmarks3", {"file", "--read-code", "388m.", "--mood"}, 1, Err, "quillmarks3 file: unknown option --mood"},
        // builder: its refusals and help need no display
        {"quillmarks3", {"builder", "--help"}, 0, Out, "usage: quillmarks3 builder TEMPLATE …"},
        {"quillmarks3", {"builder", "--version"}, 0, Out, "quillmarks3 " + kVersion},
        {"quillmarks3", {"builder", kTemplate, "--today=2026-01-01", "--today=2026-01-02"}, 1, Err,
         "quillmarks3 builder: --today may be given only once"},
        {"quillmarks3", {"builder", kTemplate, "--zoom"}, 1, Err, "quillmarks3 builder: unknown option --zoom"},
        // the authoring tools
        {"quillmarks3", {"explain", "Problems 3", "--today=2026-01-01"}, 0, Out, "EntityName\tProblems"},
        {"quillmarks3", {"explain", "Problems", "--dob", "2000-01-01", "--dob=2001-01-01"}, 1, Err,
         "quillmarks3 explain: --dob may be given only once"},
        {"quillmarks3", {"explain", "Problems", "3"}, 1, Err, "quillmarks3 explain: only one Quillmark may be given"},
        {"quillmarks3", {"eval", "2+3*4"}, 0, Out, "14"},
        {"quillmarks3", {"eval", "--", "-5+3"}, 0, Out, "-2"},
        {"quillmarks3", {"eval", "-5+3"}, 0, Out, "-2"},  // a negative is not an option
        {"quillmarks3", {"explain", "Problems", "--today", "-2026-01-01"}, 1, Err,
         "quillmarks3 explain: --today needs a date YYYY-MM-DD"},
        {"quillmarks3", {"eval", "--version"}, 0, Out, "quillmarks3 " + kVersion},
        {"quillmarks3", {"list", "--all", kTemplate}, 1, Err, "quillmarks3 list: unknown option --all"},
        {"quillmarks3", {"list"}, 1, Err, "quillmarks3 list: no template given"},
        {"quillmarks3", {"demo", "--size=3"}, 1, Err, "quillmarks3 demo: unknown option --size"},
        // quillmarks-host
        {"quillmarks-host", {"--help"}, 0, Out, "usage: quillmarks-host COMMAND [ARGS]"},
        {"quillmarks-host", {"--version"}, 0, Out, "quillmarks-host " + kVersion},
        {"quillmarks-host", {"--colour"}, 1, Err, "quillmarks-host: unknown option --colour"},
        {"quillmarks-host", {"help", "create"}, 0, Out, "usage: quillmarks-host create DIR …"},
        {"quillmarks-host", {"create", "--version"}, 0, Out, "quillmarks-host " + kVersion},
        {"quillmarks-host", {"create", "x", "--patients=0"}, 1, Err,
         "quillmarks-host create: --patients needs a whole number from 1 to 10000000"},
        {"quillmarks-host", {"create", "x", "--seed", "1", "--seed", "2"}, 1, Err,
         "quillmarks-host create: --seed may be given only once"},
        {"quillmarks-host", {"create", "x", "--small"}, 1, Err, "quillmarks-host create: unknown option --small"},
        {"quillmarks-host", {"select", dir, "--patient=2", "--window=2"}, 0, Out, "Consultation Manager 2: patient 2"},
        {"quillmarks-host", {"select", dir, "--patient=2", "--patient=3"}, 1, Err,
         "quillmarks-host select: --patient may be given only once"},
        {"quillmarks-host", {"filer", dir, "--answer=ok"}, 0, Out, "Filer answers: ok"},
        {"quillmarks-host", {"filer", dir, "--answer=ok", "--answer", "cancel"}, 1, Err,
         "quillmarks-host filer: --answer may be given only once"},
        {"quillmarks-host", {"sql", dir, "select 1 as one", "--rows"}, 1, Err, "quillmarks-host sql: unknown option --rows"},
        {"quillmarks-host", {"close-all", "--help"}, 0, Out, "usage: quillmarks-host close-all DIR"},
        // the stand-alone programs answer without a display and open nothing
        {"moodquest", {"--help"}, 0, Out, "usage: moodquest [--help | --version]"},
        {"moodquest", {"--version"}, 0, Out, "moodquest " + kVersion},
        {"moodquest", {"--version=2"}, 1, Err, "moodquest: unexpected value after '--version'"},
        {"moodquest", {"--large"}, 1, Err, "moodquest: unknown option --large"},
        {"moodquest", {"answers.txt"}, 1, Err, "moodquest: unexpected argument answers.txt"},
        {"activitystub", {"--help"}, 0, Out, "usage: activitystub [--] \"WORKBOOK\" [/print]"},
        {"activitystub", {"--version"}, 0, Out, "activitystub " + kVersion},
        {"activitystub", {"--print", "book.xls"}, 1, Err, "activitystub: unknown option --print"},
    };
    for (const auto& k : cases) {
        // Only a label for failure messages. The arguments go to the program as a list, so
        // "Problems 3" arrives as one argument although the label shows it like two.
        const QString line = QString::fromLatin1(k.program) + QLatin1Char(' ') + k.args.join(QLatin1Char(' '));
        const Result r = Start(QString::fromLatin1(k.program), k.args);
        EXPECT_EQ(r.exit, k.exit) << line.toStdString() << "\n" << r.err.toStdString();
        // Only the stream named in the row is compared. A reason printed on standard output
        // instead of standard error leaves this line empty and fails the row.
        const QString first = FirstLine(k.stream == Out ? r.out : r.err);
        // The ellipsis is a single QChar, so chopping one character leaves the prefix. "Filled …"
        // becomes "Filled " with its trailing space, and a line reading just "Filled" does not
        // match. A row can't demand a line that truly ends in an ellipsis; it gets the prefix
        // check.
        if (k.first.endsWith(QChar(0x2026))) {
            EXPECT_TRUE(first.startsWith(k.first.chopped(1))) << line.toStdString() << "\n" << first.toStdString();
        } else {
            EXPECT_EQ(first, k.first) << line.toStdString();
        }
        // A refusal shows the usage line under the reason.
        if (k.exit == 1 && k.stream == Err && !k.first.startsWith(QLatin1String("usage: "))) {
            // Section 1 is the second line: for "quillmarks3 paint" the first gives the unknown
            // command and this one must begin with "usage: ". With no second line the section is
            // empty and the check fails. Calling quillmarks3 without arguments is left out by the
            // condition above, as its first line already is the usage.
            EXPECT_TRUE(r.err.section(QLatin1Char('\n'), 1, 1).startsWith(QLatin1String("usage: ")))
                << line.toStdString() << "\n" << r.err.toStdString();
        }
    }
}

// The fill path loads no plugin: with the plugin folder empty a referral still fills, while a
// command that needs one (the builder window, the session bus, the updater window, the run's
// windows) stops with exit 1 and names the file that is missing.
TEST_F(CommandLines, PluginsAreLoadedOnlyByTheCommandsThatNeedThem) {
    // Stays empty for all rows, so any plugin a command asks for is sure to be absent.
    QTemporaryDir empty;
    const QString out = work.filePath("plain.docx");
    struct Case {
        // The serve row shows that its plugin is needed even for --help, whereas --help for
        // quillmarks3 itself must work without one.
        QStringList args;
        bool windowSystem;  // offscreen Qt platform
        int exit;
        QString missing;  // the plugin named on standard error; empty: none is needed
    } cases[] = {
        {{"run", kTemplate, "--patient", "1", "-o", out}, false, 0, {}},
        {{"check", kTemplate}, false, 0, {}},
        {{"--help"}, false, 0, {}},
        {{"builder", kTemplate}, false, 1, "quillmarks-builder.so"},
        {{"serve", "--help"}, false, 1, "quillmarks-bus.so"},
        {{"run", kTemplate, "--patient", "1", "-o", out, "--gui"}, true, 1, "quillmarks-qt-ui.so"},
    };
    for (const Case& c : cases) {
        // Start() is not used because it clears QT_QPA_PLATFORM and has no way to set the plugin
        // folder. The rest of the setup repeats it, so a change to the environment there usually
        // belongs here too.
        QProcess p;
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QUILLMARKS_REGISTRY"), Registry());
        env.insert(QStringLiteral("QUILLMARKS_PLUGIN_DIR"), empty.path());
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        // With a usable platform the --gui row can't fail for want of a display, which leaves the
        // missing plugin as the cause.
        if (c.windowSystem) env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        else env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(work.path());
        p.setStandardInputFile(QProcess::nullDevice());
        const Result r = qmtest::RunProgram(p, qmtest::BuiltProgram(QStringLiteral("quillmarks3")), c.args, 60000);
        const std::string what = c.args.join(' ').toStdString();
        EXPECT_EQ(r.exit, c.exit) << what << "\n" << r.err.toStdString();
        if (c.missing.isEmpty()) {
            // The plugin names tested here all begin with "quillmarks-", so the bare prefix
            // catches a complaint about any of them. The program's own name, quillmarks3, has no
            // hyphen and does not trip it.
            EXPECT_FALSE(r.err.contains(QStringLiteral("quillmarks-"))) << what << "\n" << r.err.toStdString();
        } else {
            // Exit 1 alone would also fit an ordinary refusal. Asking for the full path proves
            // that the program looked in the folder given by QUILLMARKS_PLUGIN_DIR and not in some
            // other one.
            EXPECT_TRUE(r.err.contains(QDir(empty.path()).filePath(c.missing) + QStringLiteral(" is missing")))
                << what << "\n" << r.err.toStdString();
        }
    }
}

// Before a run, file or builder touches anything: a host database that is missing or cannot be
// opened stops it with exit 1, a patient the host does not have with exit 2; one line each,
// and no letter is written.
TEST_F(CommandLines, PreflightChecksStopBeforeAnythingIsWritten) {
    // Gets a registry file and nothing else, so the program finds its way to the host and fails
    // only at the database.
    QTemporaryDir missing;  // a host directory without its database
    QFile reg(missing.filePath("registry.reg"));
    // ASSERT rather than EXPECT: without the registry file the rows would fail for another reason,
    // so the test ends here.
    ASSERT_TRUE(reg.open(QIODevice::WriteOnly));
    reg.write(host::RegistryText(missing.path()).toUtf8());
    // QFile buffers its writes; closing makes sure the child process finds the whole text.
    reg.close();
    QTemporaryDir garbled;  // a database file that is not one
    QFile reg2(garbled.filePath("registry.reg"));
    ASSERT_TRUE(reg2.open(QIODevice::WriteOnly));
    reg2.write(host::RegistryText(garbled.path()).toUtf8());
    reg2.close();
    QFile db(garbled.filePath("nelvia.db"));
    ASSERT_TRUE(db.open(QIODevice::WriteOnly));
    // The file exists and has content, so the check for a missing database passes and the failure
    // comes from opening it. The two cases expect different messages.
    db.write(QByteArray(4096, 'x'));
    db.close();
    const QString out = work.filePath("letter.docx");

    struct Case {
        const char* name;
        QStringList args;
        QString registry;
        int exit;
        // Compared as a prefix. Rows ending in "host: " leave the reason after it open.
        QString message;
    } cases[] = {
        {"no database", {"run", kTemplate, "--patient", "1", "-o", out}, missing.filePath("registry.reg"), 1,
         "quillmarks3 run: cannot use the Nelvia host: NelOLEDB: no Nelvia database 'nelvia.db' in the data directory"},
        {"no database, selected patient", {"run", kTemplate, "-o", out}, missing.filePath("registry.reg"), 1,
         "quillmarks3 run: cannot use the Nelvia host: "},
        {"not a database", {"run", kTemplate, "--patient", "1", "-o", out}, garbled.filePath("registry.reg"), 1,
         "quillmarks3 run: cannot use the Nelvia host: NelOLEDB: cannot open the Nelvia database"},
        {"no such patient", {"run", kTemplate, "--patient", "4000", "-o", out}, Registry(), 2,
         "quillmarks3 run: no patient 4000 in the host"},
        {"filing, no such patient", {"file", "--patient", "4000", "--read-code", "388m."}, Registry(), 2,
         "quillmarks3 file: no patient 4000 in the host"},
        {"filing, no database", {"file", "--patient", "1", "--read-code", "388m."}, missing.filePath("registry.reg"), 1,
         "quillmarks3 file: cannot use the Nelvia host: "},
        {"builder, no such patient", {"builder", kTemplate, "--patient", "4000"}, Registry(), 2,
         "quillmarks3 builder: no patient 4000 in the host"},
    };
    for (const auto& k : cases) {
        const Result r = Start(QStringLiteral("quillmarks3"), k.args, k.registry);
        EXPECT_EQ(r.exit, k.exit) << k.name << "\n" << r.err.toStdString();
        EXPECT_TRUE(r.err.startsWith(k.message)) << k.name << "\n" << r.err.toStdString();
        // Exactly one newline means one finished line. Unlike the refusals in the first test, no
        // usage line follows, because the command line itself was well formed.
        EXPECT_EQ(r.err.count(QLatin1Char('\n')), 1) << k.name << "\n" << r.err.toStdString();
        EXPECT_FALSE(r.err.contains(QLatin1String("Quillmarks has encountered an error"))) << k.name;
        // Checked after each row, so the first failure names the command that wrote the letter.
        // The file would remain and make the later rows fail as well.
        EXPECT_FALSE(QFile::exists(out)) << k.name;
        // Merely trying to open a database can create an empty file with some libraries. That
        // would leave a stray nelvia.db behind, and the later rows would no longer be testing a
        // host without one.
        EXPECT_EQ(QDir(missing.path()).entryList(QDir::Files), QStringList{"registry.reg"}) << k.name;
    }
}

}  // namespace
