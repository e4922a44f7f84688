// The in-memory spreadsheet: cells and ranges, the R1C1 formulas, and the chart object model with
// its geometry. Writing a chart or a workbook out lives in chart_xml.cpp and xlsx_file.cpp.
#include "platform/spreadsheet/workbook.h"

#include "platform/core/clipboard.h"
#include "platform/core/plugin.h"

#include <QRegularExpression>
#include <algorithm>
#include <cmath>

namespace spreadsheet {

namespace {

// Marked as not returning so that callers can go on to use a match or a range right after their
// check.
[[noreturn]] void BadRange(const QString& what) {
    throw Error(kErrBadRange, QStringLiteral("Method 'Range' of object '_Worksheet' failed: %1").arg(what));
}

// Counts in base 26 with A as 1 and Z as 26, as there is no zero letter: "AB" is 1*26+2 = 28. The
// text must be letters only, which the patterns in GetRange see to.
int ColumnNumber(const QString& letters) {
    int n = 0;
    for (QChar ch : letters) n = n * 26 + (ch.toUpper().unicode() - 'A' + 1);
    return n;
}

// ------------------------------------------------------------------ formulas

// A small evaluator for the arithmetic the charts' formulas use: numbers, R1C1 references,
// + - * / and brackets. Errors travel as texts ("#DIV/0!", "#VALUE!", "#REF!").
class FormulaEvaluator {
public:
    // The callback fetches the value of another cell and takes its row, its column and the depth.
    // The depth handed on is one higher than this evaluator's own, which is how circular
    // references are brought to an end.
    FormulaEvaluator(const Worksheet& sheet, int row, int column, int depth,
                     QVariant (*cell)(const Worksheet&, int, int, int))
        : sheet_(sheet), row_(row), column_(column), depth_(depth), cell_(cell) {}

    // Sum, Product, Unary and Primary each handle one level of precedence and leave pos_ just
    // after what they have read. Anything left over after a complete sum makes the whole formula a
    // name error, so "=1 2" does not quietly give 1.
    QVariant Run(const QString& text) {
        text_ = text;
        pos_ = text_.startsWith(QLatin1Char('=')) ? 1 : 0;
        QVariant v = Sum();
        Skip();
        if (pos_ != text_.size()) return QStringLiteral("#NAME?");
        return v;
    }

private:
    // Inside the evaluator a text can only be an error, because Primary turns cell contents into
    // numbers or error texts before they get here.
    static bool IsError(const QVariant& v) { return v.typeId() == QMetaType::QString; }
    void Skip() {
        while (pos_ < text_.size() && text_[pos_].isSpace()) ++pos_;
    }
    // Works from left to right, so 10-4-3 is 6-3 = 3. Products are read first on each side, which
    // gives * and / their precedence.
    QVariant Sum() {
        QVariant left = Product();
        for (;;) {
            Skip();
            if (pos_ >= text_.size()) return left;
            const QChar op = text_[pos_];
            if (op != QLatin1Char('+') && op != QLatin1Char('-')) return left;
            ++pos_;
            QVariant right = Product();
            // The right side has been read even though the left is already an error. Stopping
            // earlier would leave text unread, and Run would then report #NAME? in place of the
            // real error. The first error wins: "=1/0+2" gives #DIV/0!.
            if (IsError(left)) continue;
            if (IsError(right)) { left = right; continue; }
            left = op == QLatin1Char('+') ? left.toDouble() + right.toDouble() : left.toDouble() - right.toDouble();
        }
    }
    QVariant Product() {
        QVariant left = Unary();
        for (;;) {
            Skip();
            if (pos_ >= text_.size()) return left;
            const QChar op = text_[pos_];
            if (op != QLatin1Char('*') && op != QLatin1Char('/')) return left;
            ++pos_;
            QVariant right = Unary();
            if (IsError(left)) continue;
            if (IsError(right)) { left = right; continue; }
            if (op == QLatin1Char('*')) {
                left = left.toDouble() * right.toDouble();
            } else if (right.toDouble() == 0) {
                // An empty cell as the divisor ends here too, since Primary counts it as 0.
                left = QStringLiteral("#DIV/0!");
            } else {
                left = left.toDouble() / right.toDouble();
            }
        }
    }
    // A sign binds more tightly than * and /, and calls itself so that signs can be stacked: "--2"
    // is 2.
    QVariant Unary() {
        Skip();
        if (pos_ < text_.size() && text_[pos_] == QLatin1Char('-')) {
            ++pos_;
            QVariant v = Unary();
            return IsError(v) ? v : QVariant(-v.toDouble());
        }
        if (pos_ < text_.size() && text_[pos_] == QLatin1Char('+')) {
            ++pos_;
            return Unary();
        }
        return Primary();
    }
    QVariant Primary() {
        Skip();
        if (pos_ >= text_.size()) return QStringLiteral("#NAME?");
        const QChar ch = text_[pos_];
        if (ch == QLatin1Char('(')) {
            ++pos_;
            // Brackets start again at the lowest precedence. Without the closing bracket the
            // result is #NAME?, whatever was inside.
            QVariant v = Sum();
            Skip();
            if (pos_ < text_.size() && text_[pos_] == QLatin1Char(')')) ++pos_;
            else return QStringLiteral("#NAME?");
            return v;
        }
        if (ch.isDigit() || ch == QLatin1Char('.')) {
            const int start = pos_;
            while (pos_ < text_.size() && (text_[pos_].isDigit() || text_[pos_] == QLatin1Char('.'))) ++pos_;
            bool ok = false;
            const double v = text_.mid(start, pos_ - start).toDouble(&ok);
            return ok ? QVariant(v) : QVariant(QStringLiteral("#NAME?"));
        }
        if (ch.toUpper() == QLatin1Char('R')) {
            ++pos_;
            int row = row_;
            if (!Offset(row_, row)) return QStringLiteral("#NAME?");
            if (pos_ >= text_.size() || text_[pos_].toUpper() != QLatin1Char('C')) return QStringLiteral("#NAME?");
            ++pos_;
            int column = column_;
            if (!Offset(column_, column)) return QStringLiteral("#NAME?");
            // A relative reference can lead off the sheet: R[-1]C in row 1 asks for row 0.
            if (row < 1 || column < 1) return QStringLiteral("#REF!");
            const QVariant v = cell_(sheet_, row, column, depth_ + 1);
            if (v.isNull()) return 0.0;
            // A text starting with # is taken for an error from the other cell and passed on as it
            // is, so the cause stays visible down a chain of formulas. Other text cannot be
            // calculated with and becomes #VALUE!.
            if (IsError(v)) {
                const QString s = v.toString();
                if (s.startsWith(QLatin1Char('#'))) return v;
                return QStringLiteral("#VALUE!");
            }
            // A date counts as its serial number, so subtracting two dates gives the days between
            // them.
            if (v.typeId() == QMetaType::QDateTime) return DateSerial(v.toDateTime());
            return v.toDouble();
        }
        return QStringLiteral("#NAME?");
    }
    // "[n]" relative, "n" absolute, nothing: the same row or column.
    bool Offset(int base, int& out) {
        // A minus sign is accepted only inside the brackets. With a base of 4, "[-2]" gives 2. On
        // success pos_ is just past the closing bracket.
        if (pos_ < text_.size() && text_[pos_] == QLatin1Char('[')) {
            const int close = text_.indexOf(QLatin1Char(']'), pos_);
            if (close < 0) return false;
            bool ok = false;
            const int n = text_.mid(pos_ + 1, close - pos_ - 1).toInt(&ok);
            if (!ok) return false;
            out = base + n;
            pos_ = close + 1;
            return true;
        }
        const int start = pos_;
        while (pos_ < text_.size() && text_[pos_].isDigit()) ++pos_;
        // A number too large for an int converts to 0, which the caller then reports as #REF!.
        // With no digits, out keeps the caller's own row or column.
        if (pos_ > start) out = text_.mid(start, pos_ - start).toInt();
        return true;
    }

    const Worksheet& sheet_;
    int row_, column_, depth_;
    QVariant (*cell_)(const Worksheet&, int, int, int);
    QString text_;
    int pos_ = 0;
};

// Ends circular references, but it also bounds honest ones: a chain of formulas that goes deeper
// than this gives #REF! as well.
constexpr int kMaxFormulaDepth = 64;

}  // namespace

// The reverse of ColumnNumber. Taking 1 off before each division makes up for the missing zero
// letter: 28 leaves remainder 1, which is B, and then 1, which is A, giving "AB". Zero or less
// gives an empty name.
QString ColumnName(int column) {
    QString name;
    while (column > 0) {
        const int rem = (column - 1) % 26;
        name.prepend(QChar('A' + rem));
        column = (column - 1) / 26;
    }
    return name;
}

double VersionNumber(const QString& version) {
    static const QRegularExpression lead(QStringLiteral("^\\s*(\\d+(?:\\.\\d*)?)"));
    const auto m = lead.match(version);
    return m.hasMatch() ? m.captured(1).toDouble() : 0;
}

// Days since 30 December 1899 with the time of day as a fraction: noon adds 43200000/86400000 =
// 0.5. The date and time are used as they read, without converting time zones.
double DateSerial(const QDateTime& when) {
    static const QDate epoch(1899, 12, 30);
    const double days = static_cast<double>(epoch.daysTo(when.date()));
    return days + when.time().msecsSinceStartOfDay() / 86400000.0;
}

// Rewrites the references for the cell at the given row and column and copies the text between
// them unchanged. Results have no dollar signs, whether the reference was relative or absolute.
QString FormulaToA1(const QString& r1c1, int row, int column) {
    static const QRegularExpression ref(QStringLiteral("R(\\[-?\\d+\\]|\\d+)?C(\\[-?\\d+\\]|\\d+)?"),
                                        QRegularExpression::CaseInsensitiveOption);
    QString out;
    int last = 0;
    auto resolve = [](const QString& part, int base) {
        if (part.isEmpty()) return base;
        // The brackets are cut off and the signed number is added to the base; a bare number is
        // the row or column itself.
        if (part.startsWith(QLatin1Char('['))) return base + part.mid(1, part.size() - 2).toInt();
        return part.toInt();
    };
    for (auto it = ref.globalMatch(r1c1); it.hasNext();) {
        const auto m = it.next();
        out += r1c1.mid(last, m.capturedStart() - last);
        const int r = resolve(m.captured(1), row);
        const int c = resolve(m.captured(2), column);
        out += ColumnName(std::max(1, c)) + QString::number(std::max(1, r));
        last = m.capturedEnd();
    }
    out += r1c1.mid(last);
    return out;
}

// ------------------------------------------------------------------ ranges and sheets

QVariant Range::Value() const { return sheet_->Evaluate(row1_, column1_); }

void Range::SetValue(const QVariant& value) {
    for (int r = row1_; r <= row2_; ++r)
        for (int c = column1_; c <= column2_; ++c) {
            Cell& cell = sheet_->At(r, c);
            // The formula has to go, because evaluation looks at it first and would hide the new
            // value. The number format stays.
            cell.formula.clear();
            cell.value = value;
        }
}

QString Range::FormulaR1C1() const {
    const Cell* cell = sheet_->CellAt(row1_, column1_);
    if (!cell) return {};
    if (!cell->formula.isEmpty()) return cell->formula;
    return cell->value.isNull() ? QString() : cell->value.toString();
}

// Text that starts with an equals sign is stored as a formula and calculated when read. Other text
// is stored as a number if it converts, so "12.5" becomes 12.5, and empty text empties the cell.
void Range::SetFormulaR1C1(const QString& formula) {
    for (int r = row1_; r <= row2_; ++r)
        for (int c = column1_; c <= column2_; ++c) {
            Cell& cell = sheet_->At(r, c);
            if (formula.startsWith(QLatin1Char('='))) {
                cell.formula = formula;
                cell.value = QVariant();
            } else {
                cell.formula.clear();
                bool ok = false;
                const double v = formula.toDouble(&ok);
                cell.value = formula.isEmpty() ? QVariant() : ok ? QVariant(v) : QVariant(formula);
            }
        }
}

QString Range::NumberFormat() const { return sheet_->EffectiveFormat(row1_, column1_); }

void Range::SetNumberFormat(const QString& format) {
    // A whole column is remembered as one entry instead of creating a cell for each row, so cells
    // written later pick up the format too.
    if (row1_ == 1 && row2_ == Worksheet::kMaxRows) {
        for (int c = column1_; c <= column2_; ++c) sheet_->columnFormats_[c] = format;
        // A cell's own format takes precedence over the column's, so older ones are cleared for
        // the new format to show.
        for (auto& [key, cell] : sheet_->cells_)
            if (key.second >= column1_ && key.second <= column2_) cell.numberFormat.clear();
        return;
    }
    for (int r = row1_; r <= row2_; ++r)
        for (int c = column1_; c <= column2_; ++c) sheet_->At(r, c).numberFormat = format;
}

void Range::ClearContents() {
    for (int r = row1_; r <= row2_; ++r)
        for (int c = column1_; c <= column2_; ++c) {
            // Looks the cell up without creating it, so clearing a large range does not fill the
            // sheet with empty cells. Number formats are kept.
            auto it = sheet_->cells_.find({r, c});
            if (it == sheet_->cells_.end()) continue;
            it->second.value = QVariant();
            it->second.formula.clear();
        }
}

// Remembers which range was copied and not what it holds. Cells changed between copying and
// pasting are pasted with their new contents.
void Range::Copy() const { sheet_->Parent().Application().copied_ = *this; }

// Pastes the value, formula and number format together, whatever the argument says. The size comes
// from the source, and only the top left cell of the destination counts. Formulas need no change,
// since relative references are stored as offsets.
void Range::PasteSpecial(int /*paste*/) {
    WorkbookApplication& app = sheet_->Parent().Application();
    if (!app.copied_) throw Error(kErrBadRange, QStringLiteral("PasteSpecial method of Range class failed"));
    const Range source = *app.copied_;
    // Read everything first: the source and the destination may overlap.
    std::vector<std::pair<std::pair<int, int>, std::optional<Cell>>> copies;
    for (int r = source.row1_; r <= source.row2_; ++r)
        for (int c = source.column1_; c <= source.column2_; ++c) {
            const Cell* cell = source.sheet_->CellAt(r, c);
            // Each cell keeps its distance from the top left corner: E2 of D2:F2 pasted at D3 goes
            // to E3. A place without a cell is noted as such, so that whatever is at its
            // destination gets erased.
            copies.push_back({{row1_ + r - source.row1_, column1_ + c - source.column1_},
                              cell ? std::optional<Cell>(*cell) : std::nullopt});
        }
    for (auto& [where, cell] : copies) {
        if (cell)
            sheet_->At(where.first, where.second) = *cell;
        else
            sheet_->cells_.erase(where);
    }
}

QString Range::Address() const {
    QString a = QStringLiteral("$%1$%2").arg(ColumnName(column1_)).arg(row1_);
    if (row2_ != row1_ || column2_ != column1_) a += QStringLiteral(":$%1$%2").arg(ColumnName(column2_)).arg(row2_);
    return a;
}

// Only makes a handle and creates no cell; a cell comes into being when something is written
// through the handle. Column 16384 is XFD.
Range Worksheet::Cells(int row, int column) {
    if (row < 1 || column < 1 || row > kMaxRows || column > 16384)
        throw Error(kErrBadRange, QStringLiteral("Application-defined or object-defined error"));
    return Range(this, row, column, row, column);
}

// Accepts whole columns such as "A:C" and cells or blocks such as "$B$1:E4", in either case.
// Dollar signs are ignored and the corners may come in any order.
Range Worksheet::GetRange(const QString& address) {
    static const QRegularExpression cells(QStringLiteral("^\\$?([A-Z]{1,3})\\$?(\\d+)(?::\\$?([A-Z]{1,3})\\$?(\\d+))?$"),
                                          QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression columns(QStringLiteral("^\\$?([A-Z]{1,3}):\\$?([A-Z]{1,3})$"),
                                            QRegularExpression::CaseInsensitiveOption);
    const QString text = address.trimmed();
    if (const auto m = columns.match(text); m.hasMatch()) {
        int c1 = ColumnNumber(m.captured(1)), c2 = ColumnNumber(m.captured(2));
        if (c1 > c2) std::swap(c1, c2);
        return Range(this, 1, c1, kMaxRows, c2);
    }
    const auto m = cells.match(text);
    if (!m.hasMatch()) BadRange(address);
    int r1 = m.captured(2).toInt(), c1 = ColumnNumber(m.captured(1));
    int r2 = r1, c2 = c1;
    if (!m.captured(3).isEmpty()) {
        r2 = m.captured(4).toInt();
        c2 = ColumnNumber(m.captured(3));
    }
    if (r1 > r2) std::swap(r1, r2);
    if (c1 > c2) std::swap(c1, c2);
    // Catches addresses that have the right form but lie off the sheet. A row number too large for
    // an int was converted to 0 and is refused here as well.
    if (r1 < 1 || r2 > kMaxRows || c1 < 1 || c2 > 16384) BadRange(address);
    return Range(this, r1, c1, r2, c2);
}

// Creates the cell if there is none, so code that only reads should use CellAt, which returns null
// instead.
Cell& Worksheet::At(int row, int column) { return cells_[{row, column}]; }

const Cell* Worksheet::CellAt(int row, int column) const {
    auto it = cells_.find({row, column});
    return it == cells_.end() ? nullptr : &it->second;
}

// Cells that have only a number format do not count. An empty sheet gives 0.
int Worksheet::LastRow() const {
    int last = 0;
    for (const auto& [key, cell] : cells_)
        if (!cell.value.isNull() || !cell.formula.isEmpty()) last = std::max(last, key.first);
    return last;
}

int Worksheet::LastColumn() const {
    int last = 0;
    for (const auto& [key, cell] : cells_)
        if (!cell.value.isNull() || !cell.formula.isEmpty()) last = std::max(last, key.second);
    return last;
}

QVariant Worksheet::Evaluate(int row, int column) const { return EvaluateAt(row, column, 0); }

// Results are not stored: a formula is calculated again on each read, so it follows changes in the
// cells it refers to. The depth is checked only for formulas; a plain value is returned at any
// depth.
QVariant Worksheet::EvaluateAt(int row, int column, int depth) const {
    const Cell* cell = CellAt(row, column);
    if (!cell) return {};
    if (cell->formula.isEmpty()) return cell->value;
    if (depth > kMaxFormulaDepth) return QStringLiteral("#REF!");
    // The lambda captures nothing, so it converts to the plain function pointer the evaluator
    // takes.
    FormulaEvaluator eval(*this, row, column, depth,
                          [](const Worksheet& s, int r, int c, int d) { return s.EvaluateAt(r, c, d); });
    return eval.Run(cell->formula);
}

// The cell's own format comes first, then the column's, then "General".
QString Worksheet::EffectiveFormat(int row, int column) const {
    const Cell* cell = CellAt(row, column);
    if (cell && !cell->numberFormat.isEmpty()) return cell->numberFormat;
    auto it = columnFormats_.find(column);
    return it == columnFormats_.end() ? QStringLiteral("General") : it->second;
}

// ------------------------------------------------------------------ chart elements

void ChartElement::SetLeft(double v) {
    // Any of the four setters marks the element as placed, after which UpdateLegendSize no longer
    // centres the legend.
    placed_ = true;
    // The limit depends on the present width, so the order of calls matters: an element as wide as
    // the chart cannot be moved right until it has been made narrower. Without a chart only
    // negative values are corrected.
    const double most = chart_ ? chart_->ChartArea().Width() - width_ : v;
    left_ = std::clamp(v, 0.0, std::max(0.0, most));
}

void ChartElement::SetTop(double v) {
    placed_ = true;
    const double most = chart_ ? chart_->ChartArea().Height() - height_ : v;
    top_ = std::clamp(v, 0.0, std::max(0.0, most));
}

void ChartElement::SetWidth(double v) {
    placed_ = true;
    // Measured from the present left edge, so widening stops at the chart's right side and never
    // shifts the element.
    const double most = chart_ ? chart_->ChartArea().Width() - left_ : v;
    width_ = std::clamp(v, 0.0, std::max(0.0, most));
}

void ChartElement::SetHeight(double v) {
    placed_ = true;
    const double most = chart_ ? chart_->ChartArea().Height() - top_ : v;
    height_ = std::clamp(v, 0.0, std::max(0.0, most));
}

// Switching on a label that is already there keeps its settings. Switching it off discards them,
// and any reference from DataLabel() with them.
void Point::SetHasDataLabel(bool on) {
    if (on && !label_) label_.emplace();
    if (!on) label_.reset();
}

DataLabel& Point::DataLabel() {
    if (!label_) throw Error(kErrBadRange, QStringLiteral("Unable to get the DataLabel property of the Point class"));
    return *label_;
}

// The name is read from its cell each time, so editing the heading renames the series. With an
// empty heading it is named after its present position, which changes when an earlier series is
// removed.
QString Series::Name() const {
    if (name_) {
        const QVariant v = name_->Parent().Evaluate(name_->Row(), name_->Column());
        if (!v.isNull() && !v.toString().isEmpty()) return v.toString();
    }
    int index = 1;
    for (const Series* s : chart_->AllSeries()) {
        if (s == this) break;
        ++index;
    }
    return QStringLiteral("Series%1").arg(index);
}

// Counts the rows of the value range, filled or not: rows 2 to 4 allow points 1 to 3.
Point& Series::Points(int p) {
    const int count = values_.LastRow() - values_.Row() + 1;
    if (p < 1 || p > count) throw Error(kErrSubscript, QStringLiteral("Subscript out of range"));
    return points_[p];
}

// The chart owns the series and destroys it in this call, so neither this object nor a caller's
// reference to it may be used afterwards.
void Series::Delete() { chart_->RemoveSeries(this); }

// Only marks the entry as deleted; the series stays in the chart. Later entries move down by one,
// so several are best deleted from the last to the first.
void LegendEntry::Delete() {
    series_->legendDeleted_ = true;
    series_->chart_->UpdateLegendSize();
}

void Legend::SetPosition(int position) {
    position_ = position;
    chart_->UpdateLegendSize();
}

int Legend::LegendEntriesCount() const {
    int n = 0;
    for (const Series* s : chart_->AllSeries())
        if (!s->LegendEntryDeleted()) ++n;
    return n;
}

// Counts only the entries still shown: once the second is deleted, index 2 is the third series. An
// index below 1 or past the last entry matches nothing and throws.
LegendEntry Legend::LegendEntries(int index) {
    int n = 0;
    for (int i = 1; i <= chart_->SeriesCount(); ++i) {
        Series& s = chart_->SeriesCollection(i);
        if (s.LegendEntryDeleted()) continue;
        if (++n == index) return LegendEntry(&s);
    }
    throw Error(kErrSubscript, QStringLiteral("Subscript out of range"));
}

void Axis::SetHasTitle(bool on) {
    if (on && !title_) {
        title_.emplace();
        // Takes the plot area's top as it is now; moving the plot area later does not change the
        // title's stored position.
        title_->Init(chart_, 4, chart_->PlotArea().Top(), 20, 80);
    }
    if (!on) title_.reset();
}

AxisTitle& Axis::AxisTitle() {
    if (!title_) throw Error(kErrBadRange, QStringLiteral("Unable to get the AxisTitle property of the Axis class"));
    return *title_;
}

// The value axis's labels take a fixed strip at the plot area's left.
constexpr double kValueLabelWidth = 30;

double Axis::Left() const { return chart_->PlotArea().Left(); }
double Axis::Width() const { return type_ == xlValue ? kValueLabelWidth : chart_->PlotArea().Width(); }

// The plotted lines start to the right of the value labels: with the plot area's initial left of
// 4, at 34.
double PlotArea::InsideLeft() const { return Left() + kValueLabelWidth; }

void ChartArea::Select() {}

// ------------------------------------------------------------------ chart

Chart::Chart(MemoryWorkbook* book) : book_(book) {
    area_.Init(this, 0, 0, kWidth, kHeight);
    title_.Init(this, 0, 7, 0, 20);
    legend_.Init(this, 0, 28, 0, 16);
    // Leaves 8 points free at the right and at the bottom: 4 + (width - 12) ends 8 short of the
    // width, and 48 + (height - 56) does the same for the height.
    plot_.Init(this, 4, 48, kWidth - 12, kHeight - 56);
    category_.chart_ = this;
    category_.type_ = xlCategory;
    value_.chart_ = this;
    value_.type_ = xlValue;
}

void Chart::SetSourceData(const Range& source, int plotBy) {
    if (plotBy != xlColumns) throw Error(kErrBadRange, QStringLiteral("Only data in columns can be plotted"));
    if (source.LastRow() < source.Row() + 1)
        throw Error(kErrBadRange, QStringLiteral("The source data needs a row of names and at least one row of values"));
    // The old series go only after both checks, so a refused source leaves the chart as it was.
    // References to the old series are invalid from here on.
    series_.clear();
    Worksheet& sheet = source.Parent();
    for (int c = source.Column(); c <= source.LastColumn(); ++c)
        series_.push_back(std::unique_ptr<Series>(new Series(
            this, sheet.Cells(source.Row(), c),
            sheet.GetRange(QStringLiteral("%1%2:%1%3").arg(ColumnName(c)).arg(source.Row() + 1).arg(source.LastRow())))));
    UpdateLegendSize();
}

void Chart::SetChartType(int type) {
    if (type != xlLine) throw Error(kErrBadRange, QStringLiteral("Only line charts are drawn"));
    type_ = type;
}

int Chart::SeriesCount() const { return static_cast<int>(series_.size()); }

Series& Chart::SeriesCollection(int index) {
    if (index < 1 || index > SeriesCount()) throw Error(kErrSubscript, QStringLiteral("Subscript out of range"));
    return *series_[static_cast<size_t>(index - 1)];
}

Axis& Chart::Axes(int type) {
    if (type == xlCategory) return category_;
    if (type == xlValue) return value_;
    throw Error(kErrBadRange, QStringLiteral("Unable to get the Axes property of the Chart class"));
}

// Finding an axis changes nothing, so the const version can share the other one, including its
// error for an unknown type.
const Axis& Chart::Axes(int type) const { return const_cast<Chart*>(this)->Axes(type); }

std::vector<const Series*> Chart::AllSeries() const {
    std::vector<const Series*> all;
    for (const auto& s : series_) all.push_back(s.get());
    return all;
}

void Chart::RemoveSeries(const Series* series) {
    series_.erase(std::remove_if(series_.begin(), series_.end(), [&](const auto& s) { return s.get() == series; }),
                  series_.end());
    UpdateLegendSize();
}

// The legend sizes itself to its entries: one line while they fit across the chart, then more.
void Chart::UpdateLegendSize() {
    double line = 0, width = 0;
    int lines = 0;
    const double room = area_.Width() - 20;
    for (const auto& s : series_) {
        if (s->LegendEntryDeleted()) continue;
        // An estimate: 28 for the line sample and spacing, and 5.5 for each letter. "HbA1c" takes
        // 55.5 and "Lower Normal" 94; together on one line they make a legend 157.5 wide and 18
        // high.
        const double entry = 28 + 5.5 * static_cast<double>(s->Name().size());
        // The first entry opens a line even if it is wider than the room, and the legend's width
        // is then cut to the room below.
        if (lines == 0 || line + entry > room) {
            ++lines;
            line = 0;
        }
        line += entry;
        width = std::max(width, line);
    }
    legend_.width_ = std::min(room, width + 8);
    legend_.height_ = 4 + 14.0 * std::max(1, lines);
    // Stays centred as its width changes, but only until someone places or sizes it by hand.
    if (!legend_.placed_) legend_.left_ = (area_.Width() - legend_.width_) / 2;
}

// ------------------------------------------------------------------ workbooks

MemoryWorkbook::MemoryWorkbook(WorkbookApplication* app) : app_(app) {
    sheets_.push_back(std::unique_ptr<Worksheet>(new Worksheet(this, QStringLiteral("Sheet1"))));
}

Worksheet& MemoryWorkbook::Worksheets(int index) {
    if (index < 1 || index > WorksheetCount()) throw Error(kErrSubscript, QStringLiteral("Subscript out of range"));
    return *sheets_[static_cast<size_t>(index - 1)];
}

Chart& MemoryWorkbook::AddChart() {
    charts_.push_back(std::unique_ptr<Chart>(new Chart(this)));
    // The chart is already in the list, so the first one is called Chart1.
    charts_.back()->SetName(QStringLiteral("Chart%1").arg(charts_.size()));
    return *charts_.back();
}

Chart& MemoryWorkbook::Charts(int index) {
    if (index < 1 || index > ChartCount()) throw Error(kErrSubscript, QStringLiteral("Subscript out of range"));
    return *charts_[static_cast<size_t>(index - 1)];
}

// Nothing is saved, whatever the argument says. Erasing the book destroys this object, so the
// application pointer is copied first and no member may be touched after the erase.
void MemoryWorkbook::Close(bool /*saveChanges*/) {
    WorkbookApplication* app = app_;
    // The copied range points to a sheet of this book and would be left dangling.
    if (app->copied_ && &app->copied_->Parent().Parent() == this) app->copied_.reset();
    app->books_.erase(std::remove_if(app->books_.begin(), app->books_.end(),
                                     [&](const auto& b) { return b.get() == this; }),
                      app->books_.end());
}

// Only the four listed words switch the application off; an unset variable or any other text
// counts as installed.
std::unique_ptr<WorkbookApplication> WorkbookApplication::Create() {
    const QString installed = qEnvironmentVariable(kInstalledVariable).trimmed().toLower();
    if (installed == QLatin1String("0") || installed == QLatin1String("no") || installed == QLatin1String("false") ||
        installed == QLatin1String("off"))
        throw Error(kCannotCreateObject, QStringLiteral("ActiveX component can't create object"));
    std::unique_ptr<WorkbookApplication> app(new WorkbookApplication);
    app->version_ = qEnvironmentVariable(kVersionVariable).trimmed();
    if (app->version_.isEmpty()) app->version_ = QString::fromLatin1(kDefaultVersion);
    return app;
}

MemoryWorkbook& WorkbookApplication::AddWorkbook() {
    books_.push_back(std::unique_ptr<MemoryWorkbook>(new MemoryWorkbook(this)));
    return *books_.back();
}

void WorkbookApplication::Quit() {
    // Dropped before the books, as it refers to a sheet that one of them owns.
    copied_.reset();
    books_.clear();
}

// The writer is fetched from a plugin when needed, and its type here must match the function the
// plugin exports. A plugin that cannot be loaded and a writer that fails both reach the caller as
// this namespace's Error.
std::string MemoryWorkbook::XlsxBytes() const {
    using Writer = bool(const MemoryWorkbook*, std::string*, QString*);
    Writer* write = nullptr;
    try {
        write = platform::PluginFunction<Writer>("xlsx", "qm_xlsx_bytes");
    } catch (const platform::Error& e) {
        throw Error(kErrBadRange, QStringLiteral("The workbook could not be written: %1").arg(e.description()));
    }
    std::string bytes;
    QString why;
    if (!write(this, &bytes, &why)) throw Error(kErrBadRange, why);
    return bytes;
}

// The clip is built completely before the clipboard is touched, so if writing the chart or the
// workbook throws, the clipboard keeps what it had.
void ChartArea::Copy() {
    platform::ChartClip clip;
    clip.chartXml = chart_->ChartXml();
    clip.workbook = chart_->Parent().XlsxBytes();
    // The chart is measured in points, and a point is 12700 EMU.
    clip.widthEmu = static_cast<qint64>(Width() * 12700);
    clip.heightEmu = static_cast<qint64>(Height() * 12700);
    clip.name = QStringLiteral("Chart");
    platform::SystemClipboard().SetChart(std::move(clip));
}

}  // namespace spreadsheet
