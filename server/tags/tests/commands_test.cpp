/*
 * Runs ExplainCommand and EvalCommand in process and checks what a shell user would see: exit
 * status, standard output and standard error. Each test passes its argument list through Capture,
 * which gathers the three into one Output.
 */
#include "server/tags/explain_command.h"

#include <gtest/gtest.h>

namespace {

struct Output {
    int status;
    std::string out, err;
};

template <typename F>
Output Capture(F command, const QStringList& args) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int status = command(args);
    std::fflush(stdout);
    std::fflush(stderr);
    // Both captures must be ended before returning, since GoogleTest allows one active capture per
    // stream.
    std::string out = testing::internal::GetCapturedStdout();
    std::string err = testing::internal::GetCapturedStderr();
    return {status, out, err};
}

TEST(ExplainCommand, PrintsTheParsedFieldsAndThePrefixes) {
    // The interval "5y" gives both dates: today less five years is 2021-03-15, and the birth date
    // plus five is 1985-06-20. Columns "a" and "b" make mask 1 + 2 = 3. The prefixes are
    // recognised in either case, and true flags print as -1.
    const Output o = Capture(qm::ExplainCommand, {"ntp.Count.Clinical(G30.,-G311.).last(3:5y)#ab[Heart attacks]",
                                              "--today", "2026-03-15", "--dob", "1980-06-20"});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out,
              "EntityName\tClinical\nTitle\tHeart attacks\nIncludeCodes\tG30.\nExcludeCodes\tG311.\n"
              "SortWord\tlast\nColumnMask\t3\nRecordCount\t3\nUntilDate\t1985-06-20\nSinceDate\t2021-03-15\n"
              "ColumnLetters\tab\nTableOutput\t0\nNoThirdParty\t-1\nCountMode\t-1\n");
    EXPECT_EQ(o.err, "");
}

TEST(ExplainCommand, ArraysJoinAndMissingBirthDateIsReported) {
    // Without --dob the "5y" part cannot set UntilDate, which prints as 0. The fault goes to
    // standard error while the status stays 0.
    const Output o = Capture(qm::ExplainCommand, {"Clinical(A,B).(5yt)", "--today", "2026-03-15"});
    EXPECT_EQ(o.status, 0);
    EXPECT_NE(o.out.find("IncludeCodes\tA|B\n"), std::string::npos);
    EXPECT_NE(o.out.find("UntilDate\t0\n"), std::string::npos);
    EXPECT_NE(o.out.find("TableOutput\t-1\nNoThirdParty\t0\nCountMode\t0\n"), std::string::npos);
    EXPECT_NE(o.err.find("GetEntityETC: The patient has no date of birth"), std::string::npos);
}

TEST(ExplainCommand, RejectsBadArguments) {
    // In turn: no Quillmark, two of them, an option without its value, and a date that is not in
    // year-month-day form.
    for (const QStringList& args : {QStringList{}, QStringList{"a", "b"}, QStringList{"a", "--dob"},
                                    QStringList{"a", "--today", "15/03/2026"}}) {
        const Output o = Capture(qm::ExplainCommand, args);
        EXPECT_EQ(o.status, 1) << qPrintable(args.join(' '));
        EXPECT_FALSE(o.err.empty());
    }
    EXPECT_EQ(Capture(qm::ExplainCommand, {"--help"}).status, 0);
}

TEST(EvalCommand, PrintsTheValueOrTheError) {
    struct Case {
        QStringList args;
        int status;
        const char* out;
        const char* err;
    };
    // A leading minus is taken as part of the condition, with or without "--". "5.0" fails because
    // a finished value must equal its printed form, which is "5". Failures leave standard output
    // empty.
    const std::vector<Case> cases = {
        {{"(1/3)*3"}, 0, "0.9999999\n", ""},
        {{"(2=Female)&(72.50>70)"}, 0, "-1\n", ""},
        {{"--", "-2-3"}, 0, "-5\n", ""},
        {{"-2-3"}, 0, "-5\n", ""},
        {{"(1>0"}, 1, "", "Non-Matching IfClause() Brackets\n"},
        {{"5.0"}, 1, "", "Invalid IfClause Logic at: '5.0'\n"},
        {{"70 > 65"}, 1, "", "Invalid IfClause Logic at: '70 > 65'\r\n\r\nPlease clear SPACE(s)\n"},
    };
    for (const Case& c : cases) {
        const Output o = Capture(qm::EvalCommand, c.args);
        EXPECT_EQ(o.status, c.status) << qPrintable(c.args.join(' '));
        EXPECT_EQ(o.out, c.out) << qPrintable(c.args.join(' '));
        EXPECT_EQ(o.err, c.err) << qPrintable(c.args.join(' '));
    }
    EXPECT_EQ(Capture(qm::EvalCommand, {}).status, 1);
    EXPECT_EQ(Capture(qm::EvalCommand, {"--help"}).status, 0);
}

}  // namespace
