// The demo practice: a main site and a branch, their staff, and patients with years of records.
// Everything is drawn from one seed and the practice's "today", so the same options always give
// the same database.
#include "host/catalogue.h"
#include "host/generate_graphs.h"
#include "host/files.h"
#include "host/generate_letters.h"
#include "host/generate_topics.h"
#include "host/host.h"
#include "host/random.h"
#include "host/sqlite_db.h"
#include "platform/ado/ado.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace host {

namespace {

constexpr int kPatientTy = 1;
constexpr int kPersonTy = 58;
constexpr int kPracticeTy = 61;
constexpr int kMainSite = 1;

struct StaffDef {
    int id;
    const char* title;
    const char* forename;
    const char* surname;
    const char* initials;
    const char* role;
    const char* profCode;
};
const StaffDef kStaff[] = {
    {1, "Dr", "Alan", "Hartley", "AH", "ROL001", "GMC3345678"}, {2, "Dr", "Priya", "Raman", "PR", "ROL001", "GMC4456123"},
    {3, "Dr", "Susan", "Okafor", "SO", "ROL001", "GMC5567234"}, {4, "Dr", "Tom", "Fielding", "TF", "ROL002", "GMC7789012"},
    {5, "Dr", "Helen", "Marsh", "HM", "ROL003", "GMC6678345"}, {6, "Sister", "Jane", "Doyle", "JD", "ROL004", "NMC98A1234"},
    {7, "Nurse", "Mark", "Evans", "ME", "ROL004", "NMC01B5678"}, {8, "Mrs", "Lisa", "Patel", "LP", "ROL005", nullptr},
    {9, "Mrs", "Carol", "Benson", "CB", "ROL006", nullptr}, {10, "Miss", "Amy", "Clarke", "AC", "ROL007", nullptr},
};
const std::vector<int> kDoctors = {1, 2, 3, 4, 5};
const std::vector<int> kPartners = {1, 2, 3};
const std::vector<int> kNurses = {6, 7};

const std::vector<const char*> kMaleNames = {
    "JAMES", "JOHN", "DAVID", "MICHAEL", "PETER", "ANDREW", "PAUL", "MARK", "RICHARD", "STEPHEN", "THOMAS",
    "DANIEL", "MATTHEW", "CHRISTOPHER", "GEORGE", "HARRY", "OLIVER", "JACK", "WILLIAM", "ROBERT", "IAN", "GARY",
    "KEITH", "BRIAN", "SAMUEL", "ARTHUR", "NOAH", "LEO", "MOHAMMED", "RAJ"};
const std::vector<const char*> kFemaleNames = {
    "MARY", "SUSAN", "MARGARET", "ELIZABETH", "SARAH", "KAREN", "JULIE", "EMMA", "CLAIRE", "HELEN", "RACHEL",
    "LAURA", "JESSICA", "SOPHIE", "OLIVIA", "AMELIA", "GRACE", "CHLOE", "EMILY", "JOAN", "PATRICIA", "BARBARA",
    "LINDA", "ANN", "ZARA", "PRIYA", "FATIMA", "ISLA", "EVIE", "DOROTHY"};
const std::vector<const char*> kSurnames = {
    "SMITH", "JONES", "TAYLOR", "BROWN", "WILLIAMS", "WILSON", "JOHNSON", "DAVIES", "ROBINSON", "WRIGHT",
    "THOMPSON", "EVANS", "WALKER", "WHITE", "ROBERTS", "GREEN", "HALL", "WOOD", "JACKSON", "CLARKE", "HUGHES",
    "EDWARDS", "TURNER", "HILL", "MOORE", "COOPER", "WARD", "MORRIS", "KING", "WATSON", "HARRISON", "MORGAN",
    "BAKER", "PATEL", "KHAN", "ALI", "SHAW", "LEE", "BELL", "MARSHALL", "ATKINSON", "HOLMES", "SUTCLIFFE",
    "ACKROYD", "BRAITHWAITE", "HAIGH", "O'BRIEN", "MCDONALD", "FITZGERALD", "VAN DER BERG", "NAYLOR",
    "PRIESTLEY", "RHODES", "TOWNEND", "WHITFIELD", "BRENNAN", "KOWALSKI", "CHAUDHRY", "OKONKWO", "NGUYEN"};
const std::vector<const char*> kRoads = {
    "HIGH STREET", "CHURCH LANE", "MILL LANE", "STATION ROAD", "PARK AVENUE", "THE GREEN", "MARKET PLACE",
    "BRIDGE STREET", "MANOR ROAD", "QUEENS ROAD", "ASH GROVE", "BEECH CLOSE", "WHARFE VIEW", "MOOR LANE",
    "BACK LANE", "VICTORIA TERRACE", "ALBERT STREET", "CHAPEL STREET", "KIRKGATE", "BONDGATE", "WESTGATE",
    "CROSS GREEN", "LAUREL BANK", "CHEVIN AVENUE", "FIELDHEAD DRIVE"};
const std::vector<const char*> kLocalities = {
    "NEWALL", "WESTON", "MENSTON", "BURLEY IN WHARFEDALE", "POOL IN WHARFEDALE", "BRAMHOPE", "RAWDON",
    "ESHOLT", "HAWKSWORTH", "ASKWITH"};
const std::vector<const char*> kTowns = {"OTLEY", "ILKLEY", "GUISELEY", "YEADON", "LEEDS"};
const std::vector<const char*> kHouseNames = {
    "ROSE COTTAGE", "THE OLD VICARAGE", "HILLSIDE", "FERN LEA", "THE BARN", "WOODVIEW", "APPLE TREE HOUSE",
    "THE LODGE", "MOORSIDE FARM", "FLAT 2"};
const std::vector<const char*> kAcuteProblems = {
    "H05z.", "H06z0", "H01..", "H03..", "1B1G.", "N142.", "K190.", "M03z.", "N05..", "M11..", "J16y4", "F4C0.",
    "1C13.", "N245.", "1971.", "F26..", "E200."};
const std::vector<const char*> kAcuteDrugs = {"AMOX500", "NITR50", "FLUC100", "DOXY100", "PARA500",
                                               "IBUP400", "PRED5", "CETI10", "COCO30", "OMEP20"};

QString Iso(const QDate& d) { return d.toString(Qt::ISODate); }
QString Stamp(const QDate& d, int minutes) {
    return QStringLiteral("%1 %2:%3:00").arg(Iso(d)).arg(minutes / 60, 2, 10, QLatin1Char('0'))
        .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}
QString Clock(int minutes) {
    return QStringLiteral("%1:%2").arg(minutes / 60, 2, 10, QLatin1Char('0')).arg(minutes % 60, 2, 10, QLatin1Char('0'));
}
QString Proper(const char* upper) {
    QString s = QString::fromUtf8(upper).toLower();
    bool start = true;
    for (QChar& c : s) {
        if (start && c.isLetter()) c = c.toUpper();
        start = !c.isLetter() && c != QLatin1Char('\'');
    }
    return s;
}

// One row of the journal; unset values are NULL.
struct Entry {
    int area = kGeneral;
    int patient = 0;
    int consult = 0;
    QString date;             // ISO date (or date and time)
    int precision = 1;
    int clinician = 0;
    Value category, priority, readCode, readTerm, readCode2, readTerm2, text, recallId;
    Value numResult, op, units, startRange, endRange, qualifier;
    Value systolic, diastolic, weight, height, bmi, numeric1, smoker, cigs, drinker, unitsWeek;
    Value drugCode, drugName, dosage, quantity, prep, issueNo, numIssues, maxIssues, repeatId, bnf;
    Value refrain, offFor, offForDays, endDate, endPrecision;
    Value immsType, stage, batch, recallDate, recallPrecision;
    Value organisa, departmnt, personRef, actionStaf, ubrn, urgency;
    Value letterType, mediaType, fileName;
    int auditflag = 1;
    QString sysdate;
};

struct Profile {
    int id = 0;
    bool male = true;
    QDate dob, accept, outDate;
    int usualGp = 1;
    bool diabetes = false, hypertension = false, chd = false, asthma = false, depression = false,
         hypothyroid = false;
    int smoking = 0;          // 0 never, 1 current, 2 ex
    double height = 1.7, weight = 75;
    QDate diabetesOnset, hypertensionOnset, chdOnset, asthmaOnset, depressionOnset, hypothyroidOnset;
    QString forename, surname;
    int age(const QDate& on) const {
        int a = on.year() - dob.year();
        if (QDate(on.year(), dob.month(), std::min(dob.day(), 28)) > on) --a;
        return a;
    }
};

class Generator {
public:
    Generator(Database& db, const QString& dir, const PracticeOptions& options)
        : db_(db), dir_(dir), options_(options), today_(options.today), rng_(options.seed) {
        Prepare();
    }

    QList<DemoPatient> Run();

private:
    void Prepare();
    void Practice();
    void Organisations();
    void Groups();
    void Patient(int id, Random r);
    void DemoExtras(const Profile& p, Random& r);
    int Consult(const Profile& p, const QDate& date, const char* category, int clinician, Random& r,
                bool open = false);
    int Add(Entry e);
    int Person(const char* titleCode, const QString& forename, const QString& surname, const QDate& when);
    void Address(int master, int ty, Random& r, const QDate& when, bool houseName);
    void Phone(int master, int ty, const char* category, const QString& number, const QDate& when, int source = 0);
    void Diagnosis(const Profile& p, const QDate& onset, const char* code, Random& r);
    void Review(const Profile& p, const QDate& date, Random& r, bool last);
    void Results(const Profile& p, const QDate& date, Random& r, int consult);
    int TestResult(const Profile& p, int consult, const QString& date, const char* mnemonic, double value, int clinician);
    void Repeats(const Profile& p, Random& r);
    void Acute(const Profile& p, const QDate& date, Random& r);
    void Letters(const Profile& p, Random& r);
    void Contacts(const Profile& p, Random& r);
    void Reminders(const Profile& p, Random& r);
    void Appointments(const Profile& p, Random& r);
    void Immunisations(const Profile& p, Random& r);
    void FitNote(const Profile& p, const QDate& date, Random& r, int months, int days);
    QString Mobile(Random& r) { return QStringLiteral("07700 900%1").arg(r.Between(0, 999), 3, 10, QLatin1Char('0')); }
    QString Landline(Random& r) { return QStringLiteral("0113 496 0%1").arg(r.Between(0, 999), 3, 10, QLatin1Char('0')); }
    QString NhsNumber(Random& r);
    QDate RandomDate(Random& r, const QDate& from, const QDate& to) {
        const qint64 span = from.daysTo(to);
        return span <= 0 ? from : from.addDays(r.Between(0, static_cast<int>(std::min<qint64>(span, 1 << 30))));
    }

    Database& db_;
    QString dir_;
    PracticeOptions options_;
    QDate today_;
    Random rng_;
    int nextConsult_ = 1, nextClinical_ = 1, nextPerson_ = 1, nextRepeat_ = 1, nextProblem_ = 1, nextSlot_ = 1,
        nextReminder_ = 1, nextLink_ = 1;
    int letterSeq_ = 1;
    std::unique_ptr<Statement> patient_, address_, phone_, person_, link_, consult_, clinical_, repeat_, problem_,
        reminder_, slot_;
};

void Generator::Prepare() {
    auto s = [&](const char* sql) { return std::make_unique<Statement>(db_.handle(), sql); };
    patient_ = s("INSERT INTO patient(entity_id, title, forename1, forename2, surname, dob, sex, accept, out_date,"
                 " reg_gp, usual_gp, pref_pharm, chi_no, nhs_no, newnhsno, regstatus, auditflag, sysdate)"
                 " VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,1,?)");
    address_ = s("INSERT INTO newadd(master_id, master_ty, category, house_name, house_no, road_name, local_name,"
                 " town_name, county_nam, postcode, auditflag, sysdate) VALUES(?,?,'ADD001',?,?,?,?,?,?,?,?,?)");
    phone_ = s("INSERT INTO telephone(master_id, master_ty, category, number, source_ty, auditflag, sysdate)"
               " VALUES(?,?,?,?,?,1,?)");
    person_ = s("INSERT INTO person(entity_id, title, forename, surname, auditflag, sysdate) VALUES(?,?,?,?,1,?)");
    link_ = s("INSERT INTO link(entity_id, from_id, from_ty, to_id, to_ty, link, text, auditflag, sysdate)"
              " VALUES(?,?,1,?,?,'LNK001',?,1,?)");
    consult_ = s("INSERT INTO consult(entity_id, master_id, category, eventdate, _eventdate, clinician, location,"
                 " start_time, end_time, duration, auditflag, sysdate) VALUES(?,?,?,?,1,?,?,?,?,?,1,?)");
    clinical_ = s("INSERT INTO clinical(entity_id, entity_ty, master_id, consult_id, eventdate, _eventdate,"
                  " clinician, category, topic, priority, read_code, read_term, read_code2, read_term2, text,"
                  " recall_id, num_result, operator, units, start_rnge, end_rnge, qualifier, systolic, diastolic,"
                  " weightkg, height, bmi, numeric1, smoker, cigs_day, drinker, units_week, drug_code, drugname,"
                  " dosage, quantity, prep, issue_no, num_issues, max_issues, repeat_id, bnf_code, refrain,"
                  " off_for, _off_for, enddate, _enddate, immstype, stage, batch_no, recalldate, _recalldate,"
                  " organisa, departmnt, person_ref, actionstaf, ubrn, urgency, lettertype, mediatype, filename,"
                  " auditflag, sysdate) VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,"
                  "?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
    repeat_ = s("INSERT INTO repeats(entity_id, master_id, consult_id, eventdate, _eventdate, clinician, read_code,"
                " drug_code, drugname, dosage, quantity, prep, num_issues, max_issues, inactive, lastissue,"
                " _lastissue, reviewdate, _reviewdate, bnf_code, auditflag, sysdate)"
                " VALUES(?,?,?,?,1,?,?,?,?,?,?,?,?,?,?,?,1,?,1,?,1,?)");
    problem_ = s("INSERT INTO problems(entity_id, master_id, consult_id, clinical_id, eventdate, _eventdate, enddate,"
                 " _enddate, clinician, read_code, read_term, current, significance, text, auditflag, sysdate)"
                 " VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,1,?)");
    reminder_ = s("INSERT INTO reminder(entity_id, master_id, source_id, source_ty, active, priority, reminddate,"
                  " canceldate, reminder, auditflag, sysdate) VALUES(?,?,?,?,?,?,?,?,?,1,?)");
    slot_ = s("INSERT INTO slotapp(identity, auditflag, audited, operat_id, sysdate, entity_id, master_id, slotdate,"
              " slottime, staff_id, type, session_id, overrun, category, pat_id, pat_label, arrived, expdur, actdur,"
              " comment, notes_id, date_made, time_made, who_made, method, held_by)"
              " VALUES(?,1,0,10,?,?,?,?,?,?,?,?,0,?,?,?,?,10,?,?,NULL,?,?,10,'APP001',NULL)");
}

int Generator::Add(Entry e) {
    const int id = nextClinical_++;
    if (e.sysdate.isEmpty()) e.sysdate = e.date.left(10) + QStringLiteral(" 10:00:00");
    clinical_->Run({id, e.area, e.patient, e.consult, e.date, e.precision, e.clinician ? Value(e.clinician) : Value(),
                    e.category, 0, e.priority, e.readCode, e.readTerm, e.readCode2, e.readTerm2, e.text, e.recallId,
                    e.numResult, e.op, e.units, e.startRange, e.endRange, e.qualifier, e.systolic, e.diastolic,
                    e.weight, e.height, e.bmi, e.numeric1, e.smoker, e.cigs, e.drinker, e.unitsWeek, e.drugCode,
                    e.drugName, e.dosage, e.quantity, e.prep, e.issueNo, e.numIssues, e.maxIssues, e.repeatId, e.bnf,
                    e.refrain, e.offFor, e.offForDays, e.endDate, e.endPrecision, e.immsType, e.stage, e.batch,
                    e.recallDate, e.recallPrecision, e.organisa, e.departmnt, e.personRef, e.actionStaf, e.ubrn,
                    e.urgency, e.letterType, e.mediaType, e.fileName, e.auditflag, e.sysdate});
    return id;
}

int Generator::Consult(const Profile& p, const QDate& date, const char* category, int clinician, Random& r, bool open) {
    const int id = nextConsult_++;
    const QString cat = QString::fromLatin1(category);
    const int start = r.Between(8 * 6, 17 * 6) * 10;
    const int duration = cat == QLatin1String("COT002") ? 25 : (cat == QLatin1String("COT010") ? 5 : 10);
    const char* location = cat == QLatin1String("COT002") ? "PATIENT'S HOME"
                           : cat == QLatin1String("COT010") ? "TELEPHONE"
                           : (r.Chance(0.8) ? "MAIN SURGERY" : "MILLBROOK SURGERY");
    consult_->Run({id, p.id, category, Iso(date), clinician, location, Clock(start),
                   open ? Value() : Value(Clock(start + duration)), duration, Stamp(date, start)});
    return id;
}

int Generator::Person(const char* titleCode, const QString& forename, const QString& surname, const QDate& when) {
    const int id = nextPerson_++;
    person_->Run({id, titleCode, forename, surname, Stamp(when, 600)});
    return id;
}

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

QString Generator::NhsNumber(Random& r) {
    for (;;) {
        QString digits = QStringLiteral("999");
        for (int i = 0; i < 6; ++i) digits += QChar('0' + r.Between(0, 9));
        int sum = 0;
        for (int i = 0; i < 9; ++i) sum += (digits[i].unicode() - '0') * (10 - i);
        int check = 11 - sum % 11;
        if (check == 11) check = 0;
        if (check == 10) continue;
        return digits + QChar('0' + check);
    }
}

void Generator::Practice() {
    db_.Exec("INSERT INTO practice(entity_id, category, name, nat_code, auditflag) VALUES"
             "(1, 'PRA001', 'RIVERSIDE MEDICAL PRACTICE', 'B86999', 1),"
             "(2, 'PRA002', 'MILLBROOK SURGERY', 'B86999', 1),"
             "(3, 'PRA001', 'WHARFEDALE HEALTH CENTRE (CLOSED)', 'B86998', 0)");
    db_.Exec("INSERT INTO newadd(master_id, master_ty, category, house_name, house_no, road_name, local_name,"
             " town_name, county_nam, postcode, auditflag, sysdate) VALUES"
             "(1, 61, 'ADD001', 'RIVERSIDE HEALTH CENTRE', '12', 'MILL LANE', NULL, 'OTLEY', 'WEST YORKSHIRE',"
             " 'LS21 3AB', 1, '2015-06-01 09:00:00'),"
             "(2, 61, 'ADD001', NULL, '4', 'CHURCH LANE', 'MENSTON', 'ILKLEY', 'WEST YORKSHIRE', 'LS29 6HT', 1,"
             " '2015-06-01 09:00:00'),"
             "(1, 61, 'ADD001', NULL, '3', 'OLD MILL YARD', NULL, 'OTLEY', NULL, 'LS21 1AA', 0,"
             " '2009-01-01 09:00:00')");
    db_.Exec("INSERT INTO telephone(master_id, master_ty, category, number, source_ty, auditflag, sysdate) VALUES"
             "(1, 61, 'COM002', '0113 496 0500', 0, 1, '2015-06-01 09:00:00'),"
             "(1, 61, 'COM003', '0113 496 0501', 0, 1, '2015-06-01 09:00:00'),"
             "(1, 61, 'COM007', 'riverside.practice@example.nhs.uk', 0, 1, '2015-06-01 09:00:00'),"
             "(2, 61, 'COM002', '0113 496 0600', 0, 1, '2015-06-01 09:00:00')");
    Statement staff(db_.handle(), "INSERT INTO staff(entity_id, title, forename, surname, initials, role, prof_code,"
                                  " auditflag, sysdate) VALUES(?,?,?,?,?,?,?,1,'2015-06-01 09:00:00')");
    for (const auto& s : kStaff)
        staff.Run({s.id, s.title, s.forename, s.surname, s.initials, s.role, s.profCode ? Value(s.profCode) : Value()});
    // A partner who retired: the host keeps the row, superseded.
    db_.Exec("INSERT INTO staff(entity_id, title, forename, surname, initials, role, auditflag, sysdate) VALUES"
             "(11, 'Dr', 'Geoffrey', 'Pickles', 'GP', 'ROL001', 0, '1998-03-01 09:00:00')");
}

void Generator::Organisations() {
    db_.Exec("INSERT INTO organisation(entity_id, name, org_type, auditflag) VALUES"
             "(1, 'Boots the Chemist, Kirkgate, Otley', 'ORG001', 1),"
             "(2, 'Wharfedale Pharmacy, Bridge Street', 'ORG001', 1),"
             "(3, 'Lloyds Pharmacy, Guiseley', 'ORG001', 1),"
             "(4, 'Menston Village Pharmacy', 'ORG001', 1),"
             "(20, 'Leeds Teaching Hospitals NHS Trust', 'ORG002', 1),"
             "(21, 'Airedale NHS Foundation Trust', 'ORG002', 1),"
             "(22, 'Harrogate and District NHS Foundation Trust', 'ORG002', 1)");
    db_.Exec("INSERT INTO department(entity_id, org_id, name, auditflag) VALUES"
             "(1, 20, 'Cardiology', 1), (2, 20, 'Diabetes and Endocrinology', 1), (3, 20, 'Respiratory Medicine', 1),"
             "(4, 21, 'Trauma and Orthopaedics', 1), (5, 21, 'Dermatology', 1), (6, 22, 'General Surgery', 1),"
             "(7, 22, 'Ophthalmology', 1), (8, 20, 'Renal Medicine', 1)");
}

void Generator::Groups() {
    db_.Exec("INSERT INTO groups(entity_id, name, reminder, auditflag, sysdate) VALUES"
             "(1, 'Diabetic Register', 'Diabetic register: annual review and foot check due', 1, '2018-01-01 09:00:00'),"
             "(2, 'Asthma Register', 'Asthma register: inhaler technique check due', 1, '2018-01-01 09:00:00'),"
             "(3, 'Carers', 'Registered carer: offer carers health check and flu vaccination', 1, '2018-01-01 09:00:00'),"
             "(4, 'High Risk Drugs', 'High risk drug monitoring: bloods due before next issue', 1, '2018-01-01 09:00:00')");
}

void Generator::Diagnosis(const Profile& p, const QDate& onset, const char* code, Random& r) {
    const int clinician = r.Pick(kDoctors);
    const int consult = Consult(p, onset, "COT009", clinician, r);
    Entry e;
    e.area = kGeneral;
    e.patient = p.id;
    e.consult = consult;
    e.date = Iso(onset);
    e.clinician = clinician;
    e.category = "SED001";
    e.priority = 1;
    e.readCode = code;
    e.readTerm = ReadTerm(code);
    e.text = "Diagnosis confirmed";
    const int entry = Add(e);
    problem_->Run({nextProblem_++, p.id, consult, entry, Iso(onset), 1, Value(), Value(), clinician, code,
                   ReadTerm(code), 1, "PRB001", Value(), Stamp(onset, 600)});
}

int Generator::TestResult(const Profile& p, int consult, const QString& date, const char* mnemonic, double value,
                          int clinician) {
    const TestDef& t = Test(mnemonic);
    Entry e;
    e.area = t.id;
    e.patient = p.id;
    e.consult = consult;
    e.date = date;
    e.clinician = clinician;
    e.category = "SED003";
    e.readCode = t.readCode;
    e.readTerm = t.readTerm;
    double scale = 1;
    for (int i = 0; i < t.decimals; ++i) scale *= 10;
    value = std::round(value * scale) / scale;
    if (value < 0) value = 0;
    e.units = t.units;
    const bool hasLow = t.low > -1e8, hasHigh = t.high > -1e8;
    if (hasLow) e.startRange = t.low;
    if (hasHigh) e.endRange = t.high;
    // The laboratory reports an eGFR above 90 as ">90".
    if (QLatin1String(mnemonic) == QLatin1String("GFR") && value > 90) {
        value = 90;
        e.op = ">";
    }
    e.numResult = value;
    const bool normal = (!hasLow || value >= t.low) && (!hasHigh || value <= t.high);
    e.qualifier = normal ? "TST001" : "TST002";
    e.sysdate = date.left(10) + QStringLiteral(" 16:30:00");
    return Add(e);
}

void Generator::Results(const Profile& p, const QDate& date, Random& r, int consult) {
    const int gp = p.usualGp;
    const QString d = Iso(date);
    const int age = p.age(date);
    const double renal = age > 70 ? 0.7 : (age > 55 ? 0.85 : 1.0);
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

void Generator::Review(const Profile& p, const QDate& date, Random& r, bool last) {
    // Bloods about a week before the review, filed as they come back from the laboratory.
    const QDate bloods = date.addDays(-r.Between(5, 10));
    if (bloods >= p.accept) Results(p, bloods, r, Consult(p, bloods, "COT015", p.usualGp, r));
    const int nurse = r.Pick(kNurses);
    const int consult = Consult(p, date, "COT012", nurse, r);
    const QString d = Iso(date);
    Entry bp;
    bp.area = kBp;
    bp.patient = p.id;
    bp.consult = consult;
    bp.date = d;
    bp.clinician = nurse;
    bp.category = "SED003";
    bp.readCode = "246..";
    bp.readTerm = ReadTerm("246..");
    const int base = p.hypertension ? 142 : 126;
    bp.systolic = base + r.Between(-14, 18) + std::max(0, p.age(date) - 50) / 4;
    bp.diastolic = (p.hypertension ? 86 : 78) + r.Between(-9, 9);
    Add(bp);

    Entry w;
    w.area = kWeight;
    w.patient = p.id;
    w.consult = consult;
    w.date = d;
    w.clinician = nurse;
    w.category = "SED003";
    w.readCode = "22A..";
    w.readTerm = ReadTerm("22A..");
    const double kg = std::round((p.weight + r.Real(-3, 3, 1)) * 10) / 10;
    w.weight = kg;
    w.height = p.height;
    w.bmi = std::round(kg / (p.height * p.height) * 10) / 10;
    Add(w);

    Entry s;
    s.area = kSmoking;
    s.patient = p.id;
    s.consult = consult;
    s.date = d;
    s.clinician = nurse;
    s.category = "SED005";
    const char* code = p.smoking == 1 ? "137R." : (p.smoking == 2 ? "137S." : "1371.");
    s.readCode = code;
    s.readTerm = ReadTerm(code);
    if (p.smoking == 1) {
        s.smoker = 1;
        s.cigs = r.Between(5, 30);
    } else if (p.smoking == 0) {
        s.smoker = 0;
    }  // an ex-smoker is recorded with the flag left empty
    Add(s);

    if (r.Chance(0.5)) {
        Entry a;
        a.area = kAlcohol;
        a.patient = p.id;
        a.consult = consult;
        a.date = d;
        a.clinician = nurse;
        a.category = "SED005";
        const int kind = r.Between(0, 2);
        const char* ac = kind == 0 ? "1361." : (kind == 1 ? "136N." : "136P.");
        a.readCode = ac;
        a.readTerm = ReadTerm(ac);
        a.drinker = kind == 0 ? 0 : 1;
        if (kind) a.unitsWeek = kind == 1 ? r.Between(2, 14) : r.Between(15, 30);
        Add(a);
    }

    Entry rv;
    rv.area = kGeneral;
    rv.patient = p.id;
    rv.consult = consult;
    rv.date = d;
    rv.clinician = nurse;
    rv.category = "SED004";
    rv.priority = 5;
    const char* review = p.diabetes ? "66AS." : (p.chd ? "6A2.." : (p.hypertension ? "6628." : "66YJ."));
    rv.readCode = review;
    rv.readTerm = ReadTerm(review);
    rv.text = "Annual review completed. Medication reviewed.";
    if (last) {
        // The review books the next one: a recall a year on.
        Entry rc;
        rc.area = kRecall;
        rc.patient = p.id;
        rc.consult = consult;
        rc.date = d;
        rc.clinician = nurse;
        rc.category = "SED007";
        const char* reason = p.diabetes ? "9OL.." : (p.hypertension || p.chd ? "9OI.." : "9OJ..");
        rc.readCode = reason;
        rc.readTerm = ReadTerm(reason);
        rc.recallDate = Iso(date.addYears(1));
        rc.recallPrecision = r.Chance(0.8) ? 1 : 30;
        rc.text = "Annual review";
        rv.recallId = Add(rc);
    }
    Add(rv);
    if (p.hypertension && r.Chance(0.4)) {
        Entry q;
        q.area = kScore;
        q.patient = p.id;
        q.consult = consult;
        q.date = d;
        q.clinician = nurse;
        q.category = "SED003";
        q.readCode = "38DT.";
        q.readTerm = ReadTerm("38DT.");
        q.numeric1 = r.Real(4, 32, 1);
        Add(q);
    }
}

void Generator::Repeats(const Profile& p, Random& r) {
    struct Plan { const char* drug; QDate start; bool active; };
    std::vector<Plan> plans;
    if (p.diabetes) plans.push_back({r.Chance(0.7) ? "METF500" : "METF500MR", p.diabetesOnset, true});
    if (p.diabetes && r.Chance(0.3)) plans.push_back({"GLIC80", p.diabetesOnset.addYears(2), true});
    if (p.hypertension) {
        plans.push_back({"RAMI5", p.hypertensionOnset, !r.Chance(0.25)});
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
    for (QDate d = today_.addDays(-r.Between(1, interval)); d > today_.addYears(-1); d = d.addDays(-interval))
        if (d >= p.accept) issues.push_back(d);
    std::reverse(issues.begin(), issues.end());

    struct Master { int id; const DrugDef* drug; int issued; int max; Plan plan; QDate last; };
    std::vector<Master> masters;
    for (const Plan& plan : plans) {
        if (!plan.start.isValid() || plan.start > today_) continue;
        const DrugDef& d = Drug(plan.drug);
        masters.push_back({nextRepeat_++, &d, r.Between(0, 6), 0, plan, QDate()});
    }
    std::vector<int> consultOf(issues.size(), 0);
    for (size_t i = 0; i < issues.size(); ++i) consultOf[i] = Consult(p, issues[i], "COT006", p.usualGp, r);
    for (Master& m : masters) {
        for (size_t i = 0; i < issues.size(); ++i) {
            if (issues[i] < m.plan.start || (!m.plan.active && i + 3 > issues.size())) continue;
            ++m.issued;
            m.last = issues[i];
            Entry e;
            e.area = kTherapy;
            e.patient = p.id;
            e.consult = consultOf[i];
            e.date = Iso(issues[i]);
            e.clinician = p.usualGp;
            e.category = "SED004";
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
            m.max = std::max(m.issued + r.Between(2, 8), 6);
            e.maxIssues = m.max;
            Add(e);
        }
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
        e.readCode = "9N3A.";
        e.readTerm = ReadTerm("9N3A.");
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
        e.readCode = "246..";
        e.readTerm = ReadTerm("246..");
        e.systolic = 118 + r.Between(0, 40);
        e.diastolic = 70 + r.Between(0, 20);
        Add(e);
        return;
    }
    const char* code = r.Pick(kAcuteProblems);
    e.category = r.Chance(0.6) ? "SED002" : "SED001";
    e.priority = r.Between(3, 9);
    e.readCode = code;
    e.readTerm = ReadTerm(code);
    const char* notes[] = {"Advised rest and fluids. Return if worse.", "Examined. Safety-netting advice given.",
                           "Symptoms for 3 days.\r\nNo red flags.", "Reviewed; improving.", nullptr};
    const char* note = r.Pick(notes);
    if (note) e.text = note;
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
        bp.readCode = "246..";
        bp.readTerm = ReadTerm("246..");
        bp.systolic = (p.hypertension ? 140 : 124) + r.Between(-12, 22);
        bp.diastolic = (p.hypertension ? 88 : 76) + r.Between(-8, 10);
        Add(bp);
    }
    if (r.Chance(0.4)) {
        const DrugDef& d = Drug(r.Pick(kAcuteDrugs));
        Entry rx;
        rx.area = kTherapy;
        rx.patient = p.id;
        rx.consult = consult;
        rx.date = Iso(date);
        rx.clinician = clinician;
        rx.category = "SED004";
        rx.readCode = d.readCode;
        rx.readTerm = d.name;
        rx.drugCode = d.code;
        rx.drugName = QString::fromLatin1(d.name).toUpper();
        rx.dosage = d.dosage;
        rx.quantity = static_cast<double>(d.quantity);
        rx.prep = d.form;
        rx.issueNo = -1;
        rx.bnf = d.bnf;
        Add(rx);
    }
}

void Generator::FitNote(const Profile& p, const QDate& date, Random& r, int months, int days) {
    const int clinician = r.Pick(kDoctors);
    const int consult = Consult(p, date, "COT009", clinician, r);
    const char* reasons[] = {"N142.", "E2B..", "E200.", "N245."};
    const char* reason = r.Pick(reasons);
    Entry e;
    e.area = kEmed3;
    e.patient = p.id;
    e.consult = consult;
    e.date = Iso(date);
    e.clinician = clinician;
    e.category = "SED007";
    e.readCode = "9D11.";
    e.readTerm = ReadTerm("9D11.");
    e.readCode2 = reason;
    e.readTerm2 = ReadTerm(reason);
    e.refrain = r.Chance(0.8) ? 1 : 0;
    e.offFor = months;
    e.offForDays = days;
    if (r.Chance(0.6)) e.endDate = Iso(months ? date.addMonths(months) : date.addDays(days));
    e.endPrecision = 1;
    // The host stores the remarks behind a fixed label and a closing mark.
    e.text = r.Chance(0.5) ? "Remarks:Phased return to work advised;" : "Remarks:Amended duties recommended;";
    Add(e);
}

void Generator::Immunisations(const Profile& p, Random& r) {
    auto give = [&](const QDate& date, const char* type, const char* code, int stage) {
        if (date < p.accept || date > today_) return;
        const int nurse = r.Pick(kNurses);
        Entry e;
        e.area = kImms;
        e.patient = p.id;
        e.consult = Consult(p, date, "COT008", nurse, r);
        e.date = Iso(date);
        e.clinician = nurse;
        e.category = "SED004";
        e.readCode = code;
        e.readTerm = ReadTerm(code);
        e.immsType = type;
        e.stage = stage;
        e.batch = QStringLiteral("%1%2").arg(QChar('A' + r.Between(0, 25))).arg(r.Between(10000, 99999));
        Add(e);
    };
    const int age = p.age(today_);
    if (age >= 65 || p.diabetes || p.chd || p.asthma) {
        for (int y = 3; y >= 1; --y) {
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

void Generator::Letters(const Profile& p, Random& r) {
    if (p.id > options_.letterFilePatients) return;
    const int count = r.Chance(0.35) ? r.Between(1, 3) : 0;
    const QString lettersDir = dir_ + QLatin1Char('/') + QLatin1String(kLettersFolder);
    for (int i = 0; i < count; ++i) {
        const QDate date = RandomDate(r, std::max(p.accept, today_.addYears(-6)), today_);
        const int consult = Consult(p, date, "COT005", p.usualGp, r);
        const int seq = letterSeq_++;
        // Letter names begin with a three-character batch; the host files every other batch in a
        // folder of that name.
        const QString batch = QStringLiteral("C%1").arg(seq / 100 % 100, 2, 10, QLatin1Char('0'));
        const QString name = QStringLiteral("%1%2.cli").arg(batch).arg(seq, 6, 10, QLatin1Char('0'));
        const bool inFolder = (seq / 100) % 2 == 1;
        const char* kinds[][3] = {{"LET003", "Cardiology clinic letter", "Reviewed in clinic; no change to treatment."},
                                  {"LET002", "Discharge summary", "Admitted with chest pain; troponin negative."},
                                  {"LET004", "Radiology report", "Chest X-ray: no acute abnormality."},
                                  {"LET003", "Dermatology clinic letter", "Seborrhoeic keratosis; reassured."}};
        const int kindIndex = r.Between(0, 3);
        const auto& kind = kinds[kindIndex];
        Entry e;
        e.area = kLetters;
        e.patient = p.id;
        e.consult = consult;
        e.date = Iso(date);
        e.clinician = p.usualGp;
        e.category = "SED006";
        e.readCode = "9N3A.";
        e.readTerm = ReadTerm("9N3A.");
        e.letterType = kind[0];
        e.fileName = name;
        e.text = kind[1];
        Add(e);
        WriteFile(lettersDir + (inFolder ? QLatin1Char('/') + batch : QString()) + QLatin1Char('/') + name,
                  StoredLetter(kindIndex));
    }
    if (r.Chance(0.15)) {
        const QDate date = RandomDate(r, std::max(p.accept, today_.addYears(-4)), today_);
        const int seq = letterSeq_++;
        const bool ecg = r.Chance(0.5);
        const QString name = QStringLiteral("A%1.%2").arg(seq, 7, 10, QLatin1Char('0')).arg(ecg ? "pdf" : "txt");
        Entry e;
        e.area = kAttachment;
        e.patient = p.id;
        e.consult = Consult(p, date, "COT001", 9, r);
        e.date = Iso(date);
        e.clinician = 9;
        e.category = "SED007";
        e.mediaType = ecg ? "MMT003" : "MMT005";
        e.fileName = name;
        e.text = ecg ? "ECG tracing" : "E-mail from patient";
        Add(e);
        WriteFile(dir_ + QLatin1Char('/') + QLatin1String(kAttachmentsFolder) + QLatin1Char('/') + name,
                  StoredAttachment(ecg ? QStringLiteral("pdf") : QStringLiteral("txt")));
    }
}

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
        const QString text = QStringLiteral("<Contact><Relationship Carer=\"%1\" NextOfKin=\"%2\"><![CDATA[%3]]>"
                                            "</Relationship></Contact>")
                                 .arg(carer ? "true" : "false", kin ? "true" : "false", QString::fromLatin1(rel));
        link_->Run({nextLink_++, p.id, person, kPersonTy, text, Stamp(when, 630)});
    }
}

void Generator::Reminders(const Profile& p, Random& r) {
    if (!r.Chance(p.diabetes || p.asthma ? 0.7 : 0.2)) return;
    auto add = [&](int source, const char* type, const char* active, const Value& text) {
        const QDate when = RandomDate(r, today_.addYears(-2), today_);
        reminder_->Run({nextReminder_++, p.id, source, type, active, r.Between(1, 3), Iso(when),
                        QLatin1String(active) == QLatin1String("N") ? Value(Iso(when.addDays(30))) : Value(), text,
                        Stamp(when, 640)});
    };
    if (p.diabetes) add(1, "RST001", "Y", Value());
    if (p.diabetes) add(1, "RST002", "Y", Value());
    if (p.asthma) add(3, "RST001", "Y", Value());
    if (p.asthma && r.Chance(0.5)) add(2, "RST002", "Y", Value());
    if (p.age(today_) >= 65 && r.Chance(0.5)) add(2, "RST001", "Y", Value());
    if (r.Chance(0.4)) add(0, "RST003", "Y", "Prefers telephone contact in the mornings");
    if (r.Chance(0.2)) add(0, "RST005", "N", "Recall letter sent - no response");
}

void Generator::Appointments(const Profile& p, Random& r) {
    const int count = r.Between(0, 3);
    for (int i = 0; i < count; ++i) {
        const bool future = r.Chance(0.3);
        const QDate date = future ? today_.addDays(r.Between(1, 40)) : RandomDate(r, today_.addYears(-2), today_);
        const int owner = r.Chance(0.85) ? r.Between(1, 8) : r.Between(11, 12);
        // Slot types 1-3 are doctors' sessions, 4-6 the nurses' and the treatment room's; the
        // appointment book stores a type three above its SlotTypes id.
        const int type = (owner >= 6 ? r.Between(4, 6) : r.Between(1, 3)) + 3;
        const int minutes = r.Between(8 * 6, 17 * 6) * 10;
        const QString slotDate = date.toString(QStringLiteral("yyyyMMdd"));
        const QString slotTime = QStringLiteral("%1%2").arg(minutes / 60, 2, 10, QLatin1Char('0'))
                                     .arg(minutes % 60, 2, 10, QLatin1Char('0'));
        const QDate made = date.addDays(-r.Between(1, 21));
        slot_->Run({nextSlot_, Stamp(made, 540), nextSlot_, r.Between(1, 400), slotDate, slotTime, owner, type,
                    r.Between(1, 400), "APP001", p.id, QStringLiteral("%1 %2").arg(p.surname, p.forename),
                    future ? Value() : Value(Clock(minutes - r.Between(0, 10))), future ? Value() : Value(r.Between(5, 20)),
                    r.Chance(0.2) ? Value("Needs longer appointment") : Value(), made.toString(QStringLiteral("yyyyMMdd")),
                    "0915"});
        ++nextSlot_;
    }
}

void Generator::Patient(int id, Random r) {
    Profile p;
    p.id = id;
    p.male = r.Chance(0.49);
    // An age pyramid: more adults than children or the very old.
    const int band = r.Between(1, 100);
    const int age = band <= 20 ? r.Between(0, 17) : band <= 75 ? r.Between(18, 64) : band <= 95 ? r.Between(65, 84)
                                                                                    : r.Between(85, 99);
    p.dob = today_.addYears(-age).addDays(-r.Between(0, 364));
    p.accept = std::max(p.dob.addDays(r.Between(5, 40)), today_.addDays(-r.Between(30, 25 * 365)));
    if (r.Chance(0.03)) p.outDate = RandomDate(r, p.accept, today_);
    p.usualGp = r.Pick(kDoctors);
    p.forename = Proper(p.male ? r.Pick(kMaleNames) : r.Pick(kFemaleNames));
    p.surname = Proper(r.Pick(kSurnames));
    p.height = p.male ? r.Real(1.62, 1.92, 2) : r.Real(1.50, 1.78, 2);
    p.weight = std::round(p.height * p.height * r.Real(19, 35, 1) * 10) / 10;
    const QDate recent = std::max(p.accept, today_.addYears(-10));
    auto onset = [&](int minAge) {
        const QDate earliest = std::max(p.dob.addYears(minAge), today_.addYears(-15));
        return RandomDate(r, std::max(earliest, p.accept.addDays(-3650)), today_.addDays(-30));
    };
    if (age >= 40 && r.Chance(0.09 + age / 900.0)) { p.diabetes = true; p.diabetesOnset = onset(40); }
    if (age >= 40 && r.Chance(0.12 + age / 400.0)) { p.hypertension = true; p.hypertensionOnset = onset(40); }
    if (age >= 55 && r.Chance(0.07)) { p.chd = true; p.chdOnset = onset(55); }
    if (age >= 5 && r.Chance(0.09)) { p.asthma = true; p.asthmaOnset = onset(5); }
    if (age >= 18 && r.Chance(0.08)) { p.depression = true; p.depressionOnset = onset(18); }
    if (age >= 30 && !p.male && r.Chance(0.06)) { p.hypothyroid = true; p.hypothyroidOnset = onset(30); }
    p.smoking = age < 16 ? 0 : (r.Chance(0.16) ? 1 : (r.Chance(0.3) ? 2 : 0));

    // Well-known demo patients: fixed facts, the rest drawn as for everyone.
    const char* title = p.male ? (age < 16 ? "Master" : "Mr") : (age < 16 ? "Miss" : (r.Chance(0.6) ? "Mrs" : "Ms"));
    QString forename2 = r.Chance(0.4) ? Proper(p.male ? r.Pick(kMaleNames) : r.Pick(kFemaleNames)) : QString();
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
        if (chi.startsWith(QLatin1Char('0'))) chi = chi.mid(1);  // stored as a number by the old system
    }
    const bool oldStyle = id == 3 || (id > 5 && pyear < 1960 && r.Chance(0.05));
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

    if (id == 5) {
        // The newcomer: registered, a new-patient check booked, nothing recorded yet.
        Appointments(p, r);
        return;
    }

    // The record of a patient who left ends when they left.
    const QDate end = p.outDate.isValid() ? p.outDate : today_;
    const QDate saved = today_;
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
        if (from < to) {
            const int nurse = r.Pick(kNurses);
            const QDate past = RandomDate(r, from, to);
            const bool yearOnly = r.Chance(0.5);
            const char* code = r.Chance(0.5) ? "F26.." : "N05..";
            Entry e;
            e.area = kGeneral;
            e.patient = p.id;
            e.consult = Consult(p, p.accept, "COT008", nurse, r);
            e.date = Iso(yearOnly ? QDate(past.year(), 1, 1) : QDate(past.year(), past.month(), 1));
            e.precision = yearOnly ? 365 : 30;
            e.clinician = nurse;
            e.category = "SED005";
            e.priority = 2;
            e.readCode = code;
            e.readTerm = ReadTerm(code);
            e.text = "Past history given at registration";
            e.sysdate = Stamp(p.accept, 630);
            Add(e);
        }
    }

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
        for (QDate d = today_.addDays(-r.Between(20, 300)); d > first; d = d.addYears(-1)) reviews.push_back(d);
        std::reverse(reviews.begin(), reviews.end());
        for (size_t i = 0; i < reviews.size(); ++i) Review(p, reviews[i], r, i + 1 == reviews.size());
    } else if (age >= 40 && r.Chance(0.5)) {
        Review(p, RandomDate(r, recent, today_), r, false);
    }
    if (p.depression && r.Chance(0.8)) {
        Entry q;
        q.area = kScore;
        q.patient = p.id;
        q.date = Iso(std::max(p.depressionOnset, p.accept));
        q.consult = Consult(p, QDate::fromString(q.date, Qt::ISODate), "COT009", p.usualGp, r);
        q.clinician = p.usualGp;
        q.category = "SED003";
        q.readCode = "388m.";
        q.readTerm = ReadTerm("388m.");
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
        Entry e;
        e.area = kRefer;
        e.patient = p.id;
        e.consult = Consult(p, d, "COT009", gp, r);
        e.date = Iso(d);
        e.clinician = gp;
        e.category = "SED007";
        const char* codes[] = {"8H44.", "8H45.", "8H46.", "8H48.", "8H4E."};
        const int k = r.Between(0, 4);
        e.readCode = codes[k];
        e.readTerm = ReadTerm(codes[k]);
        const int depts[] = {1, 3, 2, 4, 5};
        e.departmnt = depts[k];
        e.organisa = depts[k] >= 4 ? 21 : 20;
        const char* consultants[][2] = {{"Ahmed", "Rashid"}, {"Fiona", "Lister"}, {"Graham", "Oates"}};
        const auto& c = consultants[r.Between(0, 2)];
        e.personRef = Person("TTL005", QString::fromLatin1(c[0]).toUpper(), QString::fromLatin1(c[1]).toUpper(), d);
        e.actionStaf = gp;
        if (r.Chance(0.7)) e.ubrn = QStringLiteral("%1%2").arg(r.Between(100000, 999999)).arg(r.Between(100000, 999999));
        e.urgency = r.Chance(0.2) ? "URG003" : "URG001";
        e.text = "Referred for specialist opinion";
        Add(e);
    }
    if (r.Chance(0.08)) {
        Entry e;
        e.area = kFreeText;
        e.patient = p.id;
        e.date = Iso(RandomDate(r, recent, today_));
        e.consult = Consult(p, QDate::fromString(e.date, Qt::ISODate), "COT001", 9, r);
        e.clinician = 9;
        e.category = "SED007";
        e.text = "Patient asked for copies of records to be sent to solicitor.";
        Add(e);
    }
    if (r.Chance(0.02)) {
        // An entry entered in error: kept, superseded.
        Entry e;
        e.area = kBp;
        e.patient = p.id;
        e.date = Iso(RandomDate(r, recent, today_));
        e.consult = Consult(p, QDate::fromString(e.date, Qt::ISODate), "COT009", p.usualGp, r);
        e.clinician = p.usualGp;
        e.category = "SED003";
        e.readCode = "246..";
        e.readTerm = ReadTerm("246..");
        e.systolic = 260;
        e.diastolic = 160;
        e.auditflag = 0;
        Add(e);
    }
    Letters(p, r);
    Contacts(p, r);
    Reminders(p, r);
    today_ = saved;
    if (!p.outDate.isValid()) Appointments(p, r);
    if (id <= 5) DemoExtras(p, r);
}

void Generator::DemoExtras(const Profile& p, Random& r) {
    const QString lettersDir = dir_ + QLatin1Char('/') + QLatin1String(kLettersFolder);
    if (p.id == 1) {
        // Two HbA1c results on one day (a repeat sample the same afternoon), an open consultation
        // for filing into, a third-party consultation, a stopped repeat and a zero-issue repeat,
        // a fit note, two mobiles, contacts and letters of every kind.
        const QDate d = today_.addDays(-45);
        const int c = Consult(p, d, "COT015", 1, r);
        TestResult(p, c, Iso(d) + QStringLiteral(" 09:12:00"), "HBA1C", 71, 1);
        TestResult(p, c, Iso(d) + QStringLiteral(" 15:40:00"), "HBA1C", 69, 1);
        for (int q = 1; q <= 8; ++q) {
            const QDate qd = today_.addMonths(-3 * q - 2).addDays(r.Between(-5, 5));
            const int qc = Consult(p, qd, "COT015", 1, r);
            TestResult(p, qc, Iso(qd), "HBA1C", 52 + r.Between(0, 18), 1);
            TestResult(p, qc, Iso(qd), "GFR", 58 + r.Between(-6, 6), 1);
            TestResult(p, qc, Iso(qd), "CHOL", 4.2 + r.Real(0, 1.6, 1), 1);
        }
        const int open = Consult(p, today_, "COT009", 1, r, true);
        Entry note;
        note.area = kGeneral;
        note.patient = p.id;
        note.consult = open;
        note.date = Iso(today_);
        note.clinician = 1;
        note.category = "SED002";
        note.priority = 5;
        note.readCode = "1B1G.";
        note.readTerm = ReadTerm("1B1G.");
        note.text = "Seen today; consultation still open.";
        Add(note);
        const QDate tp = today_.addDays(-20);
        const int third = Consult(p, tp, "COT022", 9, r);
        Entry info;
        info.area = kGeneral;
        info.patient = p.id;
        info.consult = third;
        info.date = Iso(tp);
        info.clinician = 9;
        info.category = "SED006";
        info.priority = 9;
        info.readCode = "9N3A.";
        info.readTerm = ReadTerm("9N3A.");
        info.text = "Daughter telephoned: father's blood sugars running high";
        Add(info);
        repeat_->Run({nextRepeat_++, p.id, 0, Iso(today_.addYears(-3)), 1, "bd1c.", "ATEN50", "ATENOLOL 50MG TABLETS",
                      "One tablet once a day", 28.0, "tablets", 14, 14, 1, Iso(today_.addYears(-2)),
                      Iso(today_.addYears(-2)), "02.04", Stamp(today_.addYears(-3), 600)});
        repeat_->Run({nextRepeat_++, p.id, 0, Iso(today_.addYears(-1)), 1, "bm12.", "GTN400",
                      "GLYCERYL TRINITRATE 400MICROGRAMS/DOSE SUBLINGUAL SPRAY", "One or two sprays when required",
                      1.0, "sublingual spray", 0, 0, 0, Value(), Iso(today_.addMonths(6)), "02.06.01",
                      Stamp(today_.addYears(-1), 600)});
        Phone(p.id, kPatientTy, "COM004", "07700 900111", today_.addYears(-5));
        Phone(p.id, kPatientTy, "COM004", "07700 900222", today_.addYears(-1));
        Phone(p.id, kPatientTy, "COM007", "arthur.whitfield@example.com", today_.addYears(-2));
        Phone(p.id, kPatientTy, "COM013", "0113 496 0777", today_.addYears(-6));
        const int daughter = Person("TTL002", "SUSAN", "WHITFIELD", today_.addYears(-4));
        Address(daughter, kPersonTy, r, today_.addYears(-4), false);
        Phone(daughter, kPersonTy, "COM004", "07700 900333", today_.addYears(-4));
        Phone(daughter, kPersonTy, "COM004", "07700 900334", today_.addYears(-1));
        Phone(daughter, kPersonTy, "COM007", "susan.whitfield@example.com", today_.addYears(-2));
        link_->Run({nextLink_++, p.id, daughter, kPersonTy,
                    "<Contact><Relationship Carer=\"true\" NextOfKin=\"true\"><![CDATA[Daughter]]></Relationship>"
                    "</Contact>", Stamp(today_.addYears(-4), 600)});
        const int grandson = Person("TTL001", "LIAM", "WHITFIELD", today_.addYears(-2));
        link_->Run({nextLink_++, p.id, grandson, kPersonTy,
                    "<Contact><Relationship Carer=\"false\" NextOfKin=\"false\"><![CDATA[Grandson]]></Relationship>"
                    "</Contact>", Stamp(today_.addYears(-2), 600)});
        // His neighbour is also a patient (patient 3 in every practice of three or more).
        if (options_.patients >= 3)
            link_->Run({nextLink_++, p.id, 3, kPatientTy,
                        "<Contact><Relationship Carer=\"false\" NextOfKin=\"false\"><![CDATA[Neighbour]]>"
                        "</Relationship></Contact>", Stamp(today_.addYears(-1), 600)});
        // A contact that is neither a patient nor a person: the district nursing team.
        link_->Run({nextLink_++, p.id, 20, 70,
                    "<Contact><Relationship Carer=\"false\" NextOfKin=\"false\"><![CDATA[District nursing team]]>"
                    "</Relationship></Contact>", Stamp(today_.addMonths(-3), 600)});
        // The diabetes clinic letter is the latest one; the rest came two months ago.
        QDate ld = today_.addDays(-30);
        auto letter = [&](const QString& name, const char* type, const char* text, const QByteArray& bytes,
                          const QString& folder) {
            Entry e;
            e.area = kLetters;
            e.patient = p.id;
            e.consult = Consult(p, ld, "COT005", 1, r);
            e.date = Iso(ld);
            e.clinician = 1;
            e.category = "SED006";
            e.readCode = "9N3A.";
            e.readTerm = ReadTerm("9N3A.");
            e.letterType = type;
            e.fileName = name;
            e.text = text;
            Add(e);
            if (!bytes.isNull()) WriteFile(lettersDir + folder + QLatin1Char('/') + name, bytes);
        };
        letter("WHI000001.cli", "LET003", "Diabetes clinic letter",
               ClinicLetterPackage({"Diabetes and Endocrinology Clinic", "Millbrook General Hospital, Hospital Road, Millbrook MB1 4QT",
                                    "Re: Arthur James Whitfield", {"HbA1c remains above target; gliclazide added."},
                                    {{"HbA1c", "71 mmol/mol"}, {"eGFR", "58 mL/min"}}, "Dr F Lister, Consultant Diabetologist"}),
               QString());
        ld = today_.addDays(-60);
        letter("WHI000002.cli", "LET002", "Discharge summary",
               ClinicLetterPackage({"Acute Medical Unit", "Millbrook General Hospital, Hospital Road, Millbrook MB1 4QT",
                                    "Re: Arthur James Whitfield", {"Admitted overnight with hypoglycaemia; discharged well."},
                                    {{"Glucose on arrival", "2.4 mmol/L"}}, "Dr A Fenwick, Foundation Doctor"}),
               QStringLiteral("/WHI"));
        letter("WHI000006.cli", "LET005", "Scanned report (old scanner format)", QByteArray("\x01\xC0\x0C\x00scan", 8),
               QString());
        letter("WHI000003.cli", "LET005", "Insurance report (old format)", QByteArray("\x20\x03\x01\x00old", 7),
               QString());
        letter("WHI000004.cli", "LET007", "Letter never written", QByteArray(""), QString());
        letter("WHI000005.xxx", "LET007", "Draft (not for release)", QByteArray("draft"), QString());
        Entry a;
        a.area = kAttachment;
        a.patient = p.id;
        a.consult = Consult(p, ld, "COT001", 9, r);
        a.date = Iso(ld);
        a.clinician = 9;
        a.category = "SED007";
        a.mediaType = "MMT003";
        a.fileName = "WHI_ECG_01.pdf";
        a.text = "ECG tracing";
        Add(a);
        WriteFile(dir_ + QLatin1Char('/') + QLatin1String(kAttachmentsFolder) + QStringLiteral("/WHI_ECG_01.pdf"),
                  StoredAttachment(QStringLiteral("pdf")));
        for (const char* more : {"WHI_FOOT_01.png", "WHI_PHYSIO_01.docx"}) {
            Entry m = a;
            m.fileName = more;
            m.mediaType = "MMT005";
            m.text = QByteArray(more).endsWith("png") ? "Photograph of foot ulcer" : "Physiotherapy acknowledgement";
            Add(m);
            WriteFile(dir_ + QLatin1Char('/') + QLatin1String(kAttachmentsFolder) + QLatin1Char('/') + QLatin1String(more),
                      StoredAttachment(QString::fromLatin1(more).section(QLatin1Char('.'), -1)));
        }
        reminder_->Run({nextReminder_++, p.id, 8, "RST001", "Y", 1, Iso(today_.addDays(-10)), Value(), Value(),
                        Stamp(today_.addDays(-10), 600)});
        reminder_->Run({nextReminder_++, p.id, 4, "RST002", "Y", 1, Iso(today_.addDays(-10)), Value(), Value(),
                        Stamp(today_.addDays(-10), 600)});
        reminder_->Run({nextReminder_++, p.id, 99, "RST002", "Y", 1, Iso(today_.addDays(-9)), Value(), Value(),
                        Stamp(today_.addDays(-9), 600)});
        reminder_->Run({nextReminder_++, p.id, 0, "RST004", "Y", 2, Iso(today_.addDays(-8)), Value(),
                        "Hard of hearing - please speak clearly", Stamp(today_.addDays(-8), 600)});
        reminder_->Run({nextReminder_++, p.id, 0, "RST006", "Y", 2, Iso(today_.addDays(-7)), Value(),
                        "Bowel cancer screening kit not returned", Stamp(today_.addDays(-7), 600)});
        reminder_->Run({nextReminder_++, p.id, 0, "RST003", "N", 2, Iso(today_.addDays(-400)),
                        Iso(today_.addDays(-300)), "Flu jab declined", Stamp(today_.addDays(-400), 600)});
        for (int k = 0; k < 2; ++k) {
            const QDate sd = k == 0 ? today_.addDays(-14) : today_.addDays(9);
            slot_->Run({nextSlot_, Stamp(sd.addDays(-7), 540), nextSlot_, 1, sd.toString(QStringLiteral("yyyyMMdd")),
                        k == 0 ? "0930" : "1410", k == 0 ? 1 : 6, k == 0 ? 4 : 8, 1, "APP001", p.id,
                        "WHITFIELD ARTHUR", k == 0 ? Value("09:28") : Value(), k == 0 ? Value(12) : Value(), Value(),
                        sd.addDays(-7).toString(QStringLiteral("yyyyMMdd")), "1015"});
            ++nextSlot_;
        }
    } else if (p.id == 2) {
        FitNote(p, today_.addDays(-25), r, 0, 10);
        FitNote(p, today_.addDays(-120), r, 2, 0);
    } else if (p.id == 3) {
        Phone(p.id, kPatientTy, "COM015", "07700 900444", today_.addYears(-3));
        Phone(p.id, kPatientTy, "COM012", "0113 496 0888", today_.addYears(-3));
    }
}

QList<DemoPatient> Generator::Run() {
    Practice();
    Organisations();
    Groups();
    WriteCatalogue(db_);
    for (int id = 1; id <= options_.patients; ++id) {
        Patient(id, rng_.Fork(static_cast<std::uint64_t>(id)));
        if (options_.progress) options_.progress(id, options_.patients);
    }
    GenerateScoreTerms(db_);
    GenerateGraphHistory(db_, 1, 16, 91, today_.addDays(-30));  // patient 1's clinic readings for the graphs
    QList<DemoPatient> demo;
    const struct { int id; const char* name; const char* what; } known[] = {
        {1, "Mr Arthur James Whitfield",
         "type 2 diabetes, hypertension, current smoker; many tests (two HbA1c on one day), an open consultation, "
         "a third-party consultation, repeats (one stopped), letters and an attachment, carer daughter, reminders "
         "of every kind, a past and a future appointment"},
        {2, "Ms Chloe Ann Brennan", "asthma and depression, ex-smoker; two fit notes; PHQ-9 score"},
        {3, "Mrs Dorothy May Ackroyd",
         "aged 88: heart disease, hypertension, hypothyroidism; CHI and old-style NHS number, house name; carers"},
        {4, "Mr Kenneth Naylor", "left the practice in 2020 (born 1950); hypertension"},
        {5, "Miss Isla Nguyen", "registered 20 days ago: almost no record"},
    };
    for (const auto& k : known)
        if (k.id <= options_.patients) demo.push_back({k.id, QString::fromLatin1(k.name), QString::fromLatin1(k.what)});
    return demo;
}

}  // namespace

QString SchemaSql();

PracticeSummary CreatePractice(const QString& dirIn, const PracticeOptions& optionsIn) {
    PracticeOptions options = optionsIn;
    if (options.patients < 1) throw Error(QStringLiteral("the number of patients must be at least 1"));
    if (!options.today.isValid()) options.today = QDate::currentDate();
    QElapsedTimer timer;
    timer.start();
    const QString dir = QDir(dirIn).absolutePath();
    if (HostExists(dir) && !options.force)
        throw Error(QStringLiteral("%1 already holds a host; use --force to replace it").arg(dir));
    if (!QDir().mkpath(dir)) throw Error(QStringLiteral("cannot create the directory %1").arg(dir));
    QDir d(dir);
    QDir shared(d.filePath(QLatin1String(kSharedFolder)));
    // Only a host being replaced loses its shared drive; a folder of that name that belongs to
    // something else is never touched.
    if (!HostExists(dir) && shared.exists() && !shared.isEmpty())
        throw Error(QStringLiteral("%1 already exists and is not a host's shared drive; choose another directory")
                        .arg(shared.path()));
    // Idle provider sessions of this process keep the old database and its log open; a new
    // database at the same path must not meet them.
    ado::EmptyConnectionPool();
    for (const char* f : {kDatabaseFile, kGqlFile, kAppointFile, kRegistryFile}) d.remove(QLatin1String(f));
    if (HostExists(dir)) throw Error(QStringLiteral("cannot remove the old host in %1").arg(dir));
    shared.removeRecursively();
    d.mkpath(QLatin1String(kLettersFolder));
    d.mkpath(QLatin1String(kAttachmentsFolder));
    d.mkpath(QStringLiteral("shared/WordProc/Templates"));
    WriteMailMergeSource(dir);

    // Build under a temporary name so that a failed run leaves no half-made host behind.
    const QString dbPath = d.filePath(QLatin1String(kDatabaseFile));
    const QString building = dbPath + QStringLiteral(".building");
    QFile::remove(building);
    PracticeSummary summary;
    {
        Database db(building);
        db.Exec("PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF; PRAGMA cache_size = -65536;");
        db.Exec(SchemaSql());
        db.Exec("BEGIN");
        Generator g(db, dir, options);
        summary.demoPatients = g.Run();
        AddBloodPanels(db, options.today);
        db.Exec("COMMIT");
        const char* tables[] = {"patient", "consult", "clinical", "repeats", "problems", "newadd", "telephone",
                                "link", "person", "reminder", "slotapp", "entity", "format", "newread", "drug"};
        for (const char* t : tables)
            summary.rowCounts.push_back({QLatin1String(t), db.Scalar(QStringLiteral("SELECT count(*) FROM %1").arg(QLatin1String(t))).toLongLong()});
        db.Exec("ANALYZE");
        // Readers then never hold up the host's writers: a letter reads one snapshot for its whole
        // run, and the practice goes on filing meanwhile.
        db.Exec("PRAGMA journal_mode = WAL");
    }
    if (!QFile::rename(building, dbPath)) throw Error(QStringLiteral("cannot write %1").arg(dbPath));
    WriteGqlFile(d.filePath(QLatin1String(kGqlFile)));
    WriteAppointFile(d.filePath(QLatin1String(kAppointFile)));
    WriteFile(d.filePath(QLatin1String(kRegistryFile)), RegistryText(dir).toUtf8());
    summary.dataDir = dir;
    summary.patients = options.patients;
    summary.today = options.today;
    summary.seconds = timer.elapsed() / 1000.0;
    return summary;
}

}  // namespace host
