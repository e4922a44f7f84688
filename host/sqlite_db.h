#pragma once
// A thin layer over the SQLite C API for writing the host's files: open, run a script, and
// prepared statements bound from a list of values. Failures throw host::Error.
#include "host/host.h"

#include <QString>
#include <QVariant>
#include <initializer_list>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

namespace host {

// One value to bind: null, integer, real or text.
class Value {
public:
    Value() = default;                                   // NULL
    Value(std::nullptr_t) {}
    Value(int v) : kind_(Int), i_(v) {}
    Value(long v) : kind_(Int), i_(v) {}
    Value(long long v) : kind_(Int), i_(v) {}
    Value(double v) : kind_(Real), d_(v) {}
    Value(const char* v) : kind_(Text), s_(v) {}
    Value(const std::string& v) : kind_(Text), s_(v) {}
    Value(const QString& v) : kind_(v.isNull() ? Null : Text), s_(v.toStdString()) {}
    enum Kind { Null, Int, Real, Text };
    Kind kind() const { return kind_; }
    long long i() const { return i_; }
    double d() const { return d_; }
    const std::string& s() const { return s_; }

private:
    Kind kind_ = Null;
    long long i_ = 0;
    double d_ = 0;
    std::string s_;
};

class Statement {
public:
    Statement(sqlite3* db, const QString& sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    // Binds the values in order, runs the statement to its end and resets it.
    void Run(std::initializer_list<Value> values);
    // Binds, steps once and returns the first column of the first row (invalid when no row).
    QVariant Scalar(std::initializer_list<Value> values = {});

private:
    void Bind(std::initializer_list<Value> values);
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
    QString sql_;
};

class Database {
public:
    explicit Database(const QString& path);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;
    void Exec(const QString& sql);
    QVariant Scalar(const QString& sql);
    sqlite3* handle() const { return db_; }

private:
    sqlite3* db_ = nullptr;
    QString path_;
};

}  // namespace host
