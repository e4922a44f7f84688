/*
 * Checks, mostly through tables of cases, how a field list in the host's "+"-separated form
 * becomes a list of columns. ConvertFieldList rewrites a host format, NextFieldToken cuts tokens
 * off the front of a list, GroupMarks follows the brackets around groups, and FieldListToColumns
 * gives the source and its columns. The last refuses names that the rewriting drops or renames,
 * such as CLINICIAN and OPRATRVAL, so a raw host format has to be converted first. ColumnOf stands
 * apart and maps one character of a column string to a token index or a special column.
 */
#include "server/records/field_list.h"

#include "platform/core/error.h"

#include <gtest/gtest.h>

namespace {

TEST(ConvertFieldList, RewritesHostFormats) {
    struct Case {
        const char* what;
        QString format;
        const char* source;
        bool dropEventDate;
        bool hostRewrites;
        QString list;
    };
    // CLINICIAN is dropped with or without host rewrites, while joining SYSTOLIC and DIASTOLIC
    // into BP_READING needs hostRewrites. The extended fit note list requires the whole format to
    // match, so one trailing space sends it through the ordinary rewriting. For tests,
    // NUM_RESULT+LAB_RANGE goes in straight after TEXT even where NUM_RESULT already follows, and
    // the source matches in either case ("test").
    const std::vector<Case> cases = {
        {"fit note", qm::kHostFitNoteFormat, "MED3", false, true, qm::kExtendedFitNoteFieldList},
        {"fit note with one character more", qm::kHostFitNoteFormat + " ", "MED3", false, true,
         "MED3+EVENTDATE+READ_TERM+(\"  for: \"+OFF_FOR)+(\" until: \"+ENDDATE)+\" \"\" "},
        {"blood pressure", "CLINICAL+EVENTDATE+SYSTOLIC+\"/\"+DIASTOLIC+CLINICIAN", "CLINICAL", false, true,
         "CLINICAL+EVENTDATE+BP_READING"},
        {"blood pressure without host rewrites", "CLINICAL+SYSTOLIC+\"/\"+DIASTOLIC+CLINICIAN", "CLINICAL", false,
         false, "CLINICAL+SYSTOLIC+\"/\"+DIASTOLIC"},
        {"issued of maximum", "THERAPY+DRUGNAME+(\" Issued:\"+NUM_ISSUES)+\" maximum \"+MAX_ISSUES+\" allowed\"+CLINICIAN",
         "THERAPY", false, true, "THERAPY+DRUGNAME+(\" Issue:\"+ISSUE_SEQ)"},
        {"issue of", "THERAPY+DRUGNAME+NUM_ISSUES+(\" of \"+MAX_ISSUES)+DOSAGE", "THERAPY", false, true,
         "THERAPY+DRUGNAME+(\" Issue:\"+ISSUE_SEQ)+DOSAGE"},
        {"tests gain result and range", "TEST+EVENTDATE+READ_TERM+TEXT+CLINICIAN", "test", false, true,
         "TEST+EVENTDATE+READ_TERM+TEXT+NUM_RESULT+LAB_RANGE"},
        {"overlapping NUM_RESULT", "TEST+READ_TERM+TEXT+NUM_RESULT+UNITS", "TEST", false, true,
         "TEST+READ_TERM+TEXT+NUM_RESULT+LAB_RANGE+NUM_RESULT+UNITS"},
        {"tests with their own range", "TEST+READ_TERM+NUM_RESULT+NORM_RNGE", "TEST", false, true,
         "TEST+READ_TERM+NUM_RESULT+NORM_RNGE"},
        {"range only for the test source", "CLINICAL+NUM_RESULT+UNITS", "CLINICAL", false, true,
         "CLINICAL+NUM_RESULT+UNITS"},
        {"hidden tokens, the last one too", "CLINICAL+EVENTDATE+@HIDDEN+READ_TERM+@LAST", "CLINICAL", false, true,
         "CLINICAL+EVENTDATE+READ_TERM"},
        {"renamed columns", "LAB+OPRATRVAL+LEFTVAL+RIGHTVAL+MEDIATYPE+TEXT", "LAB", false, false,
         "LAB+OPERATOR+LEFT+RIGHT+MEDIATYPE+FILENAME+TEXT"},
        {"letters", "LETTERS+EVENTDATE+LETTERTYPE+TEXT", "LETTERS", true, true, "LETTERS+LETTERTYPE+FILENAME+TEXT"},
        {"event date dropped", "CONSULT+EVENTDATE+TEXT", "CONSULT", true, true, "CONSULT+TEXT"},
        {"", "", "", true, true, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(qm::ConvertFieldList(c.format, c.source, c.dropEventDate, c.hostRewrites), c.list) << c.what;
    // The first case passes the constant itself, so it would still hold if the constant's text
    // changed; the length notices a lost or added character.
    EXPECT_EQ(qm::kHostFitNoteFormat.size(), 80);
}

// The list is passed by reference and shrinks with each call, cut at "+" even inside brackets.
// Spaces inside quotes stay.
TEST(NextFieldToken, TrimsAllButTheLastToken) {
    QString list = QStringLiteral(" EVENTDATE +(\"  for: \"+OFF_FOR) ");
    EXPECT_EQ(qm::NextFieldToken(list), "EVENTDATE");
    EXPECT_EQ(qm::NextFieldToken(list), "(\"  for: \"");
    EXPECT_EQ(qm::NextFieldToken(list), "OFF_FOR) ");
    EXPECT_TRUE(list.isEmpty());
    // An exhausted list may be asked again and gives an empty token.
    EXPECT_EQ(qm::NextFieldToken(list), "");
}

TEST(GroupMarks, OpensAndClosesGroups) {
    struct Case {
        int stateBefore;
        const char* token;
        int state;
        const char* stripped;
    };
    // A closing bracket adds kGroupCloses but leaves kInGroup set, so the closing token still
    // counts as part of its group. A bracket inside a quoted literal neither changes the state nor
    // is removed. The plain 7 ties the third case to the flags' numeric values.
    const std::vector<Case> cases = {
        {0, "(\" until: \"", qm::kInGroup, "\" until: \""},
        {qm::kInGroup, "ENDDATE)", qm::kInGroup | qm::kGroupCloses, "ENDDATE"},
        {qm::kInGroup | qm::kGroupMissing, "ENDDATE)", 7, "ENDDATE"},
        {0, "(ISSUE_SEQ)", qm::kInGroup | qm::kGroupCloses, "ISSUE_SEQ"},
        {0, "\"a)b\"", 0, "\"a)b\""},
        {0, "READ_TERM", 0, "READ_TERM"},
    };
    for (const Case& c : cases) {
        // Both values are copied because GroupMarks changes its two arguments in place.
        int state = c.stateBefore;
        QString token = c.token;
        qm::GroupMarks(state, token);
        EXPECT_EQ(state, c.state) << c.token;
        EXPECT_EQ(token, c.stripped) << c.token;
    }
}

// The first token goes out through source and the rest becomes a comma-separated list. A quoted
// literal yields no column even with a "+" inside it, and neither does RECALL_ID.
TEST(FieldListToColumns, SelectsTheFieldsOnly) {
    const std::vector<std::tuple<const char*, const char*, const char*>> cases = {
        {"CLINICAL+EVENTDATE+READ_TERM+(\" until: \"+ENDDATE)+RECALL_ID", "CLINICAL", "EVENTDATE, READ_TERM, ENDDATE"},
        {"TEST+EVENTDATE+\"a+b\"+NUM_RESULT", "TEST", "EVENTDATE, NUM_RESULT"},
        {"CLINICAL", "CLINICAL", ""},
        {"", "", ""},
    };
    for (const auto& [list, prefix, columns] : cases) {
        QString source;
        EXPECT_EQ(qm::FieldListToColumns(list, source), columns) << list;
        EXPECT_EQ(source, prefix) << list;
    }
}

TEST(FieldListToColumns, RefusesHostOnlyColumnsWithAClearError) {
    for (const char* list : {"TEST+TNUM+X", "CLINICAL+EVENTDATE+CLINICIAN", "LAB+OPRATRVAL"}) {
        QString source = QStringLiteral("unchanged");
        try {
            qm::FieldListToColumns(list, source);
            ADD_FAILURE() << list;
        } catch (const platform::Error& e) {
            EXPECT_TRUE(e.description().contains(QString::fromUtf8(list))) << qPrintable(e.description());
        }
        // A refusal must leave the out parameter alone, although the source name stands first in
        // the list.
        EXPECT_EQ(source, "unchanged");
    }
}

TEST(ColumnOf, EachCharacterShowsItsColumn) {
    using K = qm::ColumnKind;
    // Letters a to w count from 0 in either case, so w is 22; the other characters here have token
    // -1. The accented 0x00E9 is not folded to e, which would give 4.
    const std::vector<std::tuple<char16_t, K, int>> cases = {
        {u'a', K::Token, 0},     {u'A', K::Token, 0},      {u'w', K::Token, 22},   {u'W', K::Token, 22},
        {u'x', K::Systolic, -1}, {u'Y', K::Diastolic, -1}, {u'z', K::Clinician, -1}, {u'1', K::EventDate, -1},
        {u'2', K::SysDate, -1},  {u'3', K::SysTime, -1},   {u'0', K::OneLine, -1}, {u'4', K::Empty, -1},
        {u'!', K::Empty, -1},    {u'#', K::Empty, -1},     {0x00E9, K::Empty, -1},
    };
    for (const auto& [c, kind, token] : cases) {
        const auto col = qm::ColumnOf(QChar(c));
        EXPECT_EQ(col.kind, kind) << static_cast<int>(c);
        EXPECT_EQ(col.token, token) << static_cast<int>(c);
    }
}

}  // namespace
