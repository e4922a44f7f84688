#pragma once
// The grammar of one Quillmark: name, code list, sort word, records and interval, column
// letters and masks, title. GetEntityETC fills a ParsedTag from the Quillmark's text (after
// the extractor has taken off its NTP. and COUNT. prefixes). It never rejects a Quillmark:
// an unclosed bracket ends the parse with what was read so far; only run-time faults (an
// interval with no date of birth to count from, a number out of range) go to the reporter.
#include "server/common/error_reporter.h"
#include "server/tags/parsed_tag.h"

#include <QDate>
#include <QString>

namespace qm {

// The run data the parser needs, handed in by the run driver.
struct TagParseContext {
    QDate today;         // the run's clock
    QDate dateOfBirth;   // the patient's; null when unknown
    ErrorReporter& reporter;
};

// Fills EntityName, Title, IncludeCodes, ExcludeCodes, SortWord, ColumnMask, RecordCount,
// SinceDate, UntilDate, TableOutput and ColumnLetters. The caller resets them first
// (ParsedTag::ResetParsedFields). Faults are reported with the label "GetEntityETC".
void GetEntityETC(const QString& tagText, ParsedTag& tag, const TagParseContext& context);

// The longest leading run of name characters (A-Z, a-z, 0-9, _).
QString LeadingIdentifier(const QString& text);

// "(G30.,-G311.)" -> IncludeCodes {G30.}, ExcludeCodes {G311.}. An array that receives no
// item keeps its single empty element.
void ParseCodeList(const QString& bracketed, QStringList& includeCodes, QStringList& excludeCodes);

// "(3:5y)", "(all t)", "(01/04/2015)": count, interval or date, and the table flag.
// `tagText` only names the Quillmark in fault reports.
void ParseRecordsInterval(const QString& bracketed, std::int16_t& recordCount, QDate& untilDate,
                          QDate& sinceDate, bool& tableOutput, const TagParseContext& context,
                          const QString& tagText = {});

// Reads the column letters and options after the first "#" of the tag, appends them to
// `columnLetters` and returns the mask of the letters' columns.
std::int32_t ParseColumnLetters(QString& columnLetters, const QString& tagText);

// The letters "a" to "w" of the mask's bits 0 to 22.
QString MaskToLetters(std::int32_t mask);

// Dates an interval part may give, in the day/month/year order of the practice's locale:
// d/m/yyyy (also with "-" or "."), d/m/yy, yyyy-mm-dd, "1 Apr 2015", "1-April-2015".
QDate ReadIntervalDate(const QString& part);

}  // namespace qm
