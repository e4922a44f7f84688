/*
 * Checks how a tag such as Clinical(G30.).last(3:5y)#ab[Title] is parsed into a record of name,
 * code lists, sort word, count, dates, columns and title. Most cases start from a record of
 * defaults, change only the fields the tag should set, and compare one text line that describes
 * the whole record, so an unwanted change in another field also fails. Dates are fixed and errors
 * go to a reporter passed in, which makes the results repeatable. Further tests cover the error
 * choices, the code list, date spellings and column letters.
 */
#include "server/tags/tag_parser.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>

namespace {

using qm::ParsedTag;

// The two dates are the bases for intervals: an interval counts back from today for SinceDate and
// forward from birth for UntilDate.
const QDate kToday(2026, 3, 15);
const QDate kBirth(1980, 6, 20);
// The 23 letters that a mask can yield, a for bit 0 up to w for bit 22.
const QString kAll = QStringLiteral("abcdefghijklmnopqrstuvw");

// Every parser field on one line, so a mismatch shows the whole record.
std::string Describe(const ParsedTag& t) {
    // An unset date prints as 0, so a date that was wrongly left out or wrongly filled shows up in
    // the comparison.
    const auto date = [](const QDate& d) { return d.isValid() ? d.toString(Qt::ISODate) : QStringLiteral("0"); };
    return QStringLiteral("name=%1 title=%2 inc=%3 exc=%4 sort=%5 mask=%6 count=%7 until=%8 since=%9 "
                          "letters=%10 table=%11")
        .arg(t.EntityName, t.Title, t.IncludeCodes.join(u'|'), t.ExcludeCodes.join(u'|'), t.SortWord)
        .arg(t.ColumnMask)
        .arg(t.RecordCount)
        .arg(date(t.UntilDate), date(t.SinceDate), t.ColumnLetters)
        .arg(t.TableOutput)
        .toStdString();
}

ParsedTag Parse(const QString& text, qm::ErrorReporter& reporter, QDate dob = kBirth) {
    ParsedTag tag;
    // Puts the fields the parser owns into their reset state, which is what a tag without a name
    // must leave behind.
    tag.ResetParsedFields();
    qm::GetEntityETC(text, tag, qm::TagParseContext{kToday, dob, reporter});
    return tag;
}

struct Case {
    const char* tag;
    std::function<void(ParsedTag&)> expect;  // applied to a reset record named "Clinical"
};

// A record with the name and column defaults that nearly every case shares.
ParsedTag Defaults() {
    // A mask of -1 has each bit set and stands for a tag that names no columns.
    ParsedTag t;
    t.EntityName = QStringLiteral("Clinical");
    t.ColumnMask = -1;
    t.ColumnLetters = kAll;
    return t;
}

TEST(GetEntityETC, FillsTheWholeRecordForEachForm) {
    // A minus marks an exclusion only right after the comma or bracket: in "(A, -G3)" the space
    // makes "-G3" an included code. Half counts round to the even number, 2.5 to 2 and 3.5 to 4. A
    // hexadecimal FFFF comes out as -1, so it equals the defaults, while 10000 is bit 16, the
    // letter q. Where both forms appear, as in "&3+5", the plus value wins. Typed column letters
    // keep their order and end at a space.
    const std::vector<Case> cases = {
        {"Clinical", [](ParsedTag&) {}},
        {"Clinical(G30.,-G311.)", [](ParsedTag& t) { t.IncludeCodes = {"G30."}; t.ExcludeCodes = {"G311."}; }},
        {"Clinical(-G311.)", [](ParsedTag& t) { t.ExcludeCodes = {"G311."}; }},
        {"Clinical(A, B ,-C,D)", [](ParsedTag& t) { t.IncludeCodes = {"A", "B", "D"}; t.ExcludeCodes = {"C"}; }},
        {"Clinical(A,-B,-C)", [](ParsedTag& t) { t.IncludeCodes = {"A"}; t.ExcludeCodes = {"B", "C"}; }},
        {"Clinical(A, -G3)", [](ParsedTag& t) { t.IncludeCodes = {"A", "-G3"}; }},
        {"Clinical(G3:G39)", [](ParsedTag& t) { t.IncludeCodes = {"G3:G39"}; }},
        // An unclosed or empty code list stops the parse before the column defaults.
        {"Clinical(", [](ParsedTag& t) { t.ColumnMask = 0; t.ColumnLetters.clear(); }},
        {"Clinical()#ab[x]", [](ParsedTag& t) { t.ColumnMask = 0; t.ColumnLetters.clear(); }},
        {"Clinical(3)", [](ParsedTag& t) { t.IncludeCodes = {"3"}; }},
        {"Clinical.(3)", [](ParsedTag& t) { t.RecordCount = 3; }},
        {"Clinical.last(3:5y)#ab[Heart attacks]",
         [](ParsedTag& t) {
             t.SortWord = "last";
             // The bracket holds parts split by a colon in which a bare number is a count and a
             // number with a unit is an interval.
             t.RecordCount = 3;
             // Five years back from 15 March 2026.
             t.SinceDate = QDate(2021, 3, 15);
             // The same five years counted from birth on 20 June 1980.
             t.UntilDate = QDate(1985, 6, 20);
             // Bit 0 for a plus bit 1 for b.
             t.ColumnMask = 3;
             t.ColumnLetters = "ab";
             t.Title = "Heart attacks";
         }},
        {"Clinical(G30.).first(6m:10t)",
         [](ParsedTag& t) {
             t.IncludeCodes = {"G30."};
             t.SortWord = "first";
             // From "10t": the number is the count and the t asks for a table.
             t.RecordCount = 10;
             t.TableOutput = true;
             // Six months back from today; the line below adds the same six months to the birth
             // date.
             t.SinceDate = QDate(2025, 9, 15);
             t.UntilDate = QDate(1980, 12, 20);
         }},
        {"Clinical.(2W)", [](ParsedTag& t) { t.SinceDate = QDate(2026, 3, 1); t.UntilDate = QDate(1980, 7, 4); }},
        {"Clinical.(t)", [](ParsedTag& t) { t.TableOutput = true; t.RecordCount = 9999; }},
        {"Clinical.(ALL)", [](ParsedTag& t) { t.RecordCount = 9999; }},
        {"Clinical.(05)", [](ParsedTag&) {}},
        {"Clinical.(2.5)", [](ParsedTag& t) { t.RecordCount = 2; }},
        {"Clinical.(3.5)", [](ParsedTag& t) { t.RecordCount = 4; }},
        {"Clinical.(all:2:abc)", [](ParsedTag& t) { t.RecordCount = 2; }},
        {"Clinical.(01/04/2015)", [](ParsedTag& t) { t.SinceDate = t.UntilDate = QDate(2015, 4, 1); }},
        {"Clinical.()", [](ParsedTag&) {}},
        // An unclosed records bracket stops the parse after the sort word.
        {"Clinical.last(3", [](ParsedTag& t) { t.SortWord = "last"; t.ColumnMask = 0; t.ColumnLetters.clear(); }},
        // Without a dot the second bracket is no records bracket.
        {"Clinical(G30.)(3)", [](ParsedTag& t) { t.IncludeCodes = {"G30."}; }},
        {"Problems.bnf", [](ParsedTag& t) { t.EntityName = "Problems"; t.SortWord = "bnf"; }},
        {"Patient.first_name", [](ParsedTag& t) { t.EntityName = "Patient"; t.SortWord = "first_name"; }},
        {"Clinical#0", [](ParsedTag& t) { t.ColumnLetters = kAll + "0"; }},
        {"Clinical#1", [](ParsedTag& t) { t.ColumnLetters = "1"; }},
        {"Clinical#ba0!x", [](ParsedTag& t) { t.ColumnMask = 3 | (1 << 23); t.ColumnLetters = "ba0!x"; }},
        {"Clinical#xyz", [](ParsedTag& t) { t.ColumnMask = 7 << 23; t.ColumnLetters = "xyz"; }},
        {"Clinical#AB c", [](ParsedTag& t) { t.ColumnMask = 3; t.ColumnLetters = "AB"; }},
        {"Clinical+16777215", [](ParsedTag& t) { t.ColumnMask = 16777215; }},
        {"Clinical+2.5", [](ParsedTag& t) { t.ColumnMask = 2; t.ColumnLetters = "b"; }},
        {"Clinical&FFFF", [](ParsedTag&) {}},
        {"Clinical&10000", [](ParsedTag& t) { t.ColumnMask = 65536; t.ColumnLetters = "q"; }},
        {"Clinical&1f", [](ParsedTag& t) { t.ColumnMask = 31; t.ColumnLetters = "abcde"; }},
        {"Clinical&", [](ParsedTag&) {}},
        {"Clinical&3+5", [](ParsedTag& t) { t.ColumnMask = 5; t.ColumnLetters = "ac"; }},
        // Markers are searched anywhere, titles included.
        {"Clinical[Total #ab]", [](ParsedTag& t) { t.Title = "Total #ab"; t.ColumnMask = 3; t.ColumnLetters = "ab"; }},
        {"Clinical]x[", [](ParsedTag&) {}},
    };
    for (const Case& c : cases) {
        // A new reporter for each case, so that the check for no reports speaks of this tag alone.
        qm::FixedChoiceReporter reporter;
        ParsedTag expected = Defaults();
        c.expect(expected);
        EXPECT_EQ(Describe(Parse(QString::fromUtf8(c.tag), reporter)), Describe(expected)) << c.tag;
        EXPECT_TRUE(reporter.reports().empty()) << c.tag;
    }
}

TEST(GetEntityETC, NoNameLeavesEverythingReset) {
    qm::FixedChoiceReporter reporter;
    // A newly constructed record equals a reset one. Without a leading name the parse stops before
    // the column defaults, so the mask is not -1 here.
    ParsedTag reset;
    for (const char* text : {"", "(G30.)", ".last(3)#ab[x]", "-Clinical"})
        EXPECT_EQ(Describe(Parse(QString::fromUtf8(text), reporter)), Describe(reset)) << text;
}

TEST(GetEntityETC, KeepsTheFieldsTheParserDoesNotOwn) {
    qm::FixedChoiceReporter reporter;
    ParsedTag tag;
    tag.DbfName = "CLINICAL.DBF";
    tag.FieldList = "Clinical+EVENTDATE";
    tag.NoThirdParty = true;
    // Called directly rather than through Parse, because the reset there would blur which step
    // left the three fields alone.
    qm::GetEntityETC("Therapy", tag, qm::TagParseContext{kToday, kBirth, reporter});
    EXPECT_EQ(tag.DbfName, "CLINICAL.DBF");
    EXPECT_EQ(tag.FieldList, "Clinical+EVENTDATE");
    EXPECT_TRUE(tag.NoThirdParty);
}

// Faults go to the reporter under "GetEntityETC"; Ignore lets the parse go on.
TEST(GetEntityETC, ReportsRunTimeFaultsAndGoesOn) {
    struct Fault {
        const char* tag;
        QDate dob;
        std::function<void(ParsedTag&)> expect;
    };
    // Only the failing step is lost. With no birth date, "5y" still sets SinceDate from today and
    // the columns after it are read; in "(-40000:3)" the first part is dropped and the count
    // becomes 3.
    const std::vector<Fault> faults = {
        {"Clinical.last(5y)#a", QDate(), [](ParsedTag& t) { t.SortWord = "last"; t.SinceDate = QDate(2021, 3, 15); t.ColumnMask = 1; t.ColumnLetters = "a"; }},
        {"Clinical.(40000)", kBirth, [](ParsedTag&) {}},
        {"Clinical.(-40000:3)", kBirth, [](ParsedTag& t) { t.RecordCount = 3; }},
        {"Clinical.(99999999y)", kBirth, [](ParsedTag&) {}},
        {"Clinical+1e12", kBirth, [](ParsedTag&) {}},
        {"Clinical&123456789", kBirth, [](ParsedTag&) {}},
    };
    for (const Fault& f : faults) {
        qm::FixedChoiceReporter reporter(qm::ErrorChoice::Ignore);
        ParsedTag expected = Defaults();
        f.expect(expected);
        EXPECT_EQ(Describe(Parse(QString::fromUtf8(f.tag), reporter, f.dob)), Describe(expected)) << f.tag;
        ASSERT_FALSE(reporter.reports().empty()) << f.tag;
        EXPECT_EQ(reporter.reports()[0].label, "GetEntityETC");
        // The description must quote the tag, so whoever reads the report can find the text that
        // caused it.
        EXPECT_TRUE(reporter.reports()[0].error.description.contains(QString::fromUtf8(f.tag)))
            << qPrintable(reporter.reports()[0].error.description);
    }
}

TEST(GetEntityETC, RetryRunsTheFailedStepAgainAndAbortUnwinds) {
    // Hands out prepared answers in order. It needs one answer for each expected report, because
    // front on an empty deque is undefined.
    class Queue : public qm::ErrorReporter {
    public:
        std::deque<qm::ErrorChoice> answers;
        int calls = 0;
        qm::ErrorChoice ReportError(const QString&, const qm::ErrorInfo&) override {
            ++calls;
            auto a = answers.front();
            answers.pop_front();
            return a;
        }
    } reporter;
    // Retry repeats the step, which fails again since the birth date is still invalid. The second
    // report takes Ignore, hence two calls.
    reporter.answers = {qm::ErrorChoice::Retry, qm::ErrorChoice::Ignore};
    Parse("Clinical.(5y)", reporter, QDate());
    EXPECT_EQ(reporter.calls, 2);

    qm::FixedChoiceReporter abort(qm::ErrorChoice::Abort);
    // Abort leaves the parser by an exception, so no record comes back.
    EXPECT_THROW(Parse("Clinical.(5y)", abort, QDate()), qm::RunAborted);
}

TEST(ParseCodeList, TrailingCommaAndEmptyText) {
    // Both lists start with one null entry. Empty text must leave it there, and a list without
    // exclusions must leave it in exc; a trailing comma adds an empty code to inc.
    QStringList inc{QString()}, exc{QString()};
    qm::ParseCodeList("", inc, exc);
    EXPECT_EQ(inc, QStringList{QString()});
    qm::ParseCodeList("(A,)", inc, exc);
    EXPECT_EQ(inc, (QStringList{"A", ""}));
    EXPECT_EQ(exc, QStringList{QString()});
}

TEST(ReadIntervalDate, AcceptsDayMonthYearSpellings) {
    // Both separators must be the same, so "1/4-2015" gives an invalid date, as do an impossible
    // day, a missing year and the year 0099. Two-digit years fall in either century: 15 reads as
    // 2015 and 45 as 1945.
    const std::vector<std::pair<const char*, QDate>> cases = {
        {"01/04/2015", QDate(2015, 4, 1)}, {"1-4-15", QDate(2015, 4, 1)},   {"1.4.1999", QDate(1999, 4, 1)},
        {"31/12/45", QDate(1945, 12, 31)}, {"2015-04-01", QDate(2015, 4, 1)}, {"1 Apr 2015", QDate(2015, 4, 1)},
        {"1-april-2015", QDate(2015, 4, 1)}, {"31/02/2015", QDate()},        {"1/4", QDate()},
        {"12.5", QDate()},                 {"1/4-2015", QDate()},           {"1 Xyz 2015", QDate()},
        {"01/01/0099", QDate()},
    };
    for (const auto& [text, date] : cases) EXPECT_EQ(qm::ReadIntervalDate(text), date) << text;
}

TEST(MaskToLetters, OnlyAToWComeFromAMask) {
    EXPECT_EQ(qm::MaskToLetters(-1), kAll);
    EXPECT_EQ(qm::MaskToLetters(0), "");
    // 5 is bits 0 and 2, so a and c; bit 23 yields no letter.
    EXPECT_EQ(qm::MaskToLetters(5 | (1 << 23)), "ac");
}

}  // namespace
