#pragma once
// Result graphs: GraphResults chooses what a graph Quillmark plots (tests, one clinical data
// area, filters, targets, derived lines, renames, an axis caption) and queries it; the chart
// builders lay the results out on a worksheet of the spreadsheet, chart them, style and lay out
// the chart and paste it over the Quillmark as a native chart object.
#include "platform/ado/ado.h"
#include "platform/spreadsheet/workbook.h"
#include "server/records/records_context.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <array>
#include <vector>

namespace qm {

// Row i + 1 belongs to item i of the Quillmark's list; row 0 is not used. Column 0: the test's
// name, or the item text; column 1: the test's entity id, kNotFound for a target line, or empty
// for a filter item.
using SeriesGrid = std::vector<std::array<QString, 2>>;
inline const QString kNotFound = QStringLiteral("Not found");

// Plots the Quillmark's items over its period in place of the selection. `IncludeCodes` is
// changed in place (items found become their mnemonics; the caption, the score filter and
// renames are taken out). Nothing is written when no item is known.
void GraphResults(RecordsContext& ctx, QString& Title, QStringList& IncludeCodes, const QString& SortWord,
                  const QDate& UntilDate, const QDate& SinceDate);

// The chart of laboratory tests (EVENTDATE, Entity_Ty, Num_Result, Start_Rnge, End_Rnge, by date).
void GraphTestResults(RecordsContext& ctx, ado::Recordset& Results, const QString& Title, const SeriesGrid& Grid,
                      const QString& Caption);

// The chart of one clinical data area's numeric fields, with the extra lines of `Items` (item 0
// is the area): obese and ideal weights, targets, and renames "field=Legend Name" / "field=".
void GraphClinicalResults(RecordsContext& ctx, ado::Recordset& Results, const QString& Title,
                          const QString& FirstToken, QStringList& Items, const QString& Caption);

// Title, legend, axes and plot area of a finished chart.
void ChartLayout(RecordsContext& ctx, spreadsheet::Chart& Chart, const QString& ChartTitle, const QString& Caption);

// A space before every capital, digit or sign that follows a lower-case letter:
// "TargetWeight" -> "Target Weight", "bp2" -> "bp 2".
QString SpaceCapitals(const QString& text);

}  // namespace qm
