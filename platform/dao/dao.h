#pragma once
// The host's Jet files as the engine reads them: a database engine that opens a file, tables
// opened as recordsets, an index chosen by name and Seek on it. The stand-in host keeps each Jet
// file as an SQLite database under the Jet file's name; an index is named after the column it
// orders (the host's "id" index is the id column). Read-only: nothing here writes.
#include "platform/core/error.h"

#include <QString>
#include <QVariant>

#include <memory>
#include <vector>

namespace dao {

class Error : public platform::Error {
public:
    using platform::Error::Error;
};

// The numbers the database engine reports.
constexpr std::int64_t kErrFileNotFound = 3024;    // Could not find file '...'.
constexpr std::int64_t kErrNoSuchTable = 3078;     // cannot find the input table
constexpr std::int64_t kErrNoCurrentRecord = 3021; // No current record.
constexpr std::int64_t kErrItemNotFound = 3265;    // Item not found in this collection.
constexpr std::int64_t kErrNoSuchIndex = 3015;     // not an index in this table
constexpr std::int64_t kErrNoIndex = 3019;         // Seek without a current index
constexpr std::int64_t kErrBadFile = 3343;         // Unrecognized database format

// Recordset types; only table recordsets support Index and Seek.
enum RecordsetType : int { dbOpenTable = 1 };

class Database;

// A table opened read-only: every row read at open, in index order once an index is set.
class Recordset {
public:
    // The index Seek uses: the name of a column of the table.
    void SetIndex(const QString& name);
    const QString& Index() const { return index_; }
    // Finds the first row whose index value compares with `key` as `comparison` says ("=", "<",
    // "<=", ">", ">="); NoMatch tells whether one was found, and without one there is no
    // current row.
    void Seek(const QString& comparison, const QVariant& key);
    bool NoMatch() const { return noMatch_; }

    bool Eof() const;
    void MoveFirst();
    void MoveNext();
    long RecordCount() const { return static_cast<long>(rows_.size()); }
    // The current row's value of a column (by name, ignoring case).
    QVariant Field(const QString& name) const;
    void Close();

private:
    friend class Database;
    QString table_;
    QString index_;
    std::vector<QString> columns_;
    std::vector<std::vector<QVariant>> rows_;
    long pos_ = 0;
    bool noMatch_ = false;
    bool open_ = false;
};
using RecordsetPtr = std::unique_ptr<Recordset>;

class Database {
public:
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    RecordsetPtr OpenRecordset(const QString& table, int type = dbOpenTable);
    void Close();
    const QString& Name() const { return path_; }

private:
    friend class DBEngine;
    Database() = default;
    QString path_;
    void* handle_ = nullptr;  // sqlite3*
};
using DatabasePtr = std::unique_ptr<Database>;

class DBEngine {
public:
    // Opens a Jet file read-only. `exclusive` and `readOnly` are taken as given: the stand-in
    // never writes and never locks others out. A missing file fails with kErrFileNotFound and the
    // file's name, as the engine reports it.
    DatabasePtr OpenDatabase(const QString& path, bool exclusive = false, bool readOnly = true);
};

}  // namespace dao
