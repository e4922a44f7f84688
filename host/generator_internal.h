/*
 * Defines the fixed lists, the small formatting helpers and the shared class from which a made-up
 * practice is written to a Database. A Generator is built on an open database, a folder and the
 * options, prepares itself in its constructor and is then set going with Run. The per-patient
 * steps read one patient's facts from a constant Profile, so that conditions, results and
 * medication can agree with each other, and a journal row travels as an Entry handed to Add.
 * Numbering and statement pointers live in the Generator, so the steps share them through the
 * object and not through arguments.
 */
#pragma once
// The demo practice's generator, shared by the files that make each kind of record:
// generator.cpp (the practice, its staff and organisations, the run over patients),
// generate_people.cpp (patients, people, addresses, phones, contacts),
// generate_clinical.cpp (diagnoses, reviews, test results, immunisations, fit notes),
// generate_prescribing.cpp (repeat and acute medication) and generate_care.cpp (letters,
// reminders, appointments, the named demo patients' extras).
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


namespace host::generator {

constexpr int kPatientTy = 1;
constexpr int kPersonTy = 58;
constexpr int kPracticeTy = 61;
constexpr int kMainSite = 1;

// The strings are plain pointers to literals, so a row owns nothing. profCode may be null, as it
// is for staff 8 to 10, and code that reads it has to allow for that.
struct StaffDef {
    int id;
    const char* title;
    const char* forename;
    const char* surname;
    const char* initials;
    const char* role;
    const char* profCode;
};
// A const at namespace scope has internal linkage, so each source file that includes this header
// gets its own copy and the linker sees no duplicates. The same holds for the lists below.
const StaffDef kStaff[] = {
    {1, "Dr", "Alan", "Hartley", "AH", "ROL001", "GMC3345678"}, {2, "Dr", "Priya", "Raman", "PR", "ROL001", "GMC4456123"},
    {3, "Dr", "Susan", "Okafor", "SO", "ROL001", "GMC5567234"}, {4, "Dr", "Tom", "Fielding", "TF", "ROL002", "GMC7789012"},
    {5, "Dr", "Helen", "Marsh", "HM", "ROL003", "GMC6678345"}, {6, "Sister", "Jane", "Doyle", "JD", "ROL004", "NMC98A1234"},
    {7, "Nurse", "Mark", "Evans", "ME", "ROL004", "NMC01B5678"}, {8, "Mrs", "Lisa", "Patel", "LP", "ROL005", nullptr},
    {9, "Mrs", "Carol", "Benson", "CB", "ROL006", nullptr}, {10, "Miss", "Amy", "Clarke", "AC", "ROL007", nullptr},
};
// These three lists repeat ids from kStaff by hand: 1 to 5 are the rows titled Dr, 1 to 3 of them
// have role ROL001, and 6 and 7 are the Sister and the Nurse. Renumbering or adding staff means
// changing both places.
const std::vector<int> kDoctors = {1, 2, 3, 4, 5};
const std::vector<int> kPartners = {1, 2, 3};
const std::vector<int> kNurses = {6, 7};

// Names are held in capitals; Proper gives the mixed-case form where one is wanted.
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
// Read codes are five characters long, with dots filling the unused places, so the dots are part
// of the code and must stay. The list has 17 entries and kAcuteDrugs has 10, so one index cannot
// serve both.
const std::vector<const char*> kAcuteProblems = {
    "H05z.", "H06z0", "H01..", "H03..", "1B1G.", "N142.", "K190.", "M03z.", "N05..", "M11..", "J16y4", "F4C0.",
    "1C13.", "N245.", "1971.", "F26..", "E200."};
const std::vector<const char*> kAcuteDrugs = {"AMOX500", "NITR50", "FLUC100", "DOXY100", "PARA500",
                                               "IBUP400", "PRED5", "CETI10", "COCO30", "OMEP20"};

inline QString Iso(const QDate& d) { return d.toString(Qt::ISODate); }
// Takes minutes since midnight and pads both parts to two digits: 545 gives 545 / 60 = 9 and 545 %
// 60 = 5, so 5 March 2024 becomes "2024-03-05 09:05:00". Minutes should stay within 0 to 1439, as
// nothing here carries over into the next day.
inline QString Stamp(const QDate& d, int minutes) {
    return QStringLiteral("%1 %2:%3:00").arg(Iso(d)).arg(minutes / 60, 2, 10, QLatin1Char('0'))
        .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}
inline QString Clock(int minutes) {
    return QStringLiteral("%1:%2").arg(minutes / 60, 2, 10, QLatin1Char('0')).arg(minutes % 60, 2, 10, QLatin1Char('0'));
}
// Lowers the whole text, then raises each letter that starts a word. Any character that is neither
// a letter nor an apostrophe makes the next letter a start, so "VAN DER BERG" becomes "Van Der
// Berg", while a letter straight after an apostrophe stays small.
inline QString Proper(const char* upper) {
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
    // Has to be spelled out, because declaring the constructor below removes the implicit default
    // one.
    Entry() = default;
    // An entry of `area` for the patient, made in consultation `consult` on `date` by `clinician`
    // and filed under `category`: where every kind of entry starts.
    Entry(int area, int patient, int consult, QString date, int clinician, const char* category)
        : area(area), patient(patient), consult(consult), date(std::move(date)), clinician(clinician), category(category) {}
    // The entry's Read code, with the dictionary's term for it.
    void SetCode(const char* code) {
        // Code and term are set together so that a row cannot carry one code with the wording of
        // another; setting readCode alone would leave the old term in place.
        readCode = code;
        readTerm = ReadTerm(code);
    }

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
    // Each condition flag above has its matching onset here. A date that was never set is an
    // invalid QDate, so read an onset only when its flag is true.
    QDate diabetesOnset, hypertensionOnset, chdOnset, asthmaOnset, depressionOnset, hypothyroidOnset;
    QString forename, surname;
    // Whole years lived by the given date: the difference in years, less one when this year's
    // birthday is still to come. The birthday's day is capped at 28 so that the date exists in
    // every month and year; someone born on 29 February 2000 is 22 on 27 February 2023 and 23 on
    // the 28th.
    int age(const QDate& on) const {
        int a = on.year() - dob.year();
        if (QDate(on.year(), dob.month(), std::min(dob.day(), 28)) > on) --a;
        return a;
    }
};

class Generator {
public:
    // Keeps a reference to the database, which must therefore outlive the Generator, but its own
    // copy of the options. Prepare runs in the body because by then all the members, counters and
    // statement pointers included, have been initialised.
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
    // Takes its Random by value, while the steps below take it by reference. The steps for one
    // patient can thus draw in turn from a single sequence, and the order of their calls affects
    // what each one gets, without moving the caller's object on.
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
    // Both this number and the landline come from UK ranges set aside for drama, so no real
    // subscriber is named. The draw is padded to three digits: 7 gives "07700 900007".
    QString Mobile(Random& r) { return QStringLiteral("07700 900%1").arg(r.Between(0, 999), 3, 10, QLatin1Char('0')); }
    QString Landline(Random& r) { return QStringLiteral("0113 496 0%1").arg(r.Between(0, 999), 3, 10, QLatin1Char('0')); }
    QString NhsNumber(Random& r);
    // Adds a drawn number of days to the start, so 1 to 31 January has a span of 30 and draws from
    // 0 to 30. An empty or reversed range returns the start and takes no draw from r. The span is
    // capped before the cast so that it always fits an int.
    QDate RandomDate(Random& r, const QDate& from, const QDate& to) {
        const qint64 span = from.daysTo(to);
        return span <= 0 ? from : from.addDays(r.Between(0, static_cast<int>(std::min<qint64>(span, 1 << 30))));
    }

    Database& db_;
    QString dir_;
    PracticeOptions options_;
    QDate today_;
    Random rng_;
    // Numbering starts at 1, which keeps it apart from the 0 that an Entry has for patient and
    // consult until they are set.
    int nextConsult_ = 1, nextClinical_ = 1, nextPerson_ = 1, nextRepeat_ = 1, nextProblem_ = 1, nextSlot_ = 1,
        nextReminder_ = 1, nextLink_ = 1;
    int letterSeq_ = 1;
    // These pointers are null until a statement is made. SQLite statements belong to their
    // connection, so the Generator should be destroyed before the database is closed.
    std::unique_ptr<Statement> patient_, address_, phone_, person_, link_, consult_, clinical_, repeat_, problem_,
        reminder_, slot_;
};

}  // namespace host::generator
