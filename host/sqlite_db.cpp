/*
 * Runs SQL through the SQLite C API and throws Error with SQLite's message when opening,
 * preparing, binding or running fails. A Database owns the connection. A Statement borrows that
 * handle and owns one prepared statement, so it must be destroyed before its Database closes. Run
 * and Scalar both bind, step, then reset and clear the bindings, which leaves the statement ready
 * for another list of values.
 */
#include "host/sqlite_db.h"

#include <sqlite3.h>

namespace host {

namespace {
// sqlite3_errmsg describes the latest call on the handle, so this must be called before any other
// work is done on db.
[[noreturn]] void Fail(sqlite3* db, const QString& what) {
    throw Error(QStringLiteral("%1: %2").arg(what, QString::fromUtf8(sqlite3_errmsg(db))));
}
}  // namespace

Database::Database(const QString& path) : path_(path) {
    if (sqlite3_open_v2(path.toUtf8().constData(), &db_,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        const QString message = db_ ? QString::fromUtf8(sqlite3_errmsg(db_)) : QStringLiteral("out of memory");
        // SQLite usually hands out a handle even when opening fails, and it must still be closed.
        // The destructor will not do it, because it does not run when the constructor throws.
        sqlite3_close(db_);
        db_ = nullptr;
        throw Error(QStringLiteral("cannot create %1: %2").arg(path, message));
    }
}

Database::~Database() { sqlite3_close(db_); }

void Database::Exec(const QString& sql) {
    char* message = nullptr;
    if (sqlite3_exec(db_, sql.toUtf8().constData(), nullptr, nullptr, &message) != SQLITE_OK) {
        const QString text = QString::fromUtf8(message ? message : "unknown error");
        sqlite3_free(message);
        throw Error(QStringLiteral("%1: %2").arg(path_, text));
    }
}

QVariant Database::Scalar(const QString& sql) {
    Statement s(db_, sql);
    return s.Scalar();
}

Statement::Statement(sqlite3* db, const QString& sql) : db_(db), sql_(sql) {
    if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &stmt_, nullptr) != SQLITE_OK)
        Fail(db, QStringLiteral("cannot prepare \"%1\"").arg(sql));
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

void Statement::Bind(std::initializer_list<Value> values) {
    // SQLite numbers parameters from 1, not 0.
    int i = 1;
    for (const Value& v : values) {
        int rc = SQLITE_OK;
        switch (v.kind()) {
            case Value::Null: rc = sqlite3_bind_null(stmt_, i); break;
            case Value::Int: rc = sqlite3_bind_int64(stmt_, i, v.i()); break;
            case Value::Real: rc = sqlite3_bind_double(stmt_, i, v.d()); break;
            case Value::Text:
                // SQLITE_TRANSIENT makes SQLite copy the text, since the string belongs to the
                // caller's list and may be gone before the statement is next used.
                rc = sqlite3_bind_text(stmt_, i, v.s().data(), static_cast<int>(v.s().size()), SQLITE_TRANSIENT);
                break;
        }
        if (rc != SQLITE_OK) Fail(db_, QStringLiteral("cannot bind value %1 of \"%2\"").arg(i).arg(sql_));
        ++i;
    }
}

void Statement::Run(std::initializer_list<Value> values) {
    Bind(values);
    int rc;
    while ((rc = sqlite3_step(stmt_)) == SQLITE_ROW) {}
    if (rc != SQLITE_DONE) {
        // Resetting after a failed step reports the same error again, so Fail still finds the
        // right message.
        sqlite3_reset(stmt_);
        Fail(db_, QStringLiteral("cannot run \"%1\"").arg(sql_));
    }
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
}

QVariant Statement::Scalar(std::initializer_list<Value> values) {
    Bind(values);
    QVariant result;
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) {
        switch (sqlite3_column_type(stmt_, 0)) {
            case SQLITE_INTEGER: result = QVariant::fromValue<qlonglong>(sqlite3_column_int64(stmt_, 0)); break;
            case SQLITE_FLOAT: result = sqlite3_column_double(stmt_, 0); break;
            // A NULL in the column and a result without rows both come back as an invalid
            // QVariant.
            case SQLITE_NULL: result = QVariant(); break;
            default:
                result = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt_, 0)));
        }
    } else if (rc != SQLITE_DONE) {
        sqlite3_reset(stmt_);
        Fail(db_, QStringLiteral("cannot run \"%1\"").arg(sql_));
    }
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    return result;
}

}  // namespace host
