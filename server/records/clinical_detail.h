#pragma once
// ClinicalDetail: the record source for a data area or a record-like special source. It fetches
// the records and writes them in place of the selected Quillmark, as lines of text or as rows of
// a table (the author's own table around the Quillmark, or a default table made here), or, for a
// term of an If or Count construct, writes nothing and answers with text.
#include "platform/ado/ado.h"
#include "server/records/records_context.h"
#include "server/tags/parsed_tag.h"

#include <QString>
#include <QStringList>
#include <cstdint>

namespace qm {

// The whole run of one Quillmark's records. Changes ColumnLetters ("0" appended in If/Count
// mode; reduced for tables), ColumnMask (tables), TableOutput (cleared in If/Count mode) and
// FieldList (patient contacts). Returns: in If/Count mode the answer ("0" when nothing was
// found); for text output the number of lines written; otherwise empty.
QString ClinicalDetail(RecordsContext& ctx, ParsedTag& tag);

// The record loop from the recordset's current row; `outputText` accumulates the lines.
// `shown` receives the number of records taken.
QString ShowRecords(RecordsContext& ctx, ado::Recordset& recordset, ParsedTag& tag, QString& outputText,
                    int* shown = nullptr);

// The headings of a default table, one per column letter, from the field list's selected
// fields; ColumnMask becomes the mask of the headed fields, ColumnLetters loses the letters of
// literals and of columns beyond the field list.
void BuildColumnHeadings(QStringList& headings, std::int32_t& columnMask, const QString& fieldList,
                         QString& columnLetters);

// Adds the house table (double outer borders, single inner ones, heading rows repeated) at the
// selection and returns it.
wordproc::Table AddDefaultTable(RecordsContext& ctx, int columns, int rows);

// The non-blank lines of CRLF-separated text (a line of only spaces and tabs is blank), joined by
// CRLF; `count` = their number. When every line is blank: the first line, count 0.
QString DropBlankLines(const QString& text, int& count);

// The field list the patient-contacts source prints.
extern const QString kPatientContactsFieldList;

}  // namespace qm
