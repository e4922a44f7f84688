// What a record source answers inside a condition or a Count expression, from the lines its
// records gave (text output lines begin with their column separator, a space).
#include "server/records/count_answer.h"

#include "platform/core/error.h"

#include <gtest/gtest.h>
#include <map>

namespace {

// Field types of the lists below: 3 integer, 5 double, 135 date/time, 200 text.
int TypeOf(const QString& name) {
    // SMOKER and DRINKER have type 11, a code apart from the four above, and their cases expect -1
    // or 0. Keys are matched by exact case, so the field lists below spell their names in capitals
    // too.
    static const std::map<QString, int> types = {
        {"EVENTDATE", 135}, {"SMOKER", 11},  {"DRINKER", 11}, {"VALUE", 5},     {"SCORE", 3},
        {"QUANTITY", 3},    {"READ_TERM", 200}, {"TEXT", 200}, {"BP_READING", 200},
    };
    const auto it = types.find(name);
    if (it == types.end()) throw platform::Error(3265, "Item cannot be found in the collection");
    return it->second;
}

TEST(CountAnswer, FollowsTheFirstRuleThatApplies) {
    const char* lifestyle = "LIFESTYLE+SMOKER+DRINKER";
    const char* results = "RESULTS+EVENTDATE+VALUE+READ_TERM";
    const char* scores = "SCORES+EVENTDATE+SCORE+TEXT";
    const char* therapy = "THERAPY+EVENTDATE+QUANTITY+TEXT";
    const char* bp = "BP+EVENTDATE+BP_READING";
    struct Case {
        int shown;
        const char* lines;
        const char* letters;
        const char* fieldList;
        const char* answer;
        const char* why;
    } cases[] = {
        {1, " smoker", "a0", lifestyle, "-1", "recorded as smoker"},
        {1, " non-smoker", "a0", lifestyle, "0", "non-smoker"},
        {1, " ex-smoker", "a0", lifestyle, "0", "ex-smoker"},
        {1, " drinker", "b0", lifestyle, "-1", "drinker"},
        {1, " 142", "x0", bp, "142", "systolic reading"},
        {1, " 86", "Y0", bp, "86", "diastolic reading, any case"},
        {1, " 72.5", "b0", results, "72.5", "one double value"},
        {1, " 7 points", "b0", scores, "7", "leading number of an integer column"},
        {1, " Asthma", "c0", results, "1", "one text value counts"},
        {3, " 4\r\n 0\r\n 8", "b0", scores, "6", "average of the non-zero values"},
        {3, " 4\r\n 0\r\n 8", "b0", therapy, "12", "prescription quantities add up"},
        {3, " 0\r\n 0\r\n 0", "b0", scores, "0", "no non-zero value: nothing to average"},
        {2, " Asthma\r\n Eczema", "c0", results, "2", "a text column counts records"},
        // 28 on 1 January, 29 January and 26 February: 84 less the earliest 28, over 56 days.
        {3, " 26/02/2025 28\r\n 29/01/2025 28\r\n 01/01/2025 28", "ab0", therapy, "1", "rate per day, newest first"},
        {3, " 01/01/2025 28\r\n 29/01/2025 28\r\n 26/02/2025 28", "ab0", therapy, "1", "rate per day, oldest first"},
        {2, " 11/03/2025 15\r\n 01/03/2025 10", "ab0", results, "1.5", "15 over 10 days"},
        {2, " 01/03/2025 28\r\n 01/03/2025 28", "ab0", therapy, "0", "first and last on the same day"},
        {2, " 01/03/2025 28\r\n 01/01/2025 0", "ab0", therapy, "0", "one non-zero value"},
        {2, " Mar 2025 30\r\n Jan 2025 30", "ab0", therapy, "0.5", "dates known to the month"},
        {1, " 01/03/2025 28", "ab0", therapy, "0", "a date and a number, one record"},
        {1, " Asthma 01/03/2025", "ca0", results, "1", "two columns that are not a date and a number"},
        {2, " 01/03/2025 Asthma\r\n 01/02/2025 Eczema", "ac0", results, "2", "date and text"},
        {5, " a b c", "abc0", results, "5", "three columns count records"},
    };
    // The shown count, not the number of lines, is the answer for three columns: that case passes
    // 5 with a single line and expects 5.
    for (const Case& c : cases)
        EXPECT_EQ(qm::CountAnswer(c.shown, c.lines, c.letters, c.fieldList, TypeOf), c.answer) << c.why;
}

// The list has two fields, a and b, so q has nothing to point at. The call has to throw, because
// an answer of 0 would read like a real count.
TEST(CountAnswer, AColumnLetterNamingNoFieldIsAnError) {
    EXPECT_THROW(qm::CountAnswer(1, " 5", "q0", "RESULTS+EVENTDATE+VALUE", TypeOf), platform::Error);
}

}  // namespace
