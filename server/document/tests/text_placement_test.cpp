// ReplaceSelectionText and TypeCellValue: output takes the Quillmark's place, in black, and
// survives a save.
#include "server/document/move_to_colour.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace {

QString Fixture(const char* name) { return QStringLiteral(QM_FIXTURE_DIR "/") + QLatin1String(name); }

// Selects the next Quillmark of the selection's story and returns its text.
QString SelectNext(wordproc::Application& app, qm::TagPosition& position) {
    qm::FixedChoiceReporter reporter;
    QString tag;
    if (!qm::MoveToColour(app, position, tag, false, 0, reporter)) return QString();
    return tag;
}

TEST(ReplaceSelectionText, ReplacesTheQuillmarkInBlackAndLeavesTheRestRed) {
    struct Case {
        QString output;
        QString paragraph;  // the first paragraph afterwards
    };
    const std::vector<Case> cases = {
        {"Ann Smith", "Dear Ann Smith Practice.name,\r"},
        {"", "Dear   Practice.name,\r"},  // empty output becomes one space
    };
    for (const auto& c : cases) {
        wordproc::Application app;
        wordproc::Document& doc = app.Documents().Open(Fixture("two_in_run.docx"));
        qm::FixedChoiceReporter reporter;
        qm::TagPosition position;
        QString tag;
        qm::MoveToColour(app, position, tag, true, 255, reporter);
        ASSERT_EQ(SelectNext(app, position), "Patient.name");

        qm::ReplaceSelectionText(app, c.output);
        const QString written = c.output.isEmpty() ? QStringLiteral(" ") : c.output;
        EXPECT_EQ(app.Selection().Text(), written);  // the new text is selected
        EXPECT_EQ(app.Selection().Font().Color(), 0);
        EXPECT_EQ(doc.Content().Text(), c.paragraph);

        app.Selection().Collapse(wordproc::wdCollapseEnd);
        EXPECT_EQ(SelectNext(app, position), "Practice.name");
        EXPECT_EQ(app.Selection().Font().Color(), 255);
        app.Selection().Collapse(wordproc::wdCollapseEnd);
        EXPECT_EQ(SelectNext(app, position), "");
    }
}

TEST(ReplaceSelectionText, RestoresSmartCutPaste) {
    for (const bool before : {true, false}) {
        wordproc::Application app;
        app.Documents().Open(Fixture("body_only.docx"));
        app.Options().SetSmartCutPaste(before);
        app.Selection().SetRange(5, 17);
        qm::ReplaceSelectionText(app, "Ann");
        EXPECT_EQ(app.Options().SmartCutPaste(), before);
    }
}

TEST(ReplaceSelectionText, OutputIsNotFoundAgainAfterSaving) {
    QTemporaryDir dir;
    const QString out = dir.filePath("filled.docx");
    {
        wordproc::Application app;
        wordproc::Document& doc = app.Documents().Open(Fixture("split_runs.docx"));
        qm::FixedChoiceReporter reporter;
        qm::TagPosition position;
        QString tag;
        qm::MoveToColour(app, position, tag, true, 255, reporter);
        ASSERT_EQ(SelectNext(app, position), "Patient.name");
        qm::ReplaceSelectionText(app, "Ann Smith");
        doc.SaveAs(out);
    }
    wordproc::Application app;
    wordproc::Document& doc = app.Documents().Open(out);
    EXPECT_EQ(doc.Content().Text(), "Name: Ann Smith (born Patient.dob)\r");
    qm::TagPosition position;
    QString tag;
    qm::FixedChoiceReporter reporter;
    qm::MoveToColour(app, position, tag, true, 255, reporter);
    EXPECT_EQ(SelectNext(app, position), "Patient.dob");
}

TEST(TypeCellValue, TypesInBlackMovesOnAndAddsRows) {
    wordproc::Application app;
    wordproc::Document& doc = app.Documents().Open(Fixture("table.docx"));
    wordproc::Table table = doc.Tables()(1);
    wordproc::Range start = table.Cell(2, 1).Range();
    start.Collapse(wordproc::wdCollapseStart);
    start.Select();

    qm::TypeCellValue(app, QStringLiteral("Smith"), true, false);
    // A null value is a single space.
    qm::TypeCellValue(app, QVariant(), true, false);
    // A new row: from the end of this row one cell on, which adds a row after the last.
    qm::TypeCellValue(app, 42, false, true);

    EXPECT_EQ(table.Rows().Count(), 3);
    EXPECT_EQ(table.Cell(2, 1).Range().Text(), "Smith\r\a");
    EXPECT_EQ(table.Cell(3, 1).Range().Text(), "42\r\a");
    EXPECT_TRUE(table.Cell(2, 2).Range().Text().startsWith(' '));
    // The typed values are black, even in the cell whose (empty) mark was red.
    for (const auto& [row, length] : {std::pair{2, 5}, std::pair{3, 2}}) {
        wordproc::Range typed = table.Cell(row, 1).Range();
        typed.SetEnd(typed.Start() + length);
        EXPECT_EQ(typed.Font().Color(), 0) << "row " << row;
    }
}

}  // namespace
