/*
 * Runs the questionnaire as a small state machine around currentQuestion_, which is 0 before Load,
 * the statement's number while running, and one past the last when done. Each Next click checks
 * that an answer is chosen, adds its points to one of two sub-scores and shows the following
 * statement. After the last one the totals become a message and a clipboard line, and the dialog
 * is accepted. Load has to run first, since clicks are ignored while the number is 0.
 */
#include "questionnaire/form1.h"

#include "questionnaire/hads.h"

#include <QButtonGroup>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace qm {

namespace {
const QString kTitle = QString::fromLatin1(kMoodquestTitle);
}

Form1::Form1(ui::MessageBoxes& boxes, QWidget* parent)
    // A tool window stays out of the task bar; only the close box, no minimise or maximise.
    : QDialog(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      boxes_(boxes) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Hospital Anxiety and Depression Scale"));

    QFont large = font();
    large.setPointSize(14);
    large.setBold(true);

    auto* layout = new QVBoxLayout(this);
    // The window follows the layout's size and can't be resized by hand. With the label's fixed
    // width, longer statements make it grow downwards.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    lbl1 = new QLabel(this);
    lbl1->setObjectName(QStringLiteral("lbl1"));
    lbl1->setFont(large);
    lbl1->setAlignment(Qt::AlignCenter);
    lbl1->setWordWrap(true);
    lbl1->setFixedWidth(520);
    lbl1->setMinimumHeight(80);
    layout->addWidget(lbl1);

    group_ = new QButtonGroup(this);
    group_->setExclusive(true);
    for (int i = 0; i < 4; ++i) {
        opt[i] = new QRadioButton(this);
        opt[i]->setObjectName(QStringLiteral("opt%1").arg(i + 1));
        opt[i]->setFont(large);
        // Caption on the left of the button.
        opt[i]->setLayoutDirection(Qt::RightToLeft);
        group_->addButton(opt[i], i);
        layout->addWidget(opt[i]);
    }

    cmdGo = new QPushButton(QStringLiteral("&Next"), this);
    cmdGo->setObjectName(QStringLiteral("cmdGo"));
    // Enter then triggers Next even while an answer button has the focus.
    cmdGo->setDefault(true);
    layout->addWidget(cmdGo, 0, Qt::AlignHCenter);
    connect(cmdGo, &QPushButton::clicked, this, [this] { cmdGo_Click(); });
}

void Form1::Load() {
    for (const char* text : kHadsIntroduction)
        boxes_.MessageBox(QString::fromUtf8(text), kTitle, int{ui::OKOnly} | ui::Information);
    anxiety_ = 0;
    depression_ = 0;
    SetupQ(1);
    currentQuestion_ = 1;
}

void Form1::SetupQ(int n) {
    // Statements count from 1, the table from 0. An n of 0 wraps to a huge index, and at() throws
    // instead of reading outside the table.
    const HadsStatement& statement = kHadsStatements.at(static_cast<size_t>(n - 1));
    setWindowTitle(QStringLiteral("Question %1 of %2").arg(n).arg(kHadsStatementCount));
    lbl1->setText(QString::fromUtf8(statement.text));
    DeselectOpts();
    for (int i = 0; i < 4; ++i) opt[i]->setText(QString::fromUtf8(statement.answers[i]));
}

void Form1::DeselectOpts() {
    // An exclusive group keeps one button checked; lift that while clearing.
    group_->setExclusive(false);
    for (QRadioButton* button : opt) button->setChecked(false);
    group_->setExclusive(true);
}

int Form1::SelectedAnswer() const {
    for (int i = 0; i < 4; ++i)
        if (opt[i]->isChecked()) return i;
    return -1;
}

// Adds on every call, so it must run once per statement. Without a selected answer the scores stay
// as they are.
void Form1::Mark(int n) {
    int answer = SelectedAnswer();
    if (answer < 0) return;
    const HadsStatement& statement = kHadsStatements.at(static_cast<size_t>(n - 1));
    // Points come from the statement's own table and need not equal the answer's position.
    int points = statement.points[static_cast<size_t>(answer)];
    (statement.subscale == Subscale::Anxiety ? anxiety_ : depression_) += points;
}

void Form1::cmdGo_Click() {
    if (currentQuestion_ < 1 || currentQuestion_ > kHadsStatementCount) return;
    if (SelectedAnswer() < 0) {
        boxes_.MessageBox(QStringLiteral("You have to select one of the answers"), kTitle,
                          int{ui::OKOnly} | ui::Critical);
        return;
    }
    // Must come before SetupQ, which clears the selected answer.
    Mark(currentQuestion_);
    if (currentQuestion_ < kHadsStatementCount) {
        SetupQ(currentQuestion_ + 1);
        ++currentQuestion_;
        return;
    }

    QString message = HadsResultMessage(anxiety_, depression_);
    QString line = HadsClipboardLine(anxiety_, depression_);
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    // Set before the result box opens, so the line can already be pasted while the box is showing.
    clipboard->setText(line);
    boxes_.MessageBox(message, kTitle, ui::OKOnly);
    result_ = line;
    // One past the last statement makes the check at the top ignore further clicks, so nothing is
    // scored twice.
    currentQuestion_ = kHadsStatementCount + 1;
    accept();
}

void Form1::keyPressEvent(QKeyEvent* event) {
    int key = event->key();
    // The keypad flag is masked out so that both rows of digits work, while Ctrl+1 or Alt+1 goes
    // on to QDialog. Key 3 gives index 2, the third answer.
    if (key >= Qt::Key_1 && key <= Qt::Key_4 && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        QRadioButton* button = opt[static_cast<size_t>(key - Qt::Key_1)];
        button->setChecked(true);
        button->setFocus();
        return;
    }
    // QDialog would reject the dialog on Escape, so the key stops here.
    if (key == Qt::Key_Escape) return;
    QDialog::keyPressEvent(event);
}

}  // namespace qm
