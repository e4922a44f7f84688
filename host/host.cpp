/*
 * Creates an empty host database from the built-in schema text, writes the registry file text that
 * points at a data directory, and tells whether a directory already holds a host.
 */
#include "host/host.h"

#include "host/schema_sql.h"
#include "host/sqlite_db.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace host {

QString SchemaSql() { return QString::fromUtf8(kSchemaSql); }

void CreateHostDatabase(const QString& path) {
    if (QFileInfo::exists(path)) throw Error(QStringLiteral("%1 already exists").arg(path));
    Database db(path);
    // One transaction holds the whole schema, so a failing statement leaves no half-built set of
    // tables. The semicolon before COMMIT lets the schema text end without one.
    db.Exec(QStringLiteral("BEGIN;") + SchemaSql() + QStringLiteral(";COMMIT;"));
}

namespace {
// Backslashes are doubled first; doing quotes first would double the backslashes just added for
// them. C:\data becomes "C:\\data".
QString RegString(const QString& s) {
    QString out = s;
    out.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('"'), QLatin1String("\\\""));
    return QLatin1Char('"') + out + QLatin1Char('"');
}
}  // namespace

QString RegistryText(const QString& absoluteDataDir) {
    const QString shared = QDir(absoluteDataDir).filePath(QLatin1String(kSharedFolder));
    // Passing all the strings to one arg call keeps a percent sign in the path from being read as
    // a placeholder. The sequence is written as eight hex digits, so 460 becomes 000001cc.
    return QStringLiteral(
               "REGEDIT4\r\n"
               "\r\n"
               "; Stand-in host's registry values. SystemInformationPath is the host data directory;\r\n"
               "; SharedDrivePath is the folder that stands for the host's shared drive P:.\r\n"
               "[%1]\r\n"
               "\"%2\"=%3\r\n"
               "\"%4\"=dword:%5\r\n"
               "\"%6\"=%7\r\n")
        .arg(QLatin1String(kRegistryKey), QLatin1String(kRegistryPathValue), RegString(absoluteDataDir),
             QLatin1String(kRegistrySequenceValue),
             QStringLiteral("%1").arg(kRegistrySequence, 8, 16, QLatin1Char('0')),
             QLatin1String(kRegistryDriveValue), RegString(shared));
}

// Either file alone is enough, so a partly made host counts too.
bool HostExists(const QString& dir) {
    const QDir d(dir);
    return QFileInfo::exists(d.filePath(QLatin1String(kDatabaseFile))) ||
           QFileInfo::exists(d.filePath(QLatin1String(kRegistryFile)));
}

}  // namespace host
