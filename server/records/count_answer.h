#pragma once
// The answer a record source gives inside an If condition or a Count expression: usually the
// number of records, but the value itself for one numeric column, a sum or an average over
// several records, a rate per day over a date and a value column, and a true/false flag for the
// smoker and drinker fields.
#include <QString>
#include <functional>

namespace qm {

// The ADO type of the recordset field of that name (3 integer, 5 double, 135 date/time).
// Throws when there is no such field.
using FieldTypeOf = std::function<int(const QString& fieldName)>;

// `shown` = records taken; `outputText` = their lines joined by CRLF after blank lines were
// dropped; `columnLetters` ends with the "0" of If/Count mode. Results are decimal text, "-1"
// (true) or "0" (false). Nothing here divides by zero: an average of no non-zero values and a
// rate over a period of no days answer "0". Throws platform::Error for a column letter that
// names no field of the list.
QString CountAnswer(int shown, const QString& outputText, const QString& columnLetters, const QString& fieldList,
                    const FieldTypeOf& fieldType);

}  // namespace qm
