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

namespace ado {

using NowFunction = std::function<QDateTime()>;

// `now` is read at every GETDATE() call; it must outlive the connection.
void RegisterHostFunctions(sqlite3* db, const NowFunction* now);

}  // namespace ado
