/*
 * Pins down how conditions are evaluated, from the whole evaluator down to the text helpers it
 * relies on. Eval and ErrorOf turn results and raised errors into strings, so most tests are
 * tables of input text and expected text. The expected strings matter to the last digit, because
 * each step's printed result is the next step's input. The later tests cover single operations,
 * term splitting, brackets and number printing on their own, which helps to place a failure seen
 * in the evaluator tests.
 */
#include "server/tags/condition.h"

#include "server/common/error_reporter.h"
#include "server/tags/number_text.h"

#include <gtest/gtest.h>

namespace {

const qm::CurrentQuillmarkText kQuillmark(QStringLiteral("Count(x)"));

QString Eval(const QString& text, const qm::CurrentQuillmarkSource& current = kQuillmark) {
    return qm::PrintDouble(qm::EvaluateCondition(text, current));
}

QString ErrorOf(const QString& text, const qm::CurrentQuillmarkSource& current = kQuillmark) {
    try {
        qm::EvaluateCondition(text, current);
    } catch (const qm::EngineError& e) {
        // Every expected error carries this one number, so the tables need to list only
        // descriptions. A mismatch here is recorded and the description is still compared.
        EXPECT_EQ(e.number(), 0x80040400);
        return e.description();
    }
    // A condition that evaluates without an error returns this marker, which then differs from the
    // expected description and fails the test.
    return QStringLiteral("(no error)");
}

TEST(EvaluateCondition, ArithmeticLogicAndComparisons) {
    // (1/3)*3 gives 0.9999999 because the quotient is written as 0.3333333 before the
    // multiplication reads it back. Division by zero gives 0, not an error. A comparison yields 1
    // for true, while & and | yield -1, which is why (0|1)*5 is -5.
    const std::vector<std::pair<const char*, const char*>> cases = {
        // single-precision arithmetic, printed in its shortest form
        {"2+3*4", "14"}, {"10/4", "2.5"}, {"1/3", "0.3333333"}, {"7/0", "0"}, {"(1/3)*3", "0.9999999"},
        {"2*3/4", "1.5"}, {"8/2/2", "2"}, {"10-2-3", "5"}, {"-2-3", "-5"}, {"2+-3", "-1"}, {"2*-3", "-6"},
        {"+5", "5"}, {"0.1+0.2", "0.3"},
        // ten million and more keep every digit single precision holds (2^24 + 1 is not held)
        {"12345678+1", "12345679"}, {"12345679=12345679*1", "1"}, {"16777217+0", "16777216"},
        // a sign after a comparison belongs to the number that follows it
        {"3<-5+9", "1"}, {"3>-1-2", "1"}, {"2=-1+3", "1"},
        {"(2+3)*(4-1)", "15"}, {"((((7))))", "7"},
        // comparisons in double precision, trailing zeros of the left value tolerated
        {"72.50>70", "1"}, {"72.5>=72.5", "1"}, {"3=>4", "0"}, {"3<=3", "1"}, {"2=<1", "0"}, {"3<4", "1"},
        {"3<>4", "1"}, {"3><3", "0"}, {"3!=4", "1"}, {"2=2", "1"}, {"3>-1", "1"}, {"-3<-1", "1"}, {"1+1=2", "1"},
        {"(1/3)*3<1", "1"}, {".5>0", "1"},
        // & and | share one precedence and group from the left; true is -1
        {"1&0|1", "-1"}, {"1|1&0", "0"}, {"1&1", "-1"}, {"0|0", "0"}, {"(2>1)&(3>2)", "-1"},
        {"(2=2)&(3<2)", "0"}, {"(0|1)*5", "-5"},
        // values too large or small for the short single form are written in fixed form
        // and still read back as numbers
        {"10000*10000", "100000000"}, {"(10000*10000)/2", "50000000"}, {"(1/100000)*100000", "1"},
        {"(1/100000)>0", "1"},
    };
    for (const auto& [text, value] : cases) EXPECT_EQ(Eval(QString::fromUtf8(text)), value) << text;
}

TEST(EvaluateCondition, PatientSexWordsCompareAsNumbers) {
    // Female becomes 2 and male 1, in any case. "female" contains "male", so replacing the shorter
    // word first would leave "fe2" or "fe1" style remnants that this check would expose.
    EXPECT_EQ(qm::PrepareConditionText("(2=Female)|(1=MALE)"), "(2=2)|(1=1)");
    EXPECT_EQ(Eval(qm::PrepareConditionText("(2=female)")), "1");
    EXPECT_EQ(Eval(qm::PrepareConditionText("(1=female)")), "0");
}

TEST(EvaluateCondition, RaisesThePartsErrors) {
    const QString invalid = QStringLiteral("Invalid IfClause Logic at: 'Count(x)'");
    // ")(" has equal numbers of both brackets and still fails, so their order counts. A sign after
    // a comparison may be "-" but not "+". 1e39 exceeds single precision, so arithmetic on it
    // overflows, while 1e400 is beyond even the double range that comparisons use.
    const std::vector<std::pair<const char*, QString>> cases = {
        {"(1>0", "Non-Matching IfClause() Brackets"},
        {")(", "Non-Matching IfClause() Brackets"},
        {"(1)+(2", "Non-Matching IfClause() Brackets"},
        {"5.0", invalid},
        {"", invalid},
        {"2==2", invalid},
        {"abc", invalid},
        {"two words>1", invalid},
        {"( 2 + 3 )*2", invalid},
        {"3>+1", invalid},
        {"1&x", invalid},
        {"1e30*1e30", "Overflow"},
        {"1e400>1", "Overflow"},
        {"1e39+1", "Overflow"},
    };
    for (const auto& [text, description] : cases) EXPECT_EQ(ErrorOf(QString::fromUtf8(text)), description) << text;
}

TEST(EvaluateCondition, LogicErrorAdvisesClearingSpaces) {
    // The message quotes the current Quillmark, not the condition, and the advice depends on
    // spaces in that quoted text. "two words>1" above gets no advice because "Count(x)" has no
    // space.
    const qm::CurrentQuillmarkText spaced(QStringLiteral("If(Patient.age >65)"));
    EXPECT_EQ(ErrorOf("70 >65", spaced),
              "Invalid IfClause Logic at: 'If(Patient.age >65)'\r\n\r\nPlease clear SPACE(s)");
    qm::CurrentQuillmarkText line;
    // The text can be replaced after construction, and the next error must quote the new one.
    line.Set(QStringLiteral("If(x)"));
    EXPECT_EQ(ErrorOf("x", line), "Invalid IfClause Logic at: 'If(x)'");
}

// Hostile conditions end in bounded time with a value or one of the errors above.
TEST(EvaluateCondition, HostileTextsEndWithAValueOrAnError) {
    EXPECT_EQ(Eval(QString(3000, u'(') + u'1' + QString(3000, u')')), "1");
    QString sum = QStringLiteral("1");
    for (int i = 0; i < 3000; ++i) sum += QStringLiteral("+1");
    EXPECT_EQ(Eval(sum), "3001");
    QString chain = QStringLiteral("1");
    // Grouping from the left, each round computes (x&1)|0, which keeps a true value at -1 to the
    // end.
    for (int i = 0; i < 3000; ++i) chain += QStringLiteral("&1|0");
    EXPECT_EQ(Eval(chain), "-1");
    EXPECT_EQ(ErrorOf(QString(5000, u'9')), "Overflow");
    // The number is far too small for a double to hold, yet it must still compare as less than 1
    // without an error.
    EXPECT_EQ(Eval(QStringLiteral("0.") + QString(4000, u'0') + QStringLiteral("1<1")), "1");
    QString minus = QStringLiteral("1");
    // Each "--1" subtracts -1 and so adds one: 1 + 2000 = 2001.
    for (int i = 0; i < 2000; ++i) minus += QStringLiteral("--1");
    EXPECT_EQ(Eval(minus), "2001");
}

TEST(ApplyOperator, CarriesOutOneOperation) {
    struct Case {
        const char* text;
        char16_t op;
        const char* result;
    };
    // Only the numbers beside the operator are replaced, so "a3*2" keeps its "a". A missing left
    // operand counts as 0, and text without the operator comes back unchanged. In "3<-5+9" the
    // minus belongs to the 5, giving 4. Results whose short form would need an exponent are
    // written with eight decimals, as in 12345679.00000000.
    const std::vector<Case> cases = {
        {"2+3*4", u'*', "2+12"}, {"-2-3", u'-', "-5"}, {"72.50+1", u'+', "73.5"}, {"a3*2", u'*', "a6"},
        {"5*2)", u'*', "10)"},   {"2)*3", u'*', "6"},  {"*5", u'*', "0"},         {"5/0>1", u'/', "0>1"},
        {"1E-05*2", u'*', "0.00002000"}, {"7", u'+', "7"}, {"3<-5+9", u'+', "3<4"},
        {"12345678+1", u'+', "12345679.00000000"},
    };
    for (const Case& c : cases) EXPECT_EQ(qm::ApplyOperator(c.text, QChar(c.op), 1), c.result) << c.text;
}

TEST(SplitConditionTerms, SplitsAtOperatorsButNotAtCodeListSigns) {
    // The minus in "(-G311.)" marks an excluded code and does not split, whereas the one in
    // "(-2>1)" does and leaves an empty first term. Two-character operators such as "<>" and ">="
    // split once, with no empty term between.
    const std::vector<std::pair<const char*, QStringList>> cases = {
        {"(Clinical(G30.,-G311.).(all)>2)|(Patient.age<50)", {"Clinical(G30.,-G311.).(all)", "2", "Patient.age", "50"}},
        {"(Clinical(G30.).(all)/Clinical(G3.).(all))", {"Clinical(G30.).(all)", "Clinical(G3.).(all)"}},
        {"(Patient.sex=female)", {"Patient.sex", "female"}},
        {"(Clinical(-G311.)>=1)", {"Clinical(-G311.)", "1"}},
        {"((Weight.last>90)&(Patient.age>65))", {"Weight.last", "90", "Patient.age", "65"}},
        {"(-2>1)", {"", "2", "1"}},
        {"(a<>b)", {"a", "b"}},
    };
    for (const auto& [text, terms] : cases) EXPECT_EQ(qm::SplitConditionTerms(text), terms) << text;
}

TEST(RemoveGroupingBrackets, KeepsQuillmarkBracketsOnly) {
    // A bracket right after a name or a dot belongs to a Quillmark and stays, as in "y1(2)" and
    // "x.(3)". Spaces are dropped, and in "((1)" the bracket without a partner remains.
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"(Clinical(G30.)>1)", "Clinical(G30.)>1"}, {"( a > 1 )", "a>1"}, {"((1)", "(1"},
        {"(x.(3)=1)|(y1(2)>0)", "x.(3)=1|y1(2)>0"}, {"(a)", "a"}, {"", ""},
    };
    for (const auto& [text, result] : cases) EXPECT_EQ(qm::RemoveGroupingBrackets(text), result) << text;
}

TEST(FindMatchingBracket, CountsBothKinds) {
    // The search starts on an opening bracket and returns the index of its partner, skipping
    // nested pairs. An unclosed bracket or a negative start gives -1.
    EXPECT_EQ(qm::FindMatchingBracket(0, "(a(b)c)"), 6);
    EXPECT_EQ(qm::FindMatchingBracket(2, "(a(b)c)"), 4);
    EXPECT_EQ(qm::FindMatchingBracket(0, "(a(b"), -1);
    EXPECT_EQ(qm::FindMatchingBracket(-1, "()"), -1);
}

TEST(NumberText, PrintsAndReadsTheWayConditionsNeed) {
    EXPECT_EQ(qm::PrintSingle(1.0f / 3), "0.3333333");
    EXPECT_EQ(qm::PrintSingle(12345678.0f), "1.234568E+07");
    EXPECT_EQ(qm::PrintDouble(1.0 / 3), "0.333333333333333");
    EXPECT_EQ(qm::PrintDouble(1e15), "1E+15");
    EXPECT_EQ(qm::PrintDouble(123456789012345.0), "123456789012345");
    EXPECT_EQ(qm::PrintDouble(0.0001), "0.0001");
    EXPECT_EQ(qm::PrintDouble(0.00001), "1E-05");
    EXPECT_EQ(qm::PrintDouble(-0.0), "0");
    // 1.005 is stored as slightly less than 1.005, so rounding the stored value directly would
    // give 1.00; going through 15 significant digits first gives 1.01. 99.96 shows the carry
    // adding a digit.
    const std::vector<std::tuple<double, int, const char*>> fixed = {
        {1e-5, 8, "0.00001000"}, {12345680, 8, "12345680.00000000"}, {1e20, 2, "100000000000000000000.00"},
        {1.005, 2, "1.01"},      {0.005, 2, "0.01"},                 {0.004, 2, "0.00"},
        {-0.0004, 2, "0.00"},    {-1.25, 1, "-1.3"},                 {99.96, 1, "100.0"},
        {0.5, 0, "1"},
    };
    for (const auto& [value, decimals, text] : fixed) EXPECT_EQ(qm::FormatFixed(value, decimals), text) << value;
    // An exponent without digits is not taken, so "1e+" has length 1 and the rest is left to the
    // caller. A lone sign has length 0.
    const std::vector<std::tuple<const char*, double, int>> reads = {
        {"12abc", 12, 2}, {"-1.5e2x", -150, 6}, {"1e", 1, 1}, {"1e+", 1, 1}, {".5", 0.5, 2},
        {"5.", 5, 2},     {"-", 0, 0},          {"abc", 0, 0}, {"+3", 3, 2},  {"1.2.3", 1.2, 3},
    };
    for (const auto& [text, value, length] : reads) {
        const auto n = qm::ReadLeadingNumber(QString::fromLatin1(text));
        EXPECT_DOUBLE_EQ(n.value, value) << text;
        EXPECT_EQ(n.length, length) << text;
    }
    EXPECT_EQ(qm::RoundToInt16(2.5), 2);
    EXPECT_EQ(qm::RoundToInt16(-3.5), -4);
    EXPECT_EQ(qm::RoundToInt16(32768), std::nullopt);
    // The value lies above the largest 32-bit integer but rounds back to it, so the range must be
    // judged after rounding.
    EXPECT_EQ(qm::RoundToInt32(2147483647.4), 2147483647);
}

}  // namespace
