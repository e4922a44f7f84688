// ShowThisRecord: field-list walking, groups, column letters and the per-type rules, on
// in-memory records (lookups answer from the fixture host's catalogue).
#include "server/records/tests/records_fixture.h"

#include "server/records/field_list.h"
#include "server/records/show_this_record.h"
#include "server/tags/parsed_tag.h"

using namespace rectest;

namespace {

struct Col {
    const char* name;
    int type;
    QVariant value;
};

// Builds the one-row recordset that stands for a query result. The columns are appended before
// Open and the values set by name afterwards, and the final MoveFirst leaves the row current for
// the caller.
ado::RecordsetPtr OneRow(const std::vector<Col>& cols) {
    auto rs = std::make_shared<ado::Recordset>();
    for (const Col& c : cols) rs->Fields().Append(QString::fromLatin1(c.name), c.type);
    rs->Open();
    rs->AddNew();
    for (const Col& c : cols) rs->Fields(QString::fromLatin1(c.name)).SetValue(c.value);
    rs->Update();
    rs->MoveFirst();
    return rs;
}

class ShowThisRecordTest : public ::testing::Test {
protected:
    QString Line(const std::vector<Col>& cols, const QString& fieldList, const QString& letters, bool table = false,
                 bool ifMode = false) {
        auto rs = OneRow(cols);
        auto ctx = host.Context(7);
        return qm::ShowThisRecord(ctx, *rs, fieldList, qm::kAllColumns, letters, table, ifMode, false);
    }
    // GoogleTest builds a new fixture object for each test, so message boxes and reports start
    // empty. Within one test they pile up over the Line calls, which makes the order of those
    // calls matter wherever a count is checked.
    RecordsHost host;
};

// A default QVariant holds no value and plays the part of a database null in the rows below.
const QVariant kNull;

// A null is a third answer, not a false: SMOKER false gives non-smoker, while null gives
// ex-smoker.
TEST_F(ShowThisRecordTest, BooleansSmokersAndDrinkers) {
    struct Case {
        const char* field;
        QVariant value;
        const char* line;
    } cases[] = {
        {"SMOKER", true, " smoker"},   {"SMOKER", false, " non-smoker"}, {"SMOKER", kNull, " ex-smoker"},
        {"DRINKER", true, " drinker"}, {"DRINKER", kNull, " ex-drinker"},
        {"DIABETIC", true, " diabetic"}, {"DIABETIC", false, ""},
        {"REFRAIN", true, " is to refrain from work"}, {"REFRAIN", false, " may be able to work"},
    };
    for (const Case& c : cases) {
        // Both sides are trimmed, so this comparison says nothing about the leading space. The
        // separate check after the loop pins that down.
        EXPECT_EQ(Line({{c.field, ado::adBoolean, c.value}}, QStringLiteral("X+") + c.field, "a").trimmed(),
                  QString::fromLatin1(c.line).trimmed())
            << c.field << " " << c.value.toString().toStdString();
    }
    EXPECT_EQ(Line({{"SMOKER", ado::adBoolean, false}}, "X+SMOKER", "a"), " non-smoker") << "text lines begin with a space";
}

TEST_F(ShowThisRecordTest, DatesByPrecision) {
    const QDateTime when(QDate(2009, 3, 15), QTime(10, 30));
    // The cases sit on both sides of each change of format: 26 still gives the full date, 30 and
    // 364 give month and year, 400 gives the year alone. The exact switching points between those
    // values are not pinned.
    struct Case {
        QVariant precision;
        const char* line;
    } cases[] = {{1, " 15/03/2009"}, {26, " 15/03/2009"}, {30, " Mar 2009"}, {364, " Mar 2009"}, {400, " 2009"}, {kNull, " 2009"}};
    for (const Case& c : cases)
        EXPECT_EQ(Line({{"EVENTDATE", ado::adDBTimeStamp, when}, {"_EVENTDATE", ado::adInteger, c.precision}}, "X+EVENTDATE", "a"),
                  QString::fromLatin1(c.line))
            << c.precision.toString().toStdString();
    // A missing precision column is not the same as a null in it: the null above cuts the date to
    // its year, while no column at all leaves the full date.
    EXPECT_EQ(Line({{"EVENTDATE", ado::adDBTimeStamp, when}}, "X+EVENTDATE", "a"), " 15/03/2009")
        << "no precision column: a full date";
}

TEST_F(ShowThisRecordTest, FitNoteOnTheExtendedFieldList) {
    // The TEXT value carries eight leading characters and a closing bracket that must not reach
    // the line, and the null ENDDATE must leave no trace, not even a label.
    const std::vector<Col> fit = {
        {"EVENTDATE", ado::adDBTimeStamp, QDateTime(QDate(2026, 2, 1), QTime())},
        {"_EVENTDATE", ado::adInteger, 1},
        {"READ_TERM", ado::adVarChar, "Low back pain"},
        {"REFRAIN", ado::adBoolean, true},
        {"OFF_FOR", ado::adInteger, 3},
        {"_OFF_FOR", ado::adInteger, 0},
        {"ENDDATE", ado::adDBTimeStamp, kNull},
        {"READ_TERM2", ado::adVarChar, "Lumbago"},
        {"TEXT", ado::adLongVarChar, "12345678Rest and review]"},
    };
    const QString line = Line(fit, qm::kExtendedFitNoteFieldList, "abcdefghijkl");
    EXPECT_EQ(line, " 01/02/2026 Low back pain is to refrain from work for: 3 months Diagnosis: Lumbago Remarks: Rest and review");

    std::vector<Col> days = fit;
    // Positions 4 and 5 are OFF_FOR and _OFF_FOR, so inserting or moving a column in the list
    // above means changing these indexes too.
    days[4].value = 0;
    days[5].value = 10;
    // The days column stands in for a zero month count, inside the fit note's group too.
    EXPECT_EQ(Line(days, qm::kExtendedFitNoteFieldList, "abcdefghijkl"),
              " 01/02/2026 Low back pain is to refrain from work for: 10 days Diagnosis: Lumbago Remarks: Rest and review");
}

TEST_F(ShowThisRecordTest, GroupsLiteralsLettersAndSeparators) {
    const std::vector<Col> row = {{"READ_TERM", ado::adVarChar, "Asthma"},
                                  {"TEXT", ado::adLongVarChar, "line one\r\nline\ttwo"},
                                  {"ENDDATE", ado::adDBTimeStamp, kNull}};
    // One letter is supplied for each item, the quoted literal included, hence four letters for
    // READ_TERM, the literal, ENDDATE and TEXT.
    const QString grouped = "X+READ_TERM+(\" until: \"+ENDDATE)+TEXT";
    // With ENDDATE null, the brackets decide whether the literal is printed: grouped, it
    // disappears with the date; ungrouped, it stays. A 0 among the letters turns line breaks into
    // spaces, while the tab inside TEXT becomes a space even without it. The letters also set the
    // order, so "ba0" prints TEXT first. In table mode, "a4b0" yields two tabs where "ab0" yields
    // one; in text mode the 4 changes nothing.
    struct Case {
        QString fieldList, letters;
        bool table;
        QString line;
    } cases[] = {
        {grouped, "abcd", false, " Asthma line one\r\nline two"},
        {grouped, "abcd0", false, " Asthma line one line two"},
        {"X+READ_TERM+\" until: \"+ENDDATE+TEXT", "abcd0", false, " Asthma until: line one line two"},
        {"X+READ_TERM+TEXT", "ba0", false, " line one line two Asthma"},
        {"X+READ_TERM+TEXT", "ab0", true, "Asthma\tline one line two"},
        {"X+READ_TERM+TEXT", "a4b0", true, "Asthma\t\tline one line two"},
        {"X+READ_TERM+TEXT", "a4b0", false, " Asthma line one line two"},
    };
    for (const Case& c : cases) EXPECT_EQ(Line(row, c.fieldList, c.letters, c.table), c.line) << c.fieldList.toStdString() << " " << c.letters.toStdString();

    // The same grouped list with a real date shows the other side of the rule: literal and date
    // are both printed, with one space between them.
    std::vector<Col> ended = row;
    ended[2].value = QDateTime(QDate(2020, 1, 2), QTime());
    EXPECT_EQ(Line(ended, grouped, "abcd0"), " Asthma until: 02/01/2020 line one line two");
}

TEST_F(ShowThisRecordTest, PickListCodesAndConditionAnswers) {
    const std::vector<Col> row = {{"READ_TERM", ado::adVarChar, "Serum sodium"}, {"QUALIFIER", ado::adVarChar, "TST001"}};
    EXPECT_EQ(Line(row, "X+QUALIFIER", "a"), " Normal");
    // In condition mode the same column answers with a number instead of its pick-list text: -1
    // for TST001 here, 0 for TST002 below.
    EXPECT_EQ(Line(row, "X+QUALIFIER", "a", false, /*ifMode=*/true), " -1");
    const std::vector<Col> abnormal = {{"READ_TERM", ado::adVarChar, "Serum sodium"}, {"QUALIFIER", ado::adVarChar, "TST002"}};
    EXPECT_EQ(Line(abnormal, "X+QUALIFIER", "a", false, true), " 0");
    const std::vector<Col> unknown = {{"QUALIFIER", ado::adVarChar, "ZZZ999"}};
    EXPECT_EQ(Line(unknown, "X+QUALIFIER", "a"), " ZZZ999") << "a code without a pick-list entry is shown as it is";
}

TEST_F(ShowThisRecordTest, IntegersDrugsAndUnknownTypes) {
    EXPECT_EQ(Line({{"CIGS_DAY", ado::adInteger, 0}}, "X+CIGS_DAY", "a"), " 0") << "zero is still shown outside groups";
    // The expected text ends in a space and is compared untrimmed, so the space after x is part of
    // what is checked.
    EXPECT_EQ(Line({{"READ_TERM", ado::adVarChar, "x"}, {"CIGS_DAY", ado::adInteger, 0}}, "X+READ_TERM+(\" \"+CIGS_DAY+\" a day\")", "abcd"),
              " x ") << "a zero marks its group missing";
    // The two columns follow different case rules: the drug name gets a capital on each word, the
    // dosage goes to lower case.
    EXPECT_EQ(Line({{"DRUGNAME", ado::adVarChar, "METFORMIN 500MG tablets"}, {"DOSAGE", ado::adVarChar, "One TWICE a day"}},
                   "X+DRUGNAME+DOSAGE", "ab"),
              " Metformin 500mg Tablets one twice a day");
    // Must come before the AMOUNT call, because it shows that none of the calls so far raised a
    // message box.
    EXPECT_TRUE(host.ui.boxes.shown.empty());
    EXPECT_EQ(Line({{"AMOUNT", ado::adNumeric, 12.5}}, "X+AMOUNT", "a"), " 12.5");
    // ASSERT rather than EXPECT, since the lines below index element 0 and must not run on an
    // empty list.
    ASSERT_EQ(host.ui.boxes.shown.size(), 1u);
    EXPECT_EQ(host.ui.boxes.shown[0].title, "FieldName: AMOUNT");
    EXPECT_EQ(host.ui.boxes.shown[0].text, "12.5\r\nUnknown Field Type:131");
    EXPECT_EQ(host.ui.boxes.shown[0].style, ui::Exclamation);
}

TEST_F(ShowThisRecordTest, AMissingColumnIsReportedAndLeavesItsSlotEmpty) {
    // Letter a belongs to the unknown column and b to READ_TERM, so the correct line shows that
    // the failure neither stops the walk nor shifts the later letters.
    EXPECT_EQ(Line({{"READ_TERM", ado::adVarChar, "Asthma"}}, "X+NOSUCH+READ_TERM", "ab"), " Asthma");
    ASSERT_EQ(host.reporter.reports().size(), 1u);
    EXPECT_EQ(host.reporter.reports()[0].label, "ShowThisRecord");
}

}  // namespace
