#pragma once
// The host provider's SQL functions, registered on every SQLite connection the provider
// opens: the naming functions (PICK, ROL, STAFF, PERSON, ORGANISATION, DEPARTMENT, PRACTICE)
// that answer from the host's own tables, CONCATSPACE, the date functions (GETDATE, DATEADD,
// DATEDIFF, DATEPART, YEAR, MONTH, DAY) and the text functions the host's queries use under
// their host names (LEFT, RIGHT and LEN arrive renamed QM_LEFT, QM_RIGHT, QM_LEN by the
// dialect rewrite; CHARINDEX, SPACE, STR).
#include <QDateTime>

#include <functional>

struct sqlite3;
struct sqlite3_stmt;

namespace ado {

using NowFunction = std::function<QDateTime()>;

// The functions' state on one connection; owned by the connection (freed when it closes).
struct HostFunctions;

// `now` is read at every GETDATE() call; it must outlive the connection.
HostFunctions* RegisterHostFunctions(sqlite3* db, const NowFunction* now);
// While on, a naming lookup answers a key it has answered before without asking the database:
// only for a connection reading one unchanging snapshot. Off forgets every answer.
void RememberLookups(HostFunctions* functions, bool on);
// Finalises the lookups' statements; the connection can then close at once.
void ReleaseStatements(HostFunctions* functions);

// Leaves a kept statement ready for its next use (reset, values unbound) however the use ends.
struct StatementReset {
    sqlite3_stmt* statement;
    ~StatementReset();
};

}  // namespace ado
