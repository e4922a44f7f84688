#pragma once
// The Hospital Anxiety and Depression Scale as moodquest asks it: the instrument's introduction,
// its fourteen statements with their answers in the order shown, the points of each answer, and
// the gradings and result texts built from the two sub-scores.
#include <QString>
#include <array>

namespace qm {

enum class Subscale { Anxiety, Depression };

struct HadsStatement {
    const char* text;
    Subscale subscale;
    std::array<const char*, 4> answers;  // as shown, opt1 to opt4
    std::array<int, 4> points;           // what each of those answers scores
};

inline constexpr int kHadsStatementCount = 14;
inline constexpr int kHadsMaximumScore = 21;

// The three introductory texts, one message box each, in order.
extern const std::array<const char*, 3> kHadsIntroduction;
// Statement 1 first; anxiety and depression statements alternate, anxiety on the odd ones.
extern const std::array<HadsStatement, kHadsStatementCount> kHadsStatements;

// "Probably normal" below 8, "Of doubtful significance" for 8 to 10, "Definite" from 11.
QString HadsGrade(int score);
// A score as text with the position of its sign before it: 5 reads " 5", -5 "-5".
QString ScoreText(int score);
// The result box: the anxiety line and the depression line, joined by a carriage return.
QString HadsResultMessage(int anxiety, int depression);
// The same on one line, as it goes on the clipboard to be pasted into a letter.
QString HadsClipboardLine(int anxiety, int depression);

}  // namespace qm
