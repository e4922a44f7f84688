#pragma once
// ShowThisRecord: one row of a recordset as one line of output, by the data area's field list
// and the Quillmark's column letters, with every per-field rule (codes, staff, recalls, drugs,
// pick lists, booleans, dates by precision, free text); and the small host lookups it uses.
#include "platform/ado/ado.h"
#include "server/records/records_context.h"

#include <QString>
#include <cstdint>

namespace qm {

// The line for the recordset's current row: columns separated by a single space (text output,
// the line begins with one) or a tab (table output, no leading tab). Failures go to the
// reporter as "ShowThisRecord"; an unreadable column leaves its slot empty.
QString ShowThisRecord(RecordsContext& ctx, ado::Recordset& recordset, const QString& fieldList,
                       std::int32_t columnMask, const QString& columnLetters, bool tableOutput, bool ifMode,
                       bool omitEventDate);

// The host's lookups; each returns an empty text when the host has no row.
QString DrugCode(RecordsContext& ctx, const QString& code);
QString GetClinician(RecordsContext& ctx, std::int32_t staffId);
QString ReCallID(RecordsContext& ctx, std::int32_t recallId);
QString ReadTermFromCode(RecordsContext& ctx, const QString& code);

// A date value as the output shows it (dd/mm/yyyy); anything else as its text.
QString RecordDateText(const QVariant& value);

}  // namespace qm
