/*
 * Adds the host's SQL functions to one SQLite connection: names looked up from codes and ids, date
 * arithmetic and text helpers. RegisterHostFunctions creates one state that SQLite hands back to
 * the callbacks as user data. The naming functions go through AnswerLookup, which gives a kept
 * answer or runs a cached statement through Lookup; the date functions read their arguments with
 * ParseDate and ParseUnit. RememberLookups may be on only while the data cannot change.
 * ReleaseStatements has to run before the connection closes, because sqlite3_close refuses while
 * prepared statements are open.
 */
#include "platform/ado/host_functions.h"

#include <QHash>
#include <QPair>
#include <QString>
#include <QStringList>

#include <sqlite3.h>

#include <cmath>

namespace ado {

// The cached statements outlive a call, so they must be left ready for the next one. Without the
// reset, a statement stopped on a row would hold its read open and reject the next bind; a reset
// alone keeps the old bindings, hence the second call.
StatementReset::~StatementReset() {
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
}

namespace {

}  // namespace

// Owned by the SQLite connection once registered; callers hold only a borrowed pointer. The maps
// are keyed by the address of the SQL text, not its content, so a lookup must pass the same array
// or literal on each call to find its statement again.
struct HostFunctions {
    sqlite3* db;
    // Borrowed: the function object must live as long as the connection, as GetDate reads it on
    // each call.
    const NowFunction* now;
    // The naming lookups' statements, prepared once per connection (keyed by their fixed text).
    QHash<const char*, sqlite3_stmt*> statements;
    // While the connection reads one snapshot, a naming function's answer cannot change: its
    // text (UTF-8, as SQLite takes it; null for none) is kept per lookup and key.
    bool remember = false;
    // The flag is needed because a null text and an empty one have the same bytes, yet one must
    // come back as NULL and the other as ''.
    struct Named {
        bool null = true;
        QByteArray utf8;
    };
    QHash<QPair<const char*, QByteArray>, Named> answers;
    QPair<const char*, QByteArray> key;  // reused: a letter's queries call the functions row by row

    // The state stays usable afterwards: Lookup finds no statement in the emptied map and prepares
    // it again. The remember switch is left as it was.
    void Release() {
        for (sqlite3_stmt* s : statements) sqlite3_finalize(s);
        statements.clear();
        answers.clear();
    }
    ~HostFunctions() { Release(); }
};

namespace {

using State = HostFunctions;

// Whole reals lose their fraction so that a code stored as 7.0 reads "7", where SQLite's own text
// would be "7.0"; 2.5 stays "2.5". The 1e15 bound keeps the cast to an integer in range. SQL NULL
// gives a null QString.
QString ArgText(sqlite3_value* v) {
    if (sqlite3_value_type(v) == SQLITE_FLOAT) {
        const double d = sqlite3_value_double(v);
        if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 1e15)
            return QString::number(static_cast<long long>(d));
        return QString::number(d, 'g', 15);
    }
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(v));
    return text ? QString::fromUtf8(text, sqlite3_value_bytes(v)) : QString();
}

bool IsNull(sqlite3_value* v) { return sqlite3_value_type(v) == SQLITE_NULL; }

// The bytes are local, so SQLITE_TRANSIENT makes SQLite copy them before they go. A null QString
// comes out as empty text here, not as NULL; callers that mean NULL set it themselves.
void ResultText(sqlite3_context* ctx, const QString& s) {
    const QByteArray utf8 = s.toUtf8();
    sqlite3_result_text(ctx, utf8.constData(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
}

// Runs a one-row lookup on the host tables; the columns of its first row as texts, or
// an empty list when there is no row. Reports a failing lookup as the function's error.
bool Lookup(sqlite3_context* ctx, const char* sql, sqlite3_value* key, QStringList& out) {
    // True with an empty list means no row; false means the error is already set on the context,
    // and the caller must return without setting another result.
    auto* st = static_cast<State*>(sqlite3_user_data(ctx));
    auto fail = [&] {
        const QByteArray msg = QByteArray("host lookup failed: ") + sqlite3_errmsg(st->db);
        sqlite3_result_error(ctx, msg.constData(), -1);
        return false;
    };
    sqlite3_stmt* stmt = st->statements.value(sql);
    if (!stmt) {
        if (sqlite3_prepare_v3(st->db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK) {
            // The message is read before the finalize, since a later call on the connection may
            // replace it.
            const bool r = fail();
            sqlite3_finalize(stmt);
            return r;
        }
        st->statements.insert(sql, stmt);
    }
    // Declared before the bind so that all the exits below reset the statement. The texts are
    // copied into the list, and any error message is read, before it runs.
    const StatementReset reset{stmt};
    sqlite3_bind_value(stmt, 1, key);
    const int rc = sqlite3_step(stmt);
    if (rc == SQLITE_ROW) {
        for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
            const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
            out << (t ? QString::fromUtf8(t, sqlite3_column_bytes(stmt, i)).trimmed() : QString());
        }
    } else if (rc != SQLITE_DONE) {
        return fail();
    }
    return true;
}

// A naming function's answer for `key`: `name` makes the text from the lookup's first row (a
// null text for none). Answered from what was kept while the snapshot lasts.
void AnswerLookup(sqlite3_context* ctx, const char* sql, sqlite3_value* key, QString (*name)(const QStringList& row)) {
    // A NULL key equals nothing in SQL, so the lookup could find no row; answering at once saves
    // the query.
    if (IsNull(key)) return sqlite3_result_null(ctx);
    auto* st = static_cast<State*>(sqlite3_user_data(ctx));
    if (st->remember) {
        // The key's type matters to SQLite's comparison: an integer 7 and a text "7" differ. A
        // text or integer key is kept as SQLite's own bytes (no conversion on every call); a
        // real as ArgText shows it.
        const int type = sqlite3_value_type(key);
        // The kept key is the value's type digit, a colon and its text: integer 7 gives "1:7" and
        // text "7" gives "3:7". The type is read first because asking SQLite for the text may
        // convert the value. Lookup leaves this field alone, so it still holds the right key for
        // the insert at the end.
        st->key.first = sql;
        st->key.second.truncate(0);
        st->key.second.append(static_cast<char>('0' + type)).append(':');
        if (type == SQLITE_FLOAT) {
            st->key.second.append(ArgText(key).toUtf8());
        } else {
            const auto* bytes = reinterpret_cast<const char*>(sqlite3_value_text(key));
            st->key.second.append(bytes, sqlite3_value_bytes(key));
        }
        if (auto it = st->answers.constFind(st->key); it != st->answers.constEnd()) {
            if (it->null) return sqlite3_result_null(ctx);
            return sqlite3_result_text(ctx, it->utf8.constData(), static_cast<int>(it->utf8.size()), SQLITE_TRANSIENT);
        }
    }
    QStringList row;
    // A failed lookup leaves before the insert, so an error is never kept and the next call tries
    // again.
    if (!Lookup(ctx, sql, key, row)) return;
    const QString text = name(row);
    State::Named named{text.isNull(), text.toUtf8()};
    if (named.null) sqlite3_result_null(ctx);
    else sqlite3_result_text(ctx, named.utf8.constData(), static_cast<int>(named.utf8.size()), SQLITE_TRANSIENT);
    // Null answers are kept too, so a code without a row is searched for once per snapshot. The
    // move comes last because the result above is taken from the same bytes.
    if (st->remember) st->answers.insert(st->key, std::move(named));
}

// Empty parts are dropped before joining, so a missing title gives "Ann Lee" and not a leading
// space.
QString JoinParts(const QStringList& parts) {
    QStringList kept;
    for (const QString& p : parts)
        if (!p.isEmpty()) kept << p;
    return kept.join(' ');
}

QString FirstColumn(const QStringList& row) { return row.isEmpty() ? QString() : row.first(); }

// A person's name from its parts; null when there is none.
QString JoinedName(const QStringList& row) {
    const QString name = JoinParts(row);
    return row.isEmpty() || name.isEmpty() ? QString() : name;
}

// The SQL is a template argument because SQLite takes a plain function pointer, which cannot carry
// a captured text. Instances with the same array, such as PICK and ROL, share one statement and
// one set of answers.
template <const char* Sql>
void NameOf(sqlite3_context* ctx, int, sqlite3_value** argv) {
    AnswerLookup(ctx, Sql, argv[0], FirstColumn);
}

// Only rows flagged 1 count here, and the lowest rowid wins among duplicates; a code with no such
// row gives NULL.
constexpr char kPickSql[] =
    "SELECT text FROM pickitem WHERE code = ?1 AND auditflag = 1 ORDER BY rowid LIMIT 1";
// Unlike the pick lookup, the flag only ranks the rows: the highest comes first, but a row with a
// lower flag still gives its name when it is the only one.
constexpr char kOrganisationSql[] = "SELECT name FROM organisation WHERE entity_id = ?1 ORDER BY auditflag DESC LIMIT 1";
constexpr char kDepartmentSql[] = "SELECT name FROM department WHERE entity_id = ?1 ORDER BY auditflag DESC LIMIT 1";
constexpr char kPracticeSql[] = "SELECT name FROM practice WHERE entity_id = ?1 ORDER BY auditflag DESC LIMIT 1";

void Staff(sqlite3_context* ctx, int, sqlite3_value** argv) {
    AnswerLookup(ctx, "SELECT title, forename, surname FROM staff WHERE entity_id = ?1 ORDER BY auditflag DESC LIMIT 1",
                 argv[0], JoinedName);
}

// The title held here is a code, so an inner query turns it into its pick text; Staff uses its
// title column as it stands. A code without a text gives NULL, which JoinParts leaves out.
void Person(sqlite3_context* ctx, int, sqlite3_value** argv) {
    AnswerLookup(ctx,
                 "SELECT (SELECT text FROM pickitem WHERE code = person.title AND auditflag = 1 "
                 "ORDER BY rowid LIMIT 1), forename, surname FROM person WHERE entity_id = ?1 "
                 "ORDER BY auditflag DESC LIMIT 1",
                 argv[0], JoinedName);
}

// Joins its non-null arguments with single spaces; NULL when every argument is NULL. Plain
// ASCII texts and integers are joined as SQLite's own bytes: result lists call it on every row.
void ConcatSpace(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    QByteArray joined;
    bool any = false;
    for (int i = 0; i < argc; ++i) {
        // Only NULL is skipped, not empty text: 'a', NULL, 'b' gives "a b", while 'a', '', 'b'
        // gives two spaces between the letters.
        if (IsNull(argv[i])) continue;
        if (any) joined.append(' ');
        any = true;
        const int type = sqlite3_value_type(argv[i]);
        const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[i]));
        const int size = sqlite3_value_bytes(argv[i]);
        // Reals take the slower path so that 7.0 is joined as "7", as ArgText writes it. Texts
        // with bytes of 0x80 and above also go through QString.
        bool ascii = type != SQLITE_FLOAT && text;
        for (int k = 0; ascii && k < size; ++k) ascii = static_cast<unsigned char>(text[k]) < 0x80;
        if (ascii) joined.append(text, size);
        else joined.append(ArgText(argv[i]).toUtf8());
    }
    if (!any) return sqlite3_result_null(ctx);
    sqlite3_result_text(ctx, joined.constData(), static_cast<int>(joined.size()), SQLITE_TRANSIENT);
}

// ---- dates ----

struct HostDate {
    QDateTime value;
    bool hasTime = false;
};

// Tries the formats in turn and takes the first that fits the whole text. Forms with a time come
// first, and hasTime records which group matched so that results can keep the same shape. Slashed
// dates are day first: 03/04/2024 is 3 April. Callers test for NULL beforehand, because here it
// would merely look like an unreadable date.
bool ParseDate(sqlite3_value* v, HostDate& out) {
    const QString t = ArgText(v).trimmed();
    static const char* withTime[] = {"yyyy-MM-dd HH:mm:ss", "yyyy-MM-ddTHH:mm:ss", "yyyy-MM-dd HH:mm",
                                     "dd/MM/yyyy HH:mm:ss", "d/M/yyyy HH:mm:ss",   "dd/MM/yyyy HH:mm"};
    for (const char* f : withTime) {
        QDateTime dt = QDateTime::fromString(t, QLatin1String(f));
        if (dt.isValid()) {
            out = {dt, true};
            return true;
        }
    }
    QString dateText = t;
    if (dateText.size() > 10 && dateText[10] == '.') dateText.truncate(10);  // fractional seconds dropped
    static const char* dateOnly[] = {"yyyy-MM-dd", "dd/MM/yyyy", "d/M/yyyy", "yyyyMMdd"};
    for (const char* f : dateOnly) {
        QDate d = QDate::fromString(t, QLatin1String(f));
        if (d.isValid()) {
            out = {d.startOfDay(), false};
            return true;
        }
    }
    return false;
}

void ResultDate(sqlite3_context* ctx, const QDateTime& dt, bool withTime) {
    ResultText(ctx, dt.toString(withTime ? QStringLiteral("yyyy-MM-dd HH:mm:ss") : QStringLiteral("yyyy-MM-dd")));
}

enum class Unit { Year, Quarter, Month, DayOfYear, Day, Week, Weekday, Hour, Minute, Second, Unknown };

// The short forms are easy to confuse: "m" is month while "n" and "mi" are minute, "y" is day of
// year, and "w" is weekday, not week. Unknown makes the callers report an error.
Unit ParseUnit(sqlite3_value* v) {
    const QString u = ArgText(v).trimmed().toLower();
    if (u == "year" || u == "yy" || u == "yyyy") return Unit::Year;
    if (u == "quarter" || u == "qq" || u == "q") return Unit::Quarter;
    if (u == "month" || u == "mm" || u == "m") return Unit::Month;
    if (u == "dayofyear" || u == "dy" || u == "y") return Unit::DayOfYear;
    if (u == "day" || u == "dd" || u == "d") return Unit::Day;
    if (u == "week" || u == "wk" || u == "ww") return Unit::Week;
    if (u == "weekday" || u == "dw" || u == "w") return Unit::Weekday;
    if (u == "hour" || u == "hh") return Unit::Hour;
    if (u == "minute" || u == "mi" || u == "n") return Unit::Minute;
    if (u == "second" || u == "ss" || u == "s") return Unit::Second;
    return Unit::Unknown;
}

void GetDate(sqlite3_context* ctx, int, sqlite3_value**) {
    auto* st = static_cast<State*>(sqlite3_user_data(ctx));
    // Both the pointer and the function it points to may be empty; either way the system clock is
    // used.
    const QDateTime now = (st->now && *st->now) ? (*st->now)() : QDateTime::currentDateTime();
    ResultDate(ctx, now, true);
}

void DateAdd(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (IsNull(argv[1]) || IsNull(argv[2])) return sqlite3_result_null(ctx);
    const Unit unit = ParseUnit(argv[0]);
    HostDate d;
    if (unit == Unit::Unknown || !ParseDate(argv[2], d))
        return sqlite3_result_error(ctx, "DATEADD: invalid date part or date", -1);
    const qint64 n = sqlite3_value_int64(argv[1]);
    QDateTime r = d.value;
    // A date without a time stays one for units of a day or longer. The time units switch the time
    // on, since it would otherwise be lost: 5 hours added to 2024-03-01 gives 2024-03-01 05:00:00.
    bool withTime = d.hasTime;
    switch (unit) {
    case Unit::Year: r = r.addYears(static_cast<int>(n)); break;
    case Unit::Quarter: r = r.addMonths(static_cast<int>(n * 3)); break;
    // Qt keeps the day within the target month: 31 January 2024 plus one month is 29 February.
    case Unit::Month: r = r.addMonths(static_cast<int>(n)); break;
    case Unit::DayOfYear:
    case Unit::Day:
    case Unit::Weekday: r = r.addDays(n); break;
    case Unit::Week: r = r.addDays(n * 7); break;
    case Unit::Hour: r = r.addSecs(n * 3600); withTime = true; break;
    case Unit::Minute: r = r.addSecs(n * 60); withTime = true; break;
    case Unit::Second: r = r.addSecs(n); withTime = true; break;
    case Unit::Unknown: break;
    }
    ResultDate(ctx, r, withTime);
}

// The result is the second date minus the first, so it is negative when the second is earlier.
void DateDiff(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (IsNull(argv[1]) || IsNull(argv[2])) return sqlite3_result_null(ctx);
    const Unit unit = ParseUnit(argv[0]);
    HostDate a, b;
    if (unit == Unit::Unknown || !ParseDate(argv[1], a) || !ParseDate(argv[2], b))
        return sqlite3_result_error(ctx, "DATEDIFF: invalid date part or date", -1);
    const QDate da = a.value.date(), db = b.value.date();
    qint64 r = 0;
    // Counts the boundaries crossed, as the host does: 31 Dec to 1 Jan is one year.
    switch (unit) {
    case Unit::Year: r = db.year() - da.year(); break;
    // Quarters are numbered 0 to 3 within the year: November 2023 to February 2024 is 1 * 4 + 0 -
    // 3 = 1.
    case Unit::Quarter: r = (db.year() - da.year()) * 4 + (db.month() - 1) / 3 - (da.month() - 1) / 3; break;
    case Unit::Month: r = (db.year() - da.year()) * 12 + db.month() - da.month(); break;
    case Unit::DayOfYear:
    case Unit::Day:
    case Unit::Weekday: r = da.daysTo(db); break;
    // Both dates are moved back to their Sunday (Qt's Sunday is 7, and 7 % 7 is 0) and the whole
    // weeks between are counted. Saturday 2 March 2024 goes to 25 February and Sunday 3 March
    // stays, so one day apart gives 7 / 7 = 1.
    case Unit::Week: r = da.addDays(-(da.dayOfWeek() % 7)).daysTo(db.addDays(-(db.dayOfWeek() % 7))) / 7; break;
    case Unit::Hour: r = a.value.secsTo(b.value) / 3600; break;
    case Unit::Minute: r = a.value.secsTo(b.value) / 60; break;
    case Unit::Second: r = a.value.secsTo(b.value); break;
    case Unit::Unknown: break;
    }
    sqlite3_result_int64(ctx, r);
}

void DatePart(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (IsNull(argv[1])) return sqlite3_result_null(ctx);
    const Unit unit = ParseUnit(argv[0]);
    HostDate d;
    if (unit == Unit::Unknown || !ParseDate(argv[1], d))
        return sqlite3_result_error(ctx, "DATEPART: invalid date part or date", -1);
    const QDate date = d.value.date();
    const QTime time = d.value.time();
    qint64 r = 0;
    switch (unit) {
    case Unit::Year: r = date.year(); break;
    // The integer division groups months by three: May gives 4 / 3 + 1 = 2.
    case Unit::Quarter: r = (date.month() - 1) / 3 + 1; break;
    case Unit::Month: r = date.month(); break;
    case Unit::DayOfYear: r = date.dayOfYear(); break;
    case Unit::Day: r = date.day(); break;
    case Unit::Week: r = date.weekNumber(); break;
    case Unit::Weekday: r = date.dayOfWeek() % 7 + 1; break;  // Sunday 1
    case Unit::Hour: r = time.hour(); break;
    case Unit::Minute: r = time.minute(); break;
    case Unit::Second: r = time.second(); break;
    case Unit::Unknown: break;
    }
    sqlite3_result_int64(ctx, r);
}

// Part is 0 for the year, 1 for the month and anything else for the day; one body thus serves
// three SQL functions.
template <int Part>
void DateField(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (IsNull(argv[0])) return sqlite3_result_null(ctx);
    HostDate d;
    if (!ParseDate(argv[0], d)) return sqlite3_result_error(ctx, "invalid date", -1);
    const QDate date = d.value.date();
    sqlite3_result_int(ctx, Part == 0 ? date.year() : Part == 1 ? date.month() : date.day());
}

// ---- texts ----

void Left(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (IsNull(argv[0]) || IsNull(argv[1])) return sqlite3_result_null(ctx);
    const qint64 n = sqlite3_value_int64(argv[1]);
    if (n < 0) return sqlite3_result_error(ctx, "Invalid length parameter passed to the LEFT function.", -1);
    // The count is capped before it is narrowed, so a huge value stays positive and returns the
    // whole text. Characters are counted in QString's UTF-16 units.
    ResultText(ctx, ArgText(argv[0]).left(static_cast<int>(std::min<qint64>(n, INT32_MAX))));
}

void Right(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (IsNull(argv[0]) || IsNull(argv[1])) return sqlite3_result_null(ctx);
    const qint64 n = sqlite3_value_int64(argv[1]);
    if (n < 0) return sqlite3_result_error(ctx, "Invalid length parameter passed to the RIGHT function.", -1);
    ResultText(ctx, ArgText(argv[0]).right(static_cast<int>(std::min<qint64>(n, INT32_MAX))));
}

// The length without trailing spaces, as the host counts it.
void Len(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (IsNull(argv[0])) return sqlite3_result_null(ctx);
    // Only the space character is dropped; a trailing tab still counts. 'ab  ' gives 2, and a text
    // of spaces gives 0.
    QString s = ArgText(argv[0]);
    while (!s.isEmpty() && s.back() == ' ') s.chop(1);
    sqlite3_result_int(ctx, static_cast<int>(s.size()));
}

void CharIndex(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (IsNull(argv[0]) || IsNull(argv[1])) return sqlite3_result_null(ctx);
    // The sought text is the first argument and the searched text the second. Positions start at
    // 1; a missing, NULL or smaller start means 1.
    qint64 start = argc > 2 && !IsNull(argv[2]) ? sqlite3_value_int64(argv[2]) : 1;
    if (start < 1) start = 1;
    const qsizetype at = ArgText(argv[1]).indexOf(ArgText(argv[0]), static_cast<qsizetype>(start - 1), Qt::CaseInsensitive);
    // The position is counted from the beginning of the text, not from the start argument: 'b' in
    // 'abcb' from 3 searches from index 2, finds index 3 and gives 4. Not found is -1 in Qt and 0
    // here.
    sqlite3_result_int64(ctx, at < 0 ? 0 : at + 1);
}

void Space(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (IsNull(argv[0])) return sqlite3_result_null(ctx);
    const qint64 n = sqlite3_value_int64(argv[0]);
    // A negative count gives NULL here, whereas Left and Right report an error. Large counts are
    // cut to 8000 spaces.
    if (n < 0) return sqlite3_result_null(ctx);
    ResultText(ctx, QString(static_cast<int>(std::min<qint64>(n, 8000)), ' '));
}

void DeleteState(void* p) { delete static_cast<State*>(p); }

}  // namespace

// The returned pointer is for RememberLookups and ReleaseStatements only; the caller must not
// delete it or use it after the connection has closed.
HostFunctions* RegisterHostFunctions(sqlite3* db, const NowFunction* now) {
    // One state per connection, kept alive as long as the connection by the last destructor.
    auto* state = new State{db, now, {}, false, {}, {}};
    struct Def {
        const char* name;
        int args;
        void (*fn)(sqlite3_context*, int, sqlite3_value**);
        bool deterministic;
    };
    // A function may be marked deterministic only if its arguments alone decide the result, as
    // SQLite may then reuse one call's result. The naming functions read tables and GETDATE reads
    // the clock, so they are not. CHARINDEX appears twice because SQLite picks a function by name
    // and argument count; -1 accepts any number.
    const Def defs[] = {
        {"PICK", 1, NameOf<kPickSql>, false},
        {"ROL", 1, NameOf<kPickSql>, false},
        {"STAFF", 1, Staff, false},
        {"PERSON", 1, Person, false},
        {"ORGANISATION", 1, NameOf<kOrganisationSql>, false},
        {"DEPARTMENT", 1, NameOf<kDepartmentSql>, false},
        {"PRACTICE", 1, NameOf<kPracticeSql>, false},
        {"CONCATSPACE", -1, ConcatSpace, true},
        {"GETDATE", 0, GetDate, false},
        {"DATEADD", 3, DateAdd, true},
        {"DATEDIFF", 3, DateDiff, true},
        {"DATEPART", 2, DatePart, true},
        {"YEAR", 1, DateField<0>, true},
        {"MONTH", 1, DateField<1>, true},
        {"DAY", 1, DateField<2>, true},
        {"QM_LEFT", 2, Left, true},
        {"QM_RIGHT", 2, Right, true},
        {"QM_LEN", 1, Len, true},
        {"CHARINDEX", 2, CharIndex, true},
        {"CHARINDEX", 3, CharIndex, true},
        {"SPACE", 1, Space, true},
    };
    bool first = true;
    for (const Def& d : defs) {
        const int flags = SQLITE_UTF8 | (d.deterministic ? SQLITE_DETERMINISTIC : 0);
        // The functions share one state, so just one registration carries the destructor; more
        // would delete it repeatedly. SQLite also runs it when that registration is replaced, so
        // PICK with one argument must not be registered again on this connection.
        sqlite3_create_function_v2(db, d.name, d.args, flags, state, d.fn, nullptr, nullptr,
                                   first ? &DeleteState : nullptr);
        first = false;
    }
    return state;
}

// Switch it off when the snapshot ends: that drops the kept answers, which could be stale once the
// tables change. The prepared statements stay, as they read the tables anew.
void RememberLookups(HostFunctions* functions, bool on) {
    functions->remember = on;
    if (!on) functions->answers.clear();
}

// Call this before closing the connection. The state's destructor cannot do it in time, since
// SQLite runs it only during a close that open statements would already have stopped.
void ReleaseStatements(HostFunctions* functions) { functions->Release(); }

}  // namespace ado
