/*
 * Gives callers an ADO-style cursor over rows that came from a query or were built in memory.
 * Fields finds a column by name or number and hands out a Field, which holds the recordset and a
 * column index, so reading or writing it touches whatever row pos_ stands on at that moment.
 * inMemory_ decides what may change: query results refuse writes, while a recordset built in
 * memory takes Append while closed, then Open, then AddNew and SetValue. Misuse is reported by
 * throwing Error with an ADO number.
 */
#include "platform/ado/ado.h"

namespace ado {

namespace {

[[noreturn]] void Fail(std::int64_t number, const QString& text) { throw Error(number, text); }

const QString kNoCurrent = QStringLiteral(
    "Either BOF or EOF is True, or the current record has been deleted. Requested operation requires a "
    "current record.");
const QString kClosed = QStringLiteral("Operation is not allowed when the object is closed.");

QVariant ConvertForField(const FieldInfo& f, const QVariant& value) {
    if (value.isNull() || !value.isValid()) return QVariant();
    // Fail throws, so nothing is returned; the QVariant return type is there to let the
    // conversions write return bad().
    auto bad = [&]() -> QVariant {
        Fail(kErrMultipleStep, QStringLiteral("Multiple-step operation generated errors. Check each status "
                                              "value. (field %1)")
                                   .arg(f.name));
    };
    switch (f.type) {
    case adInteger: {
        bool ok = false;
        const qlonglong n = value.toLongLong(&ok);
        // Text such as 2.75 is no whole number, so toLongLong refuses it and the value goes
        // through double, where the cast drops the fraction and gives 2.
        if (!ok) {
            const double d = value.toDouble(&ok);
            if (!ok) return bad();
            return QVariant(static_cast<int>(d));
        }
        if (n >= INT32_MIN && n <= INT32_MAX) return QVariant(static_cast<int>(n));
        // Beyond 32 bits the value is kept whole as a 64-bit integer: 5000000000 stays 5000000000.
        return QVariant(n);
    }
    case adDouble:
    case adNumeric: {
        bool ok = false;
        const double d = value.toDouble(&ok);
        if (!ok) return bad();
        return QVariant(d);
    }
    case adBoolean:
        if (value.typeId() == QMetaType::QString) {
            // Text is matched without regard to case or outer spaces, and blank text counts as
            // false. Other types go through toBool.
            const QString t = value.toString().trimmed().toLower();
            if (t == "true" || t == "-1" || t == "1" || t == "yes") return QVariant(true);
            if (t == "false" || t == "0" || t == "no" || t.isEmpty()) return QVariant(false);
            return bad();
        }
        return QVariant(value.toBool());
    case adDBTimeStamp: {
        if (value.typeId() == QMetaType::QDate) return f.dateOnly ? value : QVariant(value.toDate().startOfDay());
        if (value.typeId() == QMetaType::QDateTime)
            return f.dateOnly ? QVariant(value.toDateTime().date()) : value;
        const QString t = value.toString().trimmed();
        // The first format that fits wins, and slashed dates are read day first: 05/03/2025 is 5
        // March. Text with a date alone becomes the start of that day, so a dateOnly field and a
        // full timestamp can share the last line.
        QDateTime dt = QDateTime::fromString(t, Qt::ISODate);
        if (!dt.isValid()) dt = QDateTime::fromString(t, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        if (!dt.isValid()) dt = QDateTime::fromString(t, QStringLiteral("dd/MM/yyyy HH:mm:ss"));
        if (!dt.isValid()) {
            QDate d = QDate::fromString(t, Qt::ISODate);
            if (!d.isValid()) d = QDate::fromString(t, QStringLiteral("dd/MM/yyyy"));
            if (!d.isValid()) d = QDate::fromString(t, QStringLiteral("d/M/yyyy"));
            if (!d.isValid()) return bad();
            dt = d.startOfDay();
        }
        return f.dateOnly ? QVariant(dt.date()) : QVariant(dt);
    }
    default:
        if (IsTextType(f.type)) {
            QString t = value.toString();
            // A text longer than the field holds is cut to its size, as the callers that
            // copy host texts into fixed-size fields expect.
            if (f.definedSize > 0 && t.size() > f.definedSize) t.truncate(f.definedSize);
            return QVariant(t);
        }
        return value;
    }
}

}  // namespace

bool IsTextType(int type) {
    return type == adChar || type == adVarChar || type == adLongVarChar || type == adVarWChar ||
           type == adLongVarWChar || type == 130;
}

// ---- Field ----

QString Field::Name() const { return rs_->info_.at(static_cast<size_t>(index_)).name; }
int Field::Type() const { return rs_->info_.at(static_cast<size_t>(index_)).type; }
int Field::DefinedSize() const { return rs_->info_.at(static_cast<size_t>(index_)).definedSize; }
int Field::Attributes() const { return rs_->info_.at(static_cast<size_t>(index_)).attributes; }

QVariant Field::Value() const {
    // The rows are indexed without a bounds check below, so this call has to come first; it throws
    // when the recordset is closed or pos_ is on no row.
    rs_->RequireCurrent();
    if (rs_->fetched_)
        return rs_->fetched_->Value(static_cast<size_t>(rs_->pos_), static_cast<size_t>(index_),
                                    rs_->info_[static_cast<size_t>(index_)]);
    return (*rs_->rows_)[static_cast<size_t>(rs_->pos_)][static_cast<size_t>(index_)];
}

void Field::SetValue(const QVariant& value) {
    rs_->RequireCurrent();
    if (!rs_->inMemory_)
        Fail(kErrNotUpdatable, QStringLiteral("Current Recordset does not support updating. This may be a "
                                              "limitation of the provider, or of the selected locktype."));
    const FieldInfo& f = rs_->info_.at(static_cast<size_t>(index_));
    (*rs_->rows_)[static_cast<size_t>(rs_->pos_)][static_cast<size_t>(index_)] = ConvertForField(f, value);
}

// ---- Fields ----

int Fields::Count() const { return static_cast<int>(rs_->info_.size()); }

Field Fields::Item(int index) const {
    if (index < 0 || index >= Count())
        Fail(kErrItemNotFound, QStringLiteral("Item cannot be found in the collection corresponding to the "
                                              "requested name or ordinal."));
    return Field(rs_, index);
}

Field Fields::Item(const QString& name) const {
    const int i = rs_->IndexOf(name);
    if (i < 0)
        Fail(kErrItemNotFound, QStringLiteral("Item cannot be found in the collection corresponding to the "
                                              "requested name or ordinal. (%1)")
                                   .arg(name));
    return Field(rs_, i);
}

bool Fields::Contains(const QString& name) const { return rs_->IndexOf(name) >= 0; }

void Fields::Append(const QString& name, int type, int definedSize, int attributes) {
    // Rows get one cell per field when AddNew makes them, so a field added to an open recordset
    // would leave the existing rows short.
    if (!rs_->inMemory_ || rs_->state_ != adStateClosed)
        Fail(kErrNotAllowedInContext, QStringLiteral("Operation is not allowed in this context."));
    FieldInfo f;
    f.name = name;
    f.type = type;
    f.definedSize = definedSize;
    f.attributes = attributes;
    const QString key = name.toLower();
    // Taken before push_back, the size is the index the new field is about to get. Of two names
    // that differ in case alone, the first keeps the entry and the second is reached by number.
    if (!rs_->byName_.contains(key)) rs_->byName_.insert(key, static_cast<int>(rs_->info_.size()));
    rs_->info_.push_back(f);
}

// ---- Recordset ----

Recordset::Recordset() = default;

QHash<QString, int> Recordset::NameIndex(const std::vector<FieldInfo>& fields) {
    QHash<QString, int> byName;
    for (size_t i = 0; i < fields.size(); ++i) {
        const QString key = fields[i].name.toLower();
        if (!byName.contains(key)) byName.insert(key, static_cast<int>(i));
    }
    return byName;
}

// byName arrives ready made and has to match fields, since it is not checked here. The rows are
// shared and const, so several recordsets can read one result, each with its own pos_.
std::shared_ptr<Recordset> Recordset::FromFetched(std::vector<FieldInfo> fields, QHash<QString, int> byName,
                                                  std::shared_ptr<const FetchedRows> rows) {
    auto rs = std::make_shared<Recordset>();
    rs->inMemory_ = false;
    rs->info_ = std::move(fields);
    rs->byName_ = std::move(byName);
    rs->fetched_ = std::move(rows);
    rs->state_ = adStateOpen;
    return rs;
}

std::shared_ptr<Recordset> Recordset::FromRows(std::vector<FieldInfo> fields, Rows rows) {
    auto rs = std::make_shared<Recordset>();
    // Every write checks inMemory_ first: a query result's rows are only read.
    rs->inMemory_ = false;
    // Has to run before the move below, which leaves fields without its names.
    rs->byName_ = NameIndex(fields);
    rs->info_ = std::move(fields);
    *rs->rows_ = std::move(rows);
    rs->state_ = adStateOpen;
    return rs;
}

// The answer for a statement that gives no rows. With inMemory_ off, Append and Open refuse it
// too.
std::shared_ptr<Recordset> Recordset::Closed() {
    auto rs = std::make_shared<Recordset>();
    rs->inMemory_ = false;
    return rs;
}

int Recordset::IndexOf(const QString& name) const {
    auto it = byName_.constFind(name.toLower());
    return it == byName_.constEnd() ? -1 : it.value();
}

void Recordset::RequireOpen() const {
    if (state_ != adStateOpen) Fail(kErrObjectClosed, kClosed);
}

void Recordset::RequireCurrent() const {
    RequireOpen();
    if (pos_ < 0 || pos_ >= Count()) Fail(kErrNoCurrentRecord, kNoCurrent);
}

bool Recordset::Eof() const {
    RequireOpen();
    // An empty recordset has pos_ 0 and Count() 0, so Eof and Bof are both true.
    return pos_ >= Count();
}

bool Recordset::Bof() const {
    RequireOpen();
    return Count() == 0 || pos_ < 0;
}

void Recordset::MoveNext() {
    RequireOpen();
    // Stepping off the last row is allowed and makes Eof true; one step more throws. With two rows
    // pos_ goes 0, 1, 2, and the third call fails.
    if (pos_ >= Count()) Fail(kErrNoCurrentRecord, kNoCurrent);
    ++pos_;
}

void Recordset::MoveFirst() {
    RequireOpen();
    pos_ = 0;
}

void Recordset::MoveLast() {
    RequireOpen();
    if (Count() == 0) Fail(kErrNoCurrentRecord, kNoCurrent);
    pos_ = Count() - 1;
}

long Recordset::RecordCount() const {
    RequireOpen();
    return Count();
}

void Recordset::Close() {
    RequireOpen();
    state_ = adStateClosed;
    // A new vector is put in place, so the old one is freed once nothing else holds it. info_ and
    // byName_ stay, so a recordset built in memory can be opened again with the same fields.
    rows_ = std::make_shared<Rows>();
    fetched_.reset();
    pos_ = 0;
}

void Recordset::Open() {
    if (state_ == adStateOpen) Fail(kErrObjectOpen, QStringLiteral("Operation is not allowed when the object is open."));
    if (!inMemory_ || info_.empty())
        Fail(kErrNotAllowedInContext, QStringLiteral("Operation is not allowed in this context."));
    // With dateOnly off, SetValue keeps the time of day in date fields.
    for (FieldInfo& f : info_) f.dateOnly = false;
    state_ = adStateOpen;
    rows_ = std::make_shared<Rows>();
    pos_ = 0;
}

void Recordset::AddNew() {
    RequireOpen();
    if (!inMemory_)
        Fail(kErrNotUpdatable, QStringLiteral("Current Recordset does not support updating. This may be a "
                                              "limitation of the provider, or of the selected locktype."));
    // The new row starts with a null in each cell, and pos_ moves onto it so that SetValue fills
    // it.
    rows_->emplace_back(info_.size());
    pos_ = static_cast<long>(rows_->size()) - 1;
}

void Recordset::Update() {
    RequireOpen();
    if (!inMemory_)
        Fail(kErrNotUpdatable, QStringLiteral("Current Recordset does not support updating. This may be a "
                                              "limitation of the provider, or of the selected locktype."));
    // Values are written straight into the row; there is no pending edit to commit.
}

}  // namespace ado
