#pragma once
// The host database as the engine sees it: ADO's Connection / Command / Recordset / Field
// vocabulary over our own provider "NelOLEDB", which keeps the host's data in SQLite and
// speaks the host's SQL dialect (see host_dialect.h). Recordsets come in two kinds:
// query results (read-only, all rows fetched at Execute) and in-memory recordsets
// (fields appended, then opened, rows added and updated), as ADO offers them.
//
// Naming: `Eof()` / `Bof()` stand for ADO's EOF / BOF (EOF is a C macro).
#include "platform/core/error.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QVariant>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ado {

class Error : public platform::Error {
public:
    using platform::Error::Error;
};

// The numbers ADO and the provider report.
constexpr std::int64_t kProviderFailure = platform::kGeneralFailure;  // 0x80004005, with SQLite's text
constexpr std::int64_t kErrNoCurrentRecord = 0x800A0BCD;              // 3021: BOF or EOF is True
constexpr std::int64_t kErrItemNotFound = 0x800A0CC1;                 // 3265: no such field
constexpr std::int64_t kErrNotAllowedInContext = 0x800A0C93;          // 3219
constexpr std::int64_t kErrObjectClosed = 0x800A0E78;                 // 3704
constexpr std::int64_t kErrObjectOpen = 0x800A0E79;                   // 3705
constexpr std::int64_t kErrProviderNotFound = 0x800A0E7A;             // 3706
constexpr std::int64_t kErrNotUpdatable = 0x800A0CB3;                 // 3251
constexpr std::int64_t kErrMissingParameter = 0x80040E10;             // no value for a parameter
constexpr std::int64_t kErrMultipleStep = 0x80040E21;                 // a value the field cannot hold

// Object states.
enum ObjectState : int { adStateClosed = 0, adStateOpen = 1 };

// Field types.
enum DataType : int {
    adInteger = 3,
    adDouble = 5,
    adBoolean = 11,
    adBinary = 128,
    adChar = 129,
    adNumeric = 131,
    adDBTimeStamp = 135,
    adVarChar = 200,
    adLongVarChar = 201,
    adVarWChar = 202,
    adLongVarWChar = 203,
    adLongVarBinary = 205,
};
bool IsTextType(int type);

// Field attributes.
enum FieldAttribute : int { adFldUpdatable = 0x4, adFldIsNullable = 0x20, adFldMayBeNull = 0x40 };

class Recordset;

struct FieldInfo {
    QString name;
    int type = adVarChar;
    int definedSize = 0;  // 0: no limit
    int attributes = adFldUpdatable | adFldMayBeNull;
    bool dateOnly = false;  // type 135 holding QDate rather than QDateTime
};

// One column of a recordset, reading and writing the current row.
class Field {
public:
    QString Name() const;
    int Type() const;
    int DefinedSize() const;
    int Attributes() const;
    // The current row's value; Null is a null QVariant. Throws 3021 with no current row.
    QVariant Value() const;
    bool IsNull() const { return Value().isNull(); }
    // In-memory recordsets only. Texts longer than DefinedSize are cut to it; values
    // that cannot become the field's type fail with kErrMultipleStep.
    void SetValue(const QVariant& value);

private:
    friend class Recordset;
    friend class Fields;
    Field(Recordset* rs, int index) : rs_(rs), index_(index) {}
    Recordset* rs_;
    int index_;
};

class Fields {
public:
    int Count() const;
    Field Item(int index) const;            // throws kErrItemNotFound when out of range
    Field Item(const QString& name) const;  // by name ignoring case; first match
    Field operator()(int index) const { return Item(index); }
    Field operator()(const QString& name) const { return Item(name); }
    bool Contains(const QString& name) const;
    // In-memory recordsets before Open.
    void Append(const QString& name, int type, int definedSize = 0,
                int attributes = adFldUpdatable | adFldMayBeNull);

private:
    friend class Recordset;
    explicit Fields(Recordset* rs) : rs_(rs) {}
    Recordset* rs_;
};

// A query's answer as the provider fetched it: every cell kept as SQLite held it (a number, or
// its bytes), made a QVariant only when a field is read. A letter's queries fetch wide rows
// (clinical rows have over sixty columns) and read a handful of their fields.
class FetchedRows {
public:
    explicit FetchedRows(size_t columns) : columns_(columns) {}
    size_t Count() const { return columns_ == 0 ? 0 : cells_.size() / columns_; }
    // The cell as a field of type `f` reads it; null for SQL NULL.
    QVariant Value(size_t row, size_t column, const FieldInfo& f) const;

    // The provider adds a row's cells in column order.
    void AddNull() { cells_.push_back({}); }
    void AddInteger(std::int64_t n) { cells_.push_back({n, 0, Cell::Integer}); }
    void AddReal(double d);
    void AddBytes(const char* data, size_t size);

private:
    struct Cell {
        enum Kind : std::uint8_t { Null, Integer, Real, Bytes };
        std::int64_t value = 0;  // the integer, the double's bits, or where the bytes start
        std::uint32_t size = 0;
        Kind kind = Null;
    };
    size_t columns_;
    std::vector<Cell> cells_;
    std::string bytes_;
};

class Recordset {
public:
    Recordset();  // an in-memory recordset: append fields, then Open
    Recordset(const Recordset&) = delete;
    Recordset& operator=(const Recordset&) = delete;

    int State() const { return state_; }
    bool Eof() const;
    bool Bof() const;
    void MoveNext();
    void MoveFirst();
    void MoveLast();
    long RecordCount() const;
    void Close();

    // In-memory recordsets.
    void Open();
    void AddNew();
    void Update();

    ado::Fields& Fields() { return fields_; }
    const ado::Fields& Fields() const { return fields_; }
    Field Fields(const QString& name) const { return fields_.Item(name); }
    Field Fields(int index) const { return fields_.Item(index); }

    using Rows = std::vector<std::vector<QVariant>>;
    // Used by the provider to hand over a fetched result. The rows are never written through a
    // query result, so one fetch can back every recordset that answers the same query; `byName`
    // maps lower-case names to their first field, as the provider keeps it for the statement.
    static std::shared_ptr<Recordset> FromFetched(std::vector<FieldInfo> fields, QHash<QString, int> byName,
                                                  std::shared_ptr<const FetchedRows> rows);
    // A read-only result made of values already converted.
    static std::shared_ptr<Recordset> FromRows(std::vector<FieldInfo> fields, Rows rows);
    // `fields`' names lower-cased, each to the first field of that name.
    static QHash<QString, int> NameIndex(const std::vector<FieldInfo>& fields);
    static std::shared_ptr<Recordset> Closed();

private:
    friend class ado::Field;
    friend class ado::Fields;
    void RequireOpen() const;
    void RequireCurrent() const;
    int IndexOf(const QString& name) const;
    long Count() const { return static_cast<long>(fetched_ ? fetched_->Count() : rows_->size()); }

    int state_ = adStateClosed;
    bool inMemory_ = true;
    std::vector<FieldInfo> info_;
    QHash<QString, int> byName_;
    // An in-memory recordset's own rows, or a query result's shared ones (read only): either
    // values, or the cells as fetched.
    std::shared_ptr<Rows> rows_ = std::make_shared<Rows>();
    std::shared_ptr<const FetchedRows> fetched_;
    long pos_ = 0;
    ado::Fields fields_{this};
};
using RecordsetPtr = std::shared_ptr<Recordset>;

class Connection;

class Parameters {
public:
    void Append(const QVariant& value) { values_.push_back(value); }
    int Count() const { return static_cast<int>(values_.size()); }
    QVariant Item(int index) const { return values_.at(static_cast<size_t>(index)); }
    void SetItem(int index, const QVariant& value) { values_.at(static_cast<size_t>(index)) = value; }
    void Clear() { values_.clear(); }
    const std::vector<QVariant>& values() const { return values_; }

private:
    std::vector<QVariant> values_;
};

// A query on a connection: positional "?" parameters bound from Parameters in order.
class Command {
public:
    void SetActiveConnection(std::shared_ptr<Connection> connection) { connection_ = std::move(connection); }
    const std::shared_ptr<Connection>& ActiveConnection() const { return connection_; }
    void SetCommandText(const QString& text) { text_ = text; }
    const QString& CommandText() const { return text_; }
    ado::Parameters& Parameters() { return parameters_; }

    // Runs the text. A statement that returns rows gives an open recordset (forward
    // reading, read-only); any other statement gives a closed one.
    RecordsetPtr Execute(long* recordsAffected = nullptr);

private:
    std::shared_ptr<Connection> connection_;
    QString text_;
    ado::Parameters parameters_;
};

// A connection through the provider named in the connection string. Only "NelOLEDB"
// is installed. Properties it reads (all optional):
//   Data Source   a host data directory or a database file; empty: the directory in the
//                 registry value SystemInformationPath (HKLM\Software\NelviaSystem)
//   Busy Timeout  milliseconds to wait for a database another program holds locked
//   OLE DB Services  a mask of the provider's services; with its lowest bit clear (-2) the
//                 connection's session is not pooled
// Closing a connection keeps its provider session (the open database, its prepared statements
// and what is known of the schema) in a pool of the process, and the next connection to the same
// database file takes it back. A pooled session holds no transaction and no lock.
class Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    void SetConnectionString(const QString& text);
    const QString& ConnectionString() const { return connectionString_; }
    void Open(const QString& userId = {}, const QString& password = {}, int options = -1);
    void Close();
    int State() const;

    // One consistent view of the host for a whole run: until EndReadSnapshot, every query
    // reads the database as it stood at BeginReadSnapshot (one read transaction), and a query
    // asked again with the same values is answered from its first answer. A write through this
    // connection ends the snapshot and starts a new one after it. Closing ends it too.
    // Queries of the practice's reference tables alone (codes, formats, pick lists, staff,
    // organisations) keep their answers into the next snapshot of the same session, for as long
    // as nothing at all was written to the database meanwhile.
    void BeginReadSnapshot();
    void EndReadSnapshot() noexcept;
    bool InReadSnapshot() const;
    // For tests: how many answers the session keeps for later snapshots (0 when closed).
    int LastingAnswers() const;

    // A convenience for one-off statements (the filer's writes, tools).
    RecordsetPtr Execute(const QString& sql, long* recordsAffected = nullptr);

    // The database file in use (empty when closed).
    QString DatabasePath() const;
    // The provider session in use: a new number for every database opened, the same one when a
    // pooled session is taken back (0 when closed).
    std::uint64_t SessionNumber() const;
    // The host's clock for GETDATE(); the system clock unless set.
    void SetNow(std::function<QDateTime()> now);

    struct Impl;
    Impl& impl() { return *impl_; }

private:
    QString connectionString_;
    std::unique_ptr<Impl> impl_;
};
using ConnectionPtr = std::shared_ptr<Connection>;

// The name of the host database inside the host's data directory.
inline const char* kHostDatabaseFileName = "nelvia.db";

// The number of idle sessions in the pool.
int PooledSessions();
// Closes every idle session. Whoever deletes or replaces a database file in a process that has
// used it calls this first: an idle session keeps the file and its log files open.
void EmptyConnectionPool();

// How long a new connection waits on a locked database unless its string says otherwise.
void SetDefaultBusyTimeout(int milliseconds);

}  // namespace ado
