// The demo practice's prescribing: repeat templates with their issues, and acute courses.
#include "host/generator_internal.h"

namespace host::generator {

// Turns a patient's conditions into prescribing records. Repeats collects plans from the profile,
// fixes a run of issue dates in the last year, then writes a therapy entry per drug and date, with
// the repeats row last because it holds the totals. Acute writes one consultation whose category
// decides its content. Both draw from the Random passed in, so adding, dropping or moving a draw
// changes the later ones for that patient.
void Generator::Repeats(const Profile& p, Random& r) {
    struct Plan { const char* drug; QDate start; bool active; };
    std::vector<Plan> plans;
    if (p.diabetes) plans.push_back({r.Chance(0.7) ? "METF500" : "METF500MR", p.diabetesOnset, true});
    if (p.diabetes && r.Chance(0.3)) plans.push_back({"GLIC80", p.diabetesOnset.addYears(2), true});
    if (p.hypertension) {
        plans.push_back({"RAMI5", p.hypertensionOnset, !r.Chance(0.25)});
        // back() is still the RAMI5 plan here; if it was made inactive, RAMI10 follows from eight
        // months after onset.
        if (!plans.back().active) plans.push_back({"RAMI10", p.hypertensionOnset.addMonths(8), true});
        if (r.Chance(0.5)) plans.push_back({"AMLO5", p.hypertensionOnset.addMonths(4), true});
    }
    if (p.chd) {
        plans.push_back({"ASPI75", p.chdOnset, true});
        plans.push_back({"ATOR20", p.chdOnset, true});
        plans.push_back({"BISO25", p.chdOnset, true});
        plans.push_back({"GTN400", p.chdOnset, true});
    } else if (p.diabetes && r.Chance(0.6)) {
        plans.push_back({"ATOR20", p.diabetesOnset.addYears(1), true});
    }
    if (p.asthma) {
        plans.push_back({"SALB100", p.asthmaOnset, true});
        if (r.Chance(0.6)) plans.push_back({"BECL100", p.asthmaOnset.addMonths(3), true});
    }
    if (p.depression) plans.push_back({r.Chance(0.5) ? "SERT50" : "CITA20", p.depressionOnset, r.Chance(0.6)});
    if (p.hypothyroid) plans.push_back({"LEVO50", p.hypothyroidOnset, true});
    if (!p.male && p.age(today_) >= 18 && p.age(today_) <= 40 && r.Chance(0.25))
        plans.push_back({"MICR30", today_.addYears(-r.Between(1, 4)), true});
    if (plans.empty()) return;

    // Repeats are issued together every 28 or 56 days; the journal keeps the last year's issues.
    const int interval = r.Chance(0.6) ? 56 : 28;
    std::vector<QDate> issues;
    // Steps back from a recent day. With a 56-day interval and a first draw of 10, issues fall 10,
    // 66, 122, 178, 234, 290 and 346 days ago; 402 is outside the year. Dates before acceptance
    // are left out, so the list may be empty.
    for (QDate d = today_.addDays(-r.Between(1, interval)); d > today_.addYears(-1); d = d.addDays(-interval))
        if (d >= p.accept) issues.push_back(d);
    // Oldest first, because below the issue numbers rise with the date and m.last must end on the
    // newest issue.
    std::reverse(issues.begin(), issues.end());

    struct Master { int id; const DrugDef* drug; int issued; int max; Plan plan; QDate last; };
    std::vector<Master> masters;
    for (const Plan& plan : plans) {
        // Onset plus some months can land after today, and an unset onset stays invalid through
        // addYears() and addMonths(); such plans use up no repeat id.
        if (!plan.start.isValid() || plan.start > today_) continue;
        const DrugDef& d = Drug(plan.drug);
        // issued starts at 0 to 6 for issues older than the journal's year. The address of d is
        // kept, so what Drug() returns must outlive this loop.
        masters.push_back({nextRepeat_++, &d, r.Between(0, 6), 0, plan, QDate()});
    }
    std::vector<int> consultOf(issues.size(), 0);
    for (size_t i = 0; i < issues.size(); ++i) consultOf[i] = Consult(p, issues[i], "COT006", p.usualGp, r);
    for (Master& m : masters) {
        for (size_t i = 0; i < issues.size(); ++i) {
            // A stopped plan misses the last two dates: with 6 issues, i + 3 > 6 skips indexes 4
            // and 5. Subtracting from size() instead would wrap around for fewer than three
            // issues.
            if (issues[i] < m.plan.start || (!m.plan.active && i + 3 > issues.size())) continue;
            ++m.issued;
            m.last = issues[i];
            Entry e(kTherapy, p.id, consultOf[i], Iso(issues[i]), p.usualGp, "SED004");
            e.readCode = m.drug->readCode;
            e.readTerm = m.drug->name;
            e.drugCode = m.drug->code;
            e.drugName = QString::fromLatin1(m.drug->name).toUpper();
            e.dosage = m.drug->dosage;
            e.quantity = static_cast<double>(m.drug->quantity * (interval == 56 ? 2 : 1));
            e.prep = m.drug->form;
            e.issueNo = m.issued;
            e.numIssues = m.issued;
            e.repeatId = m.id;
            e.bnf = m.drug->bnf;
            // Drawn again at each issue: issue 3 with a draw of 2 gives 6, issue 10 with 4 gives
            // 14. The repeats row stores the last one.
            m.max = std::max(m.issued + r.Between(2, 8), 6);
            e.maxIssues = m.max;
            Add(e);
        }
        // max is still 0 when no issue was written; m.last is then invalid too and is stored as an
        // empty Value.
        if (m.max == 0) m.max = m.issued + 6;
        repeat_->Run({m.id, p.id, 0, Iso(m.plan.start), p.usualGp, m.drug->readCode, m.drug->code,
                      QString::fromLatin1(m.drug->name).toUpper(), m.drug->dosage,
                      static_cast<double>(m.drug->quantity * (interval == 56 ? 2 : 1)), m.drug->form, m.issued, m.max,
                      m.plan.active ? 0 : 1, m.last.isValid() ? Value(Iso(m.last)) : Value(),
                      Iso(today_.addMonths(r.Between(1, 11))), m.drug->bnf, Stamp(m.plan.start, 620)});
    }
}

void Generator::Acute(const Profile& p, const QDate& date, Random& r) {
    const int age = p.age(date);
    const int roll = r.Between(1, 100);
    // The thresholds are cumulative: 58 in 100 for COT009, then 20, 8, 4, 3, 3 and 4. A roll of 88
    // gives COT007.
    const char* category = roll <= 58 ? "COT009" : roll <= 78 ? "COT010" : roll <= 86 ? "COT008"
                           : roll <= 90 ? "COT007" : roll <= 93 ? "COT014" : roll <= 96 ? "COT022" : "COT002";
    if (QLatin1String(category) == QLatin1String("COT002") && age < 70) category = "COT009";
    const bool nurse = QLatin1String(category) == QLatin1String("COT008");
    const int clinician = nurse ? r.Pick(kNurses) : (r.Chance(0.5) ? p.usualGp : r.Pick(kDoctors));
    const int consult = Consult(p, date, category, clinician, r);
    Entry e;
    e.patient = p.id;
    e.consult = consult;
    e.date = Iso(date);
    e.clinician = clinician;
    if (QLatin1String(category) == QLatin1String("COT022")) {
        // Information given by someone outside the practice (pharmacist, hospital, relative).
        e.category = "SED006";
        e.priority = 9;
        e.SetCode("9N3A.");
        const char* texts[] = {"Information from community pharmacist: medication queried",
                               "Hospital telephoned: outpatient appointment rearranged",
                               "Daughter telephoned with concerns about memory"};
        e.text = r.Pick(texts);
        Add(e);
        return;
    }
    if (nurse) {
        e.area = kBp;
        e.category = "SED003";
        e.SetCode("246..");
        e.systolic = 118 + r.Between(0, 40);
        e.diastolic = 70 + r.Between(0, 20);
        Add(e);
        return;
    }
    const char* code = r.Pick(kAcuteProblems);
    e.category = r.Chance(0.6) ? "SED002" : "SED001";
    e.priority = r.Between(3, 9);
    e.SetCode(code);
    const char* notes[] = {"Advised rest and fluids. Return if worse.", "Examined. Safety-netting advice given.",
                           "Symptoms for 3 days.\r\nNo red flags.", "Reviewed; improving.", nullptr};
    const char* note = r.Pick(notes);
    if (note) e.text = note;
    // The id is kept because a problem row made below points back to this entry.
    const int entry = Add(e);
    if (r.Chance(0.12)) {
        // A past problem that has since resolved.
        problem_->Run({nextProblem_++, p.id, consult, entry, Iso(date), 1, Iso(date.addDays(r.Between(20, 120))), 1,
                       clinician, code, ReadTerm(code), 0, "PRB002", Value(), Stamp(date, 700)});
    }
    if (age >= 40 && r.Chance(0.25)) {
        Entry bp = e;
        bp = Entry();
        bp.area = kBp;
        bp.patient = p.id;
        bp.consult = consult;
        bp.date = Iso(date);
        bp.clinician = clinician;
        bp.category = "SED003";
        bp.SetCode("246..");
        // With hypertension this gives 128 to 162 over 80 to 98, otherwise 112 to 146 over 68 to
        // 86.
        bp.systolic = (p.hypertension ? 140 : 124) + r.Between(-12, 22);
        bp.diastolic = (p.hypertension ? 88 : 76) + r.Between(-8, 10);
        Add(bp);
    }
    if (r.Chance(0.4)) {
        const DrugDef& d = Drug(r.Pick(kAcuteDrugs));
        Entry rx(kTherapy, p.id, consult, Iso(date), clinician, "SED004");
        rx.readCode = d.readCode;
        rx.readTerm = d.name;
        rx.drugCode = d.code;
        rx.drugName = QString::fromLatin1(d.name).toUpper();
        rx.dosage = d.dosage;
        rx.quantity = static_cast<double>(d.quantity);
        rx.prep = d.form;
        // Marks an acute course; entries from Repeats carry issue numbers of 1 or more.
        rx.issueNo = -1;
        rx.bnf = d.bnf;
        Add(rx);
    }
}

}  // namespace host::generator
