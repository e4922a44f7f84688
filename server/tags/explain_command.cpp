/*
 * Two console commands for trying out a Quillmark or an expression. Explaining reads the options,
 * optionally asks a callback about the name, takes the prefixes off and hands the remaining text
 * to GetEntityETC, then prints the filled ParsedTag. Evaluating passes the prepared expression to
 * EvaluateCondition and prints the number. Results go to standard output, while faults and error
 * texts go to standard error, so the output can be piped on its own.
 */
#include "server/tags/explain_command.h"

#include "platform/core/command_line.h"
#include "server/common/clock.h"
#include "server/common/error_reporter.h"
#include "server/tags/condition.h"
#include "server/tags/number_text.h"
#include "server/tags/tag_parser.h"

#include <cstdio>

namespace qm {

namespace {

const char kExplainUsage[] =
    "usage: quillmarks3 explain TAG [--today YYYY-MM-DD] [--dob YYYY-MM-DD]\n"
    "\n"
    "Shows what one Quillmark means: the NTP. and COUNT. prefixes are taken off as a run\n"
    "does, the rest is parsed, and every field the parser fills is printed as\n"
    "NAME<tab>VALUE (lists joined by '|', dates as YYYY-MM-DD or 0, flags as 0 or -1).\n"
    "\n"
    "  --today DATE   the date intervals count back from (default: today)\n"
    "  --dob DATE     the patient's date of birth, which intervals count forward from\n"
    "\n"
    "When a Nelvia host is configured (QUILLMARKS_REGISTRY), a name that is neither one of its\n"
    "data areas nor a special name is told, with the nearest names, instead of the fields.\n"
    "\n"
    "Exit status: 0 shown; 1 bad usage; 4 the name is unknown.\n";

const char kEvalUsage[] =
    "usage: quillmarks3 eval EXPRESSION\n"
    "\n"
    "Prints the value of a condition or Count expression, e.g. '2+3*4' or '(72.50>70)&(2=2)',\n"
    "after lower-casing it and reading 'female' as 2 and 'male' as 1, as a run does.\n"
    "Quillmarks in it are not looked up: substitute their answers first.\n"
    "Errors go to standard error with exit status 1.\n";

// Parse faults are shown and parsing goes on, as Ignore would in a run.
class StderrReporter : public ErrorReporter {
public:
    // Ignore is returned whatever the error, so a Quillmark with a parse fault still gets its
    // fields printed and exit status 0.
    ErrorChoice ReportError(const QString& label, const ErrorInfo& error) override {
        std::fprintf(stderr, "%s: %s\n", qPrintable(label), qPrintable(error.description));
        return ErrorChoice::Ignore;
    }
};

// An invalid QDate means "no date" here, which is also what a default-constructed one is.
QString DateText(const QDate& d) { return d.isValid() ? d.toString(Qt::ISODate) : QStringLiteral("0"); }
const char* Flag(bool b) { return b ? "-1" : "0"; }

}  // namespace

int ExplainCommand(const QStringList& args) { return ExplainCommandWith(args, nullptr); }

// A null `nameProblem` skips the name check, and the Quillmark is then parsed whatever its name.
int ExplainCommandWith(const QStringList& args, NameProblem nameProblem) {
    platform::CommandLine cli(QStringLiteral("quillmarks3 explain"), QString::fromLatin1(kExplainUsage));
    cli.Option({QStringLiteral("today")}, QStringLiteral("DATE"), platform::IsoDate());
    cli.Option({QStringLiteral("dob")}, QStringLiteral("DATE"), platform::IsoDate());
    // A value from Parse is the finished exit status, so nothing further may run once there is
    // one.
    if (const auto done = cli.Parse(args)) return *done;
    const std::optional<QString> given = cli.OnePositional(QStringLiteral("Quillmark"));
    if (!given) return platform::kBadUsage;
    QString tagText = *given;
    const QDate today = cli.Date(QStringLiteral("today")).value_or(SystemClock().Today());
    // Without --dob an invalid date is passed to the parser as the date of birth.
    const QDate dob = cli.Date(QStringLiteral("dob")).value_or(QDate());
    // The callback gets the Quillmark as typed, with NTP. and COUNT. still in front, so it must
    // cope with those prefixes itself.
    if (nameProblem) {
        if (const QString problem = nameProblem(tagText); !problem.isEmpty()) {
            std::fprintf(stderr, "quillmarks3 explain: %s\n", qPrintable(problem));
            return 4;
        }
    }

    ParsedTag tag;
    // The reset comes before the two prefix flags are set, so that it cannot clear them again.
    tag.ResetForTerm();
    // The prefixes are recognised in one order and in either case: "ntp.Count.X" sets both flags
    // and leaves "X", but "COUNT.NTP.X" sets CountMode alone and passes "NTP.X" to the parser.
    if (tagText.left(4).toUpper() == u"NTP.") {
        tag.NoThirdParty = true;
        tagText.remove(0, 4);
    }
    if (tagText.left(6).toUpper() == u"COUNT.") {
        tag.CountMode = true;
        tagText.remove(0, 6);
    }
    StderrReporter reporter;
    GetEntityETC(tagText, tag, TagParseContext{today, dob, reporter});

    const auto line = [](const char* name, const QString& value) {
        std::printf("%s\t%s\n", name, qPrintable(value));
    };
    line("EntityName", tag.EntityName);
    line("Title", tag.Title);
    line("IncludeCodes", tag.IncludeCodes.join(u'|'));
    line("ExcludeCodes", tag.ExcludeCodes.join(u'|'));
    line("SortWord", tag.SortWord);
    line("ColumnMask", QString::number(tag.ColumnMask));
    line("RecordCount", QString::number(tag.RecordCount));
    line("UntilDate", DateText(tag.UntilDate));
    line("SinceDate", DateText(tag.SinceDate));
    line("ColumnLetters", tag.ColumnLetters);
    line("TableOutput", QString::fromLatin1(Flag(tag.TableOutput)));
    line("NoThirdParty", QString::fromLatin1(Flag(tag.NoThirdParty)));
    line("CountMode", QString::fromLatin1(Flag(tag.CountMode)));
    return 0;
}

int EvalCommand(const QStringList& args) {
    platform::CommandLine cli(QStringLiteral("quillmarks3 eval"), QString::fromLatin1(kEvalUsage));
    if (const auto done = cli.Parse(args)) return *done;
    const std::optional<QString> expression = cli.OnePositional(QStringLiteral("expression"));
    if (!expression) return platform::kBadUsage;
    const QStringList rest{*expression};
    // Holds the expression as typed, before lower-casing and word replacement, so an "Invalid
    // IfClause Logic" message quotes what the user wrote.
    const CurrentQuillmarkText current(rest.first());
    try {
        // A lone comparison yields 1 when true, but "&" and "|" yield -1: "72.50>70" prints 1,
        // while "(72.50>70)&(2=2)" becomes "1&1" and prints -1.
        const double value = EvaluateCondition(PrepareConditionText(rest.first()), current);
        std::printf("%s\n", qPrintable(PrintDouble(value)));
        return 0;
    } catch (const platform::Error& e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.description()));
        return 1;
    }
}

}  // namespace qm
