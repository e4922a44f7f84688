// The in-memory spreadsheet: formulas and their results, copying rows of formulas down, the
// chart's series and legend, and the chart part and workbook a copied chart leaves behind.
#include "platform/spreadsheet/workbook.h"
#include "tests/common/scoped_env.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <pugixml.hpp>
#include <zip.h>

using namespace spreadsheet;

namespace {

using qmtest::ScopedEnv;

// The switch is unset only while Create runs, so a setting in the developer's own environment
// cannot make the tests fail. The version variable is left as the caller set it.
std::unique_ptr<WorkbookApplication> NewApp() {
    ScopedEnv on(kInstalledVariable, nullptr);
    return WorkbookApplication::Create();
}

TEST(SpreadsheetApplicationSettings, VersionAndInstalledSwitch) {
    {
        ScopedEnv v(kVersionVariable, nullptr);
        EXPECT_EQ(NewApp()->Version(), QStringLiteral("16.0"));
    }
    {
        ScopedEnv v(kVersionVariable, "9.0");
        EXPECT_EQ(NewApp()->Version(), QStringLiteral("9.0"));
    }
    // Create trims and lowercases the switch before comparing, which is why "OFF" counts as off.
    for (const char* off : {"0", "no", "OFF"}) {
        ScopedEnv installed(kInstalledVariable, off);
        try {
            WorkbookApplication::Create();
            ADD_FAILURE() << "created while switched off with " << off;
        } catch (const Error& e) {
            EXPECT_EQ(e.number(), kCannotCreateObject);
        }
    }
    // Only the number at the start counts: "9.0a" gives 9, and a text that does not begin with a
    // number gives 0.
    struct { const char* text; double number; } versions[] = {{"16.0", 16}, {"9.0a", 9}, {"11", 11}, {"", 0}, {"x", 0}};
    for (const auto& v : versions) EXPECT_EQ(VersionNumber(QString::fromLatin1(v.text)), v.number) << v.text;
}

TEST(SpreadsheetFormulas, ResultsOfTheFormulasChartsUse) {
    auto app = NewApp();
    Worksheet& s = app->AddWorkbook().Worksheets(1);
    s.Cells(2, 2).SetValue(90.0);   // weight
    s.Cells(2, 3).SetValue(30.0);   // BMI
    s.Cells(3, 2).SetValue(80.0);   // weight, no BMI
    s.Cells(4, 2).SetValue(QStringLiteral("n/a"));
    s.Cells(4, 3).SetValue(25.0);
    // Row 2 holds 90 and 30, so the first two formulas give 90*30/30 = 90 and 90*25/30 = 75. Row 3
    // has no BMI and divides by 0, and row 4 has text for a weight. The mixed reference adds B2
    // and B3, 90+80. In the negated one the minus applies to the bracket first: -(90-80)/2 = -5. A
    // trailing operator has no operand and gives the name error.
    struct Case { int row, column; const char* formula; QVariant result; } cases[] = {
        {2, 4, "=RC[-2]*30/RC[-1]", 90.0},
        {2, 5, "=RC[-3]*25/RC[-2]", 75.0},
        {3, 4, "=RC[-2]*30/RC[-1]", QStringLiteral("#DIV/0!")},
        {4, 4, "=RC[-2]*30/RC[-1]", QStringLiteral("#VALUE!")},
        {2, 6, "=R2C2+R[1]C[-4]", 170.0},
        {2, 7, "=-(R2C2-R3C2)/2", -5.0},
        {2, 8, "=RC[-6]*", QStringLiteral("#NAME?")},
        {8, 1, "=R[-1]C[1]", 0.0},  // an empty cell counts as 0
    };
    for (const Case& c : cases) {
        s.Cells(c.row, c.column).SetFormulaR1C1(QString::fromLatin1(c.formula));
        EXPECT_EQ(s.Cells(c.row, c.column).Value(), c.result) << c.formula;
        // Reading the value must not replace the formula: its text comes back exactly as it was
        // set.
        EXPECT_EQ(s.Cells(c.row, c.column).FormulaR1C1(), QString::fromLatin1(c.formula));
    }
    // A formula referring to itself does not hang.
    s.Cells(6, 1).SetFormulaR1C1(QStringLiteral("=RC+1"));
    // Each reference raises the evaluation depth by one. Past the limit the cell answers #REF!
    // instead of evaluating again, and that text passes back unchanged through all the pending
    // additions.
    EXPECT_EQ(s.Cells(6, 1).Value(), QVariant(QStringLiteral("#REF!")));

    // Relative parts are counted from the given cell: at row 5, column 4, RC[-2] is column 2 of
    // row 5, so B5. Column 28 is AB, and a formula without references stays as it is.
    struct { const char* r1c1; int row, column; const char* a1; } a1[] = {
        {"=RC[-2]*30/RC[-1]", 5, 4, "=B5*30/C5"},
        {"=R[-1]C+R2C28", 3, 1, "=A2+AB2"},
        {"=42", 1, 1, "=42"},
    };
    for (const auto& c : a1)
        EXPECT_EQ(FormulaToA1(QString::fromLatin1(c.r1c1), c.row, c.column), QString::fromLatin1(c.a1));
}

TEST(SpreadsheetFormulas, PastedRowsCarryRelativeFormulasAndTargetsDown) {
    auto app = NewApp();
    Worksheet& s = app->AddWorkbook().Worksheets(1);
    // Set on the whole column, so it must also hold for cells that are never written, such as A9
    // at the end of this test.
    s.GetRange(QStringLiteral("A:A")).SetNumberFormat(QStringLiteral("mmm/yyyy"));
    s.Cells(2, 4).SetFormulaR1C1(QStringLiteral("=RC[-2]*30/RC[-1]"));
    s.Cells(2, 4).SetNumberFormat(QStringLiteral("0.0"));
    s.Cells(2, 5).SetValue(140.0);
    s.Cells(3, 4).SetValue(1.0);  // pasting blanks clears what was there
    s.Cells(3, 6).SetValue(7.0);
    // Each pass copies the row the previous pass pasted, so row 4 gets its contents from row 2 by
    // way of row 3.
    for (int r = 2; r <= 3; ++r) {
        s.GetRange(QStringLiteral("D%1:F%1").arg(r)).Copy();
        s.GetRange(QStringLiteral("D%1:F%1").arg(r + 1)).PasteSpecial();
    }
    // Pasting leaves the copied range in place, so it could be pasted again; only switching the
    // mode off ends it.
    EXPECT_TRUE(app->CutCopyMode());
    app->SetCutCopyMode(false);
    EXPECT_FALSE(app->CutCopyMode());
    s.Cells(4, 2).SetValue(60.0);
    s.Cells(4, 3).SetValue(20.0);
    // The formula's text is the same in each row because its references are relative. In D4 it
    // reads B4 and C4, which gives 60*30/20 = 90.
    EXPECT_EQ(s.Cells(4, 4).FormulaR1C1(), QStringLiteral("=RC[-2]*30/RC[-1]"));
    EXPECT_EQ(s.Cells(4, 4).Value().toDouble(), 90.0);
    EXPECT_EQ(s.Cells(4, 4).NumberFormat(), QStringLiteral("0.0"));
    EXPECT_EQ(s.Cells(4, 5).Value().toDouble(), 140.0);
    // F2 was never written, so pasting it removes the cell holding 7 in F3.
    EXPECT_TRUE(s.Cells(3, 6).Value().isNull()) << "the blank above was pasted over it";
    EXPECT_EQ(s.Cells(3, 4).FormulaR1C1(), QStringLiteral("=RC[-2]*30/RC[-1]"));
    EXPECT_EQ(s.Cells(9, 1).NumberFormat(), QStringLiteral("mmm/yyyy"));
    // "A0" has the form of an address but row 0 does not exist; the others do not match either
    // accepted form.
    for (const char* bad : {"", "A0", "1A", "A1:", "ZZZZ1"}) {
        EXPECT_THROW(s.GetRange(QString::fromLatin1(bad)), Error) << bad;
    }
}

// A sheet of three dates, a test, its two range columns (one bound missing) and a chart of it.
struct ChartFixture {
    // The order of these members matters: the book is created by the application and the sheet is
    // taken from the book. The application owns both, so the references hold as long as the
    // fixture does.
    std::unique_ptr<WorkbookApplication> app = NewApp();
    MemoryWorkbook& book = app->AddWorkbook();
    Worksheet& s = book.Worksheets(1);
    Chart* chart = nullptr;

    ChartFixture() {
        s.GetRange(QStringLiteral("A:A")).SetNumberFormat(QStringLiteral("mmm/yyyy"));
        s.Cells(1, 2).SetValue(QStringLiteral("HbA1c"));
        s.Cells(1, 3).SetValue(QStringLiteral("Lower Normal"));
        s.Cells(1, 4).SetValue(QStringLiteral("Upper Normal"));
        s.Cells(1, 5).SetValue(QStringLiteral("Target"));
        // Two results share a day but not an hour, which shows whether points on one date are kept
        // apart.
        const QDateTime dates[] = {QDateTime(QDate(2024, 1, 10), QTime(9, 0)), QDateTime(QDate(2024, 1, 10), QTime(15, 0)),
                                   QDateTime(QDate(2024, 6, 3), QTime(0, 0))};
        const double results[] = {58, 61, 49};
        for (int i = 0; i < 3; ++i) {
            s.Cells(i + 2, 1).SetValue(dates[i]);
            s.Cells(i + 2, 2).SetValue(results[i]);
            s.Cells(i + 2, 3).SetValue(20.0);
        }
        // The upper bound is filled in for the first date only, and the Target column has a name
        // but no values at all. Both still make a series of three points, since points are counted
        // by rows and not by filled cells.
        s.Cells(2, 4).SetValue(42.0);
        chart = &book.AddChart();
        chart->SetName(QStringLiteral("QuillChart"));
        // Row 1 gives the names and rows 2 to 4 the values, so columns B to E become four series.
        // The dates in column A are outside this range and are given to each series below.
        chart->SetSourceData(s.GetRange(QStringLiteral("B1:E4")), xlColumns);
        chart->SetChartType(xlLine);
        for (int i = 1; i <= chart->SeriesCount(); ++i)
            chart->SeriesCollection(i).SetXValues(s.GetRange(QStringLiteral("A2:A4")));
    }
};

TEST(SpreadsheetChart, SeriesAndLegendEntriesFollowDeletions) {
    ChartFixture f;
    Chart& c = *f.chart;
    ASSERT_EQ(c.SeriesCount(), 4);
    EXPECT_EQ(c.SeriesCollection(1).Name(), QStringLiteral("HbA1c"));
    EXPECT_EQ(c.SeriesCollection(4).Name(), QStringLiteral("Target"));
    EXPECT_EQ(c.Legend().LegendEntriesCount(), 4);
    // Deleting entries from the last to the first keeps every index pointing at its own series.
    c.Legend().LegendEntries(4).Delete();
    c.Legend().LegendEntries(2).Delete();
    // Series 1 and 3 are left in the legend; all four series are still in the chart.
    EXPECT_EQ(c.Legend().LegendEntriesCount(), 2);
    EXPECT_TRUE(c.SeriesCollection(2).LegendEntryDeleted());
    EXPECT_TRUE(c.SeriesCollection(4).LegendEntryDeleted());
    EXPECT_FALSE(c.SeriesCollection(3).LegendEntryDeleted());
    // Deleting from the front renumbers what is left, as the collection does.
    c.Legend().LegendEntries(1).Delete();
    EXPECT_TRUE(c.SeriesCollection(1).LegendEntryDeleted());
    // Unlike deleting a legend entry, this takes the series itself out, so the collection shrinks
    // and index 4 no longer exists.
    c.SeriesCollection(4).Delete();
    EXPECT_EQ(c.SeriesCount(), 3);
    EXPECT_THROW(c.SeriesCollection(4), Error);
    // The values cover rows 2 to 4, so the last valid point is 3.
    EXPECT_THROW(c.SeriesCollection(1).Points(4), Error);
    // A label has to be switched on with SetHasDataLabel before it can be read.
    EXPECT_THROW(c.SeriesCollection(1).Points(1).DataLabel(), Error);
    // Elements stay inside the chart area however far they are pushed.
    c.PlotArea().SetWidth(c.PlotArea().Width() * 3);
    // The width is cut where the chart ends; the left edge does not move to make room.
    EXPECT_LE(c.PlotArea().Left() + c.PlotArea().Width(), c.ChartArea().Width());
    c.Legend().SetTop(-10);
    EXPECT_EQ(c.Legend().Top(), 0);
}

// Names of the element children of n, without their prefix.
std::vector<std::string> ChildNames(pugi::xml_node n) {
    std::vector<std::string> names;
    for (pugi::xml_node c : n.children()) {
        if (c.type() != pugi::node_element) continue;
        std::string name = c.name();
        // For a name without a prefix, find returns npos, and adding 1 wraps round to 0, so the
        // whole name is kept.
        names.push_back(name.substr(name.find(':') + 1));
    }
    return names;
}

// True when every name appears in the order the schema's sequence gives (repeats allowed).
bool InSchemaOrder(const std::vector<std::string>& names, const std::vector<std::string>& sequence) {
    // The position only moves forward. It stays on a match, so a repeated name passes, while a
    // name that is unknown or comes too late in the list runs it off the end. With the sequence a,
    // b, c the names a, a, c pass and c, a fail.
    size_t at = 0;
    for (const std::string& n : names) {
        while (at < sequence.size() && sequence[at] != n) ++at;
        if (at == sequence.size()) return false;
    }
    return true;
}

TEST(SpreadsheetChart, ChartPartHoldsStyledSeriesCachedValuesAndSchemaOrder) {
    ChartFixture f;
    Chart& c = *f.chart;
    // This is the fourth series here but index 3 in the XML, which counts series, points and
    // legend entries from 0.
    Series& target = c.SeriesCollection(4);
    target.Border().ColorIndex = xlColorIndexRed;
    target.Border().Weight = xlThick;
    target.MarkerStyle = xlNone;
    target.Smooth = true;
    target.Points(1).SetHasDataLabel(true);
    target.Points(1).DataLabel().ShowSeriesName = true;
    target.Points(1).DataLabel().ShowValue = false;
    target.Points(1).DataLabel().Font.Size = 13;
    c.Legend().LegendEntries(4).Delete();
    c.SetHasTitle(true);
    // The ampersand and the angle brackets must be escaped on writing, or the part would not parse
    // back to this text.
    c.ChartTitle().Text = QStringLiteral("Diabetes & <control>");
    c.Axes(xlValue).SetHasTitle(true);
    // The spaces at both ends show whether the title is written and read back untrimmed.
    c.Axes(xlValue).AxisTitle().Text = QStringLiteral(" mmol/mol ");
    c.Axes(xlCategory).BaseUnit = xlMonths;
    c.Axes(xlCategory).TickLabels().Orientation = 45;
    c.PlotArea().SetTop(40);

    pugi::xml_document doc;
    const std::string xml = c.ChartXml();
    ASSERT_TRUE(doc.load_string(xml.c_str())) << xml;
    pugi::xml_node space = doc.document_element();
    // pugixml compares prefixed names as plain text in its queries, so these paths depend on the
    // writer using the prefixes c and a.
    auto series = doc.select_nodes("//c:ser");
    ASSERT_EQ(series.size(), 4u);
    // Gives the text of the first element the path finds, or an empty string when it finds none.
    auto value = [](pugi::xml_node n, const char* path) { return std::string(n.select_node(path).node().child_value()); };
    EXPECT_EQ(value(series[0].node(), "c:tx//c:v"), "HbA1c");
    EXPECT_EQ(value(series[0].node(), "c:val/c:numRef/c:f"), "'Sheet1'!$B$2:$B$4");
    // The date cells have no format of their own, so this one can only come from column A.
    EXPECT_EQ(value(series[0].node(), "c:cat/c:numRef/c:numCache/c:formatCode"), "mmm/yyyy");
    // Dates as serial numbers, with the time of day; two on one day stay two points.
    auto cats = series[0].node().select_nodes("c:cat//c:pt/c:v");
    ASSERT_EQ(cats.size(), 3u);
    // 10 January 2024 is day 45301, and 9:00 is 9/24 of a day, 0.375. The second reading at 15:00
    // adds 15/24, 0.625.
    EXPECT_EQ(std::string(cats[0].node().child_value()), "45301.375");
    EXPECT_EQ(std::string(cats[1].node().child_value()), "45301.625");
    // The upper range has one value: the other points are gaps, not zeros.
    EXPECT_EQ(series[2].node().select_node("c:val//c:ptCount").node().attribute("val").as_int(), 3);
    // The count keeps all three places while only the filled cell has a point, which is how a
    // reader tells a gap from a zero.
    EXPECT_EQ(series[2].node().select_nodes("c:val//c:pt").size(), 1u);
    // Every series carries its colour and width; the target is red, thick, smooth, unmarked.
    for (auto s : series) EXPECT_TRUE(s.node().select_node("c:spPr/a:ln/a:solidFill/a:srgbClr")) << value(s.node(), "c:tx//c:v");
    pugi::xml_node t = series[3].node();
    EXPECT_STREQ(t.select_node("c:spPr/a:ln/a:solidFill/a:srgbClr").node().attribute("val").value(), "FF0000");
    // Line widths are in EMU, 12700 to the point, so this is 2.25 points.
    EXPECT_EQ(t.select_node("c:spPr/a:ln").node().attribute("w").as_int(), 28575);
    EXPECT_STREQ(t.select_node("c:marker/c:symbol").node().attribute("val").value(), "none");
    // Smooth among straight series: written point to point, as some readers smooth every line of
    // a chart when one is (the target is straight either way).
    for (auto ser : series) EXPECT_STREQ(ser.node().select_node("c:smooth").node().attribute("val").value(), "0");
    pugi::xml_node label = t.select_node("c:dLbls/c:dLbl").node();
    // Points(1) is written as index 0.
    EXPECT_EQ(label.select_node("c:idx").node().attribute("val").as_int(), 0);
    EXPECT_STREQ(label.select_node("c:showSerName").node().attribute("val").value(), "1");
    EXPECT_STREQ(label.select_node("c:showVal").node().attribute("val").value(), "0");
    // Font sizes are written in hundredths of a point, so 13 becomes 1300.
    EXPECT_EQ(label.select_node("c:txPr//a:defRPr").node().attribute("sz").as_int(), 1300);
    EXPECT_NE(value(series[0].node(), "c:spPr//a:srgbClr/@val"), "FF0000");
    auto deleted = doc.select_nodes("//c:legend/c:legendEntry[c:delete/@val='1']/c:idx");
    ASSERT_EQ(deleted.size(), 1u);
    // Only the fourth entry was deleted from the legend, and its index counts from 0.
    EXPECT_EQ(deleted[0].node().attribute("val").as_int(), 3);
    EXPECT_EQ(value(space, "c:chart/c:title//a:t"), "Diabetes & <control>");
    EXPECT_STREQ(doc.select_node("//c:dateAx/c:baseTimeUnit").node().attribute("val").value(), "months");
    // Rotation is in 60000ths of a degree and runs clockwise, so text turned upwards by 45 degrees
    // is written as -45*60000.
    EXPECT_STREQ(doc.select_node("//c:dateAx/c:txPr/a:bodyPr").node().attribute("rot").value(), "-2700000");
    EXPECT_STREQ(doc.select_node("//c:valAx/c:title//a:t").node().child_value(), " mmol/mol ");
    EXPECT_STREQ(doc.select_node("//c:externalData").node().attribute("r:id").value(), "rId1");

    // Element order within the sequences strict readers check.
    const std::vector<std::pair<const char*, std::vector<std::string>>> sequences = {
        {"/c:chartSpace", {"date1904", "lang", "roundedCorners", "AlternateContent", "style", "clrMapOvr", "pivotSource",
                           "protection", "chart", "spPr", "txPr", "externalData", "printSettings", "userShapes", "extLst"}},
        {"//c:chart", {"title", "autoTitleDeleted", "pivotFmts", "view3D", "floor", "sideWall", "backWall", "plotArea",
                       "legend", "plotVisOnly", "dispBlanksAs", "showDLblsOverMax", "extLst"}},
        {"//c:plotArea", {"layout", "lineChart", "dateAx", "valAx", "dTable", "spPr", "extLst"}},
        {"//c:lineChart", {"grouping", "varyColors", "ser", "dLbls", "dropLines", "hiLowLines", "upDownBars", "marker",
                           "smooth", "axId", "extLst"}},
        {"//c:ser", {"idx", "order", "tx", "spPr", "marker", "dPt", "dLbls", "trendline", "errBars", "cat", "val",
                     "smooth", "extLst"}},
        {"//c:dLbl", {"idx", "delete", "layout", "tx", "numFmt", "spPr", "txPr", "dLblPos", "showLegendKey", "showVal",
                      "showCatName", "showSerName", "showPercent", "showBubbleSize", "separator", "extLst"}},
        {"//c:dLbls", {"dLbl", "delete", "numFmt", "spPr", "txPr", "dLblPos", "showLegendKey", "showVal", "showCatName",
                       "showSerName", "showPercent", "showBubbleSize", "separator", "showLeaderLines", "leaderLines"}},
        {"//c:marker", {"symbol", "size", "spPr", "extLst"}},
        {"//c:legend", {"legendPos", "legendEntry", "layout", "overlay", "spPr", "txPr", "extLst"}},
        {"//c:title", {"tx", "layout", "overlay", "spPr", "txPr", "extLst"}},
        {"//c:manualLayout", {"layoutTarget", "xMode", "yMode", "wMode", "hMode", "x", "y", "w", "h", "extLst"}},
        {"//c:dateAx", {"axId", "scaling", "delete", "axPos", "majorGridlines", "minorGridlines", "title", "numFmt",
                        "majorTickMark", "minorTickMark", "tickLblPos", "spPr", "txPr", "crossAx", "crosses",
                        "crossesAt", "auto", "lblOffset", "baseTimeUnit", "majorUnit", "majorTimeUnit", "minorUnit",
                        "minorTimeUnit", "extLst"}},
        {"//c:valAx", {"axId", "scaling", "delete", "axPos", "majorGridlines", "minorGridlines", "title", "numFmt",
                       "majorTickMark", "minorTickMark", "tickLblPos", "spPr", "txPr", "crossAx", "crosses",
                       "crossesAt", "crossBetween", "majorUnit", "minorUnit", "dispUnits", "extLst"}},
        {"//c:numCache", {"formatCode", "ptCount", "pt", "extLst"}},
    };
    // A path that finds nothing is a failure too; otherwise an element that was renamed or no
    // longer written would pass unchecked.
    for (const auto& [path, sequence] : sequences) {
        auto nodes = doc.select_nodes(path);
        EXPECT_FALSE(nodes.empty()) << path;
        for (auto n : nodes) EXPECT_TRUE(InSchemaOrder(ChildNames(n.node()), sequence)) << path;
    }
}

// A reference line's name at its last point ends where the line ends, inside the chart, on one
// line and with no leader line to the point; a name elsewhere stays where the reader puts it.
TEST(SpreadsheetChart, ANameAtALinesLastPointIsKeptInsideTheChart) {
    ChartFixture f;
    Chart& c = *f.chart;
    // All series have to be smooth here, because a mix of smooth and straight is written as
    // straight throughout.
    for (int s = 1; s <= c.SeriesCount(); ++s) c.SeriesCollection(s).Smooth = true;
    // These are the first and the last of the three points. Series 2, Lower Normal, has a value in
    // all three rows, so its line does end at point 3.
    for (int p : {1, 3}) {
        Point& point = c.SeriesCollection(2).Points(p);
        point.SetHasDataLabel(true);
        point.DataLabel().ShowSeriesName = true;
        point.DataLabel().ShowValue = false;
        point.DataLabel().Font.Size = 13;
    }
    pugi::xml_document doc;
    const std::string xml = c.ChartXml();
    ASSERT_TRUE(doc.load_string(xml.c_str())) << xml;
    pugi::xml_node ser = doc.select_nodes("//c:ser")[1].node();
    EXPECT_STREQ(ser.select_node("c:smooth").node().attribute("val").value(), "1") << "every line smooth: kept";
    auto labels = ser.select_nodes("c:dLbls/c:dLbl");
    ASSERT_EQ(labels.size(), 2u);
    EXPECT_FALSE(labels[0].node().child("c:layout")) << "the first point's name stays centred above it";
    pugi::xml_node last = labels[1].node();
    EXPECT_EQ(last.child("c:idx").attribute("val").as_int(), 2);
    // "Lower Normal" at 13 points, about 82 points wide, moved left by half of it.
    const double x = last.select_node("c:layout/c:manualLayout/c:x").node().attribute("val").as_double();
    // The offset is a fraction of the chart's width, so multiplying by the width gives points.
    // Twelve letters at half of 13 points each, plus 4, make 82; half of that to the left is -41.
    EXPECT_NEAR(x * Chart::kWidth, -(0.5 * 13 * 12 + 4) / 2, 0.01);
    EXPECT_STREQ(last.select_node("c:txPr/a:bodyPr").node().attribute("wrap").value(), "none");
    EXPECT_STREQ(ser.select_node("c:dLbls/c:showLeaderLines").node().attribute("val").value(), "0");
}

TEST(SpreadsheetChart, CopiedChartLeavesItsPartAndAWorkbookWithFormulasAndResults) {
    ChartFixture f;
    // In F2 this reads B2 and C2, so the expected result is 58*30/20 = 87.
    f.s.Cells(2, 6).SetFormulaR1C1(QStringLiteral("=RC[-4]*30/RC[-3]"));
    f.chart->ChartArea().Copy();
    const platform::ChartClip* clip = platform::SystemClipboard().Chart();
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->chartXml, f.chart->ChartXml());
    EXPECT_EQ(clip->widthEmu, static_cast<qint64>(Chart::kWidth * 12700));

    QTemporaryDir dir;
    // The bytes go to a file first because zip_open takes a path.
    const QString path = dir.filePath(QStringLiteral("data.xlsx"));
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(clip->workbook.data(), static_cast<qint64>(clip->workbook.size()));
    out.close();
    int err = 0;
    zip_t* za = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &err);
    ASSERT_NE(za, nullptr) << "the embedded workbook is not a package";
    zip_file_t* zf = zip_fopen(za, "xl/worksheets/sheet1.xml", 0);
    ASSERT_NE(zf, nullptr);
    std::string sheet;
    char buf[4096];
    // zip_fread returns 0 at the end and a negative number on an error, and either ends the loop.
    for (zip_int64_t n; (n = zip_fread(zf, buf, sizeof buf)) > 0;) sheet.append(buf, static_cast<size_t>(n));
    zip_fclose(zf);
    zip_close(za);
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(sheet.c_str()));
    pugi::xml_node formula = doc.select_node("//*[local-name()='c'][@r='F2']").node();
    // The file holds the formula in A1 form without the equals sign, with its result beside it, so
    // a reader can show the number without calculating.
    EXPECT_STREQ(formula.child_value("f"), "B2*30/C2");
    EXPECT_STREQ(formula.child_value("v"), "87");
    EXPECT_STREQ(doc.select_node("//*[local-name()='c'][@r='A2']/*[local-name()='v']").node().child_value(), "45301.375");
    // The clipboard is shared by the whole process, so the chart is not left there for later
    // tests. The clip pointer must not be used after this.
    platform::SystemClipboard().Clear();
}

}  // namespace
