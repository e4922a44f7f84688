// quillmarks3 list, run as the real program over fixture templates.
#include "tests/common/run_program.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

// QM_FIXTURE_DIR has to be a string literal, as it is joined with the slash at compile time.
QString Fixture(const char* name) { return QStringLiteral(QM_FIXTURE_DIR "/") + QLatin1String(name); }

struct Result {
    int exitCode = -1;
    QString out;
    QString err;
};

Result RunList(const QStringList& args) {
    const qmtest::ProgramResult r =
        qmtest::RunProgram(qmtest::BuiltProgram(QStringLiteral("quillmarks3")), QStringList{"list"} + args, 60000);
    return {r.exit, r.out, r.err};
}

// A file that cannot be read gives an empty array, not a test failure.
QByteArray Digest(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

TEST(ListCommand, ListsStoriesInRunOrder) {
    const Result r = RunList({Fixture("all_stories.docx")});
    EXPECT_EQ(r.exitCode, 0) << qPrintable(r.err);
    // Positions start at 0 in each story and the end is exclusive: Main.two, of 8 characters,
    // stands at 13 to 21.
    EXPECT_EQ(r.out,
              "textbox 1\t0\t7\tBox.one\n"
              "textbox 2\t0\t7\tBox.two\n"
              "header primary\t0\t14\tHeader.primary\n"
              "header first\t0\t12\tHeader.first\n"
              "header even\t0\t11\tHeader.even\n"
              "footer primary\t0\t14\tFooter.primary\n"
              "footer first\t0\t12\tFooter.first\n"
              "footer even\t0\t11\tFooter.even\n"
              "main\t0\t8\tMain.one\n"
              "main\t13\t21\tMain.two\n");
    EXPECT_TRUE(r.err.isEmpty()) << qPrintable(r.err);
}

TEST(ListCommand, ListsWhatEachTemplateHolds) {
    struct Case {
        const char* fixture;
        QString out;
    };
    const std::vector<Case> cases = {
        // The first-page header is visited before the main text; the plain primary header has
        // no red, and the current-page header lands in a story already seen.
        {"headers.docx", "header first\t0\t13\tPractice.name\nmain\t5\t17\tPatient.name\n"},
        {"textbox.docx",
         "textbox 1\t5\t18\tPractice.name\n"
         "textbox 2\t7\t19\tPractice.tel\n"
         "textbox 2\t20\t31\tPatient.nhs\n"
         "main\t5\t17\tPatient.name\n"},
        {"body_only.docx", "main\t5\t17\tPatient.name\n"},
        {"no_red.docx", ""},
        {"macro.docm", "main\t19\t31\tPatient.name\n"},
    };
    // The output is compared whole, so a line too many fails as well; a template without red text
    // gives no lines and still exits with 0.
    for (const auto& c : cases) {
        const Result r = RunList({Fixture(c.fixture)});
        EXPECT_EQ(r.exitCode, 0) << c.fixture << ": " << qPrintable(r.err);
        EXPECT_EQ(r.out, c.out) << c.fixture;
    }
}

TEST(ListCommand, LeavesTheTemplateUntouched) {
    const QString path = Fixture("table.docx");
    const QByteArray before = Digest(path);
    const Result r = RunList({path});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(Digest(path), before);
}

TEST(ListCommand, ListsTheExampleReferralLetter) {
    const Result r = RunList({QStringLiteral(QM_SOURCE_DIR "/examples/referral.docx")});
    EXPECT_EQ(r.exitCode, 0) << qPrintable(r.err);
    const QStringList lines = r.out.split('\n', Qt::SkipEmptyParts);
    // The practice heading sits in the first-page header, which is listed before the main text.
    const int heading = lines.indexOf("header first\t0\t13\tPractice.name");
    // QStringList matches an expression against the whole line, so the closing .* is needed. With
    // no main line the index is -1 and the comparison below fails, as heading is at least 0.
    const int firstMain = lines.indexOf(QRegularExpression("^main\t.*"));
    ASSERT_GE(heading, 0) << qPrintable(r.out);
    EXPECT_LT(heading, firstMain) << qPrintable(r.out);
    QStringList mainTags;
    // section counts fields from 0, so 3 is the text: a line with main, 5, 17 and Patient.name
    // gives Patient.name.
    for (const QString& line : lines)
        if (line.startsWith("main\t")) mainTags << line.section('\t', 3);
    // Checks presence only: other Quillmarks and the order in the main text are left open.
    for (const char* tag : {"Patient.title", "Patient.forename", "Patient.surname", "Patient.dob",
                            "Patient.nhs", "Patient.address", "Patient.tel", "Patient.RegGP"})
        EXPECT_TRUE(mainTags.contains(QLatin1String(tag))) << tag;
}

TEST(ListCommand, BadInputFailsClearly) {
    QTemporaryDir dir;
    const QString notDocx = dir.filePath("letter.docx");
    {
        // The inner block closes the file, so its bytes are written out before the program opens
        // it.
        QFile f(notDocx);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("this is not a zip package");
    }
    struct Case {
        QStringList args;
        int exitCode;
        QString errContains;
    };
    // The first two fail at different places with the same words: a missing file at the check of
    // the path, a broken package when the document is opened. The last needs no files, since the
    // number of arguments is checked first.
    const std::vector<Case> cases = {
        {{dir.filePath("missing.docx")}, 1, "cannot open"},
        {{notDocx}, 1, "cannot open"},
        {{}, 1, "usage"},
        {{"a.docx", "b.docx"}, 1, "usage"},
    };
    for (const auto& c : cases) {
        const Result r = RunList(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << qPrintable(c.args.join(' '));
        EXPECT_TRUE(r.err.contains(c.errContains)) << qPrintable(r.err);
        EXPECT_TRUE(r.out.isEmpty());
    }
}

TEST(ListCommand, Help) {
    const Result r = RunList({"--help"});
    EXPECT_EQ(r.exitCode, 0);
    // Asked for, the usage text goes to stdout with exit code 0; the argument errors above send it
    // to stderr with 1.
    EXPECT_TRUE(r.out.startsWith("usage: quillmarks3 list TEMPLATE"));
}

}  // namespace
