#pragma once
// The questionnaire window: one statement at a time with its four answers, Next to go on, and
// after the fourteenth the result box and the clipboard line.
#include "platform/ui/message_box.h"

#include <QDialog>
#include <array>

class QButtonGroup;
class QLabel;
class QPushButton;
class QRadioButton;

namespace qm {

inline constexpr const char* kMoodquestTitle = "moodquest";

class Form1 : public QDialog {
public:
    explicit Form1(ui::MessageBoxes& boxes, QWidget* parent = nullptr);

    // Window load: the introduction boxes, then statement 1. Call before showing the window.
    void Load();

    // Statement n (1 to 14): caption, text, cleared answers, answer captions.
    void SetupQ(int n);
    void DeselectOpts();
    // Adds the points of the selected answer to statement n's sub-score.
    void Mark(int n);
    // The Next button.
    void cmdGo_Click();

    int CurrentQuestion() const { return currentQuestion_; }
    int AnxietyScore() const { return anxiety_; }
    int DepressionScore() const { return depression_; }
    // The clipboard line once the last statement is answered; empty while unfinished or when
    // the window was closed early.
    const QString& Result() const { return result_; }

    QLabel* lbl1 = nullptr;
    std::array<QRadioButton*, 4> opt{};  // opt1 to opt4
    QPushButton* cmdGo = nullptr;

protected:
    // Keys 1 to 4 pick an answer; Escape does not end the questionnaire by accident.
    void keyPressEvent(QKeyEvent* event) override;

private:
    int SelectedAnswer() const;  // 0 to 3, or -1

    ui::MessageBoxes& boxes_;
    QButtonGroup* group_ = nullptr;
    int currentQuestion_ = 0;
    int anxiety_ = 0;
    int depression_ = 0;
    QString result_;
};

}  // namespace qm
