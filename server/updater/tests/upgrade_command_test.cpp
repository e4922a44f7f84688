// quillmarks3 upgrade without a window: real letters converted by the installed program against a
// stand-in host named by a registry file, one line per letter, and the exit status.
#include "host/host.h"
#include "letters.h"
#include "platform/hostcom/host_messenger.h"
#include "platform/registry/registry.h"
#include "tests/common/run_program.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// Run fills this by position as {exit, out, err}, so the member order must stay in step with its
// return line. A status of -1 marks an outcome that no run has filled yet.
struct Outcome {
    int status = -1;
    QString out, err;
};

// GoogleTest builds a new fixture for each test, so each starts with its own folder, host,
// registry file and letters. Within one test, files left by one Run are still there for the next,
// which is why several tests clear out/ between runs.
class UpgradeCommand : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // A private copy of the environment. Tests insert and remove variables here, and the changes
    // reach a child through Run, not the test process itself.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();

    // Gives the full path inside the temporary folder. Command lines mostly use names relative to
    // that folder instead, which work because Run makes it the working directory.
    QString path(const QString& name) const { return dir.filePath(name); }

    // The host folder is made first because the registry file points at it and LogIn saves its
    // state into it. A failed ASSERT here leaves SetUp at once, and GoogleTest then does not run
    // the test body.
    void SetUp() override {
        QDir d(dir.path());
        // A small host, so that the master can be checked against its catalogue.
        host::PracticeOptions practice;
        practice.patients = 3;
        // A fixed date keeps the practice from depending on the day the test runs.
        practice.today = QDate(2026, 1, 1);
        host::CreatePractice(path(QStringLiteral("host")), practice);
        // mkpath creates missing parents too, so one entry makes shared, WordProc and TEMPLATE,
        // and a folder that already exists is no error.
        for (const char* folder : {"host", "shared/WordProc/TEMPLATE", "letters", "out"}) d.mkpath(QLatin1String(folder));
        QFile source(path(QStringLiteral("shared/WordProc/TEMPLATE/MMRefer.txt")));
        ASSERT_TRUE(source.open(QIODevice::WriteOnly));
        source.write("Surname,Forename\r\n");
        // Closing flushes the text to disk before a child process can look for it.
        source.close();
        registry::RegFile reg;
        const QString key = QStringLiteral("Software\\NelviaSystem");
        reg.SetString(registry::HKEY_LOCAL_MACHINE, key, QStringLiteral("SystemInformationPath"), path(QStringLiteral("host")));
        reg.SetString(registry::HKEY_LOCAL_MACHINE, key, QStringLiteral("SharedDrivePath"), path(QStringLiteral("shared")));
        reg.SetDword(registry::HKEY_LOCAL_MACHINE, key, QStringLiteral("RegistrySequence"), 480);
        ASSERT_TRUE(reg.Save(path(QStringLiteral("registry.reg"))));
        // The link between the fixture and the program: the child is told where the registry file
        // is, and that file names the host and shared folders.
        env.insert(QStringLiteral("QUILLMARKS_REGISTRY"), path(QStringLiteral("registry.reg")));
        // A session's private runtime folder, so that a window program starts without a warning.
        d.mkpath(QStringLiteral("runtime"));
        // Qt complains on standard error about a runtime folder that others can enter. Such a line
        // would come before the program's own message and break the tests that compare the first
        // line or the start of that stream.
        QFile::setPermissions(path(QStringLiteral("runtime")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), path(QStringLiteral("runtime")));
        // Tests start logged in; one that needs the other state calls LogIn(false) before its Run.
        LogIn(true);
        wptest::writeZip(path(QStringLiteral("Master Quillmarks.docm")), wptest::MasterTemplate());
        wptest::writeZip(path(QStringLiteral("letters/Referral (old).docx")), wptest::ReferralLetter());
        // The plainest letter, one paragraph. Its words "Dear Doctor" are what later tests look
        // for to show that a template carries the letter's own text.
        wptest::writeZip(path(QStringLiteral("letters/Referral.docx")), wptest::basicDocx(wptest::para("Dear Doctor")));
    }

    // Saves a whole new state over the earlier one, so the call can be repeated to switch back and
    // forth. With false, the state keeps the windows it is constructed with. The next Run sees the
    // change, as each run is a new process.
    void LogIn(bool in) {
        hostcom::HostState state;
        if (in) state.windows = hostcom::LoggedInWindows();
        hostcom::SaveHostState(path(QStringLiteral("host")), state);
    }

    // Starts the installed program once, with "upgrade" put before the given arguments. Nothing is
    // kept in memory between calls; what one run hands to the next lies in the temporary folder.
    Outcome Run(const QStringList& args, mode_t umaskValue = 022) {
        QProcess p;
        p.setProcessEnvironment(env);
        // The modifier runs in the child between fork and exec, so the mask applies to the program
        // under test while the test process keeps its own. The value is captured by copy.
        p.setChildProcessModifier([umaskValue] { umask(umaskValue); });
        p.setWorkingDirectory(dir.path());
        const qmtest::ProgramResult r = qmtest::RunProgram(p, qmtest::BuiltProgram(QStringLiteral("quillmarks3")),
                                                           QStringList{QStringLiteral("upgrade")} + args, 300000);
        return {r.exit, r.out, r.err};
    }

    // Sorted by name so that it can be compared with a literal list. Character order decides:
    // "Referral-2.docx" comes before "Referral.docx" because "-" sorts before ".", and "Referral
    // (X)" comes before "Referral(X)" because a space sorts before "(". Hidden files and folders
    // are not listed.
    QStringList OutFiles() const { return QDir(path(QStringLiteral("out"))).entryList(QDir::Files, QDir::Name); }
};

TEST_F(UpgradeCommand, BadCommandLinesAreRefusedWithAClearLineAndNothingWritten) {
    // Some cases have a second fault, which fixes the order of the checks: the repeated --master
    // and the unknown option are reported although those command lines name no letter either.
    struct Case {
        QStringList args;
        int status;
        const char* firstLine;
    } cases[] = {
        {{"--help"}, 0, "usage: quillmarks3 upgrade [MASTER]"},
        {{"--save-to", "out", "letters/Referral.docx"}, 1, "quillmarks3 upgrade: --save-to needs --master"},
        {{"--master", "letters/Referral.docx", "letters/Referral.docx"}, 1,
         "quillmarks3 upgrade: --master, --suffix, --docm, --remove-fields, --overwrite and --strict convert without a window "
         "and need --save-to"},
        {{"--master", "registry.reg", "--save-to", "out", "letters/Referral.docx"}, 1,
         "quillmarks3 upgrade: the master template registry.reg is not a .doc, .docx or .docm file"},
        {{"--master", "Master Quillmarks.docm", "--save-to", "nowhere", "letters/Referral.docx"}, 1,
         "quillmarks3 upgrade: no folder nowhere to save to"},
        {{"--master", "Master Quillmarks.docm", "--save-to", "out"}, 1,
         "quillmarks3 upgrade: no letters given (see 'quillmarks3 upgrade --help')"},
        {{"--master", "Master Quillmarks.docm", "--save-to", "out", "--suffix", "../../../X", "letters/Referral.docx"}, 1,
         "quillmarks3 upgrade: the suffix (../../../X) may not hold \"/\", \"\\\" or \"..\": the templates would be saved "
         "outside the save folder"},
        {{"--master", "Master Quillmarks.docm", "--save-to", "out", "--suffix", "a\\b", "letters/Referral.docx"}, 1,
         "quillmarks3 upgrade: the suffix (a\\b) may not hold \"/\", \"\\\" or \"..\": the templates would be saved "
         "outside the save folder"},
        {{"--overwrite", "letters/Referral.docx"}, 1,
         "quillmarks3 upgrade: --master, --suffix, --docm, --remove-fields, --overwrite and --strict convert without a window "
         "and need --save-to"},
        {{"--master", "Master Quillmarks.docm", "--master", "x.docm", "--save-to", "out"}, 1,
         "quillmarks3 upgrade: --master may be given only once"},
        {{"--master", "Master Quillmarks.docm", "--save-to", "out", "--colour", "red"}, 1,
         "quillmarks3 upgrade: unknown option --colour"},
    };
    for (const Case& c : cases) {
        const Outcome o = Run(c.args);
        EXPECT_EQ(o.status, c.status) << c.args.join(' ').toStdString();
        // Help is expected on standard output and refusals on standard error. Just the text before
        // the first newline is compared, but it must match in full.
        const QString first = (c.status == 0 ? o.out : o.err).section(QLatin1Char('\n'), 0, 0);
        EXPECT_EQ(first, QString::fromUtf8(c.firstLine)) << c.args.join(' ').toStdString();
    }
    // Checked once after the loop, with no clearing between cases, so a file left by any of them
    // shows here.
    EXPECT_TRUE(OutFiles().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("X)")))) << "nothing escaped the save folder";
}

// Conversions that could lose a letter or a template: each case's letters, its command line, and
// what must be true after it. Every letter's bytes are compared before and after.
TEST_F(UpgradeCommand, NoConversionReplacesALetterOrAnotherTemplateUnasked) {
    QDir(dir.path()).mkpath(QStringLiteral("letters2"));
    // The same file name as in letters/ but different words, so that the two templates can be told
    // apart by their text.
    wptest::writeZip(path(QStringLiteral("letters2/Referral.docx")), wptest::basicDocx(wptest::para("Second practice")));
    // Differs from "Referral (old).docx" only inside the brackets, the part that a suffix
    // replaces. With QM, both letters lead to "Referral (QM).docx".
    wptest::writeZip(path(QStringLiteral("letters/Referral (new).docx")), wptest::basicDocx(wptest::para("Newer referral")));
    const QStringList allLetters = {"letters/Referral.docx", "letters/Referral (old).docx", "letters/Referral (new).docx",
                                    "letters2/Referral.docx"};
    struct Case {
        const char* what;
        QStringList args;
        int status;
        // The exact listing, not a minimum. It is empty both when nothing is converted and when
        // the templates are saved into letters/.
        QStringList out;            // files in out/ afterwards
        const char* said;           // in standard output or error
        // Left out by the cases in which all letters must stay as they were; the --overwrite case
        // is the one that fills it.
        QStringList replaced = {};  // letters whose bytes may change
    } cases[] = {
        {"two letters of one name", {"--save-to", "out", "letters/Referral.docx", "letters2/Referral.docx"}, 0,
         {"Referral-2.docx", "Referral.docx"}, "Referral-2.docx (numbered: another letter has its name)"},
        {"a suffix that makes two names one",
         {"--save-to", "out", "--suffix", "QM", "letters/Referral (old).docx", "letters/Referral (new).docx"}, 0,
         {"Referral (QM)-2.docx", "Referral (QM).docx"}, "numbered"},
        {"the letters' own folder without a suffix", {"--save-to", "letters", "letters/Referral.docx"}, 1, {},
         "quillmarks3 upgrade: Nothing was converted: the templates would replace the letters; use a suffix or another folder, "
         "or --overwrite"},
        {"the letters' own folder with --overwrite", {"--save-to", "letters", "--overwrite", "letters/Referral.docx"}, 0, {},
         "converted", {"letters/Referral.docx"}},
        {"the letters' own folder with a suffix", {"--save-to", "letters", "--suffix", "QM", "letters/Referral.docx"}, 0, {},
         "Referral(QM).docx"},
        {"a missing letter among others", {"--save-to", "out", "letters/Missing.docx", "letters/Referral.docx"}, 3,
         {"Referral.docx"}, "Missing.docx: there is no such file"},
        {"only missing letters", {"--save-to", "out", "letters/Missing.docx"}, 3, {}, "nothing was converted (1 letter(s))"},
    };
    // The cases share one folder and their order counts: after the --overwrite case,
    // letters/Referral.docx is itself a template, and the later cases convert that.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const QString& f : OutFiles()) QFile::remove(path(QStringLiteral("out/") + f));
        // The suffix case saves this beside the letters, where clearing out/ does not reach it.
        // Usually there is nothing to remove, and the result is ignored.
        QFile::remove(path(QStringLiteral("letters/Referral(QM).docx")));
        std::map<QString, wptest::Parts> before;
        // Taken again for each case, because an earlier case may have replaced a letter on
        // purpose. Parts is keyed by names inside the package, such as word/document.xml.
        for (const QString& l : allLetters) before[l] = wptest::readZip(path(l));
        const Outcome o = Run(QStringList{"--master", "Master Quillmarks.docm"} + c.args);
        EXPECT_EQ(o.status, c.status) << o.out.toStdString() << o.err.toStdString();
        EXPECT_EQ(OutFiles(), c.out);
        // Both streams are searched, since lines about single letters and refusals of the whole
        // run go to different ones.
        EXPECT_TRUE((o.out + o.err).contains(QString::fromUtf8(c.said))) << o.out.toStdString() << o.err.toStdString();
        // The else belongs to the test on c.replaced; GoogleTest's macros are written so that they
        // can stand in an unbraced if. A replaced letter must still hold its own words and must
        // have no macro part, even though the master is a .docm.
        for (const QString& l : allLetters)
            if (!c.replaced.contains(l)) EXPECT_EQ(wptest::readZip(path(l)), before[l]) << l.toStdString();
            else EXPECT_TRUE(wptest::readZip(path(l)).count("word/vbaProject.bin") == 0 &&
                             wptest::readZip(path(l)).at("word/document.xml").find("Dear Doctor") != std::string::npos);
    }
    // Each of two letters of one name has its own template.
    Run({"--master", "Master Quillmarks.docm", "--save-to", "out", "letters/Referral.docx", "letters2/Referral.docx"});
    // The number goes to the letter named second: out/Referral-2.docx must hold the text from
    // letters2/.
    EXPECT_NE(wptest::readZip(path(QStringLiteral("out/Referral-2.docx"))).at("word/document.xml").find("Second practice"),
              std::string::npos);
}

TEST_F(UpgradeCommand, TheMasterIsCheckedFirstAndStrictRefusesAFaultyOne) {
    // The paragraph is split into two runs, yet the expected message quotes it as one text,
    // "Footer Nosuch(G30.)", so the check has to join runs before it reports.
    wptest::writeZip(path(QStringLiteral("Faulty master.docx")),
                     wptest::basicDocx("<w:p>" + wptest::run("Footer ") + wptest::run("Nosuch(G30.)", "FF0000") + "</w:p>"));
    // A run with a sound master comes first, to show that the check is silent when there is
    // nothing to report. Its template stays in out/ and is the one file expected after the strict
    // run.
    Outcome o = Run({"--master", "Master Quillmarks.docm", "--save-to", "out", "letters/Referral.docx"});
    EXPECT_EQ(o.status, 0) << o.err.toStdString();
    EXPECT_FALSE(o.err.contains(QStringLiteral("problem"))) << o.err.toStdString();

    o = Run({"--master", "Faulty master.docx", "--save-to", "out", "--strict", "letters/Referral.docx"});
    // Status 4 sets a master refused under --strict apart from 1, a command that could not start,
    // and 3, letters that were not converted.
    EXPECT_EQ(o.status, 4);
    EXPECT_TRUE(o.err.contains(QStringLiteral("Faulty master.docx: main text, paragraph 1: \"Footer Nosuch(G30.)\""))) << o.err.toStdString();
    // The place of the fault is printed first and the summary last, so the match runs to the final
    // newline.
    EXPECT_TRUE(o.err.endsWith(QStringLiteral("quillmarks3 upgrade: Nothing was converted: the master template Faulty "
                                              "master.docx has 1 problem(s)\n")))
        << o.err.toStdString();
    EXPECT_EQ(OutFiles(), QStringList({"Referral.docx"})) << "only the first run's template";

    // With the earlier template gone, the file found below can only come from the run without
    // --strict.
    QFile::remove(path(QStringLiteral("out/Referral.docx")));
    o = Run({"--master", "Faulty master.docx", "--save-to", "out", "letters/Referral.docx"});
    EXPECT_EQ(o.status, 0);
    // Without --strict the same problem is a warning: the status is 0 and the letter is still
    // converted.
    EXPECT_TRUE(o.err.contains(QStringLiteral("has 1 problem(s); every template made from it would carry them"))) << o.err.toStdString();
    EXPECT_EQ(OutFiles(), QStringList({"Referral.docx"}));
}

TEST_F(UpgradeCommand, NamesReachTheTerminalEscapedAndTemplatesFollowTheUmask) {
    // The name holds real ESC and BEL characters, which form the sequence that sets a terminal's
    // title. Each hex escape ends where it should because the next character, "]" or ".", is no
    // hex digit.
    const QString odd = QStringLiteral("letters/Odd\x1b]0;owned\x07.docx");
    wptest::writeZip(path(odd), wptest::basicDocx(wptest::para("Dear Doctor")));
    // Two masks are needed: 022 must give 0644 and 077 must give 0600. A file always created
    // private to its owner would pass the second and fail the first.
    for (const mode_t mask : {mode_t(022), mode_t(077)}) {
        SCOPED_TRACE(mask);
        // A template kept from the first mask would spoil both the count of one and the mode
        // check.
        for (const QString& f : OutFiles()) QFile::remove(path(QStringLiteral("out/") + f));
        const Outcome o = Run({"--master", "Master Quillmarks.docm", "--save-to", "out", odd}, mask);
        ASSERT_EQ(o.status, 0) << o.err.toStdString();
        EXPECT_FALSE(o.out.contains(QChar(0x1b)) || o.out.contains(QChar(7)));
        // In the output each control character has become four visible ones, a backslash, "x" and
        // two hex digits.
        EXPECT_TRUE(o.out.contains(QStringLiteral("Odd\\x1b]0;owned\\x07.docx -> "))) << o.out.toStdString();
        // Fatal on purpose, since the next lines take element 0 of the list.
        ASSERT_EQ(OutFiles().size(), 1);
        struct stat st {};
        ASSERT_EQ(stat(QFile::encodeName(path(QStringLiteral("out/") + OutFiles()[0])).constData(), &st), 0);
        // The mask 0777 drops the file type bits that st_mode also carries.
        EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
    }
}

TEST_F(UpgradeCommand, LettersAreConvertedOneLineEachAndAFailureIsNamed) {
    // Placed between two good letters on the command line, so that the run also shows a failure
    // does not stop the letters after it.
    QFile broken(path(QStringLiteral("letters/Broken.docx")));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("not a package");
    broken.close();
    LogIn(false);
    // Here --master is joined to its value with "=", while the other options take theirs as the
    // next argument; both forms have to work. The same list serves both runs, so the login state
    // is the one difference between them.
    const QStringList args = {"--master=Master Quillmarks.docm", "--save-to", "out", "--suffix", "Quillmarks3x3", "--docm",
                              "--remove-fields", "letters/Referral (old).docx", "letters/Broken.docx", "letters/Referral.docx"};
    Outcome o = Run(args);
    // Without a login the whole command fails with 1 before any letter is converted, unlike the 3
    // expected below for a single bad letter.
    EXPECT_EQ(o.status, 1);
    EXPECT_TRUE(o.err.startsWith(QStringLiteral("quillmarks3 upgrade: Please Login to Nelvia"))) << o.err.toStdString();
    EXPECT_TRUE(OutFiles().isEmpty());

    LogIn(true);
    o = Run(args);
    EXPECT_EQ(o.status, 3) << o.err.toStdString();
    // One line for each letter, in command line order, whether it was converted or not.
    const QStringList lines = o.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3) << o.out.toStdString();
    // Shows the naming rule: a bracketed ending is replaced, so "Referral (old)" becomes "Referral
    // (Quillmarks3x3)", while plain "Referral" gets the brackets added without a space. Paths are
    // printed in full although the arguments were relative.
    EXPECT_EQ(lines[0], QStringLiteral("converted %1 -> %2")
                            .arg(path(QStringLiteral("letters/Referral (old).docx")), path(QStringLiteral("out/Referral (Quillmarks3x3).docm"))));
    // Compared up to the colon, which leaves the wording of the reason free to change.
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("not converted %1: ").arg(path(QStringLiteral("letters/Broken.docx")))));
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("converted %1").arg(path(QStringLiteral("letters/Referral.docx")))));
    EXPECT_TRUE(o.err.contains(QStringLiteral("1 of 3 letter(s) not converted")));
    EXPECT_EQ(OutFiles(), QStringList({"Referral (Quillmarks3x3).docm", "Referral(Quillmarks3x3).docm"}));
    const wptest::Parts out = wptest::readZip(path(QStringLiteral("out/Referral (Quillmarks3x3).docm")));
    // --docm keeps the macro part, the opposite of the .docx result checked in the --overwrite
    // case.
    EXPECT_TRUE(out.count("word/vbaProject.bin"));
    // ffData is the element in which Word stores a form field's settings, so its absence shows
    // that the field itself went and not just its text.
    EXPECT_EQ(out.at("word/document.xml").find("ffData"), std::string::npos) << "--remove-fields answered the question";
    EXPECT_EQ(out.at("word/document.xml").find("w:name=\"Reason\""), std::string::npos);
}

TEST_F(UpgradeCommand, ALegacyDocLetterIsReadThroughLibreOfficeWithoutWritingBesideIt) {
    // Without LibreOffice the letter is refused, naming what is missing.
    QFile legacy(path(QStringLiteral("letters/Old referral.doc")));
    ASSERT_TRUE(legacy.open(QIODevice::WriteOnly));
    legacy.write(QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + QByteArray(504, '\0'));
    legacy.close();
    // A path that does not exist makes this half behave the same on machines with and without
    // LibreOffice.
    env.insert(QStringLiteral("QUILLMARKS_SOFFICE"), path(QStringLiteral("no-such-office")));
    Outcome o = Run({"--master", "Master Quillmarks.docm", "--save-to", "out", "letters/Old referral.doc"});
    EXPECT_EQ(o.status, 3);
    EXPECT_TRUE(o.out.contains(QStringLiteral("LibreOffice (soffice) is needed to read it and is not installed"))) << o.out.toStdString();

    const QString office = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    // The refusal above has already been checked by now; the skip covers just the part that needs
    // a real LibreOffice.
    if (office.isEmpty()) GTEST_SKIP() << "soffice is not installed";
    // Without this the program would go on using the missing path set above.
    env.remove(QStringLiteral("QUILLMARKS_SOFFICE"));
    QProcess convert;
    // A profile of its own keeps this LibreOffice apart from one the user may have open, which
    // could otherwise take over the request or hold the profile's lock.
    convert.start(office, {QStringLiteral("-env:UserInstallation=file://") + path(QStringLiteral("profile")), QStringLiteral("--headless"),
                           QStringLiteral("--convert-to"), QStringLiteral("doc"), QStringLiteral("--outdir"), path(QStringLiteral("letters")),
                           path(QStringLiteral("letters/Referral.docx"))});
    ASSERT_TRUE(convert.waitForFinished(180000));
    // Leaves the .doc as the sole source, so "Dear Doctor" in the template can only have been read
    // from it.
    ASSERT_TRUE(QFile::remove(path(QStringLiteral("letters/Referral.docx"))));
    // Hidden files are included because LibreOffice puts a hidden lock file beside a document it
    // opens in place; the same listing afterwards shows that nothing was left there.
    const QStringList before = QDir(path(QStringLiteral("letters"))).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    o = Run({"--master", "Master Quillmarks.docm", "--save-to", "out", "letters/Referral.doc"});
    EXPECT_EQ(o.status, 0) << o.out.toStdString() << o.err.toStdString();
    // A .doc letter becomes a .docx template when --docm is not given.
    EXPECT_EQ(OutFiles(), QStringList({"Referral.docx"}));
    EXPECT_EQ(QDir(path(QStringLiteral("letters"))).entryList(QDir::Files | QDir::Hidden, QDir::Name), before);
    EXPECT_NE(wptest::readZip(path(QStringLiteral("out/Referral.docx"))).at("word/document.xml").find("Dear Doctor"), std::string::npos);
}

TEST_F(UpgradeCommand, TheExampleLettersBecomeTemplatesThatLibreOfficeShowsInOrder) {
    // QM_SOURCE_DIR is joined to the literal when compiling. The example paths do not depend on
    // the working directory, while "out" still means the folder inside the temporary one.
    const QString examples = QStringLiteral(QM_SOURCE_DIR "/examples/upgrade/");
    const Outcome o = Run({"--master", examples + "Master Quillmarks.docm", "--save-to", "out", "--suffix", "Quillmarks3x3",
                           "--docm", "--remove-fields", examples + "Practice letter.docx", examples + "Sick note (old).docx"});
    ASSERT_EQ(o.status, 0) << o.out.toStdString() << o.err.toStdString();
    EXPECT_FALSE(o.err.contains(QStringLiteral("problem"))) << "the example master is sound: " << o.err.toStdString();
    EXPECT_EQ(OutFiles(), QStringList({"Practice letter(Quillmarks3x3).docm", "Sick note (Quillmarks3x3).docm"}));
    const QString office = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    // The conversion and the file names are already checked by this point; the skip leaves out
    // just the look at the finished page.
    if (office.isEmpty() || pdftotext.isEmpty()) GTEST_SKIP() << "soffice or pdftotext is not installed";
    QProcess convert;
    convert.start(office, {QStringLiteral("-env:UserInstallation=file://") + path(QStringLiteral("profile")), QStringLiteral("--headless"),
                           QStringLiteral("--convert-to"), QStringLiteral("pdf"), QStringLiteral("--outdir"), path(QStringLiteral("pdf")),
                           path(QStringLiteral("out/Practice letter(Quillmarks3x3).docm"))});
    ASSERT_TRUE(convert.waitForFinished(180000));
    QProcess text;
    // The final "-" sends the text to standard output, where it is read below.
    text.start(pdftotext, {QStringLiteral("-layout"), path(QStringLiteral("pdf/Practice letter(Quillmarks3x3).pdf")), QStringLiteral("-")});
    ASSERT_TRUE(text.waitForFinished(60000));
    // simplified turns each run of spaces and line breaks into one space, so a phrase is found
    // even where the page wraps it.
    const QString page = QString::fromUtf8(text.readAllStandardOutput()).simplified();
    // The master's header Quillmarks, the letter's words in order, the master's footer; the form
    // field's text went with it.
    int at = 0;
    // Each search starts where the last phrase was found, so a phrase that stands only before that
    // point counts as missing. The words "is with at the surgery" are right as they are: the form
    // field stood between "with" and "at".
    for (const char* words : {"Practice.name", "Re: your annual review", "Dear «Title» «Surname»,",
                              "Your review appointment is with at the surgery.", "urine test.", "Yours sincerely,",
                              "Practice Manager", "Patient.forename Patient.surname", "Patient.nhs"}) {
        const int found = page.indexOf(QString::fromUtf8(words), at);
        EXPECT_GE(found, 0) << words << " in " << page.toStdString();
        // After a miss the position stays where it was, so the remaining phrases are still checked
        // and one failure does not bring others with it.
        if (found >= 0) at = found;
    }
    // The text that the form field held must not show up anywhere on the page.
    EXPECT_FALSE(page.contains(QStringLiteral("Dr Hale")));
}

TEST_F(UpgradeCommand, TheWindowNeedsADisplay) {
    // With this set, for example to offscreen, Qt could open a window without a display and the
    // refusal would not come. The two variables below name an X11 or Wayland display.
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // With no arguments after "upgrade" the program goes for its window, so this is the path that
    // needs a display.
    const Outcome o = Run({});
    EXPECT_EQ(o.status, 1);
    EXPECT_TRUE(o.err.startsWith(QStringLiteral("quillmarks3 upgrade: the updater window needs a display"))) << o.err.toStdString();
}

}  // namespace
