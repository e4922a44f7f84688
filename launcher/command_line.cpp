#include "launcher/command_line.h"

namespace qm {

namespace {

// A switch is "/" and a word of letters. On this platform absolute paths begin with "/" too,
// so a piece with any other character after the slash ("/home/…", "/book.xls") is a path.
bool IsSwitch(const QString& lowered) {
    if (lowered.size() < 2 || lowered[0] != QLatin1Char('/')) return false;
    for (qsizetype i = 1; i < lowered.size(); ++i)
        if (!lowered[i].isLetter()) return false;
    return true;
}

}  // namespace

QString JoinArguments(const QStringList& arguments) {
    return arguments.join(QLatin1Char('"'));
}

StubCommand ParseStubCommandLine(const QString& commandLine) {
    StubCommand command;
    for (const QString& raw : commandLine.trimmed().split(QLatin1Char('"'))) {
        QString piece = raw.trimmed();
        // Lower case only to recognise switches: where file names are case-sensitive a
        // lower-cased path would name a different (usually missing) file.
        QString lowered = piece.toLower();
        if (IsSwitch(lowered)) {
            if (lowered.mid(1) == QLatin1String("print")) command.print = true;
        } else if (!piece.isEmpty()) {
            command.path = piece;
        }
    }
    return command;
}

}  // namespace qm
