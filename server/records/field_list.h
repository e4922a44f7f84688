#pragma once
// The field-list language: the "+"-separated description of one output line (a source
// prefix, then field names, quoted literals and group marks), how a host format string
// becomes one, and which column each column letter shows.
#include <QString>

namespace qm {

// A host format string (the output format the host keeps for a data area) as a field list.
// `sourceName` is the data area's file name before its "." (e.g. "TEST"); `dropEventDate`
// leaves EVENTDATE out (consultation output); `hostRewrites` turns the host's two-column
// spellings (blood pressure, issue counts, lab ranges) into this system's derived columns.
QString ConvertFieldList(const QString& format, const QString& sourceName, bool dropEventDate, bool hostRewrites);

// The standard fit-note format the host ships, and the field list it is extended to.
extern const QString kHostFitNoteFormat;
extern const QString kExtendedFitNoteFieldList;

// Takes the next token off the front of `list`: the text before the first "+", trimmed
// of spaces; without a "+" the whole (untrimmed) list, leaving it empty.
QString NextFieldToken(QString& list);

// Group state bits while a field list is walked.
enum GroupState : int {
    kInGroup = 1,        // inside a group
    kGroupCloses = 2,    // the group closes at this token
    kGroupMissing = 4,   // a field in the group had no value
};

// Reads and strips the group marks of a token: "(" opens a group (state becomes kInGroup,
// every "(" removed), a ")" as the token's last character closes it (kGroupCloses added,
// every ")" removed).
void GroupMarks(int& state, QString& token);

// The column list of a select statement for a field list: group marks, literals and
// RECALL_ID dropped, fields joined by ", "; the source prefix is returned through
// `sourcePrefix`. A list that still holds host-only columns ("TNUM+", "+CLINICIAN",
// "+OPRATRVAL") cannot be selected: throws platform::Error naming the column.
QString FieldListToColumns(const QString& fieldList, QString& sourcePrefix);

// What one character of ColumnLetters shows.
enum class ColumnKind {
    Token,       // the value of a field-list token ("a" to "w")
    EventDate,   // "1": EVENTDATE as text
    SysDate,     // "2": SYSDATE as dd/mm/yy
    SysTime,     // "3": SYSDATE as hh:mm
    Systolic,    // "x": only when the list holds "+BP_READING"
    Diastolic,   // "y": likewise
    Clinician,   // "z": the clinician's name
    OneLine,     // "0": no column; line breaks in text values become spaces
    Empty,       // "4" to "9", "!" and anything else: an empty column
};
struct ColumnLetter {
    ColumnKind kind = ColumnKind::Empty;
    int token = -1;  // for Token: the token number, (character code - 1) AND 31
};
ColumnLetter ColumnOf(QChar letter);

}  // namespace qm
