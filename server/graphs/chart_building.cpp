// The chart builders: results laid out on a worksheet (dates in column A, one row per distinct
// date and time, a column per series), charted as lines, styled by what each series is, laid
// out, and pasted over the Quillmark.
#include "server/graphs/graphs.h"

#include "server/document/move_to_colour.h"
#include "server/tags/number_text.h"

#include <map>
#include <optional>

namespace qm {

namespace {

using namespace spreadsheet;

// Names the step in error reports for both builders and for the paste, so those three cannot be
// told apart by the label.
const QString kBuilderLabel = QStringLiteral("GraphClinicalResults");
const QString kNotInstalledLabel = QStringLiteral("GraphResults: Excel not installed");
// Affects display only: the cells keep the full date and time, which the builders compare to
// decide whether a record starts a new row.
const QString kDateFormat = QStringLiteral("mmm/yyyy");

// What a series is, which decides its style.
enum class Kind { Values, Target, Derived, NormalRange };

// Filled by a builder while it writes the sheet and read by ChartAndCopy. Column A holds the
// dates, so series s is always worksheet column s + 1; mixing up the two numbers styles the wrong
// line. A series missing from firstRow never had a value and loses its legend entry.
struct SheetPlan {
    int lastColumn = 1;
    int lastRow = 1;
    std::map<int, int> firstRow;  // series number -> first worksheet row with a value
    std::map<int, Kind> kinds;    // series number -> kind (Values when absent)
};

// Where the first digit of an item is, from its second character on; -1 when none.
int FirstDigit(const QString& item) {
    // Starting at 1 guarantees at least one character of name before the value. "Target7.5" gives
    // 6, which splits it into "Target" and "7.5"; an empty or one-character item gives -1.
    for (int i = 1; i < item.size(); ++i)
        if (item[i].isDigit()) return i;
    return -1;
}

// A date without a time becomes midnight. The time matters, because two results of one day with
// different times are to get separate rows.
QDateTime AsDateTime(const QVariant& v) {
    if (v.typeId() == QMetaType::QDate) return QDateTime(v.toDate(), QTime(0, 0));
    if (v.typeId() == QMetaType::QDateTime) return v.toDateTime();
    const QString text = v.toString();
    QDateTime dt = QDateTime::fromString(text, Qt::ISODate);
    // Fallback for text that does not read as an ISO date and time: the first ten characters are
    // tried as a date at midnight. If that fails too, the result is an invalid date.
    if (!dt.isValid()) dt = QDateTime(QDate::fromString(text.left(10), Qt::ISODate), QTime(0, 0));
    return dt;
}

// A number as the cell takes it: numeric text becomes a number.
QVariant CellNumber(const QVariant& v) {
    // Null stays an empty cell. Converted to a number it would become 0 and be drawn as a result.
    if (v.isNull()) return {};
    bool ok = false;
    const double d = v.toString().toDouble(&ok);
    return ok ? QVariant(d) : v;
}

bool IsNumber(const QVariant& v) {
    // Looks at the stored type and not at the content: the text "7" is no number here, and neither
    // is a column heading. CellNumber has to have converted such text beforehand.
    return v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Int || v.typeId() == QMetaType::LongLong;
}

// Starts the spreadsheet with a new workbook; null after the user was told it is missing.
std::unique_ptr<WorkbookApplication> StartSpreadsheet(RecordsContext& ctx, Worksheet*& sheet) {
    std::unique_ptr<WorkbookApplication> excel;
    try {
        excel = WorkbookApplication::Create();
    } catch (const spreadsheet::Error& e) {
        // Only a missing spreadsheet is turned into a message and a null result; other start-up
        // errors go on to the caller.
        if (e.number() != kCannotCreateObject) throw;
        // Abort ends the whole run by exception. Any other choice falls through to the null
        // return, and the builder then stops without a chart.
        if (ctx.Reporter().ReportError(kNotInstalledLabel, ErrorInfo{e.number(), e.description()}) == ErrorChoice::Abort)
            throw RunAborted{};
        return nullptr;
    }
    // A warning only: the chart is still attempted after the box is closed.
    if (VersionNumber(excel->Version()) < 10)
        ctx.Boxes().MessageBox(QStringLiteral("Graphs may not operate correctly"),
                               QStringLiteral("Current Excel Version:") + excel->Version() + QStringLiteral(" please upgrade"),
                               ui::Critical);
    // The spreadsheet here has no window of its own, so there is nothing to show a developer.
    excel->DisplayAlerts = false;
    MemoryWorkbook& book = excel->AddWorkbook();
    // A plain pointer into the workbook, handed out next to the owning application. It must not be
    // used after the application has gone or the workbook was closed, which ChartAndCopy does.
    sheet = &book.Worksheets(1);
    sheet->GetRange(QStringLiteral("A:A")).SetNumberFormat(kDateFormat);
    return excel;
}

// The last worksheet row at or above lastRow where a series' column holds a number; 0 when none.
int LastValueRow(const Worksheet& sheet, int column, int lastRow) {
    // Stops at row 2, since row 1 holds the headings. Derived columns contain formulas, so the
    // test is made on what Evaluate returns.
    for (int row = lastRow; row >= 2; --row)
        if (IsNumber(sheet.Evaluate(row, column))) return row;
    return 0;
}

// A reference line is named at the right end of its line, where it is clear of the value axis
// and its tick labels (a name at the first point sits on them).
void LabelLastPoint(Series& series, int row, Kind kind, double version) {
    // Points are numbered from the first data row, so worksheet row 2 is point 1 and row 7 is
    // point 6.
    Point& point = series.Points(row - 1);
    point.SetHasDataLabel(true);
    DataLabel& label = point.DataLabel();
    label.ShowSeriesName = true;
    // The two normal range lines keep the default label font; the larger sizes below are for
    // target and derived lines.
    if (kind == Kind::NormalRange) return;
    // Only this exact version gets the larger superscript label; older and newer ones alike take
    // the other branch.
    if (version == 11) {
        label.Font.Size = 18;
        label.Font.Superscript = true;
    } else {
        label.Font.Size = 13;
        label.ShowValue = false;
    }
}

// Charts the sheet, styles every series by its kind, lays the chart out, copies it and closes
// the spreadsheet: the sheet is gone once this returns.
void ChartAndCopy(RecordsContext& ctx, WorkbookApplication& excel, Worksheet& sheet, const SheetPlan& plan,
                  const QString& title, const QString& caption, bool clinical) {
    MemoryWorkbook& book = sheet.Parent();
    Chart& chart = book.AddChart();
    chart.SetName(QStringLiteral("QuillChart"));
    const double version = VersionNumber(excel.Version());
    if (version < 11) chart.SizeWithWindow = true;
    // The range starts at B1: row 1 supplies the series names, and the dates in column A are left
    // out, to be set as X values further down. With last column 4 and last row 9 it is B1:D9,
    // which makes three series.
    chart.SetSourceData(sheet.GetRange(QStringLiteral("B1:%1%2").arg(ColumnName(plan.lastColumn)).arg(plan.lastRow)), xlColumns);
    chart.SetChartType(xlLine);

    // Runs from the last series to the first because legend entries are deleted on the way.
    // Removing entry s renumbers only those after it, so the lower numbers still match their
    // series.
    for (int s = chart.SeriesCount(); s >= 1; --s) {
        Series& series = chart.SeriesCollection(s);
        const auto first = plan.firstRow.find(s);
        if (first == plan.firstRow.end()) {
            // A series with no value in any row would put a name in the legend with no line to go
            // with it.
            chart.Legend().LegendEntries(s).Delete();
            continue;
        }
        series.SetXValues(sheet.GetRange(QStringLiteral("A2:A%1").arg(plan.lastRow)));
        series.Border().LineStyle = xlContinuous;
        series.Shadow = false;
        const auto k = plan.kinds.find(s);
        // Builders record a kind only for extra lines, so a missing entry means ordinary results,
        // which get a thick line with markers.
        const Kind kind = k == plan.kinds.end() ? Kind::Values : k->second;
        if (kind == Kind::Values) {
            series.Border().Weight = xlThick;
            series.MarkerBackgroundColorIndex = xlAutomatic;
            series.MarkerForegroundColorIndex = xlAutomatic;
            series.MarkerStyle = xlAutomatic;
            series.Smooth = false;
            series.MarkerSize = 8;
            continue;
        }
        // From here on the series is a reference line: red, smoothed and without markers, so it
        // cannot be taken for measured results.
        series.Border().Weight = kind == Kind::NormalRange ? xlThin : xlThick;
        series.Border().ColorIndex = xlColorIndexRed;
        series.MarkerBackgroundColorIndex = xlNone;
        series.MarkerForegroundColorIndex = xlNone;
        series.MarkerStyle = xlNone;
        series.Smooth = true;
        // The series number plus one is its column. A result of 0 means that the column has no
        // number, and there is then no point to label.
        if (const int last = LastValueRow(sheet, s + 1, plan.lastRow)) LabelLastPoint(series, last, kind, version);
        // Target and derived lines are named at their last point, so a legend entry would repeat
        // the name. The normal range lines keep theirs.
        if (kind != Kind::NormalRange) chart.Legend().LegendEntries(s).Delete();
    }
    // GraphClinicalResults marks an unwanted field by heading it with as many "@" as its series
    // number, so series 2 is "@@". The loop goes backwards because each deletion renumbers the
    // later series, and the length of the name would then no longer match the number.
    if (clinical) {
        // Renamed away: a series named "@" once per its number is not drawn at all.
        for (int s = chart.SeriesCount(); s >= 1; --s)
            if (chart.SeriesCollection(s).Name() == QString(s, QLatin1Char('@'))) chart.SeriesCollection(s).Delete();
    }

    // Comes after all deletions, because the layout depends on how many legend entries are left.
    ChartLayout(ctx, chart, title, caption);
    // The clinical builder copies worksheet rows while filling the sheet; this ends that copy
    // before the chart itself is copied.
    if (clinical) excel.SetCutCopyMode(false);
    // Has to happen before the workbook is closed, since the chart is gone afterwards and the
    // clipboard is the only way it reaches the letter.
    chart.ChartArea().Copy();
    book.Close(false);
    excel.Quit();
}

// The copied chart in place of the Quillmark: a step of its own, so that Retry after a refused
// paste (a protected letter) pastes again instead of charting a spreadsheet already closed.
void PasteChart(RecordsContext& ctx) {
    RunStep(ctx.Reporter(), kBuilderLabel, [&] {
        // Empties the selection first, so that the pasted chart takes its place.
        ctx.Selection().SetText(QString());
        ctx.Selection().Paste();
    });
    // Stands outside the step, so a retried paste still finds the chart on the clipboard.
    platform::SystemClipboard().Clear();
}

}  // namespace

// Puts a space before a capital that follows a letter from a to z: "TargetWeight" becomes "Target
// Weight", while "BMI" stays whole because no lower-case letter comes before its capitals.
QString SpaceCapitals(const QString& text) {
    QString out;
    out.reserve(text.size() + 8);
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // True for any character that upper-casing leaves alone, so digits count as well: "Peak2"
        // becomes "Peak 2".
        if (i > 0 && c.toUpper() == c) {
            const QChar prev = text[i - 1];
            if (prev >= QLatin1Char('a') && prev <= QLatin1Char('z')) out += QLatin1Char(' ');
        }
        out += c;
    }
    return out;
}

// Grid row 0 is not a series; each later row holds a heading and a test code and becomes the
// worksheet column one to the right of its number. A row whose code is kNotFound is read as a
// target line instead. The sheet is filled, charted and copied in one step and pasted in a second.
void GraphTestResults(RecordsContext& ctx, ado::Recordset& Results, const QString& Title, const SeriesGrid& Grid,
                      const QString& Caption) {
    Worksheet* sheet = nullptr;
    std::unique_ptr<WorkbookApplication> excel = StartSpreadsheet(ctx, sheet);
    // The user has already been told, so the selection is left as it was.
    if (!excel) return;
    const int n = static_cast<int>(Grid.size()) - 1;
    SheetPlan plan;
    std::map<int, QVariant> targets;  // grid row -> the target's value
    const bool drawn = RunStep(ctx.Reporter(), kBuilderLabel, [&] {
            // The recordset may have been read before. The check keeps MoveFirst away from an
            // empty recordset, which is at Bof and on which ADO raises an error.
            if (!Results.Bof()) Results.MoveFirst();
            for (int i = 1; i <= n; ++i) {
                const auto& row = Grid[static_cast<size_t>(i)];
                if (row[1] != kNotFound) {
                    sheet->Cells(1, i + 1).SetValue(row[0]);
                    continue;
                }
                // A target is written as a name followed directly by its value: "TargetWeight70"
                // gives the heading "Target Weight" and the number 70.
                const int digit = FirstDigit(row[0]);
                sheet->Cells(1, i + 1).SetValue(SpaceCapitals(digit < 0 ? row[0] : row[0].left(digit)));
                // Without digits there is no value to draw; the series then never enters firstRow
                // and drops out of the legend.
                if (digit >= 0) targets[i] = CellNumber(row[0].mid(digit));
                plan.kinds[i] = Kind::Target;
            }
            // The normal range is drawn only for a single test, since with several tests it would
            // not be clear whose range it is. The bounds go to columns 3 and 4, which are series 2
            // and 3.
            if (n == 1) {
                sheet->Cells(1, n + 2).SetValue(QStringLiteral("Lower Normal"));
                sheet->Cells(1, n + 3).SetValue(QStringLiteral("Upper Normal"));
                plan.kinds[n + 1] = plan.kinds[n + 2] = Kind::NormalRange;
            }
            int r = 1;
            // emplace leaves an existing entry alone, so the first row stays recorded however many
            // values follow. The row number is captured by reference and is the current one at
            // each call.
            auto record = [&](int series) { plan.firstRow.emplace(series, r); };
            for (; !Results.Eof(); Results.MoveNext()) {
                const QDateTime date = AsDateTime(Results.Fields(QStringLiteral("EVENTDATE")).Value());
                // At the start r is the heading row, whose first cell is empty, so the first
                // record moves on to row 2. Later records share a row while their date and time
                // are the same. This needs the records grouped by date, as only the current row is
                // compared.
                if (sheet->Cells(r, 1).Value() != QVariant(date)) ++r;
                sheet->Cells(r, 1).SetValue(date);
                const QString test = Results.Fields(QStringLiteral("Entity_Ty")).Value().toString();
                for (int i = 1; i <= n; ++i) {
                    const auto& row = Grid[static_cast<size_t>(i)];
                    // One record normally carries the result of one test, so only the columns with
                    // its code are filled and the others may stay empty in this row.
                    if (row[1] == test) {
                        sheet->Cells(r, i + 1).SetValue(CellNumber(Results.Fields(QStringLiteral("Num_Result")).Value()));
                        record(i);
                    } else if (row[1] == kNotFound && targets.count(i)) {
                        // Repeated in every row, so that the target runs across the whole chart
                        // and not just as a single point.
                        sheet->Cells(r, i + 1).SetValue(targets[i]);
                        record(i);
                    }
                }
                if (n != 1) continue;
                const char* bounds[] = {"Start_Rnge", "End_Rnge"};
                for (int b = 0; b < 2; ++b) {
                    const int column = n + 2 + b;
                    // Each record may bring its own bounds, so the range lines can change level
                    // along the chart.
                    const QVariant bound = Results.Fields(QString::fromLatin1(bounds[b])).Value();
                    if (!bound.isNull()) {
                        sheet->Cells(r, column).SetValue(CellNumber(bound));
                        record(column - 1);
                    } else if (r > 1 && IsNumber(sheet->Cells(r - 1, column).Value())) {
                        // A record without a bound continues the line at the previous level. The
                        // number test above also keeps the heading in row 1 from being carried
                        // into row 2. No first row needs recording, since the earlier number has
                        // done that.
                        sheet->Cells(r, column).SetValue(sheet->Cells(r - 1, column).Value());
                    }
                }
            }
            plan.lastRow = r;
            // One test has two bound columns as well, so the last column is 4; three tests without
            // bounds also end at column 4.
            plan.lastColumn = n == 1 ? n + 3 : n + 1;
            ChartAndCopy(ctx, *excel, *sheet, plan, Title.isEmpty() ? QStringLiteral("Test Results") : Title, Caption, false);
        });
    // Ignored: the spreadsheet is shown so the user can finish the chart by hand.
    if (!drawn) {
        excel->Visible = true;
        return;
    }
    // The spreadsheet has been closed by now, and the chart is on the clipboard alone.
    PasteChart(ctx);
}

// Every numeric field of the results becomes a series, and the entries of Items after the first
// add lines or rename fields. Columns run: dates, then m fields, then one column per remaining
// item. Items is the caller's own list and comes back without the entries that needed no column.
void GraphClinicalResults(RecordsContext& ctx, ado::Recordset& Results, const QString& Title,
                          const QString& FirstToken, QStringList& Items, const QString& Caption) {
    std::vector<int> numeric;  // field indexes
    for (int f = 0; f < Results.Fields().Count(); ++f) {
        const int type = Results.Fields(f).Type();
        // Text and date fields are passed over here, so EVENTDATE does not become a series of its
        // own.
        if (type == ado::adInteger || type == ado::adDouble || type == ado::adNumeric) numeric.push_back(f);
    }
    // Checked before the spreadsheet is started, so a result without numbers costs nothing more
    // than the replacement text.
    if (numeric.empty()) {
        ReplaceSelectionText(ctx.app, Title + QStringLiteral(" - graphical data not found"));
        return;
    }
    Worksheet* sheet = nullptr;
    std::unique_ptr<WorkbookApplication> excel = StartSpreadsheet(ctx, sheet);
    if (!excel) return;
    const int m = static_cast<int>(numeric.size());
    SheetPlan plan;
    const bool drawn = RunStep(ctx.Reporter(), kBuilderLabel, [&] {
        // 0 means that the field is absent. The columns are kept by number, so renaming a heading
        // later does not upset the formulas.
        int weightColumn = 0, bmiColumn = 0;
        for (int k = 0; k < m; ++k) {
            const QString name = Results.Fields(numeric[static_cast<size_t>(k)]).Name();
            sheet->Cells(1, k + 2).SetValue(name);
            if (name.toLower() == QLatin1String("weightkg")) weightColumn = k + 2;
            if (name.toLower() == QLatin1String("bmi")) bmiColumn = k + 2;
        }
        std::vector<int> derivedColumns;  // obese and ideal lines, cleared where there is no BMI
        // The index moves on only when an item keeps its column. After a removal the next item
        // slides into the same place, so moving on as well would skip it and leave a gap in the
        // columns.
        for (int c = 1; c < Items.size();) {
            const QString item = Items[c];
            const int digit = FirstDigit(item);
            const QString word = (digit < 0 ? item : item.left(digit)).toUpper();
            // With two numeric fields in columns 2 and 3, item 1 goes to column 4 and item 2 to
            // column 5.
            const int column = c + m + 1;
            // The word may be shortened down to its first letter but must be an exact beginning
            // from the list; "OBESITY" does not match.
            const bool obese = QStringList{"OBESE", "OBES", "OBE", "OB", "O"}.contains(word);
            const bool ideal = QStringList{"IDEAL", "IDEA", "IDE", "ID", "I"}.contains(word);
            if (obese || ideal) {
                // Both fields are needed for the formula. Without them the item still keeps its
                // column, which stays empty.
                if (weightColumn && bmiColumn) {
                    sheet->Cells(1, column).SetValue(obese ? QStringLiteral("Obese Weight (Kg)") : QStringLiteral("Ideal Weight (Kg)"));
                    // BMI is weight over height squared, so weight times 30 over BMI is the weight
                    // at which this person would have a BMI of 30: 90 kg at BMI 36 gives 75 kg.
                    // The references are relative, so that the formula can be copied from row to
                    // row. With weight, BMI and this line in columns 2, 3 and 4 it reads
                    // =RC[-2]*30/RC[-1].
                    sheet->Cells(2, column).SetFormulaR1C1(QStringLiteral("=RC[%1]*%2/RC[%3]")
                                                               .arg(weightColumn - column)
                                                               .arg(obese ? 30 : 25)
                                                               .arg(bmiColumn - column));
                    sheet->Cells(2, column).SetNumberFormat(QStringLiteral("0.0"));
                    plan.kinds[column - 1] = Kind::Derived;
                    derivedColumns.push_back(column);
                }
                ++c;
            } else if (item.contains(QLatin1Char('='))) {
                const QString field = item.section(QLatin1Char('='), 0, 0).toLower();
                // Takes everything after the first equals sign, so a legend may contain further
                // ones.
                const QString legend = item.section(QLatin1Char('='), 1);
                for (int k = 2; k <= m + 1; ++k) {
                    if (sheet->Cells(1, k).Value().toString().toLower() != field) continue;
                    // An empty legend asks for the field to be left out. Its heading becomes one
                    // "@" per series number, "@@" for column 3, and ChartAndCopy deletes the
                    // series by that name.
                    sheet->Cells(1, k).SetValue(legend.isEmpty() ? QString(k - 1, QLatin1Char('@')) : SpaceCapitals(legend));
                    break;
                }
                // The item only changed a heading, so it must not take up a column among the extra
                // lines.
                Items.removeAt(c);
            } else if (digit >= 0 && LeadingValue(item.mid(digit)) > 0) {
                sheet->Cells(1, column).SetValue(SpaceCapitals(item.left(digit)));
                // Written to the first data row alone; the copying in the record loop below
                // carries it down.
                sheet->Cells(2, column).SetValue(CellNumber(item.mid(digit)));
                plan.kinds[column - 1] = Kind::Target;
                // Recorded here because that loop notes first rows only for fields and derived
                // lines.
                plan.firstRow[column - 1] = 2;
                ++c;
            } else {
                // Neither a known word, a renaming nor a name with a positive value, so there is
                // nothing to draw.
                Items.removeAt(c);
            }
        }
        // Counts the items that kept a column, so it has to be taken after the loop above has
        // finished removing.
        const int e = static_cast<int>(Items.size()) - 1;
        int r = 1;
        for (; !Results.Eof(); Results.MoveNext()) {
            const QDateTime date = AsDateTime(Results.Fields(QStringLiteral("EVENTDATE")).Value());
            // Same rule as in GraphTestResults: the empty cell in the heading row sends the first
            // record to row 2, and records with equal date and time share a row.
            if (sheet->Cells(r, 1).Value() != QVariant(date)) ++r;
            sheet->Cells(r, 1).SetValue(date);
            if (e > 0) {
                // The first call fills the two column names and leaves %3 for the row. With two
                // fields and two items it becomes D%3:E%3, then D2:E2 and D3:E3.
                const QString extras = QStringLiteral("%1%3:%2%3").arg(ColumnName(m + 2), ColumnName(m + e + 1));
                // Prepares the next row from this one before the derived cells may be cleared
                // below; in the other order one row without a BMI would hand its blanks on. The
                // copy made for the last record lies below lastRow and is not charted.
                sheet->GetRange(extras.arg(r)).Copy();
                sheet->GetRange(extras.arg(r + 1)).PasteSpecial(xlPasteAll);
            }
            bool hasBmi = false;
            for (int k = 0; k < m; ++k) {
                ado::Field field = Results.Fields(numeric[static_cast<size_t>(k)]);
                const QVariant value = field.Value();
                sheet->Cells(r, k + 2).SetValue(value.isNull() ? QVariant() : QVariant(value.toDouble()));
                if (!value.isNull()) plan.firstRow.emplace(k + 1, r);
                // A BMI of 0 counts as missing too, which also keeps the formula from dividing by
                // zero.
                if (k + 2 == bmiColumn && !value.isNull() && value.toDouble() > 0) {
                    hasBmi = true;
                    for (int column : derivedColumns) plan.firstRow.emplace(column - 1, r);
                }
            }
            // Without a BMI the obese and ideal weights of the row mean nothing; targets stay.
            if (!hasBmi)
                for (int column : derivedColumns) sheet->Cells(r, column).ClearContents();
        }
        plan.lastRow = r;
        // Dates, fields and items together: two fields and two items end at column 5.
        plan.lastColumn = m + e + 1;
        ChartAndCopy(ctx, *excel, *sheet, plan, Title.isEmpty() ? FirstToken : Title, Caption, true);
    });
    if (drawn) PasteChart(ctx);
}

void ChartLayout(RecordsContext& ctx, Chart& Chart, const QString& ChartTitle, const QString& Caption) {
    RunStep(ctx.Reporter(), QStringLiteral("ChartLayout"), [&] {
        spreadsheet::PlotArea& plot = Chart.PlotArea();
        spreadsheet::ChartArea& area = Chart.ChartArea();
        // Takes up half of the width left between plot and chart area: a plot of 300 in an area of
        // 400 becomes 350.
        plot.SetWidth(plot.Width() + (area.Width() - plot.Width()) / 2);

        Chart.SetHasTitle(true);
        Chart.ChartTitle().Text = ChartTitle;
        Chart.ChartTitle().Font.Size = 14;
        const Axis& valueAxis = Chart.Axes(xlValue);
        // Lines the title up with the right edge of the value axis, where the plotting begins.
        Chart.ChartTitle().SetLeft(valueAxis.Left() + valueAxis.Width());

        Legend& legend = Chart.Legend();
        legend.SetPosition(xlLegendPositionTop);
        const double titleTop = Chart.ChartTitle().Top();
        // With more than three entries the legend goes below the title, otherwise beside it at the
        // same height. For a title top of 6 that means a legend top of 24 or 6. The plot is placed
        // from the legend, so the legend's position has to be set first.
        if (legend.LegendEntriesCount() > 3) {
            legend.SetTop(4 * titleTop);
            plot.SetTop(legend.Top() + legend.Height() + 2);
        } else {
            legend.SetTop(titleTop);
            plot.SetTop(legend.Top() + legend.Height() + titleTop / 2);
        }
        // Right-aligned with the plot, which needs the plot width set above and the legend's own
        // width after it moved to the top.
        legend.SetLeft(plot.Left() + plot.Width() - legend.Width());
        plot.SetHeight(plot.Height() + 2 * legend.Height());

        Axis& category = Chart.Axes(xlCategory);
        // Groups the date axis by month, in keeping with the month and year format of column A.
        category.BaseUnit = xlMonths;
        category.TickLabels().Alignment = xlCenter;
        category.TickLabels().Offset = 100;
        category.TickLabels().ReadingOrder = xlContext;
        category.TickLabels().Orientation = 45;
        category.TickLabels().Font.Size = 10;

        if (!Caption.isEmpty()) {
            Axis& value = Chart.Axes(xlValue);
            value.SetHasTitle(true);
            AxisTitle& t = value.AxisTitle();
            // The blanks at both ends count towards the length estimated below.
            t.Text = QLatin1Char(' ') + Caption + QLatin1Char(' ');
            t.Font.Bold = false;
            t.Font.Italic = true;
            t.Font.Size = 13;
            // The caption runs up the chart's left edge, outside the plot area, which gives up a
            // strip for it: placed inside the plot (40 points right of the axis) it stood over
            // the data and the reference lines' names.
            const double strip = t.Font.Size * 2;
            // Narrowed and shifted by the same amount, so the right edge of the plot stays put. At
            // size 13 the strip is 26 points.
            plot.SetWidth(plot.Width() - strip);
            plot.SetLeft(plot.Left() + strip);
            // Estimates half the font size for each character: 20 characters at size 13 come to
            // 130 points.
            const double length = 0.5 * t.Font.Size * static_cast<double>(t.Text.size());
            t.SetLeft(2);
            // Centres the caption along the plot: 130 points beside a height of 200 start 35 below
            // its top. A caption longer than the plot starts level with the top, as the offset
            // never goes below zero.
            t.SetTop(plot.Top() + std::max(0.0, (plot.Height() - length) / 2));
            // Set a second time because moving the plot may move the axis that the title is lined
            // up with.
            Chart.ChartTitle().SetLeft(valueAxis.Left() + valueAxis.Width());
        }
        Chart.ChartArea().Select();
    });
}

}  // namespace qm
