#pragma once
// The spreadsheet as the chart builders drive it: an application holding workbooks in memory,
// worksheets of cells (values, number formats, the few R1C1 formulas charts of results use),
// and line charts with their series, labels, legend, axes and titles.
//
// Nothing here starts a program. A chart copied from its chart area lands on the process's
// clipboard (platform/core/clipboard.h) as a DrawingML chart part with cached values and an
// embedded .xlsx of the worksheet, ready for the word processor's Paste.
//
// Settings: QUILLMARKS_SPREADSHEET_VERSION is the application's Version (default "16.0");
// QUILLMARKS_SPREADSHEET_INSTALLED=0 makes creating the application fail as on a desktop
// without the spreadsheet (error 429).
//
// Rows and columns count from 1, as the object model counts them. Positions and sizes of chart
// elements are points; an element is kept inside its chart area.
#include "platform/core/clipboard.h"
#include "platform/spreadsheet/application.h"

#include <QDateTime>
#include <QString>
#include <QVariant>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace spreadsheet {

inline constexpr const char* kVersionVariable = "QUILLMARKS_SPREADSHEET_VERSION";
inline constexpr const char* kInstalledVariable = "QUILLMARKS_SPREADSHEET_INSTALLED";
inline constexpr const char* kDefaultVersion = "16.0";

// Constants of the object model.
enum : int {
    xlColumns = 2,
    xlLine = 4,
    xlContinuous = 1,
    xlHairline = 1,
    xlThin = 2,
    xlMedium = -4138,
    xlThick = 4,
    xlAutomatic = -4105,
    xlNone = -4142,
    xlLegendPositionTop = -4160,
    xlLegendPositionBottom = -4107,
    xlCenter = -4108,
    xlContext = -5002,
    xlCategory = 1,
    xlValue = 2,
    xlDays = 0,
    xlMonths = 1,
    xlYears = 2,
    xlPasteAll = -4104,
    xlColorIndexRed = 3,
};

// Error numbers.
constexpr std::int64_t kErrSubscript = 9;       // no such member of a collection
constexpr std::int64_t kErrBadRange = 1004;     // a range text or an argument the method rejects

class Worksheet;
class MemoryWorkbook;
class WorkbookApplication;
class Chart;

// The A1 column name of a column number (1 = "A", 27 = "AA").
QString ColumnName(int column);

// One cell as the worksheet keeps it.
struct Cell {
    QVariant value;       // a number (double), text, date-time, or null
    QString formula;      // R1C1 text beginning "=", or empty
    QString numberFormat; // empty: the column's format, else "General"
};

// A rectangle of one worksheet.
class Range {
public:
    int Row() const { return row1_; }
    int Column() const { return column1_; }
    int LastRow() const { return row2_; }
    int LastColumn() const { return column2_; }
    Worksheet& Parent() const { return *sheet_; }

    // The top-left cell's value; a formula gives its result (a number, or an error text such as
    // "#DIV/0!"). Setting a value sets every cell of the range and removes their formulas.
    QVariant Value() const;
    void SetValue(const QVariant& value);
    QString FormulaR1C1() const;
    void SetFormulaR1C1(const QString& formula);  // every cell of the range
    QString NumberFormat() const;                 // of the top-left cell
    void SetNumberFormat(const QString& format);
    void ClearContents();
    // Copy leaves the range on the application's clipboard (cut-and-copy mode); PasteSpecial
    // pastes it here, everything or nothing: values, formulas (relative references stay
    // relative) and number formats.
    void Copy() const;
    void PasteSpecial(int paste = xlPasteAll);
    // "A1:B2"-style address with "$" signs, as chart references show it.
    QString Address() const;

private:
    friend class Worksheet;
    Range(Worksheet* sheet, int r1, int c1, int r2, int c2)
        : sheet_(sheet), row1_(r1), column1_(c1), row2_(r2), column2_(c2) {}
    Worksheet* sheet_;
    int row1_, column1_, row2_, column2_;
};

class Worksheet {
public:
    const QString& Name() const { return name_; }
    Range Cells(int row, int column);
    // "B1:D7", "A2:A9", "C3", or whole columns "A:A" (rows 1 to the sheet's last row).
    // Throws Error(kErrBadRange) for anything else.
    Range GetRange(const QString& address);

    // What the sheet holds, for the chart writer and tests.
    const Cell* CellAt(int row, int column) const;
    int LastRow() const;
    int LastColumn() const;
    // The cell's value with its formula evaluated (null for an empty cell).
    QVariant Evaluate(int row, int column) const;
    // The format a cell shows with: its own, else its column's, else "General".
    QString EffectiveFormat(int row, int column) const;
    MemoryWorkbook& Parent() const { return *book_; }

private:
    friend class Range;
    friend class MemoryWorkbook;
    Worksheet(MemoryWorkbook* book, QString name) : book_(book), name_(std::move(name)) {}
    Cell& At(int row, int column);
    QVariant EvaluateAt(int row, int column, int depth) const;

    MemoryWorkbook* book_;
    QString name_;
    std::map<std::pair<int, int>, Cell> cells_;
    std::map<int, QString> columnFormats_;
    static constexpr int kMaxRows = 1048576;
};

struct Font {
    double Size = 10;
    bool Bold = false;
    bool Italic = false;
    bool Superscript = false;
};

// A positioned element of a chart, kept inside the chart area.
class ChartElement {
public:
    double Left() const { return left_; }
    double Top() const { return top_; }
    double Width() const { return width_; }
    double Height() const { return height_; }
    void SetLeft(double v);
    void SetTop(double v);
    void SetWidth(double v);
    void SetHeight(double v);
    // Whether a program set the position (a chart written out then fixes it in place).
    bool Placed() const { return placed_; }

protected:
    friend class Chart;
    friend class Axis;
    void Init(Chart* chart, double left, double top, double width, double height) {
        chart_ = chart;
        left_ = left;
        top_ = top;
        width_ = width;
        height_ = height;
    }
    Chart* chart_ = nullptr;
    double left_ = 0, top_ = 0, width_ = 0, height_ = 0;
    bool placed_ = false;
};

class Border {
public:
    int LineStyle = xlContinuous;
    int Weight = xlThin;
    int ColorIndex = xlAutomatic;
};

class DataLabel {
public:
    bool ShowSeriesName = false;
    bool ShowValue = true;
    struct Font Font;
};

class Point {
public:
    bool HasDataLabel() const { return label_.has_value(); }
    void SetHasDataLabel(bool on);
    spreadsheet::DataLabel& DataLabel();  // Error(kErrBadRange) without a label

private:
    friend class Series;
    std::optional<spreadsheet::DataLabel> label_;
};

class Series {
public:
    // The name the legend shows: the text of the header cell.
    QString Name() const;
    // The references, as the chart keeps them.
    const std::optional<Range>& NameRange() const { return name_; }
    const Range& Values() const { return values_; }
    const std::optional<Range>& XValues() const { return xvalues_; }
    void SetXValues(const Range& range) { xvalues_ = range; }

    spreadsheet::Border& Border() { return border_; }
    const spreadsheet::Border& Border() const { return border_; }
    int MarkerBackgroundColorIndex = xlAutomatic;
    int MarkerForegroundColorIndex = xlAutomatic;
    int MarkerStyle = xlAutomatic;
    int MarkerSize = 5;
    bool Smooth = false;
    bool Shadow = false;

    // Point p (1-based) of the series: row p of its values.
    spreadsheet::Point& Points(int p);
    const std::map<int, spreadsheet::Point>& LabelledPoints() const { return points_; }
    // Removes the series from the chart.
    void Delete();

    bool LegendEntryDeleted() const { return legendDeleted_; }

private:
    friend class Chart;
    friend class LegendEntry;
    Series(Chart* chart, std::optional<Range> name, Range values)
        : chart_(chart), name_(std::move(name)), values_(values) {}
    Chart* chart_;
    std::optional<Range> name_;
    Range values_;
    std::optional<Range> xvalues_;
    spreadsheet::Border border_;
    std::map<int, spreadsheet::Point> points_;
    bool legendDeleted_ = false;
};

class LegendEntry {
public:
    void Delete();

private:
    friend class Legend;
    explicit LegendEntry(Series* series) : series_(series) {}
    Series* series_;
};

class Legend : public ChartElement {
public:
    int Position() const { return position_; }
    void SetPosition(int position);
    // The entries still shown, in series order; 1-based.
    int LegendEntriesCount() const;
    LegendEntry LegendEntries(int index);

private:
    friend class Chart;
    int position_ = xlLegendPositionTop;
};

class ChartTitle : public ChartElement {
public:
    QString Text;
    struct Font Font { 18, true, false, false };
};

class AxisTitle : public ChartElement {
public:
    QString Text;
    struct Font Font { 10, true, false, false };
};

class TickLabels {
public:
    int Alignment = xlCenter;
    int Offset = 100;
    int ReadingOrder = xlContext;
    int Orientation = 0;  // degrees, counter-clockwise
    struct Font Font { 10, false, false, false };
};

class Axis {
public:
    int Type() const { return type_; }
    int BaseUnit = xlDays;  // category axis of dates
    spreadsheet::TickLabels& TickLabels() { return ticks_; }
    const spreadsheet::TickLabels& TickLabels() const { return ticks_; }
    bool HasTitle() const { return title_.has_value(); }
    void SetHasTitle(bool on);
    spreadsheet::AxisTitle& AxisTitle();
    const std::optional<spreadsheet::AxisTitle>& Title() const { return title_; }
    // The value axis's own box (its labels), for placing other elements beside it.
    double Left() const;
    double Width() const;

private:
    friend class Chart;
    Chart* chart_ = nullptr;
    int type_ = xlValue;
    spreadsheet::TickLabels ticks_;
    std::optional<spreadsheet::AxisTitle> title_;
};

class PlotArea : public ChartElement {
public:
    // The inner box (the axes' frame without their labels).
    double InsideLeft() const;
    double InsideTop() const { return Top() + 4; }
};

class ChartArea : public ChartElement {
public:
    void Select();
    // Leaves the chart on the process's clipboard as a chart part with its embedded workbook.
    void Copy();
};

class Chart {
public:
    const QString& Name() const { return name_; }
    void SetName(const QString& name) { name_ = name; }
    bool SizeWithWindow = false;

    // The series of every column of the source (plotted by columns; row 1 names them).
    void SetSourceData(const Range& source, int plotBy = xlColumns);
    int ChartType() const { return type_; }
    void SetChartType(int type);

    int SeriesCount() const;
    Series& SeriesCollection(int index);  // 1-based; Error(kErrSubscript) when there is none

    bool HasTitle() const { return hasTitle_; }
    void SetHasTitle(bool on) { hasTitle_ = on; }
    spreadsheet::ChartTitle& ChartTitle() { return title_; }
    const spreadsheet::ChartTitle& ChartTitle() const { return title_; }
    bool HasLegend = true;
    spreadsheet::Legend& Legend() { return legend_; }
    const spreadsheet::Legend& Legend() const { return legend_; }
    Axis& Axes(int type);
    const Axis& Axes(int type) const;
    spreadsheet::PlotArea& PlotArea() { return plot_; }
    const spreadsheet::PlotArea& PlotArea() const { return plot_; }
    spreadsheet::ChartArea& ChartArea() { return area_; }
    const spreadsheet::ChartArea& ChartArea() const { return area_; }

    // Every series still in the chart, in order.
    std::vector<const Series*> AllSeries() const;
    MemoryWorkbook& Parent() const { return *book_; }

    // The chart as a DrawingML chart part (c:chartSpace), with cached values read from the
    // worksheet now. Its embedded workbook is relationship "rId1" of the part.
    std::string ChartXml() const;

    // Default size of a new chart: 16 cm by 9.5 cm.
    static constexpr double kWidth = 453.6;
    static constexpr double kHeight = 269.3;

private:
    friend class MemoryWorkbook;
    friend class Series;
    friend class Legend;
    friend class LegendEntry;
    friend class ChartElement;
    explicit Chart(MemoryWorkbook* book);
    void RemoveSeries(const Series* series);
    void UpdateLegendSize();

    MemoryWorkbook* book_;
    QString name_;
    int type_ = xlLine;
    std::vector<std::unique_ptr<Series>> series_;
    bool hasTitle_ = false;
    spreadsheet::ChartTitle title_;
    spreadsheet::Legend legend_;
    Axis category_;
    Axis value_;
    spreadsheet::PlotArea plot_;
    spreadsheet::ChartArea area_;
};

class MemoryWorkbook {
public:
    Worksheet& Worksheets(int index);  // 1-based
    int WorksheetCount() const { return static_cast<int>(sheets_.size()); }
    // A new chart sheet, before the active sheet.
    Chart& AddChart();
    int ChartCount() const { return static_cast<int>(charts_.size()); }
    Chart& Charts(int index);
    // Closes the workbook; nothing is ever saved to a file.
    void Close(bool saveChanges = false);
    WorkbookApplication& Application() const { return *app_; }

    // The workbook as an .xlsx package (its worksheets, values, formulas with their results,
    // number formats). Throws Error when it cannot be written.
    std::string XlsxBytes() const;
    // The package itself, written by libxlsxwriter in the quillmarks-xlsx plugin (xlsx_file.cpp),
    // which XlsxBytes loads when a chart is first copied.
    std::string WriteXlsx() const;

private:
    friend class WorkbookApplication;
    explicit MemoryWorkbook(WorkbookApplication* app);
    WorkbookApplication* app_;
    std::vector<std::unique_ptr<Worksheet>> sheets_;
    std::vector<std::unique_ptr<Chart>> charts_;
};

class WorkbookApplication {
public:
    // The application, or Error(kCannotCreateObject) when the setting says it is not installed.
    static std::unique_ptr<WorkbookApplication> Create();

    const QString& Version() const { return version_; }
    bool Visible = false;
    bool DisplayAlerts = true;

    MemoryWorkbook& AddWorkbook();
    int WorkbookCount() const { return static_cast<int>(books_.size()); }

    // Cut-and-copy mode: whether a copied range waits to be pasted. Setting it false ends it.
    bool CutCopyMode() const { return copied_.has_value(); }
    void SetCutCopyMode(bool on) {
        if (!on) copied_.reset();
    }
    // Closes every workbook unsaved.
    void Quit();

private:
    friend class Range;
    friend class MemoryWorkbook;
    WorkbookApplication() = default;
    QString version_;
    std::vector<std::unique_ptr<MemoryWorkbook>> books_;
    std::optional<Range> copied_;
};

// The number a version text reads as ("16.0" -> 16, "9.0a" -> 9): its leading digits and point.
double VersionNumber(const QString& version);

// A date-time as the spreadsheet's serial number (days since 30 Dec 1899, time as the fraction).
double DateSerial(const QDateTime& when);

// An R1C1 formula written at (row, column) in A1 form ("=RC[-2]*30/RC[-1]" at row 5 column 4
// -> "=B5*30/C5"). Texts without references come back unchanged.
QString FormulaToA1(const QString& r1c1, int row, int column);

}  // namespace spreadsheet
