#pragma once
// The test every query site makes of its result: an open recordset that is not at its end.
#include "platform/ado/ado.h"

namespace qm {

// True exactly when the recordset is open (State 1) and not at EOF.
bool HasRows(const ado::RecordsetPtr& recordset);

}  // namespace qm
