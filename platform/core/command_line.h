#pragma once
// Every program and command reads its command line through CommandLine (QCommandLineParser
// underneath), so they all behave alike: --help (-h) and --version everywhere, "--opt value"
// and "--opt=value", a single-value option given at most once, values checked before the
// command starts, and an unknown option refused with the usage line. An argument that begins
// with "-" and a digit, point or bracket is a negative number or expression ("-5", "-2-3"),
// never an option.
//
// The help text is the command's own usage text (a test holds the man pages to it); its
// first paragraph is the usage line shown under every refusal. --version prints the program's
// name and QCoreApplication::applicationVersion(), which each main() sets.
#include <QCommandLineParser>
#include <QDate>
#include <QString>
#include <QStringList>
#include <cstdio>
#include <functional>
#include <optional>

namespace platform {

// Exit status of a command line that cannot be used (unknown, repeated or bad options, a
// missing or extra argument): the "bad input" status of every program.
inline constexpr int kBadUsage = 1;

class CommandLine {
public:
    // What is wrong with an option's value ("needs a whole number from 1"); empty when it fits.
    using Check = std::function<QString(const QString& value)>;

    // `command` as the user types it ("quillmarks3 run"); `usage` its help text.
    CommandLine(QString command, QString usage);

    // A switch. Names come without dashes; a one-letter name is the short form (-v).
    CommandLine& Switch(const QStringList& names);
    // An option with a value, given at most once; `check` runs on it before the command starts.
    CommandLine& Option(const QStringList& names, const QString& valueName, Check check = {});
    // Everything after the first positional argument is left for a command to parse.
    CommandLine& CommandsFollow();

    // Parses `arguments` (without the program's or command's own name). Returns the exit status
    // when there is nothing more to do: help or version printed (0), or the command line refused
    // (kBadUsage, the reason and the usage line on standard error); nullopt when the command
    // goes on.
    std::optional<int> Parse(const QStringList& arguments);

    bool IsSet(const QString& name) const;
    // The option's value (checked by Parse); empty or nullopt when not given.
    QString Value(const QString& name) const;
    std::optional<QString> OptionalValue(const QString& name) const;
    std::optional<qlonglong> Whole(const QString& name) const;
    std::optional<QDate> Date(const QString& name) const;
    QStringList Positional() const;
    // The one positional argument, named `what` in the refusal ("template") when there is none
    // or more than one; nullopt after refusing.
    std::optional<QString> OnePositional(const QString& what) const;

    // Refuses the command line for a reason found after Parse (a missing argument, options
    // that do not go together): "COMMAND: MESSAGE" and the usage line on standard error.
    int Refuse(const QString& message) const;

    // The help text on standard output (0), or on standard error when the command line was
    // empty and a command was needed (kBadUsage).
    int PrintUsage(FILE* out) const;
    // For a program of commands: "help COMMAND" becomes "COMMAND --help" (name and args are
    // rewritten, and nothing is answered); "help" alone and "help help" print the program's usage
    // and answer 0; "help" with more than one command is refused (1).
    std::optional<int> ResolveHelp(QString& name, QStringList& args) const;


private:
    // The first paragraph of the usage text.
    QString UsageLine() const;

    QString command_;
    QString usage_;
    QCommandLineParser parser_;
    QStringList valueOptions_;  // the first name of each option taking a value
    QList<QStringList> valueNames_;
    QList<Check> checks_;
    // Negative numbers and expressions, kept out of the parser's sight (see Parse).
    QStringList negatives_;
    QString Restored(const QString& argument) const;
};

// Checks for the common kinds of value. `what` replaces the standard wording after "needs".
CommandLine::Check WholeNumber(qlonglong least, qlonglong most, const QString& what = QString());
CommandLine::Check DecimalNumber(const QString& what = QString());
CommandLine::Check IsoDate(const QDate& earliest = QDate());
CommandLine::Check OneOf(const QStringList& choices);
CommandLine::Check NotBlank(const QString& what);

// Text written as the local 8-bit encoding, so that names and paths print as they were given.
void PrintText(FILE* out, const QString& text);

}  // namespace platform
