// The demo practice's people: each patient's registration, names, addresses, phones and contacts.
#include "host/generator_internal.h"

namespace host::generator {

// The id is handed out here and returned because contacts and referrals store it in their own
// rows.
int Generator::Person(const char* titleCode, const QString& forename, const QString& surname, const QDate& when) {
    const int id = nextPerson_++;
    person_->Run({id, titleCode, forename, surname, Stamp(when, 600)});
    return id;
}

// The house number is left out only when a house name stands in for it, and then about half the
// time, so a row has a name, a number or both.
void Generator::Address(int master, int ty, Random& r, const QDate& when, bool houseName) {
    const bool hasLocality = r.Chance(0.6);
    const QString postcode = QStringLiteral("LS%1 %2%3%4").arg(r.Between(16, 29)).arg(r.Between(1, 9))
                                 .arg(QChar('A' + r.Between(0, 25))).arg(QChar('A' + r.Between(0, 25)));
    address_->Run({master, ty, houseName ? Value(r.Pick(kHouseNames)) : Value(),
                   houseName && r.Chance(0.5) ? Value() : Value(QString::number(r.Between(1, 180))),
                   r.Pick(kRoads), hasLocality ? Value(r.Pick(kLocalities)) : Value(), r.Pick(kTowns),
                   r.Chance(0.85) ? Value("WEST YORKSHIRE") : Value(), postcode, 1, Stamp(when, 540)});
}

void Generator::Phone(int master, int ty, const char* category, const QString& number, const QDate& when, int source) {
    phone_->Run({master, ty, category, number, source, Stamp(when, 560)});
}

// Draws numbers starting with 999 and adds the check digit: the nine digits are weighted 10 down
// to 2, and the sum's remainder by 11 is taken from 11. 999000001 gives 243 + 2 = 245, remainder
// 3, so the check digit is 8 and the result 9990000018.
QString Generator::NhsNumber(Random& r) {
    for (;;) {
        QString digits = QStringLiteral("999");
        for (int i = 0; i < 6; ++i) digits += QChar('0' + r.Between(0, 9));
        int sum = 0;
        for (int i = 0; i < 9; ++i) sum += (digits[i].unicode() - '0') * (10 - i);
        int check = 11 - sum % 11;
        if (check == 11) check = 0;
        // A single digit cannot hold 10, so the whole number is drawn again; 999000000, with
        // remainder 1, is such a case.
        if (check == 10) continue;
        return digits + QChar('0' + check);
    }
}

// Each contact is a person of their own, with address and phones filed under the person's id, and
// a link row ties that person to the patient. The person has to be added first, as the other rows
// need the id.
void Generator::Contacts(const Profile& p, Random& r) {
    const int age = p.age(today_);
    if (!r.Chance(age >= 70 ? 0.4 : 0.08)) return;
    const int count = r.Between(1, 2);
    for (int i = 0; i < count; ++i) {
        const QDate when = RandomDate(r, p.accept, today_);
        const bool female = r.Chance(0.5);
        const QString forename = QString::fromLatin1(female ? r.Pick(kFemaleNames) : r.Pick(kMaleNames));
        const QString surname = r.Chance(0.6) ? p.surname.toUpper() : QString::fromLatin1(r.Pick(kSurnames));
        const int person = Person(female ? (r.Chance(0.5) ? "TTL002" : "TTL003") : "TTL001", forename, surname, when);
        if (r.Chance(0.8)) Address(person, kPersonTy, r, when, false);
        if (r.Chance(0.7)) Phone(person, kPersonTy, "COM001", Landline(r), when);
        if (r.Chance(0.8)) Phone(person, kPersonTy, "COM004", Mobile(r), when);
        const bool carer = r.Chance(0.5), kin = r.Chance(0.6);
        static const std::vector<const char*> kFemaleRel = {"Daughter", "Wife", "Sister", "Neighbour", "Granddaughter"};
        static const std::vector<const char*> kMaleRel = {"Son", "Husband", "Brother", "Friend", "Grandson"};
        const char* rel = female ? r.Pick(kFemaleRel) : r.Pick(kMaleRel);
        // The relationship is stored as a scrap of XML in the link row. CDATA lets the word go in
        // without escaping, provided it does not hold the closing ]]> itself.
        const QString text = QStringLiteral("<Contact><Relationship Carer=\"%1\" NextOfKin=\"%2\"><![CDATA[%3]]>"
                                            "</Relationship></Contact>")
                                 .arg(carer ? "true" : "false", kin ? "true" : "false", QString::fromLatin1(rel));
        link_->Run({nextLink_++, p.id, person, kPersonTy, text, Stamp(when, 630)});
    }
}

// Draws the facts into a Profile, overwrites those of the demo patients, writes the registration
// rows, then fills in the clinical record from the Profile. The helpers take r by reference and
// draw on from the same sequence, so an extra draw early on changes what follows.
void Generator::Patient(int id, Random r) {
    Profile p;
    p.id = id;
    p.male = r.Chance(0.49);
    // An age pyramid: more adults than children or the very old.
    const int band = r.Between(1, 100);
    const int age = band <= 20 ? r.Between(0, 17) : band <= 75 ? r.Between(18, 64) : band <= 95 ? r.Between(65, 84)
                                                                                    : r.Between(85, 99);
    // Going back up to 364 further days keeps the age drawn, as the next birthday is still ahead.
    p.dob = today_.addYears(-age).addDays(-r.Between(0, 364));
    // The later date wins, so a drawn patient is not registered before birth: a child of two whose
    // second draw says 20 years ago gets a date 5 to 40 days after birth.
    p.accept = std::max(p.dob.addDays(r.Between(5, 40)), today_.addDays(-r.Between(30, 25 * 365)));
    if (r.Chance(0.03)) p.outDate = RandomDate(r, p.accept, today_);
    p.usualGp = r.Pick(kDoctors);
    p.forename = Proper(p.male ? r.Pick(kMaleNames) : r.Pick(kFemaleNames));
    p.surname = Proper(r.Pick(kSurnames));
    p.height = p.male ? r.Real(1.62, 1.92, 2) : r.Real(1.50, 1.78, 2);
    // Works back from a BMI between 19 and 35: at 1.80 m and 25 the weight is 3.24 * 25 = 81 kg.
    p.weight = std::round(p.height * p.height * r.Real(19, 35, 1) * 10) / 10;
    const QDate recent = std::max(p.accept, today_.addYears(-10));
    // Starts from the latest of three dates: the birthday at minAge, 15 years ago and 3650 days
    // before registration. An onset can therefore come before registration, by up to about ten
    // years.
    auto onset = [&](int minAge) {
        const QDate earliest = std::max(p.dob.addYears(minAge), today_.addYears(-15));
        return RandomDate(r, std::max(earliest, p.accept.addDays(-3650)), today_.addDays(-30));
    };
    // The chance grows with age: at 72 it is 0.09 + 0.08 = 0.17 for diabetes, and at 60 it is 0.12
    // + 0.15 = 0.27 for hypertension on the next line.
    if (age >= 40 && r.Chance(0.09 + age / 900.0)) { p.diabetes = true; p.diabetesOnset = onset(40); }
    if (age >= 40 && r.Chance(0.12 + age / 400.0)) { p.hypertension = true; p.hypertensionOnset = onset(40); }
    if (age >= 55 && r.Chance(0.07)) { p.chd = true; p.chdOnset = onset(55); }
    if (age >= 5 && r.Chance(0.09)) { p.asthma = true; p.asthmaOnset = onset(5); }
    if (age >= 18 && r.Chance(0.08)) { p.depression = true; p.depressionOnset = onset(18); }
    if (age >= 30 && !p.male && r.Chance(0.06)) { p.hypothyroid = true; p.hypothyroidOnset = onset(30); }
    // 1 is a current smoker, 2 an ex-smoker and 0 neither. The second draw is made on the 84%
    // left, so ex-smokers come to about 25% of those aged 16 and over.
    p.smoking = age < 16 ? 0 : (r.Chance(0.16) ? 1 : (r.Chance(0.3) ? 2 : 0));

    // Well-known demo patients: fixed facts, the rest drawn as for everyone.
    const char* title = p.male ? (age < 16 ? "Master" : "Mr") : (age < 16 ? "Miss" : (r.Chance(0.6) ? "Mrs" : "Ms"));
    QString forename2 = r.Chance(0.4) ? Proper(p.male ? r.Pick(kMaleNames) : r.Pick(kFemaleNames)) : QString();
    // Comes after the draws so that the fixed facts win. The birth years of patients 1, 2, 3 and 5
    // count back from today_, which keeps their ages steady as time passes; patient 4, who has
    // left, has fixed dates.
    if (id == 1) {
        p.male = true; title = "Mr"; p.forename = "Arthur"; forename2 = "James"; p.surname = "Whitfield";
        p.dob = QDate(today_.year() - 70, 3, 14); p.accept = QDate(1998, 5, 1); p.outDate = QDate(); p.usualGp = 1;
        p.diabetes = p.hypertension = true; p.chd = false; p.asthma = false; p.depression = false;
        p.diabetesOnset = today_.addYears(-9).addDays(-40); p.hypertensionOnset = today_.addYears(-12);
        p.smoking = 1; p.height = 1.76; p.weight = 94.5;
    } else if (id == 2) {
        p.male = false; title = "Ms"; p.forename = "Chloe"; forename2 = "Ann"; p.surname = "Brennan";
        p.dob = QDate(today_.year() - 34, 7, 2); p.accept = QDate(today_.year() - 12, 9, 1); p.outDate = QDate();
        p.usualGp = 2; p.asthma = true; p.asthmaOnset = p.dob.addYears(8); p.diabetes = p.hypertension = p.chd = false;
        p.depression = true; p.depressionOnset = today_.addYears(-2); p.hypothyroid = false; p.smoking = 2;
        p.height = 1.66; p.weight = 63;
    } else if (id == 3) {
        p.male = false; title = "Mrs"; p.forename = "Dorothy"; forename2 = "May"; p.surname = "Ackroyd";
        p.dob = QDate(today_.year() - 88, 12, 9); p.accept = QDate(1985, 2, 11); p.outDate = QDate(); p.usualGp = 3;
        p.chd = true; p.chdOnset = today_.addYears(-11); p.hypertension = true;
        p.hypertensionOnset = today_.addYears(-14); p.diabetes = false; p.asthma = false; p.depression = false;
        p.hypothyroid = true; p.hypothyroidOnset = today_.addYears(-6); p.smoking = 0; p.height = 1.55; p.weight = 58;
    } else if (id == 4) {
        p.male = true; title = "Mr"; p.forename = "Kenneth"; forename2 = QString(); p.surname = "Naylor";
        p.dob = QDate(1950, 6, 20); p.accept = QDate(1990, 1, 15); p.outDate = QDate(2020, 8, 3); p.usualGp = 2;
        p.diabetes = p.chd = p.asthma = p.depression = p.hypothyroid = false; p.hypertension = true;
        p.hypertensionOnset = QDate(2009, 4, 1); p.smoking = 2;
    } else if (id == 5) {
        p.male = false; title = "Miss"; p.forename = "Isla"; forename2 = QString(); p.surname = "Nguyen";
        p.dob = QDate(today_.year() - 19, 1, 30); p.accept = today_.addDays(-20); p.outDate = QDate(); p.usualGp = 4;
        p.diabetes = p.hypertension = p.chd = p.asthma = p.depression = p.hypothyroid = false; p.smoking = 0;
    }

    const int pyear = p.dob.year();
    const bool scottish = id == 3 || (id > 5 && r.Chance(0.05));
    QString chi;
    if (scottish) {
        chi = p.dob.toString(QStringLiteral("ddMMyy")) + QString::number(r.Between(1000, 9999));
        // Patient 3, born on 9 December, shows the effect: 0912 at the front becomes 912, and nine
        // digits are left.
        if (chi.startsWith(QLatin1Char('0'))) chi = chi.mid(1);  // stored as a number by the old system
    }
    // An old-style patient gets a WKB number and no NHS number; the others get the reverse.
    const bool oldStyle = id == 3 || (id > 5 && pyear < 1960 && r.Chance(0.05));
    // The values stand in the order of the statement's placeholders. Inside braces C++ evaluates
    // them from left to right, so moving one that draws from r also changes the draws after it.
    patient_->Run({id, title, p.forename.toUpper(), forename2.isEmpty() ? Value() : Value(forename2.toUpper()),
                   p.surname.toUpper(), Iso(p.dob), p.male ? "SEX001" : "SEX002", Iso(p.accept),
                   p.outDate.isValid() ? Value(Iso(p.outDate)) : Value(), p.usualGp,
                   r.Chance(0.8) ? p.usualGp : r.Pick(kPartners), r.Chance(0.85) ? Value(r.Between(1, 4)) : Value(),
                   chi.isEmpty() ? Value() : Value(chi),
                   oldStyle ? Value(QStringLiteral("WKB %1").arg(r.Between(100, 999))) : Value(),
                   oldStyle ? Value() : Value(NhsNumber(r)), "REG001", Stamp(p.accept, 600)});
    Address(id, kPatientTy, r, p.accept, id == 3 || (id > 5 && r.Chance(0.12)));
    if (r.Chance(0.03)) {
        // A superseded address stays in the table with auditflag 0.
        address_->Run({id, kPatientTy, Value(), "1", "OLD ROAD", Value(), "BRADFORD", Value(), "BD1 1AA", 0,
                       Stamp(p.accept, 500)});
    }
    // Spaces and apostrophes are taken out of the surname so that they do not end up in the email
    // address: O'Neill gives oneill.
    const QString email = QStringLiteral("%1.%2%3@example.com").arg(p.forename.toLower(), QString(p.surname.toLower()).remove(' ').remove('\''))
                              .arg(r.Between(1, 99));
    if (r.Chance(0.7)) Phone(id, kPatientTy, "COM001", Landline(r), p.accept.addDays(1));
    if (r.Chance(0.05)) Phone(id, kPatientTy, "COM001", Landline(r), p.accept.addDays(r.Between(100, 900)), 1);
    if (age >= 12 && r.Chance(0.85)) Phone(id, kPatientTy, "COM004", Mobile(r), RandomDate(r, p.accept, today_));
    if (age >= 12 && r.Chance(0.06)) Phone(id, kPatientTy, "COM004", Mobile(r), RandomDate(r, p.accept, today_));
    if (age >= 16 && r.Chance(0.45)) Phone(id, kPatientTy, "COM007", email, RandomDate(r, p.accept, today_));
    if (r.Chance(0.04)) Phone(id, kPatientTy, "COM012", Mobile(r), p.accept.addDays(2));
    if (r.Chance(0.03)) Phone(id, kPatientTy, "COM013", Landline(r), p.accept.addDays(2));
    if (r.Chance(0.05)) Phone(id, kPatientTy, "COM014", Mobile(r), p.accept.addDays(3));
    if (r.Chance(0.03)) Phone(id, kPatientTy, "COM015", Mobile(r), p.accept.addDays(3));
    if (r.Chance(0.04)) Phone(id, kPatientTy, "COM017", Landline(r), p.accept.addDays(4));
    if (r.Chance(0.03)) Phone(id, kPatientTy, "COM018", QStringLiteral("%1@example.org").arg(p.forename.toLower()), p.accept.addDays(4));
    if (r.Chance(0.02)) Phone(id, kPatientTy, "COM005", Landline(r), p.accept.addDays(5));

    // Returns before today_ is moved, so there is nothing to put back.
    if (id == 5) {
        // The newcomer: registered, a new-patient check booked, nothing recorded yet.
        Appointments(p, r);
        return;
    }

    // The record of a patient who left ends when they left.
    const QDate end = p.outDate.isValid() ? p.outDate : today_;
    const QDate saved = today_;
    // today_ is a shared member that helpers such as Immunisations and Contacts read as the last
    // possible day. It stays moved until saved is put back, so a return added in between would
    // leave later patients with the wrong date.
    today_ = end;
    if (p.diabetes) Diagnosis(p, p.diabetesOnset, r.Chance(0.9) || id == 1 ? "C10F." : "C10E.", r);
    if (p.hypertension) Diagnosis(p, p.hypertensionOnset, "G20..", r);
    if (p.chd) Diagnosis(p, p.chdOnset, r.Chance(0.5) ? "G33.." : "G30..", r);
    if (p.asthma) Diagnosis(p, p.asthmaOnset, "H33..", r);
    if (p.depression) Diagnosis(p, p.depressionOnset, "E2B..", r);
    if (p.hypothyroid) Diagnosis(p, p.hypothyroidOnset, "C04..", r);

    if (age >= 30 && r.Chance(0.3)) {
        // History taken at registration: an old event whose date is known only to the month or year.
        const QDate from = p.dob.addYears(10), to = p.accept.addYears(-1);
        // Someone registered before the age of 11 has no room for such an event and gets none.
        if (from < to) {
            const int nurse = r.Pick(kNurses);
            const QDate past = RandomDate(r, from, to);
            const bool yearOnly = r.Chance(0.5);
            const char* code = r.Chance(0.5) ? "F26.." : "N05..";
            Entry e;
            e.area = kGeneral;
            e.patient = p.id;
            e.consult = Consult(p, p.accept, "COT008", nurse, r);
            // The unknown part is set to 1 and the precision tells how exact the date is: 17
            // August 1991 is stored as 1 January 1991 with 365, or as 1 August 1991 with 30.
            e.date = Iso(yearOnly ? QDate(past.year(), 1, 1) : QDate(past.year(), past.month(), 1));
            e.precision = yearOnly ? 365 : 30;
            e.clinician = nurse;
            e.category = "SED005";
            e.priority = 2;
            e.SetCode(code);
            e.text = "Past history given at registration";
            e.sysdate = Stamp(p.accept, 630);
            Add(e);
        }
    }

    // Visits a year: at 40 with two of the four conditions it is 0.6 + 1.0 + 0.6 = 2.2, so ten
    // years give 22 visits. The 0.5 on the next line rounds to the nearest whole number.
    const double rate = std::min(4.5, 0.6 + age * 0.025) + (p.diabetes + p.hypertension + p.chd + p.asthma) * 0.3;
    const int acute = static_cast<int>(recent.daysTo(today_) / 365.0 * rate + 0.5);
    std::vector<QDate> dates;
    for (int i = 0; i < acute; ++i) dates.push_back(RandomDate(r, recent, today_));
    std::sort(dates.begin(), dates.end());
    for (const QDate& d : dates) Acute(p, d, r);

    if (p.diabetes || p.hypertension || p.chd || p.asthma) {
        // Reviews run yearly from the earliest chronic diagnosis (within the last ten years).
        QDate first = today_;
        if (p.diabetes) first = std::min(first, p.diabetesOnset);
        if (p.hypertension) first = std::min(first, p.hypertensionOnset);
        if (p.chd) first = std::min(first, p.chdOnset);
        if (p.asthma) first = std::min(first, p.asthmaOnset);
        first = std::max(first, recent);
        std::vector<QDate> reviews;
        // Steps back a year at a time from the newest review while still after `first`; the list
        // is then turned round so that the oldest is written first. With the newest 100 days ago
        // and a diagnosis three and a half years back, there are four.
        for (QDate d = today_.addDays(-r.Between(20, 300)); d > first; d = d.addYears(-1)) reviews.push_back(d);
        std::reverse(reviews.begin(), reviews.end());
        // The flag goes to the newest review alone, so this loop books at most one recall for a
        // patient.
        for (size_t i = 0; i < reviews.size(); ++i) Review(p, reviews[i], r, i + 1 == reviews.size());
    } else if (age >= 40 && r.Chance(0.5)) {
        Review(p, RandomDate(r, recent, today_), r, false);
    }
    if (p.depression && r.Chance(0.8)) {
        Entry q;
        q.area = kScore;
        q.patient = p.id;
        // A diagnosis can predate registration, so the later of the two dates keeps the score from
        // falling before the patient joined.
        q.date = Iso(std::max(p.depressionOnset, p.accept));
        q.consult = Consult(p, QDate::fromString(q.date, Qt::ISODate), "COT009", p.usualGp, r);
        q.clinician = p.usualGp;
        q.category = "SED003";
        q.SetCode("388m.");
        q.numeric1 = r.Between(5, 24);
        q.readCode2 = "E2B..";
        q.readTerm2 = ReadTerm("E2B..");
        Add(q);
    }
    Repeats(p, r);
    Immunisations(p, r);
    if (age >= 18 && age < 65 && r.Chance(0.06))
        FitNote(p, RandomDate(r, recent, today_), r, r.Chance(0.5) ? r.Between(1, 3) : 0, r.Between(7, 28));
    if (r.Chance(0.07)) {
        const QDate d = RandomDate(r, recent, today_);
        const int gp = r.Pick(kDoctors);
        Entry e(kRefer, p.id, Consult(p, d, "COT009", gp, r), Iso(d), gp, "SED007");
        const char* codes[] = {"8H44.", "8H45.", "8H46.", "8H48.", "8H4E."};
        // One index picks the code and the department, so the two lists must stay in step: k = 3
        // gives 8H48. with department 4, which goes to organisation 21.
        const int k = r.Between(0, 4);
        e.SetCode(codes[k]);
        const int depts[] = {1, 3, 2, 4, 5};
        e.departmnt = depts[k];
        e.organisa = depts[k] >= 4 ? 21 : 20;
        const char* consultants[][2] = {{"Ahmed", "Rashid"}, {"Fiona", "Lister"}, {"Graham", "Oates"}};
        const auto& c = consultants[r.Between(0, 2)];
        // Adds a new person row for each referral, even when the same consultant is drawn again.
        e.personRef = Person("TTL005", QString::fromLatin1(c[0]).toUpper(), QString::fromLatin1(c[1]).toUpper(), d);
        e.actionStaf = gp;
        if (r.Chance(0.7)) e.ubrn = QStringLiteral("%1%2").arg(r.Between(100000, 999999)).arg(r.Between(100000, 999999));
        e.urgency = r.Chance(0.2) ? "URG003" : "URG001";
        e.text = "Referred for specialist opinion";
        Add(e);
    }
    if (r.Chance(0.08)) {
        const QDate on = RandomDate(r, recent, today_);
        Entry e(kFreeText, p.id, Consult(p, on, "COT001", 9, r), Iso(on), 9, "SED007");
        e.text = "Patient asked for copies of records to be sent to solicitor.";
        Add(e);
    }
    if (r.Chance(0.02)) {
        // An entry entered in error: kept, superseded.
        const QDate on = RandomDate(r, recent, today_);
        Entry e(kBp, p.id, Consult(p, on, "COT009", p.usualGp, r), Iso(on), p.usualGp, "SED003");
        e.SetCode("246..");
        e.systolic = 260;
        e.diastolic = 160;
        e.auditflag = 0;
        Add(e);
    }
    Letters(p, r);
    Contacts(p, r);
    Reminders(p, r);
    // Goes back to the real day before appointments are made; patients who have left get none
    // here.
    today_ = saved;
    if (!p.outDate.isValid()) Appointments(p, r);
    if (id <= 5) DemoExtras(p, r);
}

}  // namespace host::generator
