#pragma once
// The launcher's command line: the workbook path (usually in double quotes) and an optional
// /print switch.
#include <QString>
#include <QStringList>

namespace qm {

struct StubCommand {
    QString path;        // empty when no path was given
    bool print = false;  // the /print switch
};

// The arguments as one command line: the shell has already split it, so the pieces are joined
// with a double quote, the character the command line is split at. An argument that holds a
// whole quoted command line therefore splits as it would have, and an argument with a path and
// a switch in it stays one piece.
QString JoinArguments(const QStringList& arguments);

// Splits at every double quote and trims each piece. A piece that reads "/" and a word is a
// switch (case does not matter; only "/print" means anything); any other non-empty piece is the
// workbook path, kept as written, the last one winning.
StubCommand ParseStubCommandLine(const QString& commandLine);

}  // namespace qm
