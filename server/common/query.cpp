/*
 * Checks for null, then for the open state, so Eof is asked only of an open recordset.
 */
#include "server/common/query.h"

namespace qm {

bool HasRows(const ado::RecordsetPtr& recordset) {
    return recordset && recordset->State() == ado::adStateOpen && !recordset->Eof();
}

}  // namespace qm
