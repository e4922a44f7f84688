/*
 * Pins the exact strings that the trace and result helpers hand back. Inputs and expected texts
 * are literals and no state passes between tests, so a failing line points straight at the rule
 * that changed.
 */
#include "server/tags/construct_text.h"

#include <gtest/gtest.h>

namespace {

TEST(MarksBalanced, TrueWhileTheSearchMustGoOn) {
    // True means the marks do not match yet: two opening against one closing here. One more
    // closing mark makes the counts equal and gives false.
    EXPECT_TRUE(qm::MarksBalanced("(a(b)", u'(', u')'));
    EXPECT_FALSE(qm::MarksBalanced("(a(b))", u'(', u')'));
    EXPECT_FALSE(qm::MarksBalanced("{x}", u'{', u'}'));
}

TEST(ShortenClauseForTrace, DropsControlCharactersAndShortensLongClauses) {
    EXPECT_EQ(qm::ShortenClauseForTrace("Offer\r\nflu\tvaccine.\r\a"), "Offerfluvaccine.");
    const QString longClause = QStringLiteral("0123456789012345678901234567890123456789012345678901234567890");
    // The first 22 characters, four points and the last 24 make exactly 50. A clause of 50 or
    // fewer must come back untouched.
    EXPECT_EQ(qm::ShortenClauseForTrace(longClause), longClause.left(22) + "...." + longClause.right(24));
    EXPECT_EQ(qm::ShortenClauseForTrace(longClause).size(), 50);
    EXPECT_EQ(qm::ShortenClauseForTrace(QString(50, u'x')), QString(50, u'x'));
}

TEST(BuildIfTrace, ListsEveryBranch) {
    const std::vector<qm::IfTraceRow> rows = {
        {"(Patient.age>65)", "", "Offer flu vaccine."},
        {"(Patient.sex=female)", "(2=female)", "She"},
        {"", "", "He"},
    };
    EXPECT_EQ(qm::BuildIfTrace(rows, false),
              "IF: (Patient.age>65)\r\nTHEN: Offer flu vaccine.\r\nIF: (Patient.sex=female)\r\nTHEN: She\r\nELSE: He\r\n");
    // With true, a row that has a condition but no evaluated text reads "not evaluated yet"; the
    // ELSE row has no condition and gets no such line.
    EXPECT_EQ(qm::BuildIfTrace(rows, true),
              "IF: (Patient.age>65)\r\n==> not evaluated yet\r\nTHEN: Offer flu vaccine.\r\n"
              "IF: (Patient.sex=female)\r\n==> (2=female)\r\nTHEN: She\r\nELSE: He\r\n");
}

TEST(CountResultText, WritesEachRangeInItsForm) {
    struct Case {
        double value;
        bool percent;
        const char* text;
    };
    // Halves round away from zero, so 2.25 gives 2.3 and -2.25 gives -2.3. A percentage is
    // multiplied by 100 first: 0.3333333 becomes 33.3.
    const std::vector<Case> cases = {
        {3, false, "3"},       {0.25, true, "25"},   {2.5, false, "2.5"},  {2.25, false, "2.3"},
        {0.5, false, "0.50"},  {0.1, false, "0.10"}, {0, false, "0"},      {0.05, false, "0.05"},
        {-4, false, "-4"},     {-0.5, false, "-0.50"}, {1e-5, false, "1E-05"}, {0.3333333, true, "33.3"}, {0.125, false, "0.13"}, {9.99, false, "10.0"}, {-2.25, false, "-2.3"},
    };
    for (const Case& c : cases) EXPECT_EQ(qm::CountResultText(c.value, c.percent), c.text) << c.value;
}

}  // namespace
