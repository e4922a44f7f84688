#pragma once
// The host connection step and the query pattern every query site follows.
//
// A connection holder is unset (null), set to an unopened connection (after a failed
// open), or set to an open connection. The run driver, the builder window and the filing
// module each own one holder and fill it with ConnectToNelvia.
#include "platform/ado/ado.h"
#include "server/common/query.h"
#include "platform/ui/message_box.h"

#include <QString>

#include <functional>
#include <memory>

namespace qm {

using ConnectionHolder = std::shared_ptr<ado::Connection>;

// Used exactly as written: the provider finds the host database itself.
inline const QString kNelviaConnectionString =
    QStringLiteral("Provider=NelOLEDB; Data Source=''; Location=''; User ID=''; Password=''");

// Fills `holder` with an open connection to the host database; true on success. On failure
// it tells the user in a message box (critical icon, OK, title "Quillmarks") and returns
// false: without a data directory in the registry the holder is left as it was; when the
// open fails the holder keeps the unopened connection.
bool ConnectToNelvia(ConnectionHolder& holder, ui::MessageBoxes& boxes);


// The query pattern: a new command on the holder's connection with `sql` as its text, the
// text shown through `showSql` when given (so the error window can show the failed query),
// executed for a forward-only, read-only recordset. Failures are thrown to the caller's
// error handler (ado::Error), as are those of an unset or unopened holder.
ado::RecordsetPtr ExecuteQuery(const ConnectionHolder& holder, const QString& sql,
                               const std::function<void(const QString&)>& showSql = {});

}  // namespace qm
