/*
 * Builds the tests' database in a temporary directory. Run applies SQL over its own brief SQLite
 * connection; the Host constructor uses it for the schema and then opens the connection that the
 * tested code works through. Exec takes the same path, so bad fixture SQL throws at once.
 */
#include "server/details/tests/host_fixture.h"

#include <QFile>
#include <sqlite3.h>
#include <stdexcept>

namespace qmtest {

namespace {
void Run(const QString& dbPath, const QString& sql) {
    sqlite3* db = nullptr;
    if (sqlite3_open(dbPath.toUtf8().constData(), &db) != SQLITE_OK) throw std::runtime_error("open");
    char* err = nullptr;
    // One transaction without waiting for the disk: the fixture is thrown away after the test.
    sqlite3_exec(db, "PRAGMA synchronous=OFF", nullptr, nullptr, nullptr);
    // The SQL must end with a semicolon, or COMMIT would join its last statement. If a statement
    // fails, COMMIT is not reached and closing the database drops the whole batch.
    const QString batch = QStringLiteral("BEGIN;\n") + sql + QStringLiteral("\nCOMMIT;");
    const int rc = sqlite3_exec(db, batch.toUtf8().constData(), nullptr, nullptr, &err);
    const std::string message = err ? err : "";
    sqlite3_free(err);
    sqlite3_close(db);
    if (rc != SQLITE_OK) throw std::runtime_error("fixture SQL failed: " + message);
}
}  // namespace

Host::Host(QDate today) : clock(today.startOfDay()) {
    QFile schema(QStringLiteral(QM_SOURCE_DIR "/host/schema.sql"));
    if (!schema.open(QIODevice::ReadOnly)) throw std::runtime_error("no host/schema.sql");
    Run(dir.filePath(QLatin1String(ado::kHostDatabaseFileName)), QString::fromUtf8(schema.readAll()));
    connection = std::make_shared<ado::Connection>();
    connection->SetConnectionString(QStringLiteral("Provider=NelOLEDB;Data Source=") + dir.path());
    connection->SetNow([this] { return clock.Now(); });
    connection->Open();
}

void Host::Exec(const QString& sql) { Run(dir.filePath(QLatin1String(ado::kHostDatabaseFileName)), sql); }

}  // namespace qmtest
