#include "platform/core/command_line.h"

#include <QCoreApplication>
#include <QLocale>
#include <limits>

namespace platform {

namespace {

// How the user writes a name: -o, --output.
QString Dashed(const QString& name) {
    return (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
}

// The long name when there is one: messages name options the way the help text does.
QString Shown(const QStringList& names) {
    // The list must hold at least one name. {"o", "output"} gives "--output", while {"o"} falls
    // through to "-o".
    for (const QString& n : names)
        if (n.size() > 1) return Dashed(n);
    return Dashed(names.front());
}

// Only the character after the dash decides: "-5", "-.5" and "-(1+2)" qualify, "-" and "-x" do
// not. An option whose one-dash name starts with a digit would therefore never reach the parser as
// an option.
bool LooksNegative(const QString& argument) {
    if (argument.size() < 2 || argument[0] != QLatin1Char('-')) return false;
    const QChar c = argument[1];
    return c.isDigit() || c == QLatin1Char('.') || c == QLatin1Char('(');
}

// Stands for negatives_[i] while the parser reads the arguments: a private-use character no
// one types, then the index.
const QChar kStandIn(0xE000);

}  // namespace

void PrintText(FILE* out, const QString& text) { std::fputs(text.toLocal8Bit().constData(), out); }

CommandLine::CommandLine(QString command, QString usage) : command_(std::move(command)), usage_(std::move(usage)) {
    // Both options exist for every command, since Parse asks for them by name; a caller must not
    // declare these names again.
    parser_.addOption(QCommandLineOption(QStringList{QStringLiteral("h"), QStringLiteral("help")}));
    parser_.addOption(QCommandLineOption(QStringLiteral("version")));
}

CommandLine& CommandLine::Switch(const QStringList& names) {
    parser_.addOption(QCommandLineOption(names));
    return *this;
}

CommandLine& CommandLine::Option(const QStringList& names, const QString& valueName, Check check) {
    parser_.addOption(QCommandLineOption(names, QString(), valueName));
    // The three lists run in parallel: Parse uses one index for an option's first name, its
    // aliases and its check, so they must grow together. The first name is enough to fetch values
    // given under an alias.
    valueOptions_ << names.front();
    valueNames_ << names;
    checks_ << std::move(check);
    return *this;
}

CommandLine& CommandLine::CommandsFollow() {
    // From the first positional argument on, even "--x" counts as positional, so a subcommand's
    // options are left for its own parsing.
    parser_.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsPositionalArguments);
    return *this;
}

QString CommandLine::Restored(const QString& argument) const {
    if (!argument.startsWith(kStandIn)) return argument;
    bool ok = false;
    const int i = argument.mid(1).toInt(&ok);
    return ok && i >= 0 && i < negatives_.size() ? negatives_[i] : argument;
}

std::optional<int> CommandLine::Parse(const QStringList& arguments) {
    // The parser takes the program's name first, as argv has it. It would read "-2-3" as the
    // options -2 and -3: negatives go through it as stand-ins.
    QStringList argv{command_};
    for (const QString& a : arguments) {
        if (LooksNegative(a)) {
            argv << kStandIn + QString::number(negatives_.size());
            negatives_ << a;
        } else {
            argv << a;
        }
    }
    // Unlike process(), parse() does not print or exit by itself, so errors can go out through
    // Refuse with the command's own usage line.
    if (!parser_.parse(argv)) {
        const QStringList unknown = parser_.unknownOptionNames();
        if (!unknown.isEmpty()) return Refuse(QStringLiteral("unknown option %1").arg(Dashed(unknown.front())));
        // A value option as the last argument: its value is missing.
        if (!arguments.isEmpty() && arguments.back().startsWith(QLatin1Char('-'))) {
            const QString last = arguments.back().mid(arguments.back().startsWith(QLatin1String("--")) ? 2 : 1);
            for (const QStringList& names : valueNames_)
                if (names.contains(last)) return Refuse(QStringLiteral("%1 needs a value").arg(Shown(names)));
        }
        // The parser's message is a full sentence; without its capital and full stop it fits after
        // "command: ".
        QString reason = parser_.errorText();
        if (reason.endsWith(QLatin1Char('.'))) reason.chop(1);
        if (!reason.isEmpty()) reason[0] = reason[0].toLower();
        return Refuse(reason);
    }
    // Help and version are answered before the values are checked, so "--help" works beside a bad
    // value, though not beside an unknown option.
    if (parser_.isSet(QStringLiteral("help"))) return PrintUsage(stdout);
    if (parser_.isSet(QStringLiteral("version"))) {
        // Only the first word of the command is printed: "tool add" reports the version of "tool".
        PrintText(stdout, QStringLiteral("%1 %2\n")
                              .arg(command_.section(QLatin1Char(' '), 0, 0), QCoreApplication::applicationVersion()));
        return 0;
    }
    // Options are checked in the order they were declared, and the first problem ends the parse.
    // An option that was not given is skipped, so its check never sees an empty value on that
    // account.
    for (qsizetype i = 0; i < valueOptions_.size(); ++i) {
        const QStringList values = parser_.values(valueOptions_[i]);
        if (values.isEmpty()) continue;
        const QString value = Restored(values.front());
        const QString shown = Shown(valueNames_[i]);
        if (values.size() > 1) return Refuse(QStringLiteral("%1 may be given only once").arg(shown));
        if (checks_[i]) {
            const QString problem = checks_[i](value);
            if (!problem.isEmpty()) return Refuse(QStringLiteral("%1 %2").arg(shown, problem));
        }
    }
    return std::nullopt;
}

bool CommandLine::IsSet(const QString& name) const { return parser_.isSet(name); }

QString CommandLine::Value(const QString& name) const { return Restored(parser_.value(name)); }

// Tells an option that was not given from one given an empty value, which Value alone does not.
std::optional<QString> CommandLine::OptionalValue(const QString& name) const {
    if (!parser_.isSet(name)) return std::nullopt;
    return Value(name);
}

// Text that is no whole number would come out as 0, so the option should be declared with a
// WholeNumber check.
std::optional<qlonglong> CommandLine::Whole(const QString& name) const {
    if (!parser_.isSet(name)) return std::nullopt;
    return Value(name).trimmed().toLongLong();
}

std::optional<QDate> CommandLine::Date(const QString& name) const {
    if (!parser_.isSet(name)) return std::nullopt;
    return QDate::fromString(Value(name).trimmed(), Qt::ISODate);
}

QStringList CommandLine::Positional() const {
    QStringList positional = parser_.positionalArguments();
    // Restoring here matters for subcommands too: a "-5" meant for one is passed on as typed.
    for (QString& a : positional) a = Restored(a);
    return positional;
}

// On nullopt the refusal has already been printed, so the caller only has to stop.
std::optional<QString> CommandLine::OnePositional(const QString& what) const {
    const QStringList positional = Positional();
    if (positional.size() == 1) return positional.front();
    Refuse(positional.isEmpty() ? QStringLiteral("no %1 given").arg(what)
                                : QStringLiteral("only one %1 may be given").arg(what));
    return std::nullopt;
}

QString CommandLine::UsageLine() const {
    // The usage line is everything before the first blank line of the usage text, or all of it
    // when there is none.
    const qsizetype end = usage_.indexOf(QLatin1String("\n\n"));
    return end < 0 ? usage_.trimmed() : usage_.left(end);
}

int CommandLine::Refuse(const QString& message) const {
    PrintText(stderr, QStringLiteral("%1: %2\n%3\nTry '%1 --help' for more information.\n")
                          .arg(command_, message, UsageLine()));
    return kBadUsage;
}

// The stream decides the exit code: usage on stdout is an answer to a request and gives 0,
// elsewhere it accompanies an error.
int CommandLine::PrintUsage(FILE* out) const {
    PrintText(out, usage_.endsWith(QLatin1Char('\n')) ? usage_ : usage_ + QLatin1Char('\n'));
    return out == stdout ? 0 : kBadUsage;
}

CommandLine::Check WholeNumber(qlonglong least, qlonglong most, const QString& what) {
    // Captured by value, because the check is stored and runs after the factory's arguments are
    // gone. Both bounds are allowed values: with 1 and 10, "10" passes and "11" is refused.
    return [=](const QString& value) {
        bool ok = false;
        const qlonglong n = value.trimmed().toLongLong(&ok);
        if (ok && n >= least && n <= most) return QString();
        if (!what.isEmpty()) return QStringLiteral("needs %1").arg(what);
        if (most == std::numeric_limits<qlonglong>::max()) return QStringLiteral("needs a whole number from %1").arg(least);
        return QStringLiteral("needs a whole number from %1 to %2").arg(least).arg(most);
    };
}

CommandLine::Check DecimalNumber(const QString& what) {
    return [=](const QString& value) {
        bool ok = false;
        // The C locale keeps the point as decimal separator whatever the user's regional settings
        // are.
        QLocale::c().toDouble(value.trimmed(), &ok);
        if (ok) return QString();
        return what.isEmpty() ? QStringLiteral("needs a number (with a point as the decimal separator)")
                              : QStringLiteral("needs %1").arg(what);
    };
}

CommandLine::Check IsoDate(const QDate& earliest) {
    return [=](const QString& value) {
        const QDate d = QDate::fromString(value.trimmed(), Qt::ISODate);
        // An invalid earliest date means no lower limit; otherwise that day itself is accepted.
        if (d.isValid() && (!earliest.isValid() || d >= earliest)) return QString();
        return earliest.isValid() ? QStringLiteral("needs a date YYYY-MM-DD from %1 on").arg(earliest.toString(Qt::ISODate))
                                  : QStringLiteral("needs a date YYYY-MM-DD");
    };
}

CommandLine::Check OneOf(const QStringList& choices) {
    return [=](const QString& value) {
        if (choices.contains(value)) return QString();
        QString list = choices.join(QStringLiteral(", "));
        // Turns the last comma into "or": "a, b, c" becomes "a, b or c". A single choice has no
        // comma and stays as it is.
        const qsizetype lastComma = list.lastIndexOf(QStringLiteral(", "));
        if (lastComma >= 0) list.replace(lastComma, 2, QStringLiteral(" or "));
        return QStringLiteral("needs %1").arg(list);
    };
}

CommandLine::Check NotBlank(const QString& what) {
    return [=](const QString& value) {
        return value.trimmed().isEmpty() ? QStringLiteral("needs %1").arg(what) : QString();
    };
}

// Rewrites "help add" to the command "add" with "--help" as its only argument, so that command
// prints its own usage. Nullopt means go on with name and args as they now stand; a bare "help" or
// "help help" is answered here.
std::optional<int> CommandLine::ResolveHelp(QString& name, QStringList& args) const {
    if (name != QLatin1String("help")) return std::nullopt;
    if (args.isEmpty() || (args.size() == 1 && args.first() == QLatin1String("help"))) return PrintUsage(stdout);
    if (args.size() > 1) return Refuse(QStringLiteral("help takes one command"));
    name = args.takeFirst();
    args = QStringList{QStringLiteral("--help")};
    return std::nullopt;
}

}  // namespace platform
