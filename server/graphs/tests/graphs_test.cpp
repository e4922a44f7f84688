// Graph Quillmarks against a small real host: what is queried for each kind of item, what the
// worksheet holds (read back from the pasted chart's cached values and its embedded workbook),
// how each series is styled, and the messages and failures when there is nothing to draw.
#include "server/graphs/graphs.h"
#include "tests/common/scoped_env.h"

#include "server/records/tests/records_fixture.h"

#include <QRegularExpression>
#include <pugixml.hpp>
#include <zip.h>

using namespace rectest;

namespace {

using qmtest::ScopedEnv;

// One series of a pasted chart as the chart part caches it.
struct SeriesView {
    std::string name;
    std::vector<std::string> values;  // one per worksheet row, "" for a gap
    std::string colour;
    bool smooth = false;
    bool marker = false;
    bool legendDeleted = false;
    // Stays -1 when no point of the series has such a label.
    int labelPoint = -1;  // 0-based point carrying a label showing the series name
};

// One pasted chart, title to series. The label fields describe the last series that has a name
// label, and a left edge of -1 means that the chart part holds no manual position for it.
struct ChartView {
    // Spreadsheet day numbers with the time as a fraction of the day: 45301.375 is 10 January 2024
    // at 09:00, since 9/24 is 0.375.
    std::vector<std::string> dates;
    std::vector<SeriesView> series;
    std::string title, caption;
    double captionX = -1, plotX = -1;  // left edges, fractions of the chart's width
    std::string xml, workbookSheet;
    int labelSize = 0;
    bool labelShowsValue = false;
    bool labelSuperscript = false;
};

// Reads one entry of a zip archive held in memory, needed because the chart's workbook is a
// package inside the document's package. The archive reads from zipBytes without owning it. An
// archive that cannot be opened or an entry that is not there gives an empty string.
std::string ReadEntry(const std::string& zipBytes, const char* name) {
    zip_error_t error;
    zip_source_t* src = zip_source_buffer_create(zipBytes.data(), zipBytes.size(), 0, &error);
    zip_t* za = zip_open_from_source(src, ZIP_RDONLY, &error);
    if (!za) return {};
    std::string out;
    if (zip_file_t* f = zip_fopen(za, name, 0)) {
        char buf[4096];
        // zip_fread returns 0 at the end and -1 on failure, so the count has to be signed for both
        // to end the loop.
        for (zip_int64_t n; (n = zip_fread(f, buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
        zip_fclose(f);
    }
    zip_close(za);
    return out;
}

// Each test calls Graph to run one Quillmark over a new document and then looks at what is left:
// Text for the document, Charts for the pasted charts, Sql for the logged queries and itemsAfter
// for the changed list. Text and Charts use the document of the latest Graph call, so Graph must
// come first.
class GraphsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Patient 7: haemoglobin with ranges (one missing), platelets, weights, pressures, scores.
        host.Exec(
            "INSERT INTO clinical(entity_ty, master_id, eventdate, read_code, num_result, start_rnge, end_rnge, auditflag) VALUES"
            " (2011, 7, '2024-01-10 09:00:00', '423..', 128, 130, 180, 1),"
            " (2011, 7, '2024-01-10 15:30:00', '423..', 126, NULL, NULL, 1),"
            " (2012, 7, '2024-01-10 09:00:00', '42P..', 250, 150, 400, 1),"
            " (2011, 7, '2024-05-02 00:00:00', '423..', 141, NULL, 175, 1),"
            " (2011, 7, '2023-03-01 00:00:00', '423..', 90, 130, 180, 0),"
            " (2011, 7, '2024-09-20 00:00:00', '423..', NULL, 130, 180, 1),"
            " (2011, 8, '2024-02-02 00:00:00', '423..', 150, 130, 180, 1);"
            "INSERT INTO clinical(entity_ty, master_id, eventdate, read_code, text, auditflag) VALUES"
            " (1002, 7, '2024-02-02', 'C10F.', 'Type 2 diabetes', 1);"
            "INSERT INTO clinical(entity_ty, master_id, eventdate, weightkg, bmi, auditflag) VALUES"
            " (1004, 7, '2023-06-01', 100, 33.3, 1), (1004, 7, '2023-12-01', 96, NULL, 1), (1004, 7, '2024-06-01', 90, 30, 1);"
            "INSERT INTO clinical(entity_ty, master_id, eventdate, systolic, diastolic, text, auditflag) VALUES"
            " (1003, 7, '2024-01-05', 150, 95, 'seated', 1), (1003, 7, '2024-04-05', 138, 84, '', 1);"
            "INSERT INTO clinical(entity_ty, master_id, eventdate, read_code, numeric1, auditflag) VALUES"
            " (1007, 7, '2022-01-01', '38DT.', 21.5, 1), (1007, 7, '2023-01-01', '388m.', 12, 1),"
            " (1007, 7, '2024-01-01', '38DT.', 19, 1);"
            "INSERT INTO newread(master_id, read_code, read_term, auditflag) VALUES (0, '38DT.00', 'QRISK2 score', 1);");
    }
    // The clipboard outlives the fixture, so it is emptied to keep one test's content from the
    // next.
    void TearDown() override { platform::SystemClipboard().Clear(); }

    // Runs GraphResults over a document holding `typed` in red between two words.
    void Graph(const QString& items, QString title = {}, const QString& sortWord = {}, QDate until = {}, QDate since = {}) {
        // The typed text only marks the place to be replaced; the items are passed to GraphResults
        // directly and are not read from the document.
        doc = &host.OpenBody("<w:p>" + wptest::run("Before ") + wptest::run("graphresults(...)", "FF0000") +
                             wptest::run(" after") + "</w:p>");
        // GraphResults writes over the selection, so the red text has to be selected before the
        // call.
        host.SelectRedText();
        QStringList list = items.split(QLatin1Char(','));
        auto ctx = host.Context(7);
        qm::GraphResults(ctx, title, list, sortWord, until, since);
        // GraphResults edits the list it is given; the result is kept for tests that check
        // mnemonics and removed items. The title is a copy, so a change to it shows in the chart
        // alone.
        itemsAfter = list;
    }

    QString Text() { return doc->Content().Text(); }

    // Returns the logged lines that start with the prefix, in order. "GraphResults: select"
    // matches the item lookups as well as the query of a clinical area, which comes last; tests of
    // that query therefore take back().
    std::vector<QString> Sql(const char* prefix) {
        std::vector<QString> out;
        for (const QString& line : host.SqlLines())
            if (line.startsWith(QLatin1String(prefix))) out.push_back(line);
        return out;
    }

    // The charts pasted into the document, read from its saved package.
    std::vector<ChartView> Charts() {
        // The counter gives each save its own file name, so a test can call Charts several times
        // without overwriting an earlier package.
        const QString path = host.dir.filePath(QStringLiteral("out%1.docx").arg(saves++));
        doc->SaveAs(path);
        wptest::Parts parts = wptest::readZip(path);
        std::vector<ChartView> charts;
        // Charts are numbered from 1, and the first missing number ends the list, so a document
        // without charts gives an empty vector.
        for (int n = 1; parts.count("word/charts/chart" + std::to_string(n) + ".xml"); ++n) {
            ChartView v;
            v.xml = parts["word/charts/chart" + std::to_string(n) + ".xml"];
            v.workbookSheet = ReadEntry(parts["word/embeddings/Worksheet" + std::to_string(n) + ".xlsx"], "xl/worksheets/sheet1.xml");
            pugi::xml_document x;
            EXPECT_TRUE(x.load_string(v.xml.c_str()));
            v.title = x.select_node("//c:chart/c:title//a:t").node().child_value();
            v.caption = x.select_node("//c:valAx/c:title//a:t").node().child_value();
            // The default of -1 tells a missing manual layout from a left edge at 0.
            v.captionX = x.select_node("//c:valAx/c:title/c:layout/c:manualLayout/c:x").node().attribute("val").as_double(-1);
            v.plotX = x.select_node("//c:plotArea/c:layout/c:manualLayout/c:x").node().attribute("val").as_double(-1);
            // A legend entry refers to its series by index, so the deleted ones are collected
            // first and matched to the series' positions in the loop below.
            std::set<int> deleted;
            for (auto e : x.select_nodes("//c:legendEntry[c:delete/@val='1']/c:idx")) deleted.insert(e.node().attribute("val").as_int());
            auto sers = x.select_nodes("//c:ser");
            for (size_t s = 0; s < sers.size(); ++s) {
                pugi::xml_node ser = sers[s].node();
                SeriesView sv;
                sv.name = ser.select_node("c:tx//c:v").node().child_value();
                const int count = ser.select_node("c:val//c:ptCount").node().attribute("val").as_int();
                // The cache leaves out points without a value. Filling the vector to ptCount first
                // and placing each point by its idx keeps the gaps: with point 1 missing, three
                // rows read as value, "", value.
                sv.values.assign(static_cast<size_t>(count), "");
                for (auto pt : ser.select_nodes("c:val//c:pt"))
                    sv.values[pt.node().attribute("idx").as_uint()] = pt.node().child_value("c:v");
                sv.colour = ser.select_node("c:spPr/a:ln//a:srgbClr").node().attribute("val").value();
                sv.smooth = std::string(ser.select_node("c:smooth").node().attribute("val").value()) == "1";
                // A series without a symbol element also counts as having markers; only an
                // explicit "none" turns them off.
                sv.marker = std::string(ser.select_node("c:marker/c:symbol").node().attribute("val").value()) != "none";
                sv.legendDeleted = deleted.count(static_cast<int>(s)) > 0;
                // Looks for a single point's label that shows the series name, which is how a line
                // gets its name written on the chart.
                if (pugi::xml_node l = ser.select_node("c:dLbls/c:dLbl[c:showSerName/@val='1']").node()) {
                    sv.labelPoint = l.select_node("c:idx").node().attribute("val").as_int();
                    v.labelSize = l.select_node("c:txPr//a:defRPr").node().attribute("sz").as_int();
                    v.labelShowsValue = std::string(l.select_node("c:showVal").node().attribute("val").value()) == "1";
                    v.labelSuperscript = l.select_node("c:txPr//a:defRPr[@baseline]");
                }
                // The dates are taken from the first series only.
                if (s == 0)
                    for (auto pt : ser.select_nodes("c:cat//c:pt/c:v")) v.dates.push_back(pt.node().child_value());
                v.series.push_back(sv);
            }
            charts.push_back(v);
        }
        return charts;
    }

    RecordsHost host{QDate(2025, 1, 15)};
    // Null until the first Graph call, and set again by each one.
    wordproc::Document* doc = nullptr;
    QStringList itemsAfter;
    int saves = 0;
};

using Values = std::vector<std::string>;

// Capitals that follow capitals stay together ("ABC"), and so does "éA": the accented letter does
// not count as lower case here. A sign gets its space in front only, so "a-b" becomes "a -b".
TEST(SpaceCapitals, SpacesBeforeCapitalsDigitsAndSignsAfterLowerCase) {
    struct { const char* in; const char* out; } cases[] = {
        {"TargetWeight", "Target Weight"}, {"bp2", "bp 2"}, {"BarLine", "Bar Line"}, {"HaemoglobinLevel", "Haemoglobin Level"},
        {"ABC", "ABC"}, {"a-b", "a -b"}, {"", ""}, {"x", "x"}, {"Target", "Target"}, {"éA", "éA"},
    };
    for (const auto& c : cases) EXPECT_EQ(qm::SpaceCapitals(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

TEST_F(GraphsTest, OneTestDrawsItsNormalRangeRepeatingMissingBounds) {
    Graph(QStringLiteral("hb"));
    // \x01 is the character that stands for the pasted chart in the text and \r ends the
    // paragraph; the words on both sides must survive.
    EXPECT_EQ(Text(), QStringLiteral("Before \x01 after\r"));
    auto charts = Charts();
    ASSERT_EQ(charts.size(), 1u);
    const ChartView& c = charts[0];
    // Graph passed no title here, so this is the default for tests.
    EXPECT_EQ(c.title, "Test Results");
    // Two results on one day at different times are two rows; deleted and null results are not read.
    EXPECT_EQ(c.dates, (Values{"45301.375", "45301.6458333333", "45414"}));
    // The test itself and the two lines of its normal range, which are drawn when a single test is
    // asked for.
    ASSERT_EQ(c.series.size(), 3u);
    EXPECT_EQ(c.series[0].name, "Haemoglobin");
    EXPECT_EQ(c.series[0].values, (Values{"128", "126", "141"}));
    EXPECT_TRUE(c.series[0].marker);
    EXPECT_FALSE(c.series[0].smooth);
    EXPECT_FALSE(c.series[0].legendDeleted);
    EXPECT_EQ(c.series[1].name, "Lower Normal");
    // The rows hold 130, NULL and NULL as lower bounds; a missing bound repeats the one before it.
    EXPECT_EQ(c.series[1].values, (Values{"130", "130", "130"}));
    EXPECT_EQ(c.series[2].name, "Upper Normal");
    // Stored as 180, NULL and 175: the gap takes the earlier 180, and the last row's own bound
    // replaces it.
    EXPECT_EQ(c.series[2].values, (Values{"180", "180", "175"}));
    for (int s : {1, 2}) {
        EXPECT_EQ(c.series[s].colour, "FF0000");
        // Smooth lines beside straight ones are written point to point (chart_xml.cpp).
        EXPECT_FALSE(c.series[s].smooth);
        EXPECT_FALSE(c.series[s].marker);
        EXPECT_FALSE(c.series[s].legendDeleted) << "normal range lines keep their legend entries";
        EXPECT_EQ(c.series[s].labelPoint, 2) << "named at the right end of the line";
    }
    const auto tests = Sql("GraphResults: retrieving results:-");
    ASSERT_EQ(tests.size(), 1u);
    // The spacing is part of the expected text: the closing bracket brings one space, the empty
    // value filter adds nothing, and the NULL test starts with two.
    EXPECT_TRUE(tests[0].contains("master_id=7 and (test.entity_ty=2011)   and num_result is not NULL and format.category='FMT001'"
                                  "order by eventdate asc, entity_ty asc"))
        << tests[0].toStdString();
    EXPECT_EQ(itemsAfter, QStringList{"HB"});
}

TEST_F(GraphsTest, ItemsBesideTheTestsAreFiltersTargetsAndTheCaption) {
    // One list of items with what it should lead to. "u130" and "mes=" show that abbreviated words
    // work. "read=" adds no condition but still takes a series, while an unknown item such as
    // "BarLine100" becomes a line named without its number.
    struct Case {
        const char* items;
        const char* sqlPiece;            // in the results query
        std::vector<std::string> names;  // series in order
        std::vector<bool> legendDeleted;
        const char* caption;
    } cases[] = {
        {"hb,plt,MESSAGE=HaemoglobinLevel", "and (test.entity_ty=2011 or test.entity_ty=2012)   and num_result is not NULL and",
         {"Haemoglobin", "Platelets"}, {false, false}, " Haemoglobin Level "},
        {"hb,plt,over127", "and num_result > 127  and", {"Haemoglobin", "Platelets", "over127"}, {false, false, true}, ""},
        {"hb,u130,mes=Low", "and num_result < 130  and", {"Haemoglobin", "u130"}, {false, true}, " Low "},
        {"hb,read=42,read=", " and ( read_code like '42%')", {"Haemoglobin", "read=42", ""}, {false, true, true}, ""},
        {"hb,BarLine100", "(test.entity_ty=2011)   and", {"Haemoglobin", "Bar Line"}, {false, true}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.items);
        // The log grows with each run; clearing it lets the check below expect exactly one results
        // query per case.
        host.ui.progressLog.clear();
        Graph(QString::fromLatin1(c.items), QStringLiteral("Bloods"));
        const auto tests = Sql("GraphResults: retrieving results:-");
        ASSERT_EQ(tests.size(), 1u);
        EXPECT_TRUE(tests[0].contains(QString::fromLatin1(c.sqlPiece))) << tests[0].toStdString();
        auto charts = Charts();
        ASSERT_EQ(charts.size(), 1u);
        const ChartView& v = charts[0];
        EXPECT_EQ(v.title, "Bloods");
        EXPECT_EQ(v.caption, c.caption);
        // Cases without a caption have no caption position to compare.
        if (*c.caption) {
            // The caption stands left of the plot area (its axis labels included), not on the data.
            EXPECT_GE(v.captionX, 0);
            // Both positions are fractions of the chart's width and are scaled by it before they
            // are compared. The caption's left edge plus 16.9 (13 * 1.3) must still lie left of
            // the plot area.
            EXPECT_LT(v.captionX * spreadsheet::Chart::kWidth + 13 * 1.3, v.plotX * spreadsheet::Chart::kWidth);
        }
        // Asserted rather than expected, because the loop below indexes the series by the expected
        // names and would run past the end of a shorter list.
        ASSERT_EQ(v.series.size(), c.names.size());
        for (size_t s = 0; s < c.names.size(); ++s) {
            // An empty expected name means that the name is not checked; the series must still
            // exist and have the right legend state.
            if (!c.names[s].empty()) {
                EXPECT_EQ(v.series[s].name, c.names[s]);
            }
            EXPECT_EQ(v.series[s].legendDeleted, c.legendDeleted[s]) << s;
        }
    }
}

// "Target140" is no entity and no filter word, so it becomes a target: the text gives the name and
// the number gives the value, repeated for each of the three dates.
TEST_F(GraphsTest, ATargetIsARedLineAtItsValueLabelledAtItsLastPoint) {
    Graph(QStringLiteral("hb,Target140"));
    auto charts = Charts();
    ASSERT_EQ(charts.size(), 1u);
    const ChartView& c = charts[0];
    ASSERT_EQ(c.series.size(), 2u) << "two items: no normal range";
    EXPECT_EQ(c.series[1].name, "Target");
    EXPECT_EQ(c.series[1].values, (Values{"140", "140", "140"}));
    EXPECT_EQ(c.series[1].colour, "FF0000");
    EXPECT_TRUE(c.series[1].legendDeleted);
    EXPECT_EQ(c.series[1].labelPoint, 2) << "clear of the value axis, at the line's right end";
    // Font sizes in a chart part are hundredths of a point, so this is 13 points.
    EXPECT_EQ(c.labelSize, 1300);
    EXPECT_FALSE(c.labelShowsValue);
    EXPECT_NE(c.series[0].colour, "FF0000");
}

TEST_F(GraphsTest, WeightWithIdealAndObeseLinesRenamesAndHiddenFields) {
    // "weight" is a clinical area, so the other items are not looked up. Two ask for derived
    // lines, one renames the weight field and "bmi=" hides the BMI line, whose values are still
    // needed for the derived weights.
    Graph(QStringLiteral("weight,ideal,obese,weightkg=WeightKg,bmi="));
    auto charts = Charts();
    ASSERT_EQ(charts.size(), 1u);
    const ChartView& c = charts[0];
    EXPECT_EQ(c.title, "Weight and body mass index");
    ASSERT_EQ(c.series.size(), 3u) << "the hidden BMI line is gone";
    // The new name passes through the same spacing as captions: "WeightKg" becomes "Weight Kg".
    EXPECT_EQ(c.series[0].name, "Weight Kg");
    EXPECT_EQ(c.series[0].values, (Values{"100", "96", "90"}));
    EXPECT_FALSE(c.series[0].legendDeleted);
    EXPECT_EQ(c.series[1].name, "Ideal Weight (Kg)");
    EXPECT_EQ(c.series[2].name, "Obese Weight (Kg)");
    // Computed per row; a row without a BMI has no derived weight.
    ASSERT_EQ(c.series[1].values.size(), 3u);
    // Ideal weight is weight * 25 / BMI. With 100 and 33.3 the quotient has no short decimal form,
    // so it is compared with a tolerance.
    EXPECT_NEAR(std::stod(c.series[1].values[0]), 100 * 25 / 33.3, 1e-9);
    EXPECT_EQ(c.series[1].values[1], "");
    // 90 * 25 / 30 is exactly 75, and the obese line uses 30 in place of 25: 90 * 30 / 30 is 90.
    // Both can be compared as text.
    EXPECT_EQ(c.series[1].values[2], "75");
    EXPECT_EQ(c.series[2].values[2], "90");
    for (int s : {1, 2}) {
        EXPECT_EQ(c.series[s].colour, "FF0000");
        EXPECT_FALSE(c.series[s].smooth) << "point to point beside the straight weight line";
        EXPECT_TRUE(c.series[s].legendDeleted);
        EXPECT_EQ(c.series[s].labelPoint, 2) << "the last row with a BMI";
    }
    // The embedded workbook holds the formulas themselves, relative to their row, with results.
    EXPECT_NE(c.workbookSheet.find("<f>B2*25/C2</f>"), std::string::npos) << c.workbookSheet;
    // The first result is on sheet row 2, so the third is on row 4, with its weight in column B
    // and its BMI in column C. The hidden field must keep its column or the formulas would lose
    // their divisor.
    EXPECT_NE(c.workbookSheet.find("<f>B4*30/C4</f><v>90</v>"), std::string::npos) << c.workbookSheet;
    // The area has become its mnemonic, the two derived lines are kept as typed, and the rename
    // and the hidden field have been taken out.
    EXPECT_EQ(itemsAfter, (QStringList{"WEIGHT", "ideal", "obese"}));
    const auto query = Sql("GraphResults: select");
    ASSERT_FALSE(query.empty());
    // The two spaces before "order by" are what remains when the placeholder is replaced by an
    // empty text.
    EXPECT_EQ(query.back(), "GraphResults: select eventdate, weightkg, bmi from weight where auditflag=1 and master_id = 7  "
                            "order by eventdate asc");
}

TEST_F(GraphsTest, BloodPressureWithTwoTargetsAndScoresTitledByTheirReadTerm) {
    // Both pressure rows date from 2024, after the bound, so two points are expected in each
    // series.
    Graph(QStringLiteral("BP,Target140,Target85"), QString(), QString(), QDate(), QDate(2024, 1, 1));
    auto charts = Charts();
    ASSERT_EQ(charts.size(), 1u);
    const ChartView& bp = charts[0];
    EXPECT_EQ(bp.title, "Blood pressure");
    ASSERT_EQ(bp.series.size(), 4u) << "text fields are not drawn";
    EXPECT_EQ(bp.series[0].name, "systolic");
    EXPECT_EQ(bp.series[1].values, (Values{"95", "84"}));
    // Two targets on one chart each become a line of their own, with its value repeated for both
    // dates.
    EXPECT_EQ(bp.series[2].values, (Values{"140", "140"}));
    EXPECT_EQ(bp.series[3].values, (Values{"85", "85"}));
    EXPECT_TRUE(bp.series[3].legendDeleted);
    EXPECT_TRUE(Sql("GraphResults: select").back().contains(" and eventdate >= '01/01/2024' order by"));

    // "38DT" selects the score and is not drawn as a line; the title comes from the term stored
    // under '38DT.00', because no title was given.
    Graph(QStringLiteral("score,38DT,numeric1=Risk"));
    charts = Charts();
    ASSERT_EQ(charts.size(), 1u);
    EXPECT_EQ(charts[0].title, "QRISK2 score");
    ASSERT_EQ(charts[0].series.size(), 1u);
    EXPECT_EQ(charts[0].series[0].name, "Risk");
    // The 12 between these two belongs to code '388m.' and is left out by the code filter.
    EXPECT_EQ(charts[0].series[0].values, (Values{"21.5", "19"}));
    EXPECT_TRUE(Sql("GraphResults: select").back().contains("master_id = 7 and read_code like '38DT%' order by"));
}

// When both dates are given, the order word decides which one is used: "first" takes the until
// date and ignores the since date, "last" does the opposite. An empty order word acts like "last".
TEST_F(GraphsTest, OrderWordFirstBoundsThePeriodFromAbove) {
    struct { const char* sort; QDate until, since; const char* piece; } cases[] = {
        {"first", QDate(2024, 2, 1), QDate(2020, 1, 1), " and eventdate <= '01/02/2024'"},
        {"fi", QDate(2024, 2, 1), QDate(), " and eventdate <= '01/02/2024'"},
        {"last", QDate(2024, 2, 1), QDate(2024, 3, 1), " and eventdate >= '01/03/2024'"},
        {"", QDate(), QDate(2024, 3, 1), " and eventdate >= '01/03/2024'"},
    };
    for (const auto& c : cases) {
        host.ui.progressLog.clear();
        Graph(QStringLiteral("hb"), QString(), QString::fromLatin1(c.sort), c.until, c.since);
        const auto tests = Sql("GraphResults: retrieving results:-");
        ASSERT_EQ(tests.size(), 1u);
        // Dates are written day first, so 1 February 2024 is '01/02/2024'. The text after the
        // bound shows that it stands before the category condition, inside the same "where".
        EXPECT_TRUE(tests[0].contains(QString::fromLatin1(c.piece) + " and format")) << c.sort << ": " << tests[0].toStdString();
    }
}

TEST_F(GraphsTest, NothingToDrawIsSaidInBlackOrLeavesTheQuillmark) {
    // Four ways to end without a chart: no known item, which leaves the Quillmark alone; a
    // clinical area and a test with no rows since 2030; and an area that has no numeric fields to
    // draw.
    struct Case {
        const char* items;
        const char* title;
        QDate since;
        const char* text;
    } cases[] = {
        {"nosuchthing,Target5", "", QDate(), "Before graphresults(...) after\r"},
        {"weight", "Weights", QDate(2030, 1, 1), "Before Weights - no results to graph after\r"},
        {"hb", "Blood count", QDate(2030, 1, 1), "Before Blood count - no results to graph after\r"},
        {"general", "", QDate(), "Before Medical history - graphical data not found after\r"},
    };
    for (const Case& c : cases) {
        Graph(QString::fromLatin1(c.items), QString::fromLatin1(c.title), QString(), QDate(), c.since);
        EXPECT_EQ(Text(), QString::fromLatin1(c.text)) << c.items;
        EXPECT_TRUE(Charts().empty()) << c.items;
        // The three messages contain " - " and the untouched Quillmark does not, so the expected
        // text itself tells whether something was written.
        const bool written = QString::fromLatin1(c.text).contains(QLatin1String(" - "));
        // "Before " takes up positions 0 to 6, so 7 is the first character of the replaced part: 0
        // is black for a message, 255 is red for a Quillmark left as typed.
        EXPECT_EQ(doc->Range(7, 8).Font().Color(), written ? 0 : 255) << c.items;
    }
    // Having nothing to draw is an ordinary outcome and must not be reported as an error.
    EXPECT_TRUE(host.reporter.reports().empty());
}

TEST_F(GraphsTest, QuillmarkTextReachesTheQueriesOnlyAsLiteralsAndNumbers) {
    // Each item carries text that would change a query if it were copied in as typed. The rests "1
    // or 1=1" and "2;drop table x" are not numbers, so those two items add no condition.
    Graph(QStringLiteral("hb,over1 or 1=1,u2;drop table x,read=4'2,x'y"));
    // The lookups show these items too, but cut to ten characters, in upper case and quoted, as in
    // 'OVER1 OR 1%' and 'U2;DROP TA%'. The two searched texts would appear if a filter passed its
    // item on as typed.
    for (const QString& line : host.SqlLines()) {
        EXPECT_FALSE(line.contains(QLatin1String("1=1"))) << line.toStdString();
        EXPECT_FALSE(line.contains(QLatin1String("drop"))) << line.toStdString();
    }
    const auto tests = Sql("GraphResults: retrieving results:-");
    ASSERT_EQ(tests.size(), 1u);
    // The quote inside the code is doubled, which keeps it part of the literal.
    EXPECT_TRUE(tests[0].contains(QLatin1String("read_code like '4''2%'"))) << tests[0].toStdString();
    EXPECT_FALSE(Sql("GraphResults: select mnemonic").empty());
    for (const QString& line : Sql("GraphResults: select mnemonic"))
        if (line.contains(QLatin1String("X'"))) {
            // The item x'y is put in upper case for the mnemonic lookup and its quote is doubled
            // there as well.
            EXPECT_TRUE(line.contains(QLatin1String("'X''Y%'"))) << line.toStdString();
        }
    EXPECT_TRUE(host.reporter.reports().empty()) << host.reporter.reports()[0].error.description.toStdString();
}

TEST_F(GraphsTest, SpreadsheetSettingsNotInstalledOldAndVersionElevenLabels) {
    {
        // With the spreadsheet marked as not installed, the Quillmark must stay in place and one
        // report must name the cause.
        ScopedEnv off(spreadsheet::kInstalledVariable, "0");
        Graph(QStringLiteral("hb"));
        EXPECT_EQ(Text(), QStringLiteral("Before graphresults(...) after\r"));
        ASSERT_EQ(host.reporter.reports().size(), 1u);
        EXPECT_EQ(host.reporter.reports()[0].label, QStringLiteral("GraphResults: Excel not installed"));
        EXPECT_EQ(host.reporter.reports()[0].error.number, spreadsheet::kCannotCreateObject);
    }
    {
        // An old version leads to a warning box, but the chart is drawn all the same.
        ScopedEnv old(spreadsheet::kVersionVariable, "9.0");
        Graph(QStringLiteral("hb"));
        ASSERT_FALSE(host.ui.boxes.shown.empty());
        EXPECT_EQ(host.ui.boxes.shown.back().text, QStringLiteral("Graphs may not operate correctly"));
        EXPECT_EQ(host.ui.boxes.shown.back().title, QStringLiteral("Current Excel Version:9.0 please upgrade"));
        EXPECT_EQ(Charts().size(), 1u) << "an old version still draws";
    }
    {
        // Version 11 labels differ from those in the target test above: 18 points instead of 13,
        // superscript, and with the value shown beside the name.
        ScopedEnv eleven(spreadsheet::kVersionVariable, "11.0");
        Graph(QStringLiteral("hb,Target140"));
        auto charts = Charts();
        ASSERT_EQ(charts.size(), 1u);
        EXPECT_EQ(charts[0].labelSize, 1800);
        EXPECT_TRUE(charts[0].labelSuperscript);
        EXPECT_TRUE(charts[0].labelShowsValue);
    }
}

}  // namespace
