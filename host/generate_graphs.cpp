/*
 * Adds consult and clinical rows with regular readings for one patient, and dictionary rows for
 * three score codes. At each time step the graph history inserts a consultation, reads back its
 * row id and files weight, blood pressure and HbA1c entries under it, with a score on one step in
 * four. The values come from formulas rather than random draws.
 */
#include "host/generate_graphs.h"

#include "host/catalogue.h"
#include "host/sqlite_db.h"

#include <QString>
#include <cmath>

namespace host {

namespace {

constexpr double kPi = 3.14159265358979323846;

QString Iso(const QDate& d) { return d.toString(Qt::ISODate); }

}  // namespace

void GenerateScoreTerms(Database& db) {
    // The dictionary row takes the code with 00 added, 388m.00 for instance, while the term is
    // looked up under the five characters.
    Statement term(db.handle(), QStringLiteral("INSERT INTO newread(master_id, read_code, read_term, auditflag) VALUES(0,?,?,1)"));
    for (const char* code : {"388m.", "388N.", "38DT."}) term.Run({QString::fromLatin1(code) + QStringLiteral("00"), ReadTerm(code)});
}

void GenerateGraphHistory(Database& db, int patient, int points, int stepDays, const QDate& today) {
    if (points <= 0 || stepDays <= 0) return;
    QVariant h = db.Scalar(QStringLiteral("SELECT height FROM weight WHERE master_id=%1 AND height > 0 ORDER BY eventdate DESC LIMIT 1").arg(patient));
    // Without a recorded height the BMI is worked out from 1.72 m, which also keeps the division
    // below away from zero.
    const double height = h.isValid() && h.toDouble() > 0 ? h.toDouble() : 1.72;
    Statement consult(db.handle(), QStringLiteral(
        "INSERT INTO consult(master_id, category, eventdate, _eventdate, clinician, location, start_time, end_time,"
        " duration, auditflag, sysdate) VALUES(?,'COT008',?,1,5,'MAIN SURGERY','10:20','10:30',10,1,?)"));
    Statement entry(db.handle(), QStringLiteral(
        "INSERT INTO clinical(entity_ty, master_id, consult_id, eventdate, _eventdate, clinician, category, read_code,"
        " read_term, systolic, diastolic, weightkg, height, bmi, numeric1, num_result, units, start_rnge, end_rnge,"
        " qualifier, auditflag, sysdate) VALUES(?,?,?,?,1,5,'SED003',?,?,?,?,?,?,?,?,?,?,?,?,?,1,?)"));
    const TestDef& hba1c = Test("HBA1C");
    for (int i = 0; i < points; ++i) {
        // With 12 points 30 days apart, the first falls 360 days back and the last 30. Widening
        // before the multiplication keeps it from overflowing int.
        const QDate date = today.addDays(-static_cast<qint64>(stepDays) * (points - i));
        const QString day = Iso(date);
        const QString stamp = day + QStringLiteral(" 10:25:00");
        consult.Run({patient, day, stamp});
        // Has to run before the entry inserts, which would replace the last row id with their own.
        const long long visit = db.Scalar(QStringLiteral("SELECT last_insert_rowid()")).toLongLong();
        // Runs from 0 at the first point to 1 at the last; the max keeps a single point from
        // dividing by zero.
        const double t = static_cast<double>(i) / std::max(1, points - 1);
        const double wave = std::sin(2 * kPi * 3 * t);
        // Weight falls from 98 kg to about 90 kg with a seasonal wobble.
        const double kg = std::round((98 - 8 * t + 1.5 * wave) * 10) / 10;
        const double bmi = std::round(kg / (height * height) * 10) / 10;
        entry.Run({kWeight, patient, visit, day, "22A..", ReadTerm("22A.."), Value(), Value(), kg, height, bmi, Value(),
                   Value(), Value(), Value(), Value(), Value(), stamp});
        const int systolic = static_cast<int>(std::lround(152 - 14 * t + 6 * wave));
        const int diastolic = static_cast<int>(std::lround(92 - 8 * t + 3 * std::cos(2 * kPi * 2 * t)));
        entry.Run({kBp, patient, visit, day, "246..", ReadTerm("246.."), systolic, diastolic, Value(), Value(), Value(),
                   Value(), Value(), Value(), Value(), Value(), Value(), stamp});
        const double result = std::round(74 - 20 * t + 4 * std::cos(2 * kPi * 4 * t));
        entry.Run({hba1c.id, patient, visit, day, hba1c.readCode, hba1c.readTerm, Value(), Value(), Value(), Value(),
                   Value(), Value(), result, hba1c.units, hba1c.low, hba1c.high,
                   result > hba1c.high ? "TST002" : "TST001", stamp});
        // With twelve points, steps 3, 7 and 11 carry a score.
        if (i % 4 == 3)
            entry.Run({kScore, patient, visit, day, "38DT.", ReadTerm("38DT."), Value(), Value(), Value(), Value(), Value(),
                       std::round((24 - 6 * t) * 10) / 10, Value(), Value(), Value(), Value(), Value(), stamp});
    }
}

}  // namespace host
