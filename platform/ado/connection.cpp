// The provider "NelOLEDB": the host database is a SQLite file in the host's data directory.
#include "platform/ado/ado.h"
#include "platform/ado/host_dialect.h"
#include "platform/ado/host_functions.h"
#include "platform/registry/registry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <sqlite3.h>

#include <QCryptographicHash>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>

namespace ado {

namespace {

std::atomic<int> gDefaultBusyTimeout{5000};

constexpr std::int64_t kErrConnectionUnusable = 0x800A0E7D;  // 3709

[[noreturn]] void Fail(std::int64_t number, const QString& text) { throw Error(number, text); }

QString SqliteMessage(sqlite3* db) { return QString::fromUtf8(sqlite3_errmsg(db)); }

// "Provider=NelOLEDB; Data Source=''; ..." -> lower-case keys with unquoted values.
QHash<QString, QString> ParseConnectionString(const QString& text) {
    QHash<QString, QString> props;
    int i = 0;
    const int n = text.size();
    while (i < n) {
        const int eq = text.indexOf('=', i);
        if (eq < 0) break;
        const QString key = text.mid(i, eq - i).trimmed().toLower();
        int k = eq + 1;
        while (k < n && text[k].isSpace()) ++k;
        QString value;
        if (k < n && (text[k] == '\'' || text[k] == '"')) {
            const QChar q = text[k];
            ++k;
            while (k < n) {
                if (text[k] == q) {
                    if (k + 1 < n && text[k + 1] == q) {
                        value += q;
                        k += 2;
                        continue;
                    }
                    ++k;
                    break;
                }
                value += text[k++];
            }
            const int semi = text.indexOf(';', k);
            i = semi < 0 ? n : semi + 1;
        } else {
            const int semi = text.indexOf(';', k);
            value = text.mid(k, (semi < 0 ? n : semi) - k).trimmed();
            i = semi < 0 ? n : semi + 1;
        }
        if (!key.isEmpty()) props.insert(key, value);
    }
    return props;
}

// ADO field description of a declared column type; `known` false when there is none.
FieldInfo ReadDeclaration(const char* decl, bool& known);

// Declarations repeat (a few kinds over hundreds of columns and every query's fields): each is
// read once per thread.
FieldInfo FieldFromDeclaration(const QString& name, const char* decl, bool& known) {
    thread_local QHash<QByteArray, std::pair<FieldInfo, bool>> read;
    const QByteArray key(decl ? decl : "");
    auto it = read.constFind(key);
    if (it == read.constEnd()) {
        bool k = false;
        FieldInfo f = ReadDeclaration(decl, k);
        it = read.insert(key, {f, k});
    }
    FieldInfo f = it->first;
    f.name = name;
    known = it->second;
    return f;
}

FieldInfo ReadDeclaration(const char* decl, bool& known) {
    FieldInfo f;
    f.attributes = adFldMayBeNull | adFldIsNullable;
    known = decl && *decl;
    if (!known) return f;
    const QString d = QString::fromUtf8(decl).toUpper();
    static const QRegularExpression sizeRe(QStringLiteral("\\(\\s*(\\d+)"));
    const auto m = sizeRe.match(d);
    const int size = m.hasMatch() ? m.captured(1).toInt() : 0;
    const QString base = d.section('(', 0, 0).trimmed();
    if (base.contains("BIT") || base.contains("BOOL")) {
        f.type = adBoolean;
        f.definedSize = 2;
    } else if (base.contains("INT")) {
        f.type = adInteger;
        f.definedSize = 4;
    } else if (base.contains("DOUBLE") || base.contains("REAL") || base.contains("FLOAT")) {
        f.type = adDouble;
        f.definedSize = 8;
    } else if (base.contains("NUMERIC") || base.contains("DECIMAL") || base.contains("MONEY")) {
        f.type = adNumeric;
        f.definedSize = 19;
    } else if (base.contains("DATETIME") || base.contains("TIMESTAMP")) {
        f.type = adDBTimeStamp;
        f.definedSize = 16;
    } else if (base.contains("DATE")) {
        f.type = adDBTimeStamp;
        f.definedSize = 16;
        f.dateOnly = true;
    } else if (base.contains("NTEXT")) {
        f.type = adLongVarWChar;
        f.definedSize = 1073741823;
    } else if (base.contains("NVARCHAR") || base.contains("NCHAR")) {
        f.type = adVarWChar;
        f.definedSize = size;
    } else if (base.contains("VARCHAR") || base.contains("VARYING")) {
        f.type = adVarChar;
        f.definedSize = size;
    } else if (base.contains("CHAR")) {
        f.type = adChar;
        f.definedSize = size;
    } else if (base.contains("TEXT") || base.contains("CLOB") || base.contains("MEMO")) {
        f.type = adLongVarChar;
        f.definedSize = 2147483647;
    } else if (base.contains("BLOB") || base.contains("BINARY")) {
        f.type = adLongVarBinary;
        f.definedSize = 2147483647;
    } else {
        known = false;
    }
    return f;
}

// Adds the current row's cell `col` to `rows` in the form a field of type `f` reads it from.
void Capture(sqlite3_stmt* stmt, int col, const FieldInfo& f, FetchedRows& rows) {
    auto text = [&] {
        const char* raw = reinterpret_cast<const char*>(sqlite3_column_text(stmt, col));
        rows.AddBytes(raw, static_cast<size_t>(sqlite3_column_bytes(stmt, col)));
    };
    // Most cells of the host's wide rows are NULL: the storage class is asked first.
    const int storage = sqlite3_column_type(stmt, col);
    if (storage == SQLITE_NULL) return rows.AddNull();
    switch (f.type) {
    case adInteger:
    case adBoolean:
        if (storage == SQLITE_TEXT) return text();
        return rows.AddInteger(sqlite3_column_int64(stmt, col));
    case adDouble:
    case adNumeric:
        if (storage == SQLITE_TEXT) return text();
        return rows.AddReal(sqlite3_column_double(stmt, col));
    case adLongVarBinary: {
        const char* raw = static_cast<const char*>(sqlite3_column_blob(stmt, col));
        return rows.AddBytes(raw, static_cast<size_t>(sqlite3_column_bytes(stmt, col)));
    }
    default:
        return text();
    }
}

// A text's length as a QString holds it.
int Utf16Length(const char* raw, int size) {
    for (int i = 0; i < size; ++i)
        if (static_cast<unsigned char>(raw[i]) >= 0x80) return static_cast<int>(QString::fromUtf8(raw, size).size());
    return size;
}

}  // namespace

void SetDefaultBusyTimeout(int milliseconds) { gDefaultBusyTimeout = milliseconds; }

namespace {

// What has been read of one schema (by the digest of its text), for every connection of the
// process to a database of that schema; connections may live on several threads.
class SharedSchema {
public:
    static std::shared_ptr<SharedSchema> For(const QByteArray& digest) {
        static std::mutex mutex;
        static QHash<QByteArray, std::shared_ptr<SharedSchema>> schemas;
        const std::lock_guard lock(mutex);
        auto& s = schemas[digest];
        if (!s) s = std::make_shared<SharedSchema>();
        return s;
    }
    std::optional<QSet<QString>> Columns(const QString& table) const {
        const std::lock_guard lock(mutex_);
        auto it = columns_.constFind(table);
        return it == columns_.constEnd() ? std::nullopt : std::optional(it.value());
    }
    void SetColumns(const QString& table, const QSet<QString>& columns) {
        const std::lock_guard lock(mutex_);
        columns_.insert(table, columns);
    }
    std::optional<QSet<QString>> DateColumns() const {
        const std::lock_guard lock(mutex_);
        return dates_;
    }
    void SetDateColumns(const QSet<QString>& dates) {
        const std::lock_guard lock(mutex_);
        dates_ = dates;
    }

private:
    mutable std::mutex mutex_;
    QHash<QString, QSet<QString>> columns_;
    std::optional<QSet<QString>> dates_;
};

// What a query answered, kept to answer it again.
struct Answer {
    std::vector<FieldInfo> fields;
    QHash<QString, int> byName;
    std::shared_ptr<const FetchedRows> rows;
};

// The practice's reference tables: codes and their formats, pick lists, staff and the
// organisations letters are sent to. They change when the practice is set up, not as patients
// are seen, and every letter asks them again.
bool IsReferenceTable(const char* table) {
    static const QSet<QByteArray> tables = {"entity", "format", "pickitem", "staff", "practice", "organisation", "department"};
    return table && tables.contains(QByteArray(table).toLower());
}

// Functions whose value follows from their arguments and the reference tables alone (not the
// clock: GETDATE, date('now') and the like are missing on purpose).
bool IsLastingFunction(const char* function) {
    static const QSet<QByteArray> functions = {"pick", "rol", "staff", "organisation", "department", "practice",
                                               "concatspace", "like", "glob", "lower", "upper", "trim", "ltrim",
                                               "rtrim", "substr", "length", "coalesce", "ifnull", "count", "min",
                                               "max", "replace", "instr", "abs", "round"};
    return function && functions.contains(QByteArray(function).toLower());
}

// One provider session: an open database handle and everything prepared on it (the rewritten
// host SQL, the statements, what is known of the schema, the host functions and their lookups).
// Closing a connection hands its session to the pool, and the next connection to the same file
// takes it back: a batch worker or the server fills letter after letter from one database, and
// opening, reading the schema and preparing the same queries again cost a tenth of every letter.
struct Session {
    sqlite3* db = nullptr;
    QString path;
    // The file the handle has open: a file later put at the same path is another database.
    dev_t device = 0;
    ino_t inode = 0;
    // The schema as it was read; another program may change it while the session waits in the pool.
    int schemaVersion = 0;
    SchemaInfo schema;
    QHash<QString, QString> rewritten;
    QHash<QString, sqlite3_stmt*> statements;
    // What a statement's result columns are, read once per statement: the names and declared
    // types stay as they are until SQLite prepares the statement again (a schema change).
    struct Columns {
        std::vector<FieldInfo> fields;
        std::vector<bool> declared;
        QHash<QString, int> byName;
        int reprepared = 0;
    };
    QHash<sqlite3_stmt*, Columns> columns;
    // Statements that read only reference tables, and their answers: kept from one snapshot to
    // the next for as long as nothing was written to the host, by this handle (its count of
    // changes) or by anyone else (the data version SQLite keeps), so that every letter of a batch
    // need not look the same codes up again.
    QSet<sqlite3_stmt*> lastingStatements;
    QHash<QString, Answer> lasting;
    // Set while Prepare prepares a statement: whether it reads only reference tables through
    // lasting functions, as SQLite's authorizer reports what it reads. The authorizer is put in
    // place once, when the handle is opened: putting one in place expires every statement
    // the handle has prepared.
    bool judging = false;
    bool judgedLasting = false;
    static int JudgeLasting(void* session, int action, const char* first, const char* second, const char*, const char*) {
        auto* s = static_cast<Session*>(session);
        if (!s->judging) return SQLITE_OK;
        switch (action) {
        case SQLITE_SELECT: break;
        case SQLITE_READ: s->judgedLasting = s->judgedLasting && IsReferenceTable(first); break;
        case SQLITE_FUNCTION: s->judgedLasting = s->judgedLasting && IsLastingFunction(second); break;
        default: s->judgedLasting = false;
        }
        return SQLITE_OK;
    }
    sqlite3_int64 lastingChanges = -1;
    long long lastingVersion = -1;
    sqlite3_stmt* dataVersion = nullptr;
    // The clock of the connection using the session; the host functions keep a pointer to it.
    NowFunction now;
    HostFunctions* functions = nullptr;
    // A statement that changes the handle itself (settings, attached or temporary databases)
    // would carry over to the next connection: such a session is never pooled.
    bool altered = false;
    std::uint64_t number = 0;
    std::chrono::steady_clock::time_point idleSince;

    Session() = default;
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    ~Session() {
        Forget();
        if (db) sqlite3_close_v2(db);
    }

    // Drops what was prepared for, or read of, the schema.
    void Forget() {
        FinalizeStatements();
        rewritten.clear();
        schema = {};
        if (functions) ReleaseStatements(functions);
    }

    // Runs a schema query; its rows as (first column lower-cased, declared type) pairs.
    std::vector<std::pair<QString, QByteArray>> SchemaRows(const char* sql, const QString& argument = {}) {
        std::vector<std::pair<QString, QByteArray>> rows;
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) {
            sqlite3_finalize(st);
            return rows;
        }
        if (!argument.isNull()) {
            const QByteArray a = argument.toUtf8();
            sqlite3_bind_text(st, 1, a.constData(), static_cast<int>(a.size()), SQLITE_TRANSIENT);
        }
        while (sqlite3_step(st) == SQLITE_ROW) {
            const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
            const auto* type = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
            rows.emplace_back(QString::fromUtf8(name ? name : "").toLower(), QByteArray(type ? type : ""));
        }
        sqlite3_finalize(st);
        return rows;
    }

    static bool IsDateDeclaration(const QByteArray& type) {
        bool known = false;
        const FieldInfo f = FieldFromDeclaration(QString(), type.constData(), known);
        return known && f.type == adDBTimeStamp;
    }

    // The schema's version number; a failure (a locked database) as SQLite tells it.
    int ReadSchemaVersion() {
        sqlite3_stmt* st = nullptr;
        int version = -1;
        if (sqlite3_prepare_v2(db, "PRAGMA schema_version", -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
            version = sqlite3_column_int(st, 0);
        const QString failure = version < 0 ? SqliteMessage(db) : QString();
        sqlite3_finalize(st);
        if (version < 0) Fail(kProviderFailure, failure);
        return version;
    }

    void LoadSchema() {
        // Read before the schema text: a change in between makes the version older than the
        // text, and the next reuse reads the schema again.
        schemaVersion = ReadSchemaVersion();
        // The schema's own text, now (this is also where SQLite reads the schema); the columns
        // when a query needs them. Connections to databases of the same schema text share what
        // was read of it.
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT type, name, sql FROM sqlite_master ORDER BY rowid", -1, &st, nullptr) != SQLITE_OK) {
            const QString failure = SqliteMessage(db);
            sqlite3_finalize(st);
            Fail(kProviderFailure, failure);
        }
        QCryptographicHash text(QCryptographicHash::Sha256);
        bool tables = false;
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            for (int c = 0; c < 3; ++c) {
                text.addData(QByteArrayView(static_cast<const char*>(sqlite3_column_blob(st, c)), sqlite3_column_bytes(st, c)));
                text.addData(QByteArrayView("\0", 1));
            }
            tables = tables || qstrcmp(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), "table") == 0;
        }
        const QString failure = rc == SQLITE_DONE ? QString() : SqliteMessage(db);
        sqlite3_finalize(st);
        if (!failure.isNull()) Fail(kProviderFailure, failure);
        if (!tables) Fail(kProviderFailure, QStringLiteral("the database holds no tables"));
        std::shared_ptr<SharedSchema> shared = SharedSchema::For(text.result());
        schema.loadColumns = [this, shared](const QString& table) {
            if (auto known = shared->Columns(table)) return *known;
            QSet<QString> columns;
            for (const auto& [name, type] : SchemaRows("SELECT name, type FROM pragma_table_info(?1)", table))
                columns.insert(name);
            shared->SetColumns(table, columns);
            return columns;
        };
        schema.loadDateColumns = [this, shared] {
            if (auto known = shared->DateColumns()) return *known;
            QSet<QString> dates;
            for (const auto& [name, type] :
                 // A view that selects every column of its tables adds no column name of its own,
                 // and resolving views' columns costs ten times the tables'.
                 SchemaRows("SELECT p.name, p.type FROM sqlite_master m JOIN pragma_table_info(m.name) p "
                            "WHERE m.type = 'table' OR (m.type = 'view' AND m.sql NOT LIKE '%AS SELECT * FROM%')"))
                if (IsDateDeclaration(type)) dates.insert(name);
            shared->SetDateColumns(dates);
            return dates;
        };
    }

    // Before a pooled session serves again: the schema it knows must still be the database's.
    void Refresh() {
        if (ReadSchemaVersion() == schemaVersion) return;
        Forget();
        LoadSchema();
    }

    // Whether a statement changes the handle rather than the data.
    static bool AltersHandle(const QByteArray& sql) {
        const QByteArray words = sql.left(64).simplified().toUpper();
        for (const char* verb : {"PRAGMA", "ATTACH", "DETACH", "CREATE TEMP"})
            if (words.startsWith(verb)) return true;
        return false;
    }

    sqlite3_stmt* Prepare(const QString& hostSql) {
        auto r = rewritten.constFind(hostSql);
        QString sql;
        if (r != rewritten.constEnd()) {
            sql = r.value();
        } else {
            sql = RewriteHostSql(hostSql, schema);
            if (rewritten.size() > 4096) rewritten.clear();
            rewritten.insert(hostSql, sql);
        }
        if (auto s = statements.constFind(sql); s != statements.constEnd()) return s.value();
        const QByteArray utf8 = sql.toUtf8();
        sqlite3_stmt* stmt = nullptr;
        const char* tail = nullptr;
        judging = true;
        judgedLasting = true;
        const int prepared = sqlite3_prepare_v2(db, utf8.constData(), static_cast<int>(utf8.size()), &stmt, &tail);
        judging = false;
        const bool lastingAnswers = judgedLasting;
        if (prepared != SQLITE_OK) {
            const QString msg = SqliteMessage(db);
            sqlite3_finalize(stmt);
            Fail(kProviderFailure, msg);
        }
        if (!stmt) Fail(kProviderFailure, QStringLiteral("NelOLEDB: the command text holds no statement"));
        // One statement per command: text after it (other than ";") is refused, so that
        // nothing can ride along behind a query.
        const QString rest = QString::fromUtf8(tail).trimmed().remove(';').trimmed();
        if (!rest.isEmpty()) {
            sqlite3_finalize(stmt);
            Fail(kProviderFailure, QStringLiteral("NelOLEDB: a command runs one statement only"));
        }
        altered = altered || AltersHandle(utf8);
        if (statements.size() > 256) FinalizeStatements();
        statements.insert(sql, stmt);
        if (lastingAnswers && stmt && sqlite3_stmt_readonly(stmt)) lastingStatements.insert(stmt);
        return stmt;
    }

    void FinalizeStatements() {
        for (sqlite3_stmt* s : statements) sqlite3_finalize(s);
        statements.clear();
        columns.clear();
        lastingStatements.clear();
        lasting.clear();
        lastingVersion = -1;
        sqlite3_finalize(dataVersion);
        dataVersion = nullptr;
    }

    // Called at the start of a snapshot: drops the lasting answers if the host changed since
    // they were read.
    void CheckLasting() {
        if (!dataVersion && sqlite3_prepare_v2(db, "PRAGMA data_version", -1, &dataVersion, nullptr) != SQLITE_OK) {
            sqlite3_finalize(dataVersion);
            dataVersion = nullptr;
        }
        long long version = -1;
        if (dataVersion && sqlite3_step(dataVersion) == SQLITE_ROW) version = sqlite3_column_int64(dataVersion, 0);
        if (dataVersion) sqlite3_reset(dataVersion);
        const sqlite3_int64 changes = sqlite3_total_changes64(db);
        if (version < 0 || version != lastingVersion || changes != lastingChanges) lasting.clear();
        lastingVersion = version;
        lastingChanges = changes;
    }

    const Columns& ColumnsOf(sqlite3_stmt* stmt) {
        const int reprepared = sqlite3_stmt_status(stmt, SQLITE_STMTSTATUS_REPREPARE, 0);
        const int cols = sqlite3_column_count(stmt);
        auto it = columns.find(stmt);
        if (it != columns.end() && it->reprepared == reprepared && static_cast<int>(it->fields.size()) == cols) return *it;
        Columns c;
        c.reprepared = reprepared;
        c.fields.resize(static_cast<size_t>(cols));
        c.declared.resize(static_cast<size_t>(cols));
        for (int i = 0; i < cols; ++i) {
            bool known = false;
            c.fields[static_cast<size_t>(i)] =
                FieldFromDeclaration(QString::fromUtf8(sqlite3_column_name(stmt, i)), sqlite3_column_decltype(stmt, i), known);
            c.declared[static_cast<size_t>(i)] = known;
        }
        c.byName = Recordset::NameIndex(c.fields);
        return *columns.insert(stmt, std::move(c));
    }

    // Leaves the handle as a new connection would find it; false when that cannot be done.
    bool Clean() {
        if (altered) return false;
        bool stepping = false;
        for (sqlite3_stmt* s = sqlite3_next_stmt(db, nullptr); s; s = sqlite3_next_stmt(db, s))
            if (sqlite3_stmt_busy(s)) {
                sqlite3_reset(s);
                stepping = true;
            }
        if (!sqlite3_get_autocommit(db)) {
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
            return false;
        }
        if (stepping) return false;
        now = {};
        // While the session waits, the database file alone should hold every commit (another tool
        // may copy it), and an empty log is no harm to whoever later puts another database at this
        // path. Never waits: a busy database is checkpointed by its next user.
        sqlite3_busy_timeout(db, 0);
        sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
        return true;
    }

    // Closes a handle whose file has been replaced or removed: it must neither checkpoint into
    // nor delete the log files now at the path, which may belong to the new database.
    void Abandon() {
        if (db) sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    }
};

// The idle sessions of the process, newest last. A few at most, each for a minute at most
// (checked whenever a connection opens or closes); all closed when the process ends.
class SessionPool {
public:
    static constexpr size_t kMaxIdle = 4;
    static constexpr std::chrono::seconds kIdleFor{60};

    static SessionPool& Instance() {
        // Never destroyed, so that a connection closing during the process's exit still finds
        // it; its sessions are closed at exit.
        static SessionPool* pool = new SessionPool;
        static struct AtExit {
            ~AtExit() { pool->Close(); }
        } atExit;
        return *pool;
    }

    // The idle session of the file (device, inode), if there is one.
    std::unique_ptr<Session> Take(dev_t device, ino_t inode) {
        std::vector<std::unique_ptr<Session>> dropped;
        std::unique_ptr<Session> found;
        {
            const std::lock_guard lock(mutex_);
            Expire(dropped);
            for (auto it = idle_.end(); it != idle_.begin();) {
                --it;
                if ((*it)->device == device && (*it)->inode == inode) {
                    found = std::move(*it);
                    idle_.erase(it);
                    break;
                }
            }
        }
        return found;
    }

    void Give(std::unique_ptr<Session> session) {
        if (!session->Clean()) return;
        session->idleSince = std::chrono::steady_clock::now();
        std::vector<std::unique_ptr<Session>> dropped;
        {
            const std::lock_guard lock(mutex_);
            if (closed_) return;
            Expire(dropped);
            idle_.push_back(std::move(session));
            while (idle_.size() > kMaxIdle) {
                dropped.push_back(std::move(idle_.front()));
                idle_.erase(idle_.begin());
            }
        }
    }

    void Empty() {
        std::vector<std::unique_ptr<Session>> dropped;
        const std::lock_guard lock(mutex_);
        dropped.swap(idle_);
    }

    int Count() {
        const std::lock_guard lock(mutex_);
        return static_cast<int>(idle_.size());
    }

private:
    // Sessions left waiting too long, or whose file is no longer at their path.
    void Expire(std::vector<std::unique_ptr<Session>>& dropped) {
        const auto now = std::chrono::steady_clock::now();
        for (auto it = idle_.begin(); it != idle_.end();) {
            bool stale = now - (*it)->idleSince > kIdleFor;
            struct stat st {};
            if (::stat(QFile::encodeName((*it)->path).constData(), &st) != 0 || st.st_dev != (*it)->device ||
                st.st_ino != (*it)->inode) {
                (*it)->Abandon();
                stale = true;
            }
            if (stale) {
                dropped.push_back(std::move(*it));
                it = idle_.erase(it);
            } else {
                ++it;
            }
        }
    }

    void Close() {
        std::vector<std::unique_ptr<Session>> dropped;
        const std::lock_guard lock(mutex_);
        closed_ = true;
        dropped.swap(idle_);
    }

    std::mutex mutex_;
    std::vector<std::unique_ptr<Session>> idle_;
    bool closed_ = false;
};

std::atomic<std::uint64_t> gSessionNumbers{0};

}  // namespace

int PooledSessions() { return SessionPool::Instance().Count(); }

void EmptyConnectionPool() { SessionPool::Instance().Empty(); }

struct Connection::Impl {
    std::unique_ptr<Session> session;
    bool pooling = true;
    NowFunction now;

    // A read snapshot: one read transaction, and the answers of the queries asked in it (they
    // cannot change while it lasts). Only small answers are kept: lookups repeat, record lists
    // seldom do.
    static constexpr size_t kKeptRows = 64;
    static constexpr int kKeptAnswers = 4096;
    bool snapshot = false;
    QHash<QString, Answer> answers;

    ~Impl() { Close(); }

    void Close() {
        EndSnapshot();
        if (!session) return;
        std::unique_ptr<Session> s = std::move(session);
        if (pooling) SessionPool::Instance().Give(std::move(s));
    }

    void Run(const char* sql) {
        sqlite3* db = session->db;
        char* message = nullptr;
        if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
            const QString text = QString::fromUtf8(message ? message : sqlite3_errmsg(db));
            sqlite3_free(message);
            Fail(kProviderFailure, text);
        }
    }

    void BeginSnapshot() {
        if (snapshot || !session) return;
        Run("BEGIN");
        // A deferred transaction takes its snapshot at the first read: take it now, so that the
        // run sees the host as it stood when the run began.
        try {
            Run("SELECT 1 FROM sqlite_master LIMIT 1");
        } catch (...) {
            sqlite3_exec(session->db, "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
        snapshot = true;
        session->CheckLasting();
        RememberLookups(session->functions, true);
    }

    // Never throws: it runs on every way out of a run, errors included.
    void EndSnapshot() noexcept {
        if (!snapshot) return;
        snapshot = false;
        answers.clear();
        if (!session) return;
        sqlite3* db = session->db;
        RememberLookups(session->functions, false);
        for (sqlite3_stmt* s : session->statements) sqlite3_reset(s);
        if (!sqlite3_get_autocommit(db) && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    }

    static QString AnswerKey(const QString& sql, const std::vector<QVariant>& params) {
        QString key = sql;
        for (const QVariant& v : params) {
            key += QChar(0x1F);
            key += QString::number(v.isValid() && !v.isNull() ? v.typeId() : 0);
            key += QChar(':');
            key += v.toString();
        }
        return key;
    }

    RecordsetPtr Execute(const QString& hostSql, const std::vector<QVariant>& params, long* affected) {
        sqlite3_stmt* stmt = session->Prepare(hostSql);
        sqlite3* db = session->db;
        QString key;
        // Where this statement's answers are kept: the session's lasting ones, or this snapshot's.
        QHash<QString, Answer>& kept = session->lastingStatements.contains(stmt) ? session->lasting : answers;
        if (snapshot) {
            if (sqlite3_stmt_readonly(stmt)) {
                key = AnswerKey(QString::fromUtf8(sqlite3_sql(stmt)), params);
                if (auto it = kept.constFind(key); it != kept.constEnd()) {
                    if (affected) *affected = -1;
                    return Recordset::FromFetched(it->fields, it->byName, it->rows);
                }
            } else {
                // A write ends the snapshot: what was kept may no longer be true. The next
                // snapshot begins after the write.
                EndSnapshot();
                struct Again {
                    Impl& impl;
                    ~Again() {
                        try {
                            impl.BeginSnapshot();
                        } catch (...) {
                        }
                    }
                } again{*this};
                return Execute(hostSql, params, affected);
            }
        }
        const StatementReset reset{stmt};
        const int wanted = sqlite3_bind_parameter_count(stmt);
        for (int i = 1; i <= wanted; ++i) {
            const char* pname = sqlite3_bind_parameter_name(stmt, i);
            const int index = pname && pname[0] == '?' ? QByteArray(pname + 1).toInt() - 1 : i - 1;
            if (index < 0 || index >= static_cast<int>(params.size()))
                Fail(kErrMissingParameter, QStringLiteral("No value given for one or more required parameters."));
            const QVariant& v = params[static_cast<size_t>(index)];
            int rc = SQLITE_OK;
            if (v.isNull() || !v.isValid()) {
                rc = sqlite3_bind_null(stmt, i);
            } else {
                switch (v.typeId()) {
                case QMetaType::Bool: rc = sqlite3_bind_int(stmt, i, v.toBool() ? 1 : 0); break;
                case QMetaType::Int:
                case QMetaType::UInt:
                case QMetaType::LongLong:
                case QMetaType::ULongLong:
                case QMetaType::Long:
                case QMetaType::Short: rc = sqlite3_bind_int64(stmt, i, v.toLongLong()); break;
                case QMetaType::Double:
                case QMetaType::Float: rc = sqlite3_bind_double(stmt, i, v.toDouble()); break;
                case QMetaType::QDate: {
                    const QByteArray t = v.toDate().toString(Qt::ISODate).toUtf8();
                    rc = sqlite3_bind_text(stmt, i, t.constData(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
                    break;
                }
                case QMetaType::QDateTime: {
                    const QByteArray t = v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toUtf8();
                    rc = sqlite3_bind_text(stmt, i, t.constData(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
                    break;
                }
                default: {
                    const QByteArray t = v.toString().toUtf8();
                    rc = sqlite3_bind_text(stmt, i, t.constData(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
                }
                }
            }
            if (rc != SQLITE_OK) Fail(kProviderFailure, SqliteMessage(db));
        }

        const Session::Columns& layout = session->ColumnsOf(stmt);
        const int cols = static_cast<int>(layout.fields.size());
        std::vector<FieldInfo> fields = layout.fields;
        // Computed columns (no declared type) take the type of what they hold, decided by the
        // first value, and a text one is as wide as its longest text.
        std::vector<int> computed;
        for (int c = 0; c < cols; ++c)
            if (!layout.declared[static_cast<size_t>(c)]) computed.push_back(c);
        std::vector<char> typed(static_cast<size_t>(cols), 1);
        for (int c : computed) typed[static_cast<size_t>(c)] = 0;
        auto fetched = std::make_shared<FetchedRows>(static_cast<size_t>(cols));
        FetchedRows& rows = *fetched;
        int rc;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
            for (int c : computed) {
                if (typed[static_cast<size_t>(c)]) continue;
                FieldInfo& f = fields[static_cast<size_t>(c)];
                switch (sqlite3_column_type(stmt, c)) {
                case SQLITE_INTEGER: f.type = adInteger; f.definedSize = 4; typed[static_cast<size_t>(c)] = 1; break;
                case SQLITE_FLOAT: f.type = adDouble; f.definedSize = 8; typed[static_cast<size_t>(c)] = 1; break;
                case SQLITE_TEXT: f.type = adVarChar; f.definedSize = 255; typed[static_cast<size_t>(c)] = 1; break;
                case SQLITE_BLOB: f.type = adLongVarBinary; f.definedSize = 2147483647; typed[static_cast<size_t>(c)] = 1; break;
                default: break;
                }
            }
            for (int c = 0; c < cols; ++c) Capture(stmt, c, fields[static_cast<size_t>(c)], rows);
            for (int c : computed) {
                FieldInfo& f = fields[static_cast<size_t>(c)];
                if (f.type != adVarChar || sqlite3_column_type(stmt, c) == SQLITE_NULL) continue;
                const int len = Utf16Length(reinterpret_cast<const char*>(sqlite3_column_text(stmt, c)), sqlite3_column_bytes(stmt, c));
                if (len > f.definedSize) f.definedSize = len;
            }
        }
        if (rc != SQLITE_DONE) Fail(kProviderFailure, SqliteMessage(db));
        for (int c = 0; c < cols; ++c)
            if (!typed[static_cast<size_t>(c)]) fields[static_cast<size_t>(c)].definedSize = 255;
        if (affected) *affected = cols == 0 ? sqlite3_changes(db) : -1;
        if (cols == 0) return Recordset::Closed();
        if (!key.isNull() && rows.Count() <= kKeptRows) {
            if (kept.size() >= kKeptAnswers) kept.clear();
            kept.insert(key, {fields, layout.byName, fetched});
        }
        return Recordset::FromFetched(std::move(fields), layout.byName, std::move(fetched));
    }
};
Connection::Connection() : impl_(std::make_unique<Impl>()) {}
Connection::~Connection() = default;

void Connection::SetConnectionString(const QString& text) {
    if (State() == adStateOpen) Fail(kErrObjectOpen, QStringLiteral("Operation is not allowed when the object is open."));
    connectionString_ = text;
}

int Connection::State() const { return impl_->session ? adStateOpen : adStateClosed; }

QString Connection::DatabasePath() const { return impl_->session ? impl_->session->path : QString(); }

int Connection::LastingAnswers() const { return impl_->session ? static_cast<int>(impl_->session->lasting.size()) : 0; }

std::uint64_t Connection::SessionNumber() const { return impl_->session ? impl_->session->number : 0; }

void Connection::SetNow(std::function<QDateTime()> now) {
    impl_->now = std::move(now);
    if (impl_->session) impl_->session->now = impl_->now;
}

void Connection::Open(const QString&, const QString&, int) {
    if (State() == adStateOpen) Fail(kErrObjectOpen, QStringLiteral("Operation is not allowed when the object is open."));
    const QHash<QString, QString> props = ParseConnectionString(connectionString_);
    if (props.value(QStringLiteral("provider")).trimmed().compare(QLatin1String("NelOLEDB"), Qt::CaseInsensitive) != 0)
        Fail(kErrProviderNotFound, QStringLiteral("Provider cannot be found. It may not be properly installed."));

    QString source = props.value(QStringLiteral("data source")).trimmed();
    if (source.isEmpty()) {
        source = registry::GetRegistryValue(registry::HKEY_LOCAL_MACHINE, QStringLiteral("Software\\NelviaSystem"),
                                            QStringLiteral("SystemInformationPath"))
                     .trimmed();
        if (source.isEmpty())
            Fail(kProviderFailure, QStringLiteral("NelOLEDB: the Nelvia data directory is not set (registry value "
                                                  "SystemInformationPath under HKEY_LOCAL_MACHINE\\Software\\NelviaSystem)"));
    }
    const QFileInfo sourceInfo(source);
    QString path;
    if (sourceInfo.isDir()) {
        path = QDir(source).filePath(QLatin1String(kHostDatabaseFileName));
    } else if (sourceInfo.isFile()) {
        path = source;
    } else {
        Fail(kProviderFailure, QStringLiteral("NelOLEDB: the Nelvia data directory '%1' does not exist").arg(source));
    }
    // An absent database is never created: an empty one would look like a host without patients.
    const QByteArray file = QFile::encodeName(path);
    struct stat before {};
    if (::stat(file.constData(), &before) != 0 || !S_ISREG(before.st_mode))
        Fail(kProviderFailure, QStringLiteral("NelOLEDB: no Nelvia database '%1' in the data directory '%2'")
                                   .arg(QLatin1String(kHostDatabaseFileName), source));

    int timeout = gDefaultBusyTimeout;
    if (props.contains(QStringLiteral("busy timeout"))) {
        bool ok = false;
        const int t = props.value(QStringLiteral("busy timeout")).toInt(&ok);
        if (ok && t >= 0) timeout = t;
    }
    // OLE DB's services as a bit mask: the lowest bit is session pooling (-2: all but pooling).
    impl_->pooling = true;
    if (props.contains(QStringLiteral("ole db services"))) {
        bool ok = false;
        const int services = props.value(QStringLiteral("ole db services")).trimmed().toInt(&ok);
        if (ok && (services & 1) == 0) impl_->pooling = false;
    }

    std::unique_ptr<Session> session;
    if (impl_->pooling) session = SessionPool::Instance().Take(before.st_dev, before.st_ino);
    if (session) {
        sqlite3_busy_timeout(session->db, timeout);
        try {
            session->Refresh();
        } catch (const Error&) {
            // A fresh open tells what is wrong (a locked or damaged database) as it always has.
            session.reset();
        }
    }
    if (!session) {
        session = std::make_unique<Session>();
        sqlite3* db = nullptr;
        // A session serves one connection at a time, on its thread (the pool hands it over under
        // its own lock), so SQLite need not lock the handle around every call: a letter makes
        // some hundred thousand of them, one per value read.
        const int rc = sqlite3_open_v2(file.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
        if (rc != SQLITE_OK) {
            const QString msg = db ? SqliteMessage(db) : QString::fromUtf8(sqlite3_errstr(rc));
            sqlite3_close_v2(db);
            Fail(kProviderFailure, QStringLiteral("NelOLEDB: cannot open the Nelvia database '%1': %2").arg(path, msg));
        }
        sqlite3_busy_timeout(db, timeout);
        sqlite3_set_authorizer(db, Session::JudgeLasting, session.get());
        sqlite3_extended_result_codes(db, 0);
        session->db = db;
        session->functions = RegisterHostFunctions(db, &session->now);
        session->number = ++gSessionNumbers;
        // The file the handle opened; should the path have changed hands meanwhile, the session is
        // not pooled (its file cannot be told from the path's).
        struct stat after {};
        session->device = before.st_dev;
        session->inode = before.st_ino;
        if (::stat(file.constData(), &after) != 0 || after.st_dev != before.st_dev || after.st_ino != before.st_ino)
            session->altered = true;
        try {
            session->LoadSchema();
        } catch (const Error& e) {
            Fail(kProviderFailure, QStringLiteral("NelOLEDB: cannot open the Nelvia database '%1': %2").arg(path, e.description()));
        }
    }
    session->path = path;
    session->now = impl_->now;
    impl_->session = std::move(session);
}

void Connection::BeginReadSnapshot() {
    if (State() != adStateOpen)
        Fail(kErrConnectionUnusable, QStringLiteral("The connection cannot be used to perform this operation. It is "
                                                    "either closed or invalid in this context."));
    impl_->BeginSnapshot();
}

void Connection::EndReadSnapshot() noexcept { impl_->EndSnapshot(); }

bool Connection::InReadSnapshot() const { return impl_->snapshot; }

void Connection::Close() {
    if (State() != adStateOpen) Fail(kErrObjectClosed, QStringLiteral("Operation is not allowed when the object is closed."));
    impl_->Close();
}

RecordsetPtr Connection::Execute(const QString& sql, long* recordsAffected) {
    if (State() != adStateOpen)
        Fail(kErrConnectionUnusable, QStringLiteral("The connection cannot be used to perform this operation. It is "
                                                    "either closed or invalid in this context."));
    return impl_->Execute(sql, {}, recordsAffected);
}

RecordsetPtr Command::Execute(long* recordsAffected) {
    if (!connection_ || connection_->State() != adStateOpen)
        Fail(kErrConnectionUnusable, QStringLiteral("The connection cannot be used to perform this operation. It is "
                                                    "either closed or invalid in this context."));
    return connection_->impl().Execute(text_, parameters_.values(), recordsAffected);
}

}  // namespace ado
