// Blood panels for the first demo patient: urea and electrolytes and liver function tests on
// several days, each panel filed in a results-recording consultation, so that a table of tests
// shows results side by side. Fixed values: the same practice always gets the same panels.
#include "host/catalogue.h"
#include "host/generate_topics.h"
#include "host/sqlite_db.h"

#include <cmath>

namespace host {

void AddBloodPanels(Database& db, const QDate& today) {
    if (db.Scalar(QStringLiteral("SELECT count(*) FROM patient WHERE entity_id = 1")).toInt() == 0) return;
    static const char* kPanel[] = {"UREA", "CREATININE", "SODIUM", "POTASSIUM", "GFR", "URIC_ACID",
                                   "AST", "ALT", "CPK", "LDH", "GAMMA_GT", "ALK_PHOS", "BILIRUBIN",
                                   "TOTPROTEIN", "ALBUMIN", "SERUM_GLOB"};
    const int daysAgo[] = {400, 250, 130, 35};
    for (int d = 0; d < 4; ++d) {
        const QString day = today.addDays(-daysAgo[d]).toString(Qt::ISODate);
        db.Exec(QStringLiteral("INSERT INTO consult(master_id, category, eventdate, _eventdate, clinician, location,"
                               " start_time, end_time, duration, auditflag, sysdate) VALUES (1, 'COT015', '%1 00:00:00', 1, 1,"
                               " 'Main surgery', '16:30', '16:35', 5, 1, '%1 16:30:00')")
                    .arg(day));
        int k = 0;
        for (const char* mnemonic : kPanel) {
            const TestDef& t = Test(mnemonic);
            // A gentle drift over the year, different for each test, rounded as the laboratory does.
            const double scale = std::pow(10.0, t.decimals);
            const double value = std::round((t.typical + t.spread * (0.4 * d - 0.6) * ((k++ % 3) - 1 + 0.5)) * scale) / scale;
            const bool hasLow = t.low > -1e8, hasHigh = t.high > -1e8;
            db.Exec(QStringLiteral("INSERT INTO clinical(entity_ty, master_id, consult_id, eventdate, _eventdate, clinician,"
                                   " category, read_code, read_term, num_result, units, start_rnge, end_rnge, qualifier,"
                                   " auditflag, sysdate) VALUES (%1, 1, (SELECT max(entity_id) FROM consult), '%2 09:10:00', 1,"
                                   " 1, 'SED003', '%3', '%4', %5, '%6', %7, %8, '%9', 1, '%2 16:30:00')")
                        .arg(t.id)
                        .arg(day, QString::fromLatin1(t.readCode), QString::fromLatin1(t.readTerm).replace('\'', "''"))
                        .arg(value)
                        .arg(QString::fromLatin1(t.units), hasLow ? QString::number(t.low) : QStringLiteral("NULL"),
                             hasHigh ? QString::number(t.high) : QStringLiteral("NULL"),
                             (!hasLow || value >= t.low) && (!hasHigh || value <= t.high) ? QStringLiteral("TST001")
                                                                                          : QStringLiteral("TST002")));
        }
    }
}

}  // namespace host
