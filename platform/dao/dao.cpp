/*
 * Serves Jet-style databases, recordsets and index seeks out of SQLite files.
 * DBEngine::OpenDatabase opens a file read-only and hands back a Database, whose OpenRecordset
 * copies a whole table into memory. From then on the Recordset works on its own copy, so ordering,
 * seeking and reading fields no longer touch SQLite. SetIndex has to come before Seek, because
 * Seek compares the column the index names. Failures leave as Error exceptions carrying the
 * engine's number and text.
 */
#include "platform/dao/dao.h"

#include <QFileInfo>
#include <algorithm>
#include <sqlite3.h>

namespace dao {

namespace {

// The noreturn mark lets a caller end a branch here without a return value, as the comparison
// lambda in Seek does.
[[noreturn]] void Fail(std::int64_t number, const QString& text) { throw Error(number, text); }

sqlite3* Handle(void* h) { return static_cast<sqlite3*>(h); }

// SQLite types each value, not each column, so two rows of one column can give different variant
// types. Compare is written to cope with that mix.
QVariant ColumnValue(sqlite3_stmt* st, int i) {
    switch (sqlite3_column_type(st, i)) {
    case SQLITE_INTEGER: return QVariant(static_cast<qlonglong>(sqlite3_column_int64(st, i)));
    case SQLITE_FLOAT: return QVariant(sqlite3_column_double(st, i));
    case SQLITE_NULL: return QVariant();
    // Text and blobs both end here. The explicit byte count keeps a value that contains a zero
    // byte from being cut short.
    default:
        return QVariant(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, i)),
                                          sqlite3_column_bytes(st, i)));
    }
}

// ColumnValue yields only LongLong and Double; the other types come in through keys that callers
// pass to Seek, such as a plain int.
bool IsNumber(const QVariant& v) {
    const int t = v.typeId();
    return t == QMetaType::Int || t == QMetaType::LongLong || t == QMetaType::Double || t == QMetaType::UInt ||
           t == QMetaType::ULongLong;
}

// Jet's order: Null first, numbers by value, text ignoring case.
int Compare(const QVariant& a, const QVariant& b) {
    if (a.isNull() || b.isNull()) return a.isNull() == b.isNull() ? 0 : (a.isNull() ? -1 : 1);
    // One numeric side is enough to try a comparison by value, so the number 12 equals the text
    // "12". If the other side does not convert, as with "abc", both are compared as text below.
    if (IsNumber(a) || IsNumber(b)) {
        bool okA = false, okB = false;
        const double x = a.toDouble(&okA), y = b.toDouble(&okB);
        if (okA && okB) return x < y ? -1 : (x > y ? 1 : 0);
    }
    return QString::compare(a.toString(), b.toString(), Qt::CaseInsensitive);
}

int ColumnIndex(const std::vector<QString>& columns, const QString& name) {
    for (size_t i = 0; i < columns.size(); ++i)
        if (columns[i].compare(name, Qt::CaseInsensitive) == 0) return static_cast<int>(i);
    return -1;
}

}  // namespace

// ---------------------------------------------------------------- Recordset

void Recordset::SetIndex(const QString& name) {
    // The name is resolved before anything changes, so an unknown index leaves the previous index
    // and row order in place.
    const int column = ColumnIndex(columns_, name);
    if (column < 0) Fail(kErrNoSuchIndex, QStringLiteral("'%1' isn't an index in this table.").arg(name));
    index_ = name;
    // Rows with equal keys keep the order they had, which decides the row Seek lands on among
    // duplicates.
    std::stable_sort(rows_.begin(), rows_.end(),
                     [column](const auto& a, const auto& b) { return Compare(a[column], b[column]) < 0; });
    pos_ = 0;
}

// Walks the rows one by one and relies on SetIndex having sorted them. With ids 1, 6 and 12, ">="
// 7 passes over 1 and 6 and stops at position 2; "<=" 11 starts from the end, rejects 12 and stops
// at position 1.
void Recordset::Seek(const QString& comparison, const QVariant& key) {
    if (index_.isEmpty()) Fail(kErrNoIndex, QStringLiteral("Operation is not supported for this type of object."));
    const int column = ColumnIndex(columns_, index_);
    const QString op = comparison.trimmed();
    auto passes = [&](const QVariant& value) {
        const int c = Compare(value, key);
        if (op == QLatin1String("=")) return c == 0;
        if (op == QLatin1String(">=")) return c >= 0;
        if (op == QLatin1String(">")) return c > 0;
        if (op == QLatin1String("<=")) return c <= 0;
        if (op == QLatin1String("<")) return c < 0;
        Fail(kErrItemNotFound, QStringLiteral("Invalid comparison '%1' in Seek.").arg(comparison));
    };
    // A miss is assumed first: the position past the last row makes Eof true unless the loop finds
    // a match.
    noMatch_ = true;
    pos_ = static_cast<long>(rows_.size());
    // "<" and "<=" take the last row that qualifies, as the engine's backward seek does.
    const bool backward = op.startsWith(QLatin1Char('<'));
    for (size_t i = 0; i < rows_.size(); ++i) {
        const size_t r = backward ? rows_.size() - 1 - i : i;
        if (passes(rows_[r][column])) {
            pos_ = static_cast<long>(r);
            noMatch_ = false;
            return;
        }
    }
}

bool Recordset::Eof() const { return pos_ >= static_cast<long>(rows_.size()); }

void Recordset::MoveFirst() { pos_ = 0; }

// Stepping off the last row is allowed and makes Eof true; only a further step fails.
void Recordset::MoveNext() {
    if (Eof()) Fail(kErrNoCurrentRecord, QStringLiteral("No current record."));
    ++pos_;
}

QVariant Recordset::Field(const QString& name) const {
    const int column = ColumnIndex(columns_, name);
    if (column < 0) Fail(kErrItemNotFound, QStringLiteral("Item not found in this collection."));
    // The column name has been checked already, so an unknown name is reported as such even
    // without a current row. The Eof test also keeps the position below the row count.
    if (!open_ || Eof() || noMatch_) Fail(kErrNoCurrentRecord, QStringLiteral("No current record."));
    return rows_[static_cast<size_t>(pos_)][static_cast<size_t>(column)];
}

void Recordset::Close() {
    rows_.clear();
    open_ = false;
}

// ---------------------------------------------------------------- Database

Database::~Database() { Close(); }

void Database::Close() {
    if (handle_) sqlite3_close(Handle(handle_));
    // Clearing the handle makes a second Close harmless, which matters because the destructor
    // closes again. Recordsets opened earlier keep their own rows.
    handle_ = nullptr;
}

RecordsetPtr Database::OpenRecordset(const QString& table, int type) {
    if (!handle_) Fail(kErrItemNotFound, QStringLiteral("Object invalid or no longer set."));
    if (type != dbOpenTable) Fail(kErrItemNotFound, QStringLiteral("Invalid argument."));
    // The table name is checked against the file's own tables before it is spliced in.
    bool known = false;
    {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(Handle(handle_), "SELECT 1 FROM sqlite_master WHERE type='table' AND name=? COLLATE NOCASE", -1,
                           &st, nullptr);
        const QByteArray name = table.toUtf8();
        sqlite3_bind_text(st, 1, name.constData(), name.size(), SQLITE_TRANSIENT);
        known = sqlite3_step(st) == SQLITE_ROW;
        sqlite3_finalize(st);
    }
    if (!known)
        Fail(kErrNoSuchTable, QStringLiteral("The Microsoft Jet database engine cannot find the input table or query '%1'.")
                                  .arg(table));
    auto rs = RecordsetPtr(new Recordset);
    rs->table_ = table;
    QString quoted = table;
    // Inside a quoted SQL identifier a double quote is written twice: a table named a"b is
    // selected as "a""b".
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    const QByteArray sql = QStringLiteral("SELECT * FROM \"%1\"").arg(quoted).toUtf8();
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(Handle(handle_), sql.constData(), -1, &st, nullptr) != SQLITE_OK)
        Fail(kErrBadFile, QString::fromUtf8(sqlite3_errmsg(Handle(handle_))));
    const int n = sqlite3_column_count(st);
    for (int i = 0; i < n; ++i) rs->columns_.push_back(QString::fromUtf8(sqlite3_column_name(st, i)));
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        std::vector<QVariant> row;
        row.reserve(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) row.push_back(ColumnValue(st, i));
        rs->rows_.push_back(std::move(row));
    }
    sqlite3_finalize(st);
    // The loop ends on any result but a row, so rc tells a complete read from an error. A partly
    // read table is never returned.
    if (rc != SQLITE_DONE) Fail(kErrBadFile, QString::fromUtf8(sqlite3_errmsg(Handle(handle_))));
    rs->open_ = true;
    return rs;
}

// ---------------------------------------------------------------- DBEngine

DatabasePtr DBEngine::OpenDatabase(const QString& path, bool /*exclusive*/, bool /*readOnly*/) {
    if (!QFileInfo(path).isFile()) Fail(kErrFileNotFound, QStringLiteral("Could not find file '%1'.").arg(path));
    // The constructor is private and DBEngine is a friend, so make_unique could not be used here.
    auto db = DatabasePtr(new Database);
    db->path_ = path;
    sqlite3* h = nullptr;
    const QByteArray name = path.toUtf8();
    if (sqlite3_open_v2(name.constData(), &h, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        // SQLite usually hands back a handle even when opening fails, and that handle still has to
        // be closed.
        if (h) sqlite3_close(h);
        Fail(kErrBadFile, QStringLiteral("Unrecognized database format '%1'.").arg(path));
    }
    // Stored before the probe below, so that if the probe fails, destroying db closes the handle.
    db->handle_ = h;
    // A file that is not a database at all is told now rather than at the first table.
    if (sqlite3_exec(h, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) != SQLITE_OK)
        Fail(kErrBadFile, QStringLiteral("Unrecognized database format '%1'.").arg(path));
    return db;
}

}  // namespace dao
