// The demo practice's clinical records: diagnoses, chronic disease reviews, test results,
// immunisations and fit notes.
#include "host/generator_internal.h"

namespace host::generator {

// Writes three linked rows in a fixed order: the consultation, the coded entry inside it, then the
// problem row, which carries the ids of both. The problem repeats the entry's onset date,
// clinician and code, so change them together.
void Generator::Diagnosis(const Profile& p, const QDate& onset, const char* code, Random& r) {
    const int clinician = r.Pick(kDoctors);
    const int consult = Consult(p, onset, "COT009", clinician, r);
    Entry e(kGeneral, p.id, consult, Iso(onset), clinician, "SED001");
    e.priority = 1;
    e.SetCode(code);
    e.text = "Diagnosis confirmed";
    const int entry = Add(e);
    problem_->Run({nextProblem_++, p.id, consult, entry, Iso(onset), 1, Value(), Value(), clinician, code,
                   ReadTerm(code), 1, "PRB001", Value(), Stamp(onset, 600)});
}

// Rounds the value, clamps it, then judges it against the test's range and returns the id of the
// stored entry. Rounding comes first so that the range check sees the number that is stored: with
// one decimal, 5.26 becomes 52.6, then 53, then 5.3.
int Generator::TestResult(const Profile& p, int consult, const QString& date, const char* mnemonic, double value,
                          int clinician) {
    const TestDef& t = Test(mnemonic);
    Entry e(t.id, p.id, consult, date, clinician, "SED003");
    e.readCode = t.readCode;
    e.readTerm = t.readTerm;
    double scale = 1;
    for (int i = 0; i < t.decimals; ++i) scale *= 10;
    value = std::round(value * scale) / scale;
    if (value < 0) value = 0;
    e.units = t.units;
    // A limit at or below -1e8 means that the test has none on that side. The upper limit uses the
    // same large negative mark.
    const bool hasLow = t.low > -1e8, hasHigh = t.high > -1e8;
    if (hasLow) e.startRange = t.low;
    if (hasHigh) e.endRange = t.high;
    // The laboratory reports an eGFR above 90 as ">90".
    if (QLatin1String(mnemonic) == QLatin1String("GFR") && value > 90) {
        value = 90;
        e.op = ">";
    }
    e.numResult = value;
    // Both limits count as normal, and a missing limit passes its side, so a test with no range is
    // marked TST001. For an eGFR the capped 90 is compared, not the value drawn.
    const bool normal = (!hasLow || value >= t.low) && (!hasHigh || value <= t.high);
    e.qualifier = normal ? "TST001" : "TST002";
    e.sysdate = date.left(10) + QStringLiteral(" 16:30:00");
    return Add(e);
}

void Generator::Results(const Profile& p, const QDate& date, Random& r, int consult) {
    const int gp = p.usualGp;
    const QString d = Iso(date);
    const int age = p.age(date);
    // One factor lowers the eGFR and raises creatinine so that the two agree: at 75 the eGFR is
    // multiplied by 0.7 and creatinine divided by it, about 43% higher. Age 70 itself still gets
    // 0.85, and 55 gets 1.0.
    const double renal = age > 70 ? 0.7 : (age > 55 ? 0.85 : 1.0);
    // With Unit() running from 0 to 1, three draws less 1.5 lie between -1.5 and 1.5 and bunch
    // near 0, so a result stays within 1.5 spreads of the shifted typical value.
    auto around = [&](const char* m, double shift = 0) {
        const TestDef& t = Test(m);
        return t.typical + shift + t.spread * (r.Unit() + r.Unit() + r.Unit() - 1.5);
    };
    if (p.diabetes) {
        TestResult(p, consult, d, "HBA1C", around("HBA1C", 18), gp);
        TestResult(p, consult, d, "URINE_ACR", around("URINE_ACR", 1), gp);
    }
    const double gfr = around("GFR") * renal;
    TestResult(p, consult, d, "GFR", gfr, gp);
    TestResult(p, consult, d, "CREATININE", around("CREATININE") / renal, gp);
    TestResult(p, consult, d, "UREA", around("UREA"), gp);
    TestResult(p, consult, d, "SODIUM", around("SODIUM"), gp);
    TestResult(p, consult, d, "POTASSIUM", around("POTASSIUM"), gp);
    if (p.diabetes || p.chd || p.hypertension) {
        TestResult(p, consult, d, "CHOL", around("CHOL", p.chd ? -0.8 : 0.3), gp);
        TestResult(p, consult, d, "HDL", around("HDL"), gp);
        TestResult(p, consult, d, "LDL", around("LDL", p.chd ? -0.6 : 0.2), gp);
        TestResult(p, consult, d, "TRIGLYC", around("TRIGLYC"), gp);
    }
    if (r.Chance(0.5)) {
        TestResult(p, consult, d, "HB", around("HB", p.male ? 8 : -6), gp);
        TestResult(p, consult, d, "PLT", around("PLT"), gp);
        TestResult(p, consult, d, "WBC", around("WBC"), gp);
    }
    if (r.Chance(0.3)) {
        for (const char* m : {"ALT", "ALK_PHOS", "BILIRUBIN", "ALBUMIN", "GAMMA_GT"}) TestResult(p, consult, d, m, around(m), gp);
    }
    if (p.hypothyroid) TestResult(p, consult, d, "TSH", around("TSH", r.Chance(0.3) ? 3 : 0), gp);
    if (p.male && age >= 50 && r.Chance(0.3)) TestResult(p, consult, d, "PSA", around("PSA", age > 70 ? 1.5 : 0), gp);
}

// Files the bloods under a consultation of their own and the measurements under a nurse's visit.
// The caller sets `last` for the patient's newest review, the one that also books a recall.
void Generator::Review(const Profile& p, const QDate& date, Random& r, bool last) {
    // Bloods about a week before the review, filed as they come back from the laboratory.
    const QDate bloods = date.addDays(-r.Between(5, 10));
    // Bloods that would fall before registration are left out, while the review itself is still
    // written.
    if (bloods >= p.accept) Results(p, bloods, r, Consult(p, bloods, "COT015", p.usualGp, r));
    const int nurse = r.Pick(kNurses);
    const int consult = Consult(p, date, "COT012", nurse, r);
    const QString d = Iso(date);
    Entry bp(kBp, p.id, consult, d, nurse, "SED003");
    bp.SetCode("246..");
    const int base = p.hypertension ? 142 : 126;
    // Integer division adds one point for each full four years past 50. A hypertensive patient of
    // 70 starts from 142 + 5 = 147 and lands between 133 and 165.
    bp.systolic = base + r.Between(-14, 18) + std::max(0, p.age(date) - 50) / 4;
    bp.diastolic = (p.hypertension ? 86 : 78) + r.Between(-9, 9);
    Add(bp);

    Entry w(kWeight, p.id, consult, d, nurse, "SED003");
    w.SetCode("22A..");
    const double kg = std::round((p.weight + r.Real(-3, 3, 1)) * 10) / 10;
    w.weight = kg;
    w.height = p.height;
    // Uses the rounded weight so that the BMI can be recomputed from the stored row: 80 kg at 1.76
    // m gives 25.8. The height must not be zero.
    w.bmi = std::round(kg / (p.height * p.height) * 10) / 10;
    Add(w);

    Entry s(kSmoking, p.id, consult, d, nurse, "SED005");
    const char* code = p.smoking == 1 ? "137R." : (p.smoking == 2 ? "137S." : "1371.");
    s.SetCode(code);
    if (p.smoking == 1) {
        s.smoker = 1;
        s.cigs = r.Between(5, 30);
    } else if (p.smoking == 0) {
        s.smoker = 0;
    }  // an ex-smoker is recorded with the flag left empty
    Add(s);

    if (r.Chance(0.5)) {
        Entry a(kAlcohol, p.id, consult, d, nurse, "SED005");
        const int kind = r.Between(0, 2);
        const char* ac = kind == 0 ? "1361." : (kind == 1 ? "136N." : "136P.");
        a.SetCode(ac);
        a.drinker = kind == 0 ? 0 : 1;
        if (kind) a.unitsWeek = kind == 1 ? r.Between(2, 14) : r.Between(15, 30);
        Add(a);
    }

    Entry rv(kGeneral, p.id, consult, d, nurse, "SED004");
    rv.priority = 5;
    // The first matching condition picks the code, diabetes before heart disease before
    // hypertension. The last code also goes to patients with none of the three.
    const char* review = p.diabetes ? "66AS." : (p.chd ? "6A2.." : (p.hypertension ? "6628." : "66YJ."));
    rv.SetCode(review);
    rv.text = "Annual review completed. Medication reviewed.";
    if (last) {
        // The review books the next one: a recall a year on.
        Entry rc(kRecall, p.id, consult, d, nurse, "SED007");
        const char* reason = p.diabetes ? "9OL.." : (p.hypertension || p.chd ? "9OI.." : "9OJ..");
        rc.SetCode(reason);
        rc.recallDate = Iso(date.addYears(1));
        rc.recallPrecision = r.Chance(0.8) ? 1 : 30;
        rc.text = "Annual review";
        // The recall has to be stored first because the review entry carries its id, which is why
        // Add(rv) waits until after this block.
        rv.recallId = Add(rc);
    }
    Add(rv);
    if (p.hypertension && r.Chance(0.4)) {
        Entry q(kScore, p.id, consult, d, nurse, "SED003");
        q.SetCode("38DT.");
        q.numeric1 = r.Real(4, 32, 1);
        Add(q);
    }
}

void Generator::FitNote(const Profile& p, const QDate& date, Random& r, int months, int days) {
    const int clinician = r.Pick(kDoctors);
    const int consult = Consult(p, date, "COT009", clinician, r);
    const char* reasons[] = {"N142.", "E2B..", "E200.", "N245."};
    const char* reason = r.Pick(reasons);
    Entry e(kEmed3, p.id, consult, Iso(date), clinician, "SED007");
    e.SetCode("9D11.");
    e.readCode2 = reason;
    e.readTerm2 = ReadTerm(reason);
    e.refrain = r.Chance(0.8) ? 1 : 0;
    e.offFor = months;
    e.offForDays = days;
    // Months take precedence: days set the end date only when months is 0. In about four notes of
    // ten the end date stays empty.
    if (r.Chance(0.6)) e.endDate = Iso(months ? date.addMonths(months) : date.addDays(days));
    e.endPrecision = 1;
    // The host stores the remarks behind a fixed label and a closing mark.
    e.text = r.Chance(0.5) ? "Remarks:Phased return to work advised;" : "Remarks:Amended duties recommended;";
    Add(e);
}

void Generator::Immunisations(const Profile& p, Random& r) {
    // Drops a dose dated before registration or after today_ before it opens a consultation, so no
    // empty visit is left behind. The calls below rely on this and pass dates without checking
    // them.
    auto give = [&](const QDate& date, const char* type, const char* code, int stage) {
        if (date < p.accept || date > today_) return;
        const int nurse = r.Pick(kNurses);
        Entry e(kImms, p.id, Consult(p, date, "COT008", nurse, r), Iso(date), nurse, "SED004");
        e.SetCode(code);
        e.immsType = type;
        e.stage = stage;
        e.batch = QStringLiteral("%1%2").arg(QChar('A' + r.Between(0, 25))).arg(r.Between(10000, 99999));
        Add(e);
    };
    const int age = p.age(today_);
    if (age >= 65 || p.diabetes || p.chd || p.asthma) {
        for (int y = 3; y >= 1; --y) {
            // Tries the last three autumns. In June 2024 the years are 2021 to 2023; from October
            // the window moves on to 2022 to 2024, and a day still to come this month is dropped
            // by give().
            const QDate autumn(today_.year() - y + (today_.month() >= 10 ? 1 : 0), 10, r.Between(1, 28));
            if (r.Chance(0.8)) give(autumn, "FLU", "65E..", 1);
        }
    }
    if (age >= 66) give(p.dob.addYears(65).addDays(r.Between(10, 200)), "PNEUMO", "6572.", 1);
    if (age >= 71 && r.Chance(0.5)) give(p.dob.addYears(70).addDays(r.Between(10, 300)), "SHINGLES", "65FS.", 1);
    if (age < 18) {
        for (int s = 1; s <= 3; ++s) give(p.dob.addMonths(1 + s), "DTP", "6564.", s);
        give(p.dob.addMonths(12).addDays(r.Between(0, 30)), "MMR", "65M1.", 1);
        give(p.dob.addMonths(40).addDays(r.Between(0, 60)), "MMR", "65M1.", 2);
    } else if (r.Chance(0.1)) {
        give(RandomDate(r, today_.addYears(-9), today_), "TETANUS", "65F..", 1);
    }
}

}  // namespace host::generator
