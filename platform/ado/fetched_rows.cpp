// A query's cells as fetched, and how a field reads one: the provider's conversions from what
// SQLite holds to the field's type.
#include "platform/ado/ado.h"

#include <cstring>

namespace ado {

namespace {

// "yyyy-MM-dd" or "yyyy-MM-dd HH:mm:ss" exactly (tm stays null for a date alone); anything else
// is left to the general parser.
bool ReadHostTimestamp(const char* s, size_t n, QDate& d, QTime& tm) {
    auto num = [s](int at, int len) {
        int v = 0;
        for (int k = at; k < at + len; ++k) {
            if (s[k] < '0' || s[k] > '9') return -1;
            v = v * 10 + (s[k] - '0');
        }
        return v;
    };
    if (!s || (n != 10 && n != 19) || s[4] != '-' || s[7] != '-') return false;
    const int y = num(0, 4), m = num(5, 2), day = num(8, 2);
    if (y < 0 || m < 0 || day < 0) return false;
    d = QDate(y, m, day);
    if (!d.isValid()) return false;
    if (n == 10) return true;
    if (s[10] != ' ' || s[13] != ':' || s[16] != ':') return false;
    const int h = num(11, 2), mi = num(14, 2), sec = num(17, 2);
    if (h < 0 || mi < 0 || sec < 0) return false;
    tm = QTime(h, mi, sec);
    return tm.isValid();
}

QVariant FromInteger(std::int64_t n) {
    return n >= INT32_MIN && n <= INT32_MAX ? QVariant(static_cast<int>(n)) : QVariant(static_cast<qlonglong>(n));
}

// What a field of type `f` makes of a value SQLite holds as text (or gave as text: a number in a
// text or timestamp field is read as SQLite writes it).
QVariant FromText(const char* raw, size_t size, const FieldInfo& f) {
    const auto text = [&] { return QString::fromUtf8(raw, static_cast<qsizetype>(size)); };
    switch (f.type) {
    case adInteger: {
        bool ok = false;
        const qlonglong n = text().trimmed().toLongLong(&ok);
        return ok ? FromInteger(n) : QVariant(text());
    }
    case adDouble:
    case adNumeric: {
        bool ok = false;
        const double d = text().trimmed().toDouble(&ok);
        return ok ? QVariant(d) : QVariant(text());
    }
    case adBoolean: {
        const QString t = text().trimmed().toLower();
        return QVariant(t == "y" || t == "yes" || t == "t" || t == "true" || t == "1" || t == "-1");
    }
    case adDBTimeStamp: {
        // The host's own forms, "yyyy-MM-dd" and "yyyy-MM-dd HH:mm:ss", read directly: Qt's
        // general parser cost a third of a letter's fill.
        QDate d;
        QTime tm;
        if (ReadHostTimestamp(raw, size, d, tm)) {
            if (f.dateOnly) return QVariant(d);
            return QVariant(tm.isValid() ? QDateTime(d, tm) : d.startOfDay());
        }
        const QString t = text().trimmed();
        if (f.dateOnly) {
            const QDate day = QDate::fromString(t.left(10), Qt::ISODate);
            return day.isValid() ? QVariant(day) : QVariant();
        }
        QDateTime dt = QDateTime::fromString(t.left(19), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        if (!dt.isValid()) dt = QDateTime::fromString(t.left(19), Qt::ISODate);
        if (!dt.isValid()) {
            const QDate day = QDate::fromString(t.left(10), Qt::ISODate);
            if (day.isValid()) dt = day.startOfDay();
        }
        return dt.isValid() ? QVariant(dt) : QVariant();
    }
    case adLongVarBinary:
        return size == 0 ? QByteArray() : QByteArray(raw, static_cast<qsizetype>(size));
    default:
        return text();
    }
}

}  // namespace

void FetchedRows::AddReal(double d) {
    Cell c;
    std::memcpy(&c.value, &d, sizeof d);
    c.kind = Cell::Real;
    cells_.push_back(c);
}

void FetchedRows::AddBytes(const char* data, size_t size) {
    if (size > UINT32_MAX) throw Error(kProviderFailure, QStringLiteral("A value is too large to read."));
    cells_.push_back({static_cast<std::int64_t>(bytes_.size()), static_cast<std::uint32_t>(size), Cell::Bytes});
    if (size) bytes_.append(data, size);
}

QVariant FetchedRows::Value(size_t row, size_t column, const FieldInfo& f) const {
    const Cell& c = cells_[row * columns_ + column];
    switch (c.kind) {
    case Cell::Null: return {};
    case Cell::Integer: return f.type == adBoolean ? QVariant(c.value != 0) : FromInteger(c.value);
    case Cell::Real: {
        double d;
        std::memcpy(&d, &c.value, sizeof d);
        return QVariant(d);
    }
    case Cell::Bytes: break;
    }
    return FromText(bytes_.data() + c.value, c.size, f);
}

}  // namespace ado
