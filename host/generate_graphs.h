#pragma once
// Histories for result graphs: regular readings of weight with BMI, blood pressure, a clinical
// score and HbA1c (with its normal range) for one patient, and the dictionary's preferred-term
// form of the score codes ("38DT.00") that score graphs take their titles from.
#include <QDate>

namespace host {

class Database;

// `points` readings of each kind, `stepDays` apart, the last one `stepDays` before `today`.
// Values follow smooth curves, so the same arguments always give the same rows.
void GenerateGraphHistory(Database& db, int patient, int points, int stepDays, const QDate& today);

// The score codes' dictionary rows under their seven-character codes.
void GenerateScoreTerms(Database& db);

}  // namespace host
