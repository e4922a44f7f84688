/*
 * Keeps the questionnaire's fixed wording and scoring as constant tables, and turns two finished
 * sub-scores into text. In a statement row, answers and points are matched by position. Nothing
 * here adds points up: the caller passes the sums in. Both result texts come from the same
 * sentence builder, which asks for the grade and the spaced score, so they differ in their
 * separator alone.
 */
#include "questionnaire/hads.h"

namespace qm {

const std::array<const char*, 3> kHadsIntroduction = {
    "Doctors are aware that emotions play an important part in most illnesses. If your doctor "
    "knows about these feelings he will be able to help you more. This questionnaire is designed "
    "to help your doctor to know how you feel.",
    "Read each item and select the reply which comes closest to how you have been feeling in the "
    "past week.",
    "Don't take too long over your replies: your immediate reaction to each item will probably "
    "be more accurate than a long, thought-out response.",
};

namespace {
constexpr Subscale A = Subscale::Anxiety;
constexpr Subscale D = Subscale::Depression;
// For statements whose first answer is the most severe: answer index 0 scores 3 and index 3 scores
// 0. The ascending array serves the opposite wording.
constexpr std::array<int, 4> kDescending = {3, 2, 1, 0};
constexpr std::array<int, 4> kAscending = {0, 1, 2, 3};
}  // namespace

const std::array<HadsStatement, kHadsStatementCount> kHadsStatements = {{
    {"I feel tense or 'wound up':", A,
     {"Most of the time", "A lot of the time", "From time to time, occasionally", "Not at all"}, kDescending},
    {"I still enjoy the things I used to enjoy:", D,
     {"Definitely as much", "Not quite so much", "Only a little", "Hardly at all"}, kAscending},
    {"I get a sort of frightened feeling as if something awful is about to happen:", A,
     {"Very definitely and quite badly", "Yes, but not too badly", "A little, but it doesn't worry me",
      "Not at all"}, kDescending},
    {"I can laugh and see the funny side of things:", D,
     {"As much as I always could", "Not quite so much now", "Definitely not so much now", "Not at all"},
     kAscending},
    {"Worrying thoughts go through my mind:", A,
     {"A great deal of the time", "A lot of the time", "From time to time, but not too often",
      "Only occasionally"}, kDescending},
    {"I feel cheerful:", D, {"Not at all", "Not often", "Sometimes", "Most of the time"}, kDescending},
    {"I can sit at ease and feel relaxed:", A, {"Definitely", "Usually", "Not often", "Not at all"}, kAscending},
    {"I feel as if I am slowed down:", D, {"Nearly all the time", "Very often", "Sometimes", "Not at all"},
     kDescending},
    {"I get a sort of frightened feeling like 'butterflies' in the stomach:", A,
     {"Not at all", "Occasionally", "Quite often", "Very often"}, kAscending},
    {"I have lost interest in my appearance:", D,
     {"Definitely", "I don't take as much care as I should", "I may not take quite as much care",
      "I take just as much care as ever"}, kDescending},
    {"I feel restless as if I have to be on the move:", A,
     {"Very much indeed", "Quite a lot", "Not very much", "Not at all"}, kDescending},
    {"I look forward with enjoyment to things:", D,
     {"As much as I ever did", "Rather less than I used to", "Definitely less than I used to", "Hardly at all"},
     kAscending},
    {"I get sudden feelings of panic:", A, {"Very often indeed", "Quite often", "Not very often", "Not at all"},
     kDescending},
    {"I can enjoy a good book or radio or TV programme:", D, {"Often", "Sometimes", "Not often", "Very seldom"},
     kAscending},
}};

// The bands are tested from the bottom up, so the second test sees 8 or more: 7 is normal, 8 and
// 10 are doubtful, 11 is definite. There is no range check, and a negative score lands in the
// first band.
QString HadsGrade(int score) {
    if (score < 8) return QStringLiteral("Probably normal");
    if (score <= 10) return QStringLiteral("Of doubtful significance");
    return QStringLiteral("Definite");
}

// The magnitude is converted without its sign, since the prefix already carries it. Zero takes the
// space.
QString ScoreText(int score) {
    return (score < 0 ? QStringLiteral("-") : QStringLiteral(" ")) + QString::number(score < 0 ? -score : score);
}

namespace {
QString Line(const char* name, int score) {
    // The three strings are substituted in one call, which leaves %4 as the lowest marker for the
    // number. A score of 7 gives "Anxiety is Probably normal ( 7 out of a possible 21)", with the
    // space coming from the sign position.
    return QStringLiteral("%1 is %2 (%3 out of a possible %4)")
        .arg(QLatin1String(name), HadsGrade(score), ScoreText(score))
        .arg(kHadsMaximumScore);
}
}  // namespace

QString HadsResultMessage(int anxiety, int depression) {
    return Line("Anxiety", anxiety) + QLatin1Char('\r') + Line("Depression", depression);
}

QString HadsClipboardLine(int anxiety, int depression) {
    return Line("Anxiety", anxiety) + QStringLiteral(", ") + Line("Depression", depression);
}

}  // namespace qm
