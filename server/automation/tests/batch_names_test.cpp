/*
 * Checks what a batch run takes in and leaves behind: the patient list, the letter names and the
 * report. The list and name tests are tables of input and expected result. SafeNamePart cleans a
 * surname before LetterNamer puts it into the pattern, and the namer remembers the names it has
 * given, so the order of that table matters. The last test takes a BatchReport from Open through
 * Add and WriteIfDue to Close, reading the file back from disk between the calls.
 */
#include "server/automation/batch_names.h"
#include "server/automation/batch_report.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <sys/stat.h>

// GoogleTest finds this by the argument's namespace. QString is in the global one, so the function
// has to stay outside the unnamed namespace, or failures would no longer print the text.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

std::vector<std::int32_t> Ids(std::initializer_list<std::int32_t> ids) { return ids; }

TEST(BatchPatients, ListsRangesFilesAndAll) {
    // With fromFile set, line ends and blanks separate ids as commas do, and # starts a comment
    // that runs to the line's end. In "5,2,5,3-5" the second 5 is dropped, then the range adds 3
    // and 4 but not 5 again, which leaves 5, 2, 3, 4.
    const struct {
        const char* text;
        bool fromFile;
        std::vector<std::int32_t> ids;
    } cases[] = {
        {"3", false, Ids({3})},
        {"12,15, 20-22", false, Ids({12, 15, 20, 21, 22})},
        {"5,2,5,3-5", false, Ids({5, 2, 3, 4})},  // the order given, each once
        {"7\n8 9,10\n# 11\n12 # 13\n", true, Ids({7, 8, 9, 10, 12})},
    };
    for (const auto& c : cases) {
        QString problem;
        const auto got = qm::ParsePatients(QString::fromUtf8(c.text), c.fromFile, problem);
        // The assertion leaves the test on a refusal, so the lines below never dereference an
        // empty result.
        ASSERT_TRUE(got) << c.text << ": " << problem.toStdString();
        EXPECT_FALSE(got->all) << c.text;
        EXPECT_EQ(got->ids, c.ids) << c.text;
    }
    QString problem;
    EXPECT_TRUE(qm::ParsePatients(QStringLiteral("all"), false, problem)->all);
    // In a file "all" is not a patient id: a list of ids is expected there.
    EXPECT_FALSE(qm::ParsePatients(QStringLiteral("all"), true, problem));
}

TEST(BatchPatients, RefusesWhatIsNotAList) {
    // 99999999999 does not fit a 32-bit id. Both ends of 1-2000000 do fit and it is refused all
    // the same, so some limit below that of the type applies. 3-1 shows that a range is not turned
    // round.
    for (const char* text : {"", " , ", "0", "-3", "1,x", "3-1", "1-", "12.5", "99999999999", "1-2000000", "1;2"}) {
        QString problem;
        EXPECT_FALSE(qm::ParsePatients(QString::fromUtf8(text), false, problem)) << text;
        EXPECT_FALSE(problem.isEmpty()) << text;
    }
}

// A list file may be any file the user can read: a refusal says where, never what it holds.
TEST(BatchPatients, AListFileIsRefusedWithoutQuotingIt) {
    const struct {
        const char* text;
        const char* where;
        const char* secret;
    } cases[] = {
        {"root:$6$hash.Secret:19000:0:99999:7:::\n", "line 1 ", "Secret"},
        {"12\n\n# fine\n7-x9Secret\n", "line 4 ", "Secret"},
        {"1 2\n3-99999999\n", "line 2 ", "99999999"},
        {"4\n0Secret\n", "line 2 ", "Secret"},
    };
    for (const auto& c : cases) {
        QString problem;
        EXPECT_FALSE(qm::ParsePatients(QString::fromUtf8(c.text), true, problem)) << c.text;
        EXPECT_TRUE(problem.contains(QLatin1String(c.where))) << problem.toStdString();
        EXPECT_FALSE(problem.contains(QLatin1String(c.secret))) << problem.toStdString();
    }
}

TEST(BatchNames, PatternsAreCheckedBeforeAnyLetter) {
    // A pattern needs no placeholder: "letter" passes, and it is left to the namer to keep such
    // names apart. An empty string is the answer for a good pattern.
    for (const char* good : {"{id}-{surname}", "recall {surname} ({id})", "letter", "{id}.docx"})
        EXPECT_EQ(qm::NamePatternProblem(QString::fromUtf8(good)), QString()) << good;
    // Refused here are blank patterns, both kinds of slash, a control character, an unknown
    // placeholder and braces that are unpaired or nested.
    for (const char* bad : {"", "  ", "out/{id}", "..\\{id}", "{id}\t", "{forename}", "{id", "id}", "{{id}}"})
        EXPECT_NE(qm::NamePatternProblem(QString::fromUtf8(bad)), QString()) << bad;
}

// Surnames come from the host: nothing in them may lead out of the folder, hide the file, or
// put control characters in the name; two patients never share a letter.
TEST(BatchNames, HostDataMakesSafeUniqueNames) {
    // In case 2 the slashes become underscores and the leading dots go, so "../../etc/passwd" ends
    // as "_.._etc_passwd". A surname with nothing left, as in case 4, falls back to "patient-" and
    // the id. An extension already in the pattern is not doubled, as case 12 shows, but one inside
    // a surname is kept as text and the real one follows it.
    const struct {
        const char* pattern;
        std::int32_t id;
        QString surname;
        const char* name;
    } cases[] = {
        {"{id}-{surname}", 1, QStringLiteral("WHITFIELD"), "1-WHITFIELD.docx"},
        {"{id}-{surname}", 2, QStringLiteral("../../etc/passwd"), "2-_.._etc_passwd.docx"},
        {"{surname}", 3, QStringLiteral("../x"), "_x.docx"},
        {"{surname}", 4, QStringLiteral(".."), "patient-4.docx"},
        {"{surname}", 5, QStringLiteral("O'Brien\nSmith\r"), "O'Brien_Smith_.docx"},
        {"{surname}", 6, QStringLiteral("a\\b:c*d?e\"f<g>h|i"), "a_b_c_d_e_f_g_h_i.docx"},
        {"{surname}", 7, QStringLiteral("Evil\u202Excod.exe"), "Evil_xcod.exe.docx"},
        {"{surname}", 8, QStringLiteral("Ñúñez"), "Ñúñez.docx"},
        {"{surname}", 9, QStringLiteral("SMITH"), "SMITH.docx"},
        {"{surname}", 10, QStringLiteral("smith"), "smith-2.docx"},  // a clash in any case
        {"{surname}", 11, QStringLiteral("SMITH"), "SMITH-3.docx"},
        {"recall {id}.docx", 12, QString(), "recall 12.docx"},
        {"{surname} ", 13, QString(), "patient-13.docx"},
    };
    // Consecutive cases of one pattern share a folder.
    qm::LetterNamer namer(QString(), QStringLiteral("docx"));
    QString pattern;
    for (const auto& c : cases) {
        // A new namer forgets the names given so far. Cases 9 to 11 must therefore stay together
        // under one pattern: SMITH takes the plain name, smith gets -2 and the second SMITH gets
        // -3.
        if (pattern != QLatin1String(c.pattern)) {
            pattern = QString::fromUtf8(c.pattern);
            namer = qm::LetterNamer(pattern, QStringLiteral("docx"));
        }
        EXPECT_EQ(namer.Next(c.id, qm::SafeNamePart(c.surname)), QString::fromUtf8(c.name)) << c.id;
    }
    // A name as long as the host allows still leaves room for "-N" and the extension.
    qm::LetterNamer longNames(QStringLiteral("{surname}"), QStringLiteral("docm"));
    // The limit is checked in UTF-8 bytes, not characters: this letter takes two bytes, so 300 of
    // them would make 600.
    const QString name = longNames.Next(1, QString(300, QChar(0x00E9)));
    EXPECT_LE(name.toUtf8().size(), 210);
    EXPECT_TRUE(name.endsWith(QLatin1String(".docm")));
}

TEST(BatchReport, CsvFieldsStayFieldsAndNeverFormulas) {
    // A leading =, +, - or @ gets an apostrophe first, so that a spreadsheet takes the field as
    // text. Quoting comes after that, which is why the apostrophe of the HYPERLINK case stands
    // inside the outer quotes and the quotes round x are doubled.
    const struct {
        QString in;
        const char* out;
    } cases[] = {
        {QStringLiteral("SMITH"), "SMITH"},
        {QStringLiteral("a,b"), "\"a,b\""},
        {QStringLiteral("say \"hi\""), "\"say \"\"hi\"\"\""},
        {QStringLiteral("two\nlines"), "\"two\nlines\""},
        {QStringLiteral("=HYPERLINK(\"x\")"), "\"'=HYPERLINK(\"\"x\"\")\""},
        {QStringLiteral("+1"), "'+1"},
        {QStringLiteral("-1"), "'-1"},
        {QStringLiteral("@SUM(A1)"), "'@SUM(A1)"},
        {QString(), ""},
    };
    for (const auto& c : cases) EXPECT_EQ(qm::BatchReport::CsvField(c.in), QString::fromUtf8(c.out)) << c.out;
    // The extension is what makes a path acceptable, in any case of letters.
    EXPECT_NE(qm::BatchReport::PathProblem(QStringLiteral("r.txt")), QString());
    EXPECT_EQ(qm::BatchReport::PathProblem(QStringLiteral("R.JSON")), QString());
}

// The report is a whole file at every step of a batch, in place of the old one from the
// first step, with a letter's mode (a new file's by the umask, an old file's kept); nothing else
// is left in its folder.
TEST(BatchReport, IsAWholeFileAtEveryStep) {
    // The first case starts from an old file whose mode 0600 has to survive. The second has none,
    // so its mode comes from the umask set below: 0666 without the bits of 027 is 0640.
    const struct {
        const char* name;
        int oldMode;  // -1: no old report
        mode_t mode;
    } cases[] = {{"report.json", 0600, 0600}, {"report.csv", -1, 0640}};
    for (const auto& c : cases) {
        const char* name = c.name;
        SCOPED_TRACE(name);
        QTemporaryDir dir;
        const QString path = dir.filePath(QLatin1String(name));
        if (c.oldMode >= 0) {
            QFile old(path);
            ASSERT_TRUE(old.open(QIODevice::WriteOnly));
            // This text is not JSON, so the count of 0 expected after Open cannot come from the
            // old file, which would give -1.
            old.write("the report of last week");
            old.close();
            ::chmod(QFile::encodeName(path).constData(), static_cast<mode_t>(c.oldMode));
        }
        const bool json = path.endsWith(QLatin1String(".json"));
        // The entries the file holds: none when it is not whole.
        const auto entries = [&]() -> int {
            QFile f(path);
            if (!f.open(QIODevice::ReadOnly)) return -1;
            const QByteArray bytes = f.readAll();
            // A CSV report is whole when it starts with the header and ends in a line end. The
            // header's own line is taken off the count: three line ends mean two letters.
            if (!json) return bytes.startsWith("patient,surname,") && bytes.endsWith("\r\n") ? bytes.count("\r\n") - 1 : -1;
            const QJsonDocument doc = QJsonDocument::fromJson(bytes);
            // A report already marked complete also gives -1, so this count serves only until
            // Close.
            return doc.isObject() && !doc[QLatin1String("complete")].toBool() ? doc[QLatin1String("letters")].toArray().size() : -1;
        };
        // The umask belongs to the whole process, so it is changed just for Open, which creates
        // the file.
        const mode_t mask = ::umask(027);
        qm::BatchReport report;
        QString problem;
        ASSERT_TRUE(report.Open(path, problem)) << problem.toStdString();
        ::umask(mask);
        EXPECT_EQ(entries(), 0);
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, c.mode);
        for (int i = 1; i <= 3; ++i) {
            report.Add({i, QStringLiteral("SURNAME"), QStringLiteral("filled"), 0, 0, QStringLiteral("l.docx"), {}, {}});
            const QDeadlineTimer deadline(10000);
            // WriteIfDue may hold a write back, so the loop keeps calling it and looks at the file
            // itself. The deadline turns a write that never comes into a failed check instead of a
            // hang.
            while (entries() != i && !deadline.hasExpired()) {
                QThread::msleep(5);
                report.WriteIfDue();
            }
            EXPECT_EQ(entries(), i) << "after the letter of patient " << i;
        }
        qm::BatchSummary summary;
        summary.filled = 3;
        EXPECT_TRUE(report.Close(summary));
        QFile done(path);
        ASSERT_TRUE(done.open(QIODevice::ReadOnly));
        const QByteArray bytes = done.readAll();
        if (json) {
            const QJsonDocument doc = QJsonDocument::fromJson(bytes);
            EXPECT_TRUE(doc[QLatin1String("complete")].toBool());
            EXPECT_EQ(doc[QLatin1String("summary")][QLatin1String("filled")].toInt(), 3);
        } else {
            // One header and three letters make four line ends, so the summary adds no row to a
            // CSV report.
            EXPECT_EQ(bytes.count("\r\n"), 4);
        }
        // Hidden files are listed too, so a temporary file left under a dotted name would be
        // noticed.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QLatin1String(name)});
    }
}

}  // namespace
