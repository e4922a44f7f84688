#pragma once
// The stand-in clinical host (Nelvia): its database schema, a deterministic demo practice and
// the files of a host data directory.
//
//   CreatePractice(dir, options)   makes a complete host data directory: nelvia.db (schema.sql
//                                  and a generated practice), GQL.mdb, Appoint0.mdb, the shared
//                                  drive folder with stored letters and attachments, and
//                                  registry.reg pointing the host's registry values at it.
//   CreateHostDatabase(path)       an empty host database (schema only).
//   SchemaSql()                    the text of host/schema.sql.
//   RegistryText(dir)              the registry file of a host in dir.
#include "platform/core/error.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QVector>
#include <cstdint>
#include <functional>
#include <utility>

namespace host {

class Error : public platform::Error {
public:
    explicit Error(const QString& description) : platform::Error(platform::kGeneralFailure, description) {}
};

// The files and folders of a host data directory.
inline constexpr char kDatabaseFile[] = "nelvia.db";
inline constexpr char kGqlFile[] = "GQL.mdb";
inline constexpr char kAppointFile[] = "Appoint0.mdb";
inline constexpr char kRegistryFile[] = "registry.reg";
inline constexpr char kSharedFolder[] = "shared";                  // the host's drive P:
inline constexpr char kLettersFolder[] = "shared/WordProc/ClinCorr";
inline constexpr char kAttachmentsFolder[] = "shared/Attach";

// Registry key and values the host writes.
inline constexpr char kRegistryKey[] = "HKEY_LOCAL_MACHINE\\Software\\NelviaSystem";
inline constexpr char kRegistryPathValue[] = "SystemInformationPath";
inline constexpr char kRegistrySequenceValue[] = "RegistrySequence";
inline constexpr char kRegistryDriveValue[] = "SharedDrivePath";    // folder standing for P:
inline constexpr int kRegistrySequence = 460;

struct PracticeOptions {
    int patients = 200;
    std::uint64_t seed = 1;
    QDate today;                 // the practice's "today"; invalid = the system date
    bool force = false;          // replace an existing host in the directory
    int letterFilePatients = 2000;  // patients beyond this have no stored letters or attachments
    std::function<void(int done, int total)> progress;  // told as patients are written
};

struct DemoPatient {
    int id;
    QString name;
    QString description;
};

struct PracticeSummary {
    QString dataDir;             // absolute
    int patients = 0;
    QDate today;
    QVector<std::pair<QString, qint64>> rowCounts;  // table name, rows
    QList<DemoPatient> demoPatients;
    double seconds = 0;
};

// Makes the host data directory dir (created when missing). Throws Error when dir already holds
// a host and options.force is not set, and when a file cannot be written.
PracticeSummary CreatePractice(const QString& dir, const PracticeOptions& options);

// An empty host database at path (the schema only). Throws Error.
void CreateHostDatabase(const QString& path);

QString SchemaSql();
QString RegistryText(const QString& absoluteDataDir);

// True when dir holds a host (its database or registry file).
bool HostExists(const QString& dir);

}  // namespace host
