/*
 * Feeds argument lists through JoinArguments and ParseStubCommandLine together, as the launcher
 * does, and checks the path and the print flag that come out.
 */
#include "launcher/command_line.h"

#include <gtest/gtest.h>

namespace {

struct Case {
    const char* name;
    QStringList arguments;
    QString path;
    bool print;
};

TEST(StubCommandLine, SplitsAtQuotesKeepsThePathAndFindsPrint) {
    // In "blank pieces" the join gives two blanks and a quote, trimmed to the quote alone, which
    // splits into two empty pieces and leaves the path empty. "/Book.xls" fails the letters-only
    // check at its dot and so is a path, while "/silent" passes it and is dropped.
    const Case cases[] = {
        {"empty", {}, "", false},
        {"blank pieces", {"  ", ""}, "", false},
        {"path then switch", {"/data/Activity Form.xls", "/print"}, "/data/Activity Form.xls", true},
        {"whole quoted line in one argument", {"\"/data/Activity Form.xls\" /PRINT"}, "/data/Activity Form.xls", true},
        {"switch before path", {"/Print", "/data/A.xls"}, "/data/A.xls", true},
        {"unquoted path and switch stay one piece", {"/data/A.xls /print"}, "/data/A.xls /print", false},
        {"relative path with switch in one piece", {"A.xls /print"}, "A.xls /print", false},
        {"other switch ignored", {"/data/A.xls", "/silent"}, "/data/A.xls", false},
        {"last path wins", {"/data/a.xls", "/data/B.xls"}, "/data/B.xls", false},
        {"switch alone", {"/print"}, "", true},
        {"file at the root is a path", {"/Book.xls"}, "/Book.xls", false},
        {"case and inner spaces kept", {"  Forms/My  Book.XLS  "}, "Forms/My  Book.XLS", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qm::StubCommand command = qm::ParseStubCommandLine(qm::JoinArguments(c.arguments));
        EXPECT_EQ(command.path, c.path);
        EXPECT_EQ(command.print, c.print);
    }
}

}  // namespace
