/*
 * Checks how names typed with a shortened keyword and a trailing number are taken apart, and how a
 * priority name becomes a filter and a list title. The first three tests cover matching and
 * splitting; the last covers the finished condition and title. Expected values are literals, so a
 * case can be added without touching the others.
 */
#include "server/tags/special_names.h"

#include <gtest/gtest.h>

namespace {

TEST(AbbreviationLength, CountsTheAbbreviatingCharacters) {
    // Letters count only when they lead up to a digit or complete the keyword, in either case.
    // "problems" therefore gives 0 although it shares "pr", while "prioritys1" gives 8.
    const std::vector<std::pair<const char*, int>> cases = {
        {"pri3", 3}, {"p3", 1}, {"priority12", 8}, {"PRIORITY", 8}, {"problems", 0},
        {"3", 0},    {"", 0},   {"prioritys1", 8}, {"Pri_1", 0},
    };
    for (const auto& [typed, length] : cases)
        EXPECT_EQ(qm::AbbreviationLength(typed, "priority"), length) << typed;
}

TEST(IsLeadingPartOf, MatchesTypedAbbreviationsOfKeywords) {
    EXPECT_TRUE(qm::IsLeadingPartOf("sig", "significant"));
    EXPECT_TRUE(qm::IsLeadingPartOf("Significant", "significant"));
    EXPECT_FALSE(qm::IsLeadingPartOf("significantx", "significant"));
    EXPECT_FALSE(qm::IsLeadingPartOf("", "significant"));
}

TEST(SplitNumericSuffix, TakesTheNumberAtTheEnd) {
    struct Case {
        const char* name;
        const char* rest;
        double value;
        bool found;
    };
    // A number ending in zero is not taken as a suffix, so "Test10" stays whole while "Test12"
    // splits into "Test" and 12. A name that is only a number is not split either.
    const std::vector<Case> cases = {
        {"Clinical2", "Clinical", 2, true}, {"Test12", "Test", 12, true}, {"Test10", "Test10", 0, false},
        {"Clinical", "Clinical", 0, false}, {"2", "2", 0, false},         {"", "", 0, false},
    };
    for (const Case& c : cases) {
        const auto s = qm::SplitNumericSuffix(c.name);
        EXPECT_EQ(s.name, c.rest) << c.name;
        EXPECT_EQ(s.value, c.value) << c.name;
        EXPECT_EQ(s.found, c.found) << c.name;
    }
}

TEST(PriorityCondition, BuildsTheConditionAndTitle) {
    struct Case {
        const char* name;
        const char* title;  // title before the rule
        const char* where;
        const char* newTitle;
    };
    // Each digit is a priority of its own: 21 gives the values 1 and 2, sorted and without
    // repeats, while the title keeps the digits as typed. "p33" has one distinct value, hence the
    // singular title. A title that is already set stays.
    const std::vector<Case> cases = {
        {"Priority12", "", " and (priority=1 or priority=2)", "Priorities 12"},
        {"Priority21", "", " and (priority=1 or priority=2)", "Priorities 21"},
        {"Priority1", "", " and (priority=1)", "Priority 1"},
        {"pri3", "", " and (priority=3)", "Priority 3"},
        {"p33", "", " and (priority=3)", "Priority 33"},
        {"Priority12", "My list", " and (priority=1 or priority=2)", "My list"},
    };
    for (const Case& c : cases) {
        QString where, title = c.title;
        ASSERT_TRUE(qm::PriorityCondition(c.name, where, title)) << c.name;
        EXPECT_EQ(where, c.where) << c.name;
        EXPECT_EQ(title, c.newTitle) << c.name;
    }
    // A rejected name must leave both output strings untouched, so a caller can go on to another
    // rule with them.
    for (const char* notPriority : {"problems", "priority", "priorityx", "p", "3"}) {
        QString where, title;
        EXPECT_FALSE(qm::PriorityCondition(notPriority, where, title)) << notPriority;
        EXPECT_TRUE(where.isEmpty() && title.isEmpty()) << notPriority;
    }
}

}  // namespace
