/*
 * Drives the form inside the test process by clicking its own option and Next buttons, while a
 * scripted message box object records the boxes for inspection. Expected points come from a
 * separate table, and a helper turns a wanted pair of sub-scores into the options to click. The
 * application object must exist before any widget, and it is shared by the tests, as is the
 * clipboard.
 */
#include "questionnaire/form1.h"
#include "questionnaire/hads.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <gtest/gtest.h>

namespace {

// The published scoring, written out independently of the program's table: points of opt1..opt4.
constexpr int kPoints[14][4] = {
    {3, 2, 1, 0}, {0, 1, 2, 3}, {3, 2, 1, 0}, {0, 1, 2, 3}, {3, 2, 1, 0}, {3, 2, 1, 0}, {0, 1, 2, 3},
    {3, 2, 1, 0}, {0, 1, 2, 3}, {3, 2, 1, 0}, {3, 2, 1, 0}, {0, 1, 2, 3}, {3, 2, 1, 0}, {0, 1, 2, 3},
};

// The first call creates the application and later calls return the same one. The argument count
// and array are static because QApplication refers to them for as long as it lives.
QApplication& App() {
    static int argc = 1;
    static char name[] = "questionnaire_test";
    static char* argv[] = {name, nullptr};
    // Never destroyed: at exit Qt's own globals may already be gone.
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// The option (0 to 3) of statement n (1-based) that scores `points`.
int OptionScoring(int n, int points) {
    // Each table row holds 0 to 3 once, so those points have exactly one match. The result depends
    // on the row's direction: 3 points is option 0 for statement 1 but option 3 for statement 2.
    for (int i = 0; i < 4; ++i)
        if (kPoints[n - 1][i] == points) return i;
    return -1;
}

// One answer per statement that makes the odd statements add up to `anxiety` and the even ones
// to `depression`.
std::vector<int> AnswersFor(int anxiety, int depression) {
    std::vector<int> answers;
    for (int n = 1; n <= 14; ++n) {
        // A reference, so that the subtraction below uses up the right total. Points are spent
        // greedily: an anxiety of 7 becomes 3, 3, 1, 0, 0, 0, 0 over the odd statements. A total
        // above 21 would not fit into seven statements.
        int& left = n % 2 ? anxiety : depression;
        int points = std::min(3, left);
        left -= points;
        answers.push_back(OptionScoring(n, points));
    }
    return answers;
}

class Questionnaire : public ::testing::Test {
protected:
    // Members are built in the order declared and destroyed in reverse. The application therefore
    // comes before the form, and the boxes outlive the form that reports to them.
    QApplication& app = App();  // before any widget
    ui::ScriptedMessageBoxes boxes;
    qm::Form1 form{boxes};

    void Answer(int option) {
        // Clicking the widgets runs the same signal handling as a user's click, which setting the
        // state directly could bypass.
        form.opt[static_cast<size_t>(option)]->click();
        form.cmdGo->click();
    }
    void AnswerAll(const std::vector<int>& answers) {
        for (int option : answers) Answer(option);
    }
};

TEST_F(Questionnaire, LoadIntroducesThenShowsTheFirstStatement) {
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Hospital Anxiety and Depression Scale"));
    form.Load();
    // An assertion that stops the test, because the lines below index the three boxes.
    ASSERT_EQ(boxes.shown.size(), 3u);
    EXPECT_TRUE(boxes.shown[0].text.startsWith(QStringLiteral("Doctors are aware that emotions")));
    EXPECT_TRUE(boxes.shown[1].text.contains(QStringLiteral("closest to how you have been feeling in the past week")));
    EXPECT_TRUE(boxes.shown[2].text.startsWith(QStringLiteral("Don't take too long over your replies")));
    for (const auto& shown : boxes.shown) {
        EXPECT_EQ(shown.title, QStringLiteral("moodquest"));
        EXPECT_EQ(shown.style, ui::Information);
    }
    EXPECT_EQ(form.CurrentQuestion(), 1);
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Question 1 of 14"));
    EXPECT_EQ(form.lbl1->text(), QStringLiteral("I feel tense or 'wound up':"));
    EXPECT_EQ(form.opt[0]->text(), QStringLiteral("Most of the time"));
    EXPECT_EQ(form.opt[3]->text(), QStringLiteral("Not at all"));
    EXPECT_EQ(form.cmdGo->text(), QStringLiteral("&Next"));
}

TEST_F(Questionnaire, StatementsAlternateAnxietyAndDepressionAndScoreAsPublished) {
    for (int n = 1; n <= 14; ++n) {
        // Statements are numbered from 1 but stored from 0. The number is streamed into the checks
        // so that a failure names the statement.
        const qm::HadsStatement& s = qm::kHadsStatements[static_cast<size_t>(n - 1)];
        EXPECT_EQ(s.subscale, n % 2 ? qm::Subscale::Anxiety : qm::Subscale::Depression) << n;
        for (int i = 0; i < 4; ++i) EXPECT_EQ(s.points[static_cast<size_t>(i)], kPoints[n - 1][i]) << n;
    }
    EXPECT_EQ(QString::fromUtf8(qm::kHadsStatements[13].text),
              QStringLiteral("I can enjoy a good book or radio or TV programme:"));
}

TEST_F(Questionnaire, NextWithoutAnAnswerComplainsAndStays) {
    form.Load();
    // Drops the three introduction boxes, so the counts below cover the complaints alone.
    boxes.shown.clear();
    form.cmdGo->click();
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, QStringLiteral("You have to select one of the answers"));
    EXPECT_EQ(boxes.shown[0].title, QStringLiteral("moodquest"));
    EXPECT_EQ(boxes.shown[0].style, ui::Critical);
    EXPECT_EQ(form.CurrentQuestion(), 1);

    // The answer of one statement must not carry over to the next.
    Answer(0);
    EXPECT_EQ(form.CurrentQuestion(), 2);
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Question 2 of 14"));
    // With no option checked, the next click must complain again. That makes two boxes in all and
    // leaves the anxiety score at the 3 points of statement 1's first answer.
    for (QRadioButton* option : form.opt) EXPECT_FALSE(option->isChecked());
    form.cmdGo->click();
    EXPECT_EQ(boxes.shown.size(), 2u);
    EXPECT_EQ(form.CurrentQuestion(), 2);
    EXPECT_EQ(form.AnxietyScore(), 3);
    EXPECT_EQ(form.DepressionScore(), 0);
}

TEST_F(Questionnaire, AnswersAreExclusiveAndKeysPickThem) {
    form.Load();
    form.opt[0]->click();
    form.opt[2]->click();
    EXPECT_FALSE(form.opt[0]->isChecked());
    // The event goes straight to the form, so the test does not depend on keyboard focus. Key 4
    // picks the option at index 3.
    QKeyEvent four(QEvent::KeyPress, Qt::Key_4, Qt::NoModifier, QStringLiteral("4"));
    QApplication::sendEvent(&form, &four);
    EXPECT_TRUE(form.opt[3]->isChecked());
    EXPECT_FALSE(form.opt[2]->isChecked());
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&form, &escape);
    EXPECT_EQ(form.result(), QDialog::Rejected);
    EXPECT_EQ(form.CurrentQuestion(), 1);
}

struct ScoreCase {
    int anxiety;
    int depression;
    const char* clipboard;
};

TEST_F(Questionnaire, ScoresAndGradesReachTheClipboardAndTheResultBox) {
    // The cases sit on both sides of the grade limits, 7 and 8 as well as 10 and 11, and at the
    // extremes 0 and 21. Unequal pairs would expose swapped subscales.
    const ScoreCase cases[] = {
        {0, 0, "Anxiety is Probably normal ( 0 out of a possible 21), Depression is Probably normal ( 0 out of a possible 21)"},
        {7, 8, "Anxiety is Probably normal ( 7 out of a possible 21), Depression is Of doubtful significance ( 8 out of a possible 21)"},
        {10, 11, "Anxiety is Of doubtful significance ( 10 out of a possible 21), Depression is Definite ( 11 out of a possible 21)"},
        {11, 10, "Anxiety is Definite ( 11 out of a possible 21), Depression is Of doubtful significance ( 10 out of a possible 21)"},
        {21, 5, "Anxiety is Definite ( 21 out of a possible 21), Depression is Probably normal ( 5 out of a possible 21)"},
    };
    for (const ScoreCase& c : cases) {
        SCOPED_TRACE(c.clipboard);
        // A new form and box recorder for each case keep scores and boxes of the previous case out
        // of the counts.
        ui::ScriptedMessageBoxes caseBoxes;
        qm::Form1 caseForm(caseBoxes);
        caseForm.Load();
        for (int option : AnswersFor(c.anxiety, c.depression)) {
            caseForm.opt[static_cast<size_t>(option)]->click();
            caseForm.cmdGo->click();
        }
        EXPECT_EQ(caseForm.AnxietyScore(), c.anxiety);
        EXPECT_EQ(caseForm.DepressionScore(), c.depression);
        EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromUtf8(c.clipboard));
        // Result() is the text of the form, while result() below is the QDialog return code.
        EXPECT_EQ(caseForm.Result(), QString::fromUtf8(c.clipboard));
        EXPECT_EQ(caseForm.result(), QDialog::Accepted);

        // Three introductions and the result box. This must hold before the last box is read.
        ASSERT_EQ(caseBoxes.shown.size(), 4u);
        const auto& result = caseBoxes.shown.back();
        // The box text is derived from the clipboard line by swapping the comma and space between
        // the two sentences for a carriage return.
        QString twoLines = QString::fromUtf8(c.clipboard).replace(QStringLiteral(", Depression"), QStringLiteral("\rDepression"));
        EXPECT_EQ(result.text, twoLines);
        EXPECT_EQ(result.title, QStringLiteral("moodquest"));
        EXPECT_EQ(result.style, ui::OKOnly);
    }
}

TEST_F(Questionnaire, ClosingEarlyLeavesNoResultAndTheClipboardAlone) {
    // A known text makes any overwriting visible, since an earlier test may have left its own
    // result on the shared clipboard.
    QGuiApplication::clipboard()->setText(QStringLiteral("the letter's own text"));
    form.Load();
    form.show();
    // Thirteen answers, one short of the end, so the form is closed while statement 14 is still
    // open.
    AnswerAll({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(form.CurrentQuestion(), 14);
    form.close();
    EXPECT_EQ(form.result(), QDialog::Rejected);
    EXPECT_TRUE(form.Result().isEmpty());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("the letter's own text"));
}

}  // namespace
