// MoveToColour over real templates: what one scan of a story hands out, and how it fails.
#include "server/document/move_to_colour.h"

#include "platform/wordproc/tests/docx_builder.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <QString>
#include <deque>
#include <vector>

namespace {

QString Fixture(const char* name) { return QStringLiteral(QM_FIXTURE_DIR "/") + QLatin1String(name); }

// Scans the story the selection is in, as the template extractor does: reset, then search until
// false, collapsing behind each Quillmark. Empty texts (a run of only spaces or marks) are kept.
std::vector<QString> ScanSelectionStory(wordproc::Application& app, qm::ErrorReporter& reporter) {
    qm::TagPosition position;
    QString tag;
    std::vector<QString> tags;
    qm::MoveToColour(app, position, tag, true, qm::kQuillmarkColour, reporter);
    while (qm::MoveToColour(app, position, tag, false, 0, reporter)) {
        tags.push_back(tag);
        app.Selection().Collapse(wordproc::wdCollapseEnd);
        if (tags.size() > 100) break;  // a scan that never ends is a failure, not a hang
    }
    return tags;
}

std::vector<QString> NonEmpty(const std::vector<QString>& tags) {
    std::vector<QString> out;
    for (const auto& t : tags)
        if (!t.isEmpty()) out.push_back(t);
    return out;
}

struct ScanCase {
    const char* fixture;
    std::vector<QString> expected;  // the non-empty Quillmarks of the main text, in order
};

class MainTextScan : public testing::TestWithParam<ScanCase> {};

TEST_P(MainTextScan, HandsOutEachQuillmarkOnce) {
    const ScanCase& c = GetParam();
    wordproc::Application app;
    app.Documents().Open(Fixture(c.fixture));
    qm::FixedChoiceReporter reporter;
    EXPECT_EQ(NonEmpty(ScanSelectionStory(app, reporter)), c.expected);
    EXPECT_TRUE(reporter.reports().empty()) << qPrintable(reporter.reports().front().label);
}

const QString kRsq(QChar(0x2019));
const QString kRdq(QChar(0x201D));

INSTANTIATE_TEST_SUITE_P(
    Fixtures, MainTextScan,
    testing::Values(
        // Red text written one character per run is one Quillmark.
        ScanCase{"split_runs.docx", {"Patient.name", "Patient.dob"}},
        // A red paragraph mark and red spaces before the text are skipped.
        ScanCase{"red_marks.docx", {"Patient.name", "Patient.tel"}},
        // Red in cells; the empty red cell yields nothing.
        ScanCase{"table.docx", {"Patient.name", "Patient.dob", "Practice.name"}},
        // Two Quillmarks in one red run, separated by a space.
        ScanCase{"two_in_run.docx", {"Patient.name", "Practice.name"}},
        // A title keeps its spaces; the Quillmark ends at "]".
        ScanCase{"title_spaces.docx", {"Clinical[Blood pressure readings]", "#ab"}},
        // Heads stop before "{"; what is between the braces is scanned as it comes.
        ScanCase{"if_head.docx",
                 {"If(Patient.age>65)", "Over", "65", "Younger", "Count(Clinical(G30.))", "x"}},
        // "}" and "{" before the text are passed over.
        ScanCase{"leading_braces.docx", {"Patient.name"}},
        ScanCase{"no_red.docx", {}},
        ScanCase{"handwritten.docx",
                 {"Patient.title", "Patient.surname",
                  // tab and line break end a Quillmark
                  "Clinical(G30.)", "Therapy", "Problems",
                  // one right single quote: no end rule, so the space stays inside
                  "Clinical" + kRsq + "s value",
                  // two right double quotes: the second one closes it
                  "Letters" + kRdq + " ab " + kRdq, "rest",
                  // a field's result is text, its code is not; near-red is not red
                  "Practice.name", "Patient.nhs"}}),
    [](const testing::TestParamInfo<ScanCase>& info) {
        std::string name = info.param.fixture;
        for (char& ch : name)
            if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

TEST(MoveToColour, SelectsExactlyTheQuillmark) {
    wordproc::Application app;
    app.Documents().Open(Fixture("two_in_run.docx"));  // "Dear Patient.name Practice.name,"
    qm::FixedChoiceReporter reporter;
    qm::TagPosition position;
    QString tag;
    EXPECT_FALSE(qm::MoveToColour(app, position, tag, true, 255, reporter));
    ASSERT_TRUE(qm::MoveToColour(app, position, tag, false, 0, reporter));
    EXPECT_EQ(tag, "Patient.name");
    EXPECT_EQ(app.Selection().Start(), 5);
    EXPECT_EQ(app.Selection().End(), 17);
    EXPECT_EQ(app.Selection().Text(), "Patient.name");
    EXPECT_EQ(position.lastStart, 5);
    EXPECT_EQ(position.lastText, "Patient.name");

    // Without collapsing, the same run comes back: the scan is over.
    EXPECT_FALSE(qm::MoveToColour(app, position, tag, false, 0, reporter));

    app.Selection().Collapse(wordproc::wdCollapseEnd);
    ASSERT_TRUE(qm::MoveToColour(app, position, tag, false, 0, reporter));
    EXPECT_EQ(tag, "Practice.name");
    EXPECT_EQ(app.Selection().Start(), 18);
    EXPECT_EQ(app.Selection().End(), 31);
}

// Two right single quotes keep the character after the closing one inside the Quillmark, but
// never one outside the red run: the author's text after it survives the replacement.
TEST(MoveToColour, AClosingQuoteNeverTakesInTheAuthorsText) {
    const std::string rsq = "\xE2\x80\x99";
    const struct {
        std::string red;
        QString tag, after;
    } cases[] = {
        {"Clinical" + rsq + "ab" + rsq, "Clinical\u2019ab\u2019", "X KEEP\r"},
        {"Clinical" + rsq + "ab" + rsq + "c", "Clinical\u2019ab\u2019c", "X KEEP\r"},
        {rsq + rsq, "\u2019\u2019", "X KEEP\r"},
    };
    QTemporaryDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.red);
        const QString path = dir.filePath(QStringLiteral("q.docx"));
        wptest::writeZip(path, wptest::basicDocx("<w:p>" + wptest::run(c.red, "FF0000") + wptest::run(" KEEP") + "</w:p>"));
        wordproc::Application app;
        wordproc::Document& doc = app.Documents().Open(path);
        qm::FixedChoiceReporter reporter;
        qm::TagPosition position;
        QString tag;
        qm::MoveToColour(app, position, tag, true, qm::kQuillmarkColour, reporter);
        ASSERT_TRUE(qm::MoveToColour(app, position, tag, false, 0, reporter));
        EXPECT_EQ(tag, c.tag);
        qm::ReplaceSelectionText(app, QStringLiteral("X"));
        EXPECT_EQ(doc.Content().Text(), c.after);
        doc.Close(false);
    }
}

TEST(MoveToColour, ResetUsesTheNewColourAndForgetsTheLastRun) {
    wordproc::Application app;
    app.Documents().Open(Fixture("handwritten.docx"));
    qm::FixedChoiceReporter reporter;
    qm::TagPosition position{7, QStringLiteral("stale"), 255};
    QString tag;
    app.Selection().SetRange(3, 9);
    // The colour argument counts only on reset: FE0000 is 0x0000FE in the word processor's value.
    EXPECT_FALSE(qm::MoveToColour(app, position, tag, true, 0xFE, reporter));
    EXPECT_EQ(position.lastStart, 0);
    EXPECT_TRUE(position.lastText.isEmpty());
    EXPECT_EQ(position.colour, 0xFE);
    EXPECT_EQ(app.Selection().Start(), 3);
    EXPECT_EQ(app.Selection().End(), 3);
    ASSERT_TRUE(qm::MoveToColour(app, position, tag, false, 255, reporter));
    EXPECT_EQ(tag, "Almost.red");
}

TEST(MoveToColour, NoFurtherRedLeavesTheSelectionWhereItWas) {
    wordproc::Application app;
    app.Documents().Open(Fixture("body_only.docx"));  // "Only Patient.name"
    qm::FixedChoiceReporter reporter;
    qm::TagPosition position;
    QString tag = QStringLiteral("previous");
    qm::MoveToColour(app, position, tag, true, 255, reporter);
    ASSERT_TRUE(qm::MoveToColour(app, position, tag, false, 0, reporter));
    app.Selection().Collapse(wordproc::wdCollapseEnd);
    EXPECT_FALSE(qm::MoveToColour(app, position, tag, false, 0, reporter));
    EXPECT_EQ(app.Selection().Start(), 17);
    EXPECT_EQ(app.Selection().End(), 17);
    EXPECT_EQ(tag, "Patient.name");  // left as it was
    EXPECT_TRUE(reporter.reports().empty());
}

TEST(MoveToColour, RedOnlySpacesAndBracesYieldAnEmptyTagWithoutFailing) {
    wordproc::Application app;
    app.Documents().Open(Fixture("leading_braces.docx"));  // red "} {Patient.name"
    qm::FixedChoiceReporter reporter;
    const std::vector<QString> tags = ScanSelectionStory(app, reporter);
    ASSERT_EQ(tags.size(), 2u);
    EXPECT_EQ(tags[0], "");  // "}" skipped, then the space rule cuts before the space
    EXPECT_EQ(tags[1], "Patient.name");
    EXPECT_TRUE(reporter.reports().empty());
}

// Answers from a script, then Ignore; remembers the labels.
class ScriptedReporter : public qm::ErrorReporter {
public:
    explicit ScriptedReporter(std::deque<qm::ErrorChoice> answers) : answers_(std::move(answers)) {}
    qm::ErrorChoice ReportError(const QString& label, const qm::ErrorInfo&) override {
        labels.push_back(label);
        if (answers_.empty()) return qm::ErrorChoice::Ignore;
        const qm::ErrorChoice c = answers_.front();
        answers_.pop_front();
        return c;
    }
    std::vector<QString> labels;

private:
    std::deque<qm::ErrorChoice> answers_;
};

// With no document open, every step that touches the selection fails in the word processor.
TEST(MoveToColour, FailuresAreReportedWithTheirCheckpoint) {
    struct Case {
        bool reset;
        std::deque<qm::ErrorChoice> answers;
        std::vector<QString> labels;
    };
    const std::vector<Case> cases = {
        {true, {}, {"MoveToColour: @1"}},
        {false, {}, {"MoveToColour: @3", "MoveToColour: @5"}},
        // Retry runs the failing step again.
        {false, {qm::ErrorChoice::Retry}, {"MoveToColour: @3", "MoveToColour: @3", "MoveToColour: @5"}},
    };
    for (const auto& c : cases) {
        wordproc::Application app;
        ScriptedReporter reporter(c.answers);
        qm::TagPosition position;
        QString tag;
        EXPECT_FALSE(qm::MoveToColour(app, position, tag, c.reset, 255, reporter));
        EXPECT_EQ(reporter.labels, c.labels);
    }
}

TEST(MoveToColour, AbortUnwindsTheRun) {
    wordproc::Application app;
    ScriptedReporter reporter({qm::ErrorChoice::Abort});
    qm::TagPosition position;
    QString tag;
    EXPECT_THROW(qm::MoveToColour(app, position, tag, false, 255, reporter), qm::RunAborted);
}

}  // namespace
