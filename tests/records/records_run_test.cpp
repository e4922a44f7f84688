// Data-area Quillmarks filled by a whole run for a demo patient of a generated practice.
#include "host/host.h"
#include "tests/common/scoped_env.h"
#include "tests/common/practice.h"
#include "platform/ui/scripted_ui.h"
#include "platform/wordproc/tests/docx_builder.h"
#include "server/automation/quillmarks3.h"
#include "server/common/clock.h"

#include <QDir>
#include <QRegularExpression>

namespace {

// Small documents are built in memory, filled for patient 1 through the automation object, and
// judged by the text and tables that come out. One generated practice is opened for the whole
// suite and shared by its tests, while the scratch folder, word processor and scripted UI are new
// for each test. Fill leaves its document open, so a test can go on from the returned text to the
// tables, and to the errors the UI collected. The same fixed date serves the practice and the
// run's clock, so results do not hang on the day the tests run.
const QDate kToday(2026, 1, 1);

// The red run is the Quillmark. An empty `before` leaves out the plain run altogether, so that the
// tag is the paragraph's only content.
std::string Line(const std::string& before, const std::string& tag) {
    return "<w:p>" + (before.empty() ? std::string() : wptest::run(before)) + wptest::run(tag, "FF0000") + "</w:p>";
}

class RecordsRun : public ::testing::Test {
protected:
    static void SetUpTestSuite() { practice.Open(20, kToday); }
    static void TearDownTestSuite() { practice.Close(); }

    // Fills a document of the given body for patient 1 and returns its main text.
    QString Fill(const std::string& body) {
        // Each call writes the same file name, so a test that fills repeatedly closes its document
        // before the next call.
        const QString path = work.filePath(QStringLiteral("letter.docx"));
        wptest::writeZip(path, wptest::basicDocx(body));
        wordproc::Document& doc = app.Documents().Open(path);
        qm::FixedClock clock(QDateTime(kToday, QTime(9, 0)));
        qm::Quillmarks3 object(ui, clock);
        object.QuillmarksRun(&doc, 1);
        // Completed does not mean free of errors, since a run whose error was ignored completes
        // too; the tests therefore look at errorsShown as well.
        EXPECT_EQ(object.lastOutcome(), qm::RunOutcome::Completed);
        return doc.Content().Text();
    }

    static inline qmtest::SharedPractice practice;
    // Declared before the word processor and so destroyed after it: the folder outlives the
    // documents opened from it.
    QTemporaryDir work;
    wordproc::Application app;
    ui::ScriptedUI ui;
};

TEST_F(RecordsRun, DataAreasSpecialNamesAndCountsFillInARun) {
    const QString text = Fill(Line("BP: ", "BP.last") + Line("Hypertension: ", "Clinical(G2)") +
                              Line("Problems: ", "Problems") + Line("Readings: ", "COUNT.BP.(all)") +
                              Line("Repeats: ", "ActiveRepeats#b") + Line("Odd: ", "Nosuchname"));
    EXPECT_TRUE(ui.errorsShown.empty()) << (ui.errorsShown.empty() ? "" : ui.errorsShown[0].ErrDetails.toStdString());
    // Two spaces, one typed in the letter and one that starts the filled-in text. "BP:  03/11/2025
    // 142/88 mmHg" would match.
    EXPECT_TRUE(text.contains(QRegularExpression("BP:  \\d\\d/\\d\\d/\\d{4} \\d+/\\d+ mmHg"))) << text.toStdString();
    EXPECT_TRUE(text.contains("Hypertension:  ")) << text.toStdString();
    EXPECT_TRUE(text.contains("Essential hypertension")) << text.toStdString();
    EXPECT_TRUE(text.contains("Type 2 diabetes mellitus")) << text.toStdString();
    // The count must be above zero and end its paragraph: "Readings: 12\r" matches, "Readings:
    // 0\r" does not.
    EXPECT_TRUE(text.contains(QRegularExpression("Readings: [1-9]\\d*\r"))) << text.toStdString();
    EXPECT_TRUE(text.contains("Metformin")) << text.toStdString();
    EXPECT_TRUE(text.contains("Odd: Nosuchname\r")) << "an unknown name stays";
    EXPECT_FALSE(text.contains("BP.last"));
}

// A Quillmark ends at a space, so hostile text comes without spaces.
TEST_F(RecordsRun, HostileCodeListsFindNothingAndLeaveTheDatabaseAlone) {
    // Empty SQL comments separate the words where spaces cannot. The third line runs after the
    // other two and reads the same table, which shows that it survived.
    const QString text = Fill(Line("A: ", "Clinical(G2';DROP/**/TABLE/**/clinical;--)") +
                              Line("B: ", "Clinical('/**/or/**/'1'='1)[Nothing]") + Line("C: ", "Clinical(G2)"));
    EXPECT_TRUE(ui.errorsShown.empty()) << (ui.errorsShown.empty() ? "" : ui.errorsShown[0].ErrDetails.toStdString());
    EXPECT_TRUE(text.contains("A: Clinical entries not found")) << text.toStdString();
    // The text in square brackets takes the place of "Clinical entries" in the message.
    EXPECT_TRUE(text.contains("B: Nothing not found")) << text.toStdString();
    EXPECT_TRUE(text.contains("Essential hypertension")) << "the journal is still there: " << text.toStdString();
}

TEST_F(RecordsRun, TablesInARun) {
    const QString text = Fill(Line("", "Priority1.(t)") + wptest::para("after"));
    EXPECT_TRUE(ui.errorsShown.empty());
    wordproc::Document& doc = app.ActiveDocument();
    ASSERT_EQ(doc.Tables().Count(), 1) << text.toStdString();
    wordproc::Table t = doc.Tables()(1);
    // A cell ends with \r\a and the row adds one more \a, so this row is a single cell holding the
    // title.
    EXPECT_EQ(t.Rows(1).Range().Text(), QStringLiteral("Priority 1\r\a\a"));
    EXPECT_GE(t.Rows().Count(), 3);
    EXPECT_TRUE(t.Range().Text().contains("Type 2 diabetes mellitus"));
}

// A table Quillmark in the first cell of the author's 2x2 table with nothing after the table:
// the table makes way for a default one, which goes where the document must still end with a
// paragraph. A cell that lost its paragraph is a cell like any other.
TEST_F(RecordsRun, TablesAtTheEndOfTheDocumentAndCellsWithoutParagraphs) {
    const std::string empty = "<w:tc><w:p/></w:tc>";
    const std::string noParagraph = "<w:tc><w:tcPr/></w:tc>";
    const auto heading = [](const char* text) { return "<w:tc>" + wptest::para(text) + "</w:tc>"; };
    // firstRowRest holds the cells after the tag's own: one makes the table two columns wide, two
    // make it three.
    const struct {
        const char* tag;
        const char* expected;
        std::string firstRowRest, secondRow;
    } cases[] = {
        {"Problems.(t)", "Type 2 diabetes mellitus", empty, empty + empty},
        {"Clinical.(t)", "Essential hypertension", empty, empty + empty},
        {"Therapy.(t)", "Metformin", empty, empty + empty},
        {"Priority1.(t)#abc", "Type 2 diabetes mellitus", empty, empty + empty},
        // The author's own headings, one of whose cells lost its paragraph.
        {"Significant.(t)#abc", "Type 2 diabetes mellitus", empty + empty,
         noParagraph + heading("Condition") + heading("Details")},
        {"Significant.(t)#abc", "Type 2 diabetes mellitus", empty + empty,
         heading("Date") + heading("Condition") + noParagraph},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tag);
        // The UI is shared by all cases, so errors of an earlier one would count against this one.
        ui.errorsShown.clear();
        const std::string table = "<w:tbl><w:tr><w:tc>" + wptest::para(c.tag, "FF0000") + "</w:tc>" + c.firstRowRest +
                                  "</w:tr><w:tr>" + c.secondRow + "</w:tr></w:tbl>";
        const QString text = Fill(table + "<w:sectPr/>");
        EXPECT_TRUE(ui.errorsShown.empty()) << (ui.errorsShown.empty() ? "" : ui.errorsShown[0].ErrDetails.toStdString());
        wordproc::Document& doc = app.ActiveDocument();
        ASSERT_GE(doc.Tables().Count(), 1) << text.toStdString();
        EXPECT_TRUE(doc.Tables()(1).Range().Text().contains(QLatin1String(c.expected))) << text.toStdString();
        // The two \a close the last cell and its row; the \r is the paragraph after them.
        EXPECT_TRUE(text.endsWith(QLatin1String("\a\a\r"))) << "a paragraph follows the table";
        doc.SaveAs(work.filePath(QStringLiteral("filled.docx")));
        doc.Close(false);
    }
}

}  // namespace
