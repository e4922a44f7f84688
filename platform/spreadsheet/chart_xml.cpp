// A chart as a DrawingML chart part. Element order follows the schema's sequences exactly (strict
// readers refuse anything else), every series carries its colour and line width itself (some
// readers ignore theme defaults), and every reference carries its cached values so the chart
// draws without its workbook.
#include "platform/spreadsheet/workbook.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cmath>

namespace spreadsheet {

namespace {

constexpr const char* kChartNs = "http://schemas.openxmlformats.org/drawingml/2006/chart";
constexpr const char* kDrawingNs = "http://schemas.openxmlformats.org/drawingml/2006/main";
constexpr const char* kRelNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
// The two ids need only differ from each other; the line chart and both axes refer to them, so
// each must be the same in all places.
constexpr int kCategoryAxisId = 50010001;
constexpr int kValueAxisId = 50010002;
// Drawing widths are whole EMUs: 0.75 points is 9525.
constexpr int kEmuPerPoint = 12700;

// Colours of automatic series, in the order series take them.
const char* const kPalette[] = {"4472C4", "ED7D31", "70AD47", "7030A0", "5B9BD5", "FFC000", "264478", "9E480E", "43682B", "997300"};
// Markers of automatic series, in the order series take them.
const char* const kMarkers[] = {"diamond", "square", "triangle", "x", "star", "circle", "plus", "dash"};

// The standard colour index table's first entries (index 1 black ... 8 cyan).
QString IndexedColour(int index) {
    static const char* const table[] = {"000000", "FFFFFF", "FF0000", "00FF00", "0000FF", "FFFF00", "FF00FF", "00FFFF"};
    // Index 1 gives 000000 and 8 gives 00FFFF. Any other index yields an empty text, which callers
    // take as "automatic" and replace with the series' own colour.
    if (index >= 1 && index <= 8) return QString::fromLatin1(table[index - 1]);
    return {};
}

double WeightPoints(int weight) {
    switch (weight) {
    case xlHairline: return 0.25;
    case xlThin: return 0.75;
    case xlMedium: return 1.5;
    case xlThick: return 2.25;
    default: return 0.75;
    }
}

QString Number(double v) {
    // Whole numbers are written without a fraction or exponent, other values with up to 15
    // significant digits. The finite and size tests must come before the cast, which is undefined
    // for a double outside the integer's range.
    if (std::isfinite(v) && v == std::floor(v) && std::fabs(v) < 1e15) return QString::number(static_cast<qint64>(v));
    return QString::number(v, 'g', 15);
}

std::string Utf8(const QString& s) { return s.toStdString(); }

// Appends at the end, so the order of calls is the order of elements in the file. A node is a
// light handle: passing it by value still changes the same document.
pugi::xml_node Add(pugi::xml_node parent, const char* name) { return parent.append_child(name); }

// Writes an element whose content is a single `val` attribute, the schema's usual form for a
// setting. The temporary UTF-8 string may go after the statement because pugixml copies the text.
pugi::xml_node Val(pugi::xml_node parent, const char* name, const QString& value) {
    pugi::xml_node n = parent.append_child(name);
    n.append_attribute("val") = Utf8(value).c_str();
    return n;
}
pugi::xml_node Val(pugi::xml_node parent, const char* name, const char* value) {
    pugi::xml_node n = parent.append_child(name);
    n.append_attribute("val") = value;
    return n;
}
// Callers cast to `long long` so that a number selects this overload without ambiguity.
pugi::xml_node Val(pugi::xml_node parent, const char* name, long long value) {
    pugi::xml_node n = parent.append_child(name);
    n.append_attribute("val") = value;
    return n;
}

void SolidFill(pugi::xml_node parent, const QString& rgb) {
    Val(Add(parent, "a:solidFill"), "a:srgbClr", rgb);
}

// An empty colour writes an explicit "no line" instead of leaving the element out, so a reader
// cannot fall back on a theme line. Fill, dash and join must follow in this order. A weight of
// 2.25 points gives w = 28575.
void Line(pugi::xml_node spPr, double points, const QString& rgb) {
    pugi::xml_node ln = Add(spPr, "a:ln");
    ln.append_attribute("w") = static_cast<long long>(std::lround(points * kEmuPerPoint));
    ln.append_attribute("cap") = "rnd";
    if (rgb.isEmpty())
        Add(ln, "a:noFill");
    else
        SolidFill(ln, rgb);
    Val(ln, "a:prstDash", "solid");
    Add(ln, "a:round");
}

void FontAttributes(pugi::xml_node run, const Font& font) {
    // Sizes are in hundredths of a point, so 10 points becomes 1000. The superscript baseline is
    // in thousandths of a percent: 30000 raises the text by 30%.
    run.append_attribute("sz") = static_cast<long long>(std::lround(font.Size * 100));
    run.append_attribute("b") = font.Bold ? "1" : "0";
    run.append_attribute("i") = font.Italic ? "1" : "0";
    if (font.Superscript) run.append_attribute("baseline") = "30000";
}

// The body of a text element (c:txPr or c:rich): rotation (60000ths of a degree) and the
// paragraph with its default run; returns the paragraph. oneLine keeps the text from wrapping.
pugi::xml_node TextBody(pugi::xml_node body, const Font& font, long long rotation, bool setRotation, bool oneLine = false) {
    pugi::xml_node bodyPr = Add(body, "a:bodyPr");
    // Without `setRotation` no angle is written and the reader uses its default, which is not the
    // same as asking for an angle of 0.
    if (setRotation) {
        bodyPr.append_attribute("rot") = rotation;
        bodyPr.append_attribute("vert") = "horz";
    }
    if (oneLine) bodyPr.append_attribute("wrap") = "none";
    Add(body, "a:lstStyle");
    pugi::xml_node p = Add(body, "a:p");
    FontAttributes(Add(Add(p, "a:pPr"), "a:defRPr"), font);
    return p;
}

// c:txPr of a text element.
void TextProperties(pugi::xml_node parent, const Font& font, long long rotation = 0, bool setRotation = false,
                    bool oneLine = false) {
    // This text element only carries formatting, so its paragraph has no run and ends with the
    // end-of-paragraph properties.
    pugi::xml_node p = TextBody(Add(parent, "c:txPr"), font, rotation, setRotation, oneLine);
    Add(p, "a:endParaRPr").append_attribute("lang") = "en-GB";
}

// c:tx with rich text of one run.
void RichText(pugi::xml_node parent, const QString& text, const Font& font, long long rotation, bool setRotation) {
    // The font is written twice, as the paragraph's default in `TextBody` and on the run itself,
    // so the run does not depend on the reader inheriting it.
    pugi::xml_node p = TextBody(Add(Add(parent, "c:tx"), "c:rich"), font, rotation, setRotation);
    pugi::xml_node r = Add(p, "a:r");
    pugi::xml_node rPr = Add(r, "a:rPr");
    rPr.append_attribute("lang") = "en-GB";
    FontAttributes(rPr, font);
    Add(r, "a:t").text().set(Utf8(text).c_str());
}

// c:layout fixing an element where the chart's program put it (fractions of the chart area).
void ManualLayout(pugi::xml_node parent, const Chart& chart, const ChartElement& e, bool size, bool inner) {
    // An unplaced element gets an empty layout, which leaves its position to the reader. Otherwise
    // points become fractions of the chart area: a left edge of 60 in a width of 600 gives 0.1.
    // The chart area's width and height are divisors and must not be zero.
    pugi::xml_node layout = Add(parent, "c:layout");
    if (!e.Placed()) return;
    const double w = chart.ChartArea().Width(), h = chart.ChartArea().Height();
    pugi::xml_node m = Add(layout, "c:manualLayout");
    // Written for the plot area only: the "outer" target makes the rectangle include the tick
    // labels and not just the area between the axes.
    if (inner) Val(m, "c:layoutTarget", "outer");
    Val(m, "c:xMode", "edge");
    Val(m, "c:yMode", "edge");
    Val(m, "c:x", Number(e.Left() / w));
    Val(m, "c:y", Number(e.Top() / h));
    // Titles pass false here, as their size follows from their text; the plot area and the legend
    // also fix width and height.
    if (size) {
        Val(m, "c:w", Number(e.Width() / w));
        Val(m, "c:h", Number(e.Height() / h));
    }
}

void NoFillNoLine(pugi::xml_node parent) {
    pugi::xml_node sp = Add(parent, "c:spPr");
    Add(sp, "a:noFill");
    Add(Add(sp, "a:ln"), "a:noFill");
}

// Writes all the flags, including those that are off, in schema order. It serves both a single
// label and the series-wide default that closes the label list.
void FlagsOfLabel(pugi::xml_node parent, bool value, bool seriesName) {
    Val(parent, "c:showLegendKey", "0");
    Val(parent, "c:showVal", value ? "1" : "0");
    Val(parent, "c:showCatName", "0");
    Val(parent, "c:showSerName", seriesName ? "1" : "0");
    Val(parent, "c:showPercent", "0");
    Val(parent, "c:showBubbleSize", "0");
}

// The quotes around the sheet name allow names with spaces in the formula.
QString Reference(const Range& r) { return QStringLiteral("'%1'!%2").arg(r.Parent().Name(), r.Address()); }

void NumberCache(pugi::xml_node parent, const Range& r, const QString& format) {
    pugi::xml_node ref = Add(parent, "c:numRef");
    Add(ref, "c:f").text().set(Utf8(Reference(r)).c_str());
    pugi::xml_node cache = Add(ref, "c:numCache");
    Add(cache, "c:formatCode").text().set(Utf8(format).c_str());
    // The count covers every row of the range, gaps included, while points carry their own index.
    // For rows 2 to 6 with row 4 empty, ptCount is 5 and the points are 0, 1, 3 and 4. Only the
    // range's first column is read.
    Val(cache, "c:ptCount", static_cast<long long>(r.LastRow() - r.Row() + 1));
    const Worksheet& sheet = r.Parent();
    for (int row = r.Row(); row <= r.LastRow(); ++row) {
        const QVariant v = sheet.Evaluate(row, r.Column());
        double number = 0;
        // Dates are cached as serial numbers, the form in which a date axis places its points; a
        // date without a time counts as midnight.
        if (v.typeId() == QMetaType::QDateTime) number = DateSerial(v.toDateTime());
        else if (v.typeId() == QMetaType::QDate) number = DateSerial(QDateTime(v.toDate(), QTime(0, 0)));
        else if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Int || v.typeId() == QMetaType::LongLong)
            number = v.toDouble();
        else
            continue;  // empty cells, texts and errors are gaps
        pugi::xml_node pt = Add(cache, "c:pt");
        pt.append_attribute("idx") = static_cast<long long>(row - r.Row());
        Add(pt, "c:v").text().set(Utf8(Number(number)).c_str());
    }
}

void WriteSeries(pugi::xml_node chart, const Chart& c, const spreadsheet::Series& s, int index, int colourSlot,
                 bool smooth) {
    // `index` is the series' place among those written, while `colourSlot` picks its automatic
    // colour and marker. They are separate so that deleting a series renumbers the rest without
    // recolouring them.
    pugi::xml_node ser = Add(chart, "c:ser");
    Val(ser, "c:idx", static_cast<long long>(index));
    Val(ser, "c:order", static_cast<long long>(index));
    // A series without a name range gets no c:tx, so the reader supplies a name of its own.
    if (s.NameRange()) {
        pugi::xml_node ref = Add(Add(ser, "c:tx"), "c:strRef");
        Add(ref, "c:f").text().set(Utf8(Reference(*s.NameRange())).c_str());
        pugi::xml_node cache = Add(ref, "c:strCache");
        Val(cache, "c:ptCount", 1LL);
        pugi::xml_node pt = Add(cache, "c:pt");
        pt.append_attribute("idx") = 0;
        Add(pt, "c:v").text().set(Utf8(s.Name()).c_str());
    }
    QString colour = IndexedColour(s.Border().ColorIndex);
    // Slots past the end of the palette start over, and colours and markers do so at different
    // lengths: slot 12 takes colour entry 2 (70AD47) but marker entry 4 (star).
    if (colour.isEmpty()) colour = QString::fromLatin1(kPalette[colourSlot % std::size(kPalette)]);
    pugi::xml_node spPr = Add(ser, "c:spPr");
    // A border style of `xlNone` passes an empty colour and so hides the line; `colour` itself is
    // kept, since the markers below may still need it.
    Line(spPr, WeightPoints(s.Border().Weight), s.Border().LineStyle == xlNone ? QString() : colour);

    pugi::xml_node marker = Add(ser, "c:marker");
    if (s.MarkerStyle == xlNone) {
        Val(marker, "c:symbol", "none");
    } else {
        Val(marker, "c:symbol", kMarkers[colourSlot % std::size(kMarkers)]);
        // The schema allows marker sizes from 2 to 72 only.
        Val(marker, "c:size", static_cast<long long>(std::clamp(s.MarkerSize, 2, 72)));
        QString fill = IndexedColour(s.MarkerBackgroundColorIndex);
        QString edge = IndexedColour(s.MarkerForegroundColorIndex);
        pugi::xml_node mp = Add(marker, "c:spPr");
        SolidFill(mp, fill.isEmpty() ? colour : fill);
        Line(mp, 0.75, edge.isEmpty() ? colour : edge);
    }

    if (!s.LabelledPoints().empty()) {
        pugi::xml_node labels = Add(ser, "c:dLbls");
        const Range& values = s.Values();
        const int points = values.LastRow() - values.Row() + 1;
        for (const auto& [p, point] : s.LabelledPoints()) {
            if (!point.HasDataLabel()) continue;
            const DataLabel& label = const_cast<spreadsheet::Point&>(point).DataLabel();
            pugi::xml_node l = Add(labels, "c:dLbl");
            // Points are keyed from 1 in the series but from 0 in the file.
            Val(l, "c:idx", static_cast<long long>(p - 1));
            if (p == points) {
                // Above the line's last point, a label would hang half its width past the plot
                // and the chart's edge; it is kept inside, ending where the line ends.
                QString text = s.Name();
                if (label.ShowValue) text += QStringLiteral("; ") + Number(values.Parent().Evaluate(values.Row() + p - 1, values.Column()).toDouble());
                // The width is an estimate, half the font size per character plus 4: ten
                // characters at size 10 give 54. The label is centred on its point, so moving it
                // left by half, 27, brings its right end to the point; in a chart 600 wide that is
                // x = -0.045. With no edge mode written, x is an offset from the default position.
                const double width = 0.5 * label.Font.Size * static_cast<double>(text.size()) + 4;
                pugi::xml_node m = Add(Add(l, "c:layout"), "c:manualLayout");
                Val(m, "c:x", Number(-width / 2 / c.ChartArea().Width()));
                Val(m, "c:y", "0");
            }
            // From here the order is fixed by the schema: shape, text, position, then flags.
            NoFillNoLine(l);
            Font font = label.Font;
            TextProperties(l, font, 0, false, true);
            Val(l, "c:dLblPos", "t");
            FlagsOfLabel(l, label.ShowValue, label.ShowSeriesName);
        }
        // These flags apply to the points not listed above, so only the chosen points show a
        // label.
        FlagsOfLabel(labels, false, false);
        // A label kept inside the chart stands a little apart from its point; it needs no line
        // drawn to the point.
        Val(labels, "c:showLeaderLines", "0");
    }
    // Categories are optional and come before the values. Their cache takes the range's own number
    // format, while the values take the effective format of their first cell.
    if (s.XValues()) NumberCache(Add(ser, "c:cat"), *s.XValues(), s.XValues()->NumberFormat());
    const Range& values = s.Values();
    NumberCache(Add(ser, "c:val"), values,
                values.Parent().EffectiveFormat(values.Row(), values.Column()));
    Val(ser, "c:smooth", smooth ? "1" : "0");
}

void Gridlines(pugi::xml_node axis) {
    pugi::xml_node sp = Add(Add(axis, "c:majorGridlines"), "c:spPr");
    Line(sp, 0.5, QStringLiteral("D9D9D9"));
}

void AxisLine(pugi::xml_node axis) {
    pugi::xml_node sp = Add(axis, "c:spPr");
    Add(sp, "a:noFill");
    pugi::xml_node ln = Add(sp, "a:ln");
    // 9525 EMUs are 0.75 points.
    ln.append_attribute("w") = 9525;
    SolidFill(ln, QStringLiteral("808080"));
}

void CategoryAxis(pugi::xml_node plot, const Chart& c, const QString& format) {
    const Axis& axis = c.Axes(xlCategory);
    // A date axis spaces points by their dates, so unequal intervals between readings show as
    // unequal distances. The "auto" flag further down is 0 so that readers do not choose the axis
    // type themselves.
    pugi::xml_node ax = Add(plot, "c:dateAx");
    Val(ax, "c:axId", static_cast<long long>(kCategoryAxisId));
    Val(Add(ax, "c:scaling"), "c:orientation", "minMax");
    Val(ax, "c:delete", "0");
    Val(ax, "c:axPos", "b");
    pugi::xml_node numFmt = Add(ax, "c:numFmt");
    numFmt.append_attribute("formatCode") = Utf8(format).c_str();
    numFmt.append_attribute("sourceLinked") = "1";
    Val(ax, "c:majorTickMark", "out");
    Val(ax, "c:minorTickMark", "none");
    // "low" keeps the labels at the bottom edge of the plot even where the axis line crosses
    // higher up.
    Val(ax, "c:tickLblPos", "low");
    AxisLine(ax);
    // The sign is turned because the file counts angles clockwise, in 60000ths of a degree: an
    // orientation of 45 becomes -2700000, text rising to the right.
    TextProperties(ax, axis.TickLabels().Font, -60000LL * axis.TickLabels().Orientation, true);
    Val(ax, "c:crossAx", static_cast<long long>(kValueAxisId));
    Val(ax, "c:crosses", "autoZero");
    Val(ax, "c:auto", "0");
    // The schema limits the offset to 0 to 1000.
    Val(ax, "c:lblOffset", static_cast<long long>(std::clamp(axis.TickLabels().Offset, 0, 1000)));
    // Any base unit other than months or years is written as days.
    Val(ax, "c:baseTimeUnit", axis.BaseUnit == xlMonths ? "months" : axis.BaseUnit == xlYears ? "years" : "days");
}

void ValueAxis(pugi::xml_node plot, const Chart& c) {
    const Axis& axis = c.Axes(xlValue);
    pugi::xml_node ax = Add(plot, "c:valAx");
    Val(ax, "c:axId", static_cast<long long>(kValueAxisId));
    Val(Add(ax, "c:scaling"), "c:orientation", "minMax");
    Val(ax, "c:delete", "0");
    Val(ax, "c:axPos", "l");
    Gridlines(ax);
    if (axis.Title()) {
        const AxisTitle& t = *axis.Title();
        pugi::xml_node title = Add(ax, "c:title");
        // -5400000 is -90 degrees, so the title reads from bottom to top.
        RichText(title, t.Text, t.Font, -5400000, true);
        ManualLayout(title, c, t, false, false);
        Val(title, "c:overlay", "0");
    }
    pugi::xml_node numFmt = Add(ax, "c:numFmt");
    numFmt.append_attribute("formatCode") = "General";
    numFmt.append_attribute("sourceLinked") = "1";
    Val(ax, "c:majorTickMark", "out");
    Val(ax, "c:minorTickMark", "none");
    Val(ax, "c:tickLblPos", "nextTo");
    AxisLine(ax);
    TextProperties(ax, axis.TickLabels().Font);
    // Each axis names the other as the one it crosses, so this id must be the one given to the
    // date axis.
    Val(ax, "c:crossAx", static_cast<long long>(kCategoryAxisId));
    Val(ax, "c:crosses", "autoZero");
    Val(ax, "c:crossBetween", "between");
}

// Collects the serialised document in memory; pugixml may hand it over in several pieces, so each
// call appends.
struct StringWriter : pugi::xml_writer {
    std::string out;
    void write(const void* data, size_t size) override { out.append(static_cast<const char*>(data), size); }
};

}  // namespace

std::string Chart::ChartXml() const {
    pugi::xml_document doc;
    pugi::xml_node decl = doc.append_child(pugi::node_declaration);
    decl.append_attribute("version") = "1.0";
    decl.append_attribute("encoding") = "UTF-8";
    decl.append_attribute("standalone") = "yes";
    pugi::xml_node space = doc.append_child("c:chartSpace");
    space.append_attribute("xmlns:c") = kChartNs;
    space.append_attribute("xmlns:a") = kDrawingNs;
    space.append_attribute("xmlns:r") = kRelNs;
    Val(space, "c:date1904", "0");
    Val(space, "c:lang", "en-GB");
    Val(space, "c:roundedCorners", "0");

    pugi::xml_node chart = Add(space, "c:chart");
    // Without a title the deletion must be stated, because readers may otherwise show the name of
    // a lone series as the chart's title.
    if (hasTitle_) {
        pugi::xml_node title = Add(chart, "c:title");
        RichText(title, title_.Text, title_.Font, 0, false);
        ManualLayout(title, *this, title_, false, false);
        Val(title, "c:overlay", "0");
        Val(chart, "c:autoTitleDeleted", "0");
    } else {
        Val(chart, "c:autoTitleDeleted", "1");
    }

    pugi::xml_node plot = Add(chart, "c:plotArea");
    ManualLayout(plot, *this, plot_, true, true);
    pugi::xml_node line = Add(plot, "c:lineChart");
    Val(line, "c:grouping", "standard");
    Val(line, "c:varyColors", "0");
    QString categoryFormat = QStringLiteral("General");
    // Smoothing is one series' own here, but some readers (LibreOffice) draw every line of a chart
    // smooth when one series is: results would then curve past their readings. Where the series
    // disagree, every line is written point to point; the smooth ones are the reference lines
    // (targets, normal ranges, the weights at a BMI), which lose nothing by it.
    const bool mixed = std::any_of(series_.begin(), series_.end(), [](const auto& s) { return s->Smooth; }) &&
                       std::any_of(series_.begin(), series_.end(), [](const auto& s) { return !s->Smooth; });
    int index = 0;
    for (const auto& s : series_) {
        // A series keeps the colour of its column, whichever series were deleted before it.
        const int slot = s->Values().Column() - 2;
        // Values in column 2 get slot 0, column 3 slot 1, and so on; column 1 would give -1 and is
        // raised to 0, as a negative slot would index before the palette.
        WriteSeries(line, *this, *s, index++, std::max(0, slot), s->Smooth && !mixed);
        // The axis takes the first category format that is not "General", so a series without
        // categories or with unformatted ones does not decide it.
        if (s->XValues() && categoryFormat == QLatin1String("General")) categoryFormat = s->XValues()->NumberFormat();
    }
    Val(line, "c:marker", "1");
    // These references tie the lines to the two axes written next and must carry the same ids.
    Val(line, "c:axId", static_cast<long long>(kCategoryAxisId));
    Val(line, "c:axId", static_cast<long long>(kValueAxisId));
    CategoryAxis(plot, *this, categoryFormat);
    ValueAxis(plot, *this);
    pugi::xml_node plotSp = Add(plot, "c:spPr");
    Add(plotSp, "a:noFill");
    Add(Add(plotSp, "a:ln"), "a:noFill");

    if (HasLegend) {
        pugi::xml_node legend = Add(chart, "c:legend");
        // Any position other than the bottom is written as the top.
        Val(legend, "c:legendPos", legend_.Position() == xlLegendPositionBottom ? "b" : "t");
        // Counts the series again in the same order as `WriteSeries` received them, so each
        // entry's index matches the c:idx of its series. It must advance for kept entries too, or
        // a later deletion would hide the wrong one.
        index = 0;
        for (const auto& s : series_) {
            if (s->LegendEntryDeleted()) {
                pugi::xml_node entry = Add(legend, "c:legendEntry");
                Val(entry, "c:idx", static_cast<long long>(index));
                Val(entry, "c:delete", "1");
            }
            ++index;
        }
        ManualLayout(legend, *this, legend_, true, false);
        Val(legend, "c:overlay", "0");
        TextProperties(legend, Font{10, false, false, false});
    }
    Val(chart, "c:plotVisOnly", "1");
    // Lets the line run across the points that `NumberCache` left out, instead of breaking there
    // or dropping to zero.
    Val(chart, "c:dispBlanksAs", "span");

    pugi::xml_node areaSp = Add(space, "c:spPr");
    SolidFill(areaSp, QStringLiteral("FFFFFF"));
    Add(Add(areaSp, "a:ln"), "a:noFill");
    TextProperties(space, Font{10, false, false, false});
    // The chart part's relationships must define rId1 as the workbook holding the data. Automatic
    // updating is off, so the cached values stand until the data is refreshed.
    pugi::xml_node external = Add(space, "c:externalData");
    external.append_attribute("r:id") = "rId1";
    Val(external, "c:autoUpdate", "0");

    StringWriter w;
    // Raw format adds no indentation or line breaks, and the encoding must match the one named in
    // the declaration above.
    doc.save(w, "", pugi::format_raw, pugi::encoding_utf8);
    return w.out;
}

}  // namespace spreadsheet
