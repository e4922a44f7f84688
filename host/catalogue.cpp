/*
 * Keeps the fixed reference data of a practice database in memory (record areas, laboratory tests,
 * drugs, pick-list items and Read codes) and writes it to that database through prepared
 * statements. Each table is built on its first use and then handed out by const reference, so
 * lookups can return references and pointers into it without copying. The Read dictionary is
 * partly derived: it appends the codes of the tests and the drugs to its own list, so one new test
 * or drug row also reaches the dictionary. The writer walks the same tables, then adds a few rows
 * that exist only in the database, such as superseded, suppressed and local entries, which queries
 * have to tell apart from the current ones.
 */
#include "host/catalogue.h"

#include "host/host.h"
#include "host/sqlite_db.h"

#include <cstring>

namespace host {

namespace {
// Fills the place of a number that a test row does not have: GFR has 90 followed by kNone,
// cholesterol has kNone followed by 5. It lies far below every real figure in the table, so it
// cannot be mistaken for one, but code that reads those numbers must compare with kNone before
// doing arithmetic on them.
constexpr double kNone = -1e9;

// Every laboratory test area shares the host's standard test format. The operator column is
// still called OPRATRVAL in the host's formats.
constexpr char kTestFormat[] = "TEST+EVENTDATE+READ_TERM+OPRATRVAL+TEXT+UNITS+QUALIFIER+CLINICIAN";

// The drug dictionary's search key: the name in capitals with its strength last, as the host
// sorts its products ("Atenolol 50mg tablets" -> "ATENOLOL TABLETS 50MG"), so that a search by
// name and strength has its own query.
QString NameOrder(const char* name) {
    // Words must be separated by single spaces. Two spaces together would make split return an
    // empty word, and front() below needs at least one character.
    QStringList words = QString::fromLatin1(name).toUpper().split(QLatin1Char(' '));
    // Starts at the second word, so the first word of the name stays first whatever it begins
    // with.
    for (qsizetype i = 1; i < words.size(); ++i)
        if (words[i].front().isDigit()) {
            // Taking the word out closes the gap and appending puts it last, so the other words
            // keep their order. "Co-codamol 30mg/500mg tablets" becomes "CO-CODAMOL TABLETS
            // 30MG/500MG", and "Atenolol 50mg tablets (28 pack)" becomes "ATENOLOL TABLETS (28
            // PACK) 50MG", because "(28" starts with a bracket and not a digit.
            words.append(words.takeAt(i));
            // Only the first word that starts with a digit moves. Going on would walk a list whose
            // later words have each shifted down by one place, and would skip the word that has
            // just slid into position i.
            break;
        }
    // A name without such a word comes back merely in capitals, with its word order unchanged.
    return words.join(QLatin1Char(' '));
}
}  // namespace

// One row for each record area: id, mnemonic, display name, source file, clinical flag and output
// format. The source file and the format may each be nullptr, and WriteCatalogue handles both
// cases. Format strings are stored as they stand and are not checked here, so a mistake in one
// shows up only where the format is read. Ids must stay clear of those in Tests() and of 5003,
// because all of them go into the same entity table.
const std::vector<AreaDef>& Areas() {
    // A function-local static is built on the first call, and the language makes that safe when
    // several threads call at once. It also lets code that runs during static initialisation of
    // another source file use the table without depending on initialisation order.
    static const std::vector<AreaDef> areas = {
        {kClinical, "CLINICAL", "Clinical entries", "CLINICAL.DBF", true,
         "CLINICAL+EVENTDATE+READ_TERM+TEXT+(\" Recall: \"+RECALL_ID)+CLINICIAN"},
        {kGeneral, "GENERAL", "Medical history", "CLINICAL.DBF", true,
         "GENERAL+EVENTDATE+READ_TERM+TEXT+@PRIORITY+CLINICIAN"},
        {kBp, "BP", "Blood pressure", "CLINICAL.DBF", true,
         "BP+EVENTDATE+SYSTOLIC+\"/\"+DIASTOLIC+\" mmHg\"+TEXT+CLINICIAN"},
        {kWeight, "WEIGHT", "Weight and body mass index", "CLINICAL.DBF", true,
         "WEIGHT+EVENTDATE+WEIGHTKG+\" kg\"+(\" BMI: \"+BMI)+@HEIGHT+CLINICIAN"},
        {kSmoking, "SMOKING", "Smoking status", "CLINICAL.DBF", true,
         "SMOKING+EVENTDATE+READ_TERM+(\" \"+CIGS_DAY+\" a day\")+CLINICIAN"},
        {kAlcohol, "ALCOHOL", "Alcohol consumption", "CLINICAL.DBF", true,
         "ALCOHOL+EVENTDATE+READ_TERM+(\" \"+UNITS_WEEK+\" units a week\")+CLINICIAN"},
        {kScore, "SCORE", "Clinical scores", "CLINICAL.DBF", true,
         "SCORE+EVENTDATE+READ_TERM+NUMERIC1+READ_CODE2+TEXT+CLINICIAN"},
        {1008, "BPAMB", "Ambulatory blood pressure", "CLINICAL.DBF", true, nullptr},
        {kTestArea, "TEST", "Test results", "TEST.DBF", true, kTestFormat},
        {kTherapy, "THERAPY", "Therapy", "THERAPY.DBF", true,
         "THERAPY+EVENTDATE+DRUGNAME+DOSAGE+QUANTITY+PREP+NUM_ISSUES+(\" of \"+MAX_ISSUES)+CLINICIAN"},
        {kRepeats, "REPEATS", "Repeat prescriptions", "REPEAT.DBF", true,
         "REPEAT+EVENTDATE+DRUGNAME+DOSAGE+QUANTITY+PREP+(\" Issued:\"+NUM_ISSUES)+\" maximum \"+MAX_ISSUES"
         "+\" allowed\"+(\" last: \"+LASTISSUE)+CLINICIAN"},
        {kRecall, "RECALL", "Recalls", "RECALL.DBF", true,
         "RECALL+EVENTDATE+READ_TERM+(\" due: \"+RECALLDATE)+TEXT+CLINICIAN"},
        {kRefer, "REFER", "Referrals", "REFER.DBF", true,
         "REFER+EVENTDATE+READ_TERM+(\" to \"+PERSON_REF)+(\" \"+DEPARTMNT)+(\" \"+ORGANISA)+URGENCY"
         "+(\" UBRN: \"+UBRN)+TEXT+ACTIONSTAF"},
        {kImms, "IMMS", "Immunisations", "IMMS.DBF", true,
         "IMMS+EVENTDATE+READ_TERM+IMMSTYPE+(\" stage \"+STAGE)+(\" batch \"+BATCH_NO)+CLINICIAN"},
        {kLetters, "LETTERS", "Letters", "LETTERS.DBF", true, "LETTERS+EVENTDATE+LETTERTYPE+TEXT+CLINICIAN"},
        {kAttachment, "ATTACHMENT", "Attachments", "LETTERS.DBF", true,
         "ATTACHMENT+EVENTDATE+MEDIATYPE+TEXT+CLINICIAN"},
        // The host's standard fit-note format, exactly as the host stores it.
        {kEmed3, "EMED3", "Fit notes (Med3)", "EMED3.DBF", true,
         "MED3+EVENTDATE+READ_TERM+(\"  for: \"+OFF_FOR)+(\" until: \"+ENDDATE)+\" \"+CLINICIAN\""},
        {kFreeText, "FREETEXT", "Free text notes", "FREETEXT.DBF", true, "FREETEXT+EVENTDATE+TEXT+CLINICIAN"},
        {kConsult, "CONSULT", "Consultations", "CONSULT.DBF", false, "CONSULT+EVENTDATE+CATEGORY+LOCATION+CLINICIAN"},
        {kProblems, "PROBLEMS", "Problems", "PROBLEMS.DBF", false,
         "PROBLEMS+EVENTDATE+READ_TERM+(\" ended \"+ENDDATE)+SIGNIFICANCE+TEXT+CLINICIAN"},
        // Stored under a seven-letter mnemonic; its format under PF_CURRENT.
        {kCurrentProblems, "PF_CURR", "Current problems", "PROBLEMS.DBF", true,
         "PROBLEMS+EVENTDATE+READ_TERM+SIGNIFICANCE+TEXT+CLINICIAN"},
        {4004, "PATIENT", "Patient Details", "PATIENT.DBF", false, "PATIENT+TITLE+FORENAME1+SURNAME+DOB+SEX"},
        {4005, "PRACTICE", "Practice details", "PRACTICE.DBF", false, "PRACTICE+NAME+NAT_CODE"},
        // Host housekeeping areas without a source file.
        {5001, "CLINSYS", "Clinical system settings", nullptr, false, "CLINSYS+EVENTDATE+TEXT"},
        {5002, "AUDITLOG", "Audit log", nullptr, false, nullptr},
    };
    return areas;
}

// Each test is an entity in its own right, beside the general TEST area, so its id shares the
// entity id space with Areas(). Its Read code and Read term also go into ReadCodes(), and for that
// reason the row holds both a short name ("HbA1c") and the full dictionary term.
const std::vector<TestDef>& Tests() {
    static const std::vector<TestDef> tests = {
        {2001, "HBA1C", "HbA1c", "42W5.", "Haemoglobin A1c level - IFCC standardised", "mmol/mol", 20, 42, 40, 6, 0},
        {2002, "GFR", "eGFR", "451E.", "GFR calculated abbreviated MDRD", "mL/min/1.73m2", 90, kNone, 82, 14, 0},
        {2003, "CREATININE", "Creatinine", "44J3.", "Serum creatinine", "umol/L", 45, 84, 78, 14, 0},
        {2004, "UREA", "Urea", "44J9.", "Serum urea level", "mmol/L", 2.5, 7.8, 5.4, 1.3, 1},
        {2005, "SODIUM", "Sodium", "44I5.", "Serum sodium", "mmol/L", 133, 146, 139, 2.5, 0},
        {2006, "POTASSIUM", "Potassium", "44I4.", "Serum potassium", "mmol/L", 3.5, 5.3, 4.3, 0.35, 1},
        {2007, "CHOL", "Cholesterol", "44P..", "Serum cholesterol", "mmol/L", kNone, 5, 5.1, 0.9, 1},
        {2008, "HDL", "HDL cholesterol", "44P5.", "Serum HDL cholesterol level", "mmol/L", 1, kNone, 1.3, 0.3, 1},
        {2009, "LDL", "LDL cholesterol", "44P6.", "Serum LDL cholesterol level", "mmol/L", kNone, 3, 2.9, 0.8, 1},
        {2010, "TRIGLYC", "Triglycerides", "44Q..", "Serum triglycerides", "mmol/L", kNone, 1.7, 1.5, 0.6, 1},
        {2011, "HB", "Haemoglobin", "423..", "Haemoglobin estimation", "g/L", 130, 180, 138, 12, 0},
        {2012, "PLT", "Platelets", "42P..", "Platelet count", "10*9/L", 150, 400, 260, 55, 0},
        {2013, "WBC", "White cell count", "42H..", "Total white cell count", "10*9/L", 4, 11, 6.8, 1.6, 1},
        {2014, "ALT", "ALT", "44G3.", "ALT/SGPT serum level", "iu/L", kNone, 40, 24, 9, 0},
        {2015, "AST", "AST", "44H5.", "AST/SGOT level", "iu/L", kNone, 40, 26, 8, 0},
        {2016, "ALK_PHOS", "Alkaline phosphatase", "44F..", "Serum alkaline phosphatase", "iu/L", 30, 130, 80, 22, 0},
        {2017, "BILIRUBIN", "Bilirubin", "44E..", "Serum bilirubin level", "umol/L", kNone, 21, 10, 4, 0},
        {2018, "ALBUMIN", "Albumin", "44M4.", "Serum albumin", "g/L", 35, 50, 42, 3, 0},
        {2019, "TOTPROTEIN", "Total protein", "44M3.", "Serum total protein", "g/L", 60, 80, 70, 4, 0},
        {2020, "SERUM_GLOB", "Serum globulin", "44M5.", "Serum globulin", "g/L", 20, 35, 28, 3, 0},
        {2021, "GAMMA_GT", "Gamma GT", "44G4.", "Gamma - G.T. level", "iu/L", kNone, 60, 32, 14, 0},
        {2022, "CPK", "Creatine kinase", "44H4.", "Serum creatine phosphokinase", "iu/L", 40, 320, 120, 50, 0},
        {2023, "LDH", "Lactate dehydrogenase", "44H6.", "Serum lactate dehydrogenase", "iu/L", 135, 225, 180, 25, 0},
        {2024, "URIC_ACID", "Uric acid", "44K3.", "Serum uric acid", "umol/L", 200, 430, 320, 60, 0},
        {2025, "TSH", "TSH", "442W.", "Serum TSH level", "mu/L", 0.3, 4.2, 1.9, 0.8, 2},
        {2026, "PSA", "PSA", "43Z2.", "Prostate specific antigen", "ug/L", kNone, 4, 1.4, 0.9, 1},
        {2027, "URINE_ACR", "Urine ACR", "46TC.", "Urine albumin:creatinine ratio", "mg/mmol", kNone, 3, 1.6, 1.2, 1},
    };
    return tests;
}

// Finds a test by exact, case-sensitive mnemonic with a linear search: Test("HBA1C") gives the row
// with id 2001, while Test("HbA1c") throws, since that is the display name. The argument must not
// be null, because strcmp reads it. The reference points into the static table and stays valid
// until the program ends.
const TestDef& Test(const char* mnemonic) {
    for (const auto& t : Tests())
        if (std::strcmp(t.mnemonic, mnemonic) == 0) return t;
    // An unknown mnemonic is an error and not an empty result, so callers can use the returned
    // reference without a check and a misspelt mnemonic stops at once with its name in the
    // message.
    throw Error(QStringLiteral("no test %1 in the catalogue").arg(QLatin1String(mnemonic)));
}

// The code is the key for Drug(), and the name doubles as the term of the drug's Read code. The
// directions and the final number of each row stay in memory: WriteCatalogue does not put them in
// the drug table. The two extra products that WriteCatalogue inserts with plain SQL are absent
// here, so Drug() does not find LOCAMOX or SUPPARA.
const std::vector<DrugDef>& Drugs() {
    static const std::vector<DrugDef> drugs = {
        {"METF500", "Metformin 500mg tablets", "f311.", 500, "tablets", "mg", "06.01.02", true, false, "One tablet twice a day with food", 112},
        {"METF500MR", "Metformin 500mg modified-release tablets", "f31A.", 500, "modified-release tablets", "mg", "06.01.02", true, false, "Two tablets once a day with the evening meal", 112},
        {"GLIC80", "Gliclazide 80mg tablets", "f413.", 80, "tablets", "mg", "06.01.02", true, false, "One tablet twice a day", 112},
        {"RAMI5", "Ramipril 5mg capsules", "bi22.", 5, "capsules", "mg", "02.05.05", true, false, "One capsule once a day", 28},
        {"RAMI10", "Ramipril 10mg capsules", "bi23.", 10, "capsules", "mg", "02.05.05", true, false, "One capsule once a day", 28},
        {"AMLO5", "Amlodipine 5mg tablets", "bl11.", 5, "tablets", "mg", "02.06.02", true, false, "One tablet once a day", 28},
        {"ISTIN5", "Istin 5mg tablets", "bl1A.", 5, "tablets", "mg", "02.06.02", false, false, "One tablet once a day", 28},
        {"ATOR20", "Atorvastatin 20mg tablets", "bxi2.", 20, "tablets", "mg", "02.12", true, false, "One tablet at night", 28},
        {"SIMV40", "Simvastatin 40mg tablets", "bxd5.", 40, "tablets", "mg", "02.12", true, false, "One tablet at night", 28},
        {"BEND25", "Bendroflumethiazide 2.5mg tablets", "bd3j.", 2.5, "tablets", "mg", "02.02.01", true, false, "One tablet each morning", 28},
        {"ATEN50", "Atenolol 50mg tablets", "bd1c.", 50, "tablets", "mg", "02.04", true, false, "One tablet once a day", 28},
        {"ATEN50OLD", "Atenolol 50mg tablets (28 pack)", "bd1b.", 50, "tablets", "mg", "02.04", true, true, "One tablet once a day", 28},
        {"TENOR50", "Tenormin 50mg tablets", "bd1d.", 50, "tablets", "mg", "02.04", false, false, "One tablet once a day", 28},
        {"ASPI75", "Aspirin 75mg dispersible tablets", "bu23.", 75, "dispersible tablets", "mg", "02.09", true, false, "One tablet once a day", 28},
        {"CLOP75", "Clopidogrel 75mg tablets", "bu6A.", 75, "tablets", "mg", "02.09", true, false, "One tablet once a day", 28},
        {"GTN400", "Glyceryl trinitrate 400micrograms/dose sublingual spray", "bm12.", 400, "sublingual spray", "micrograms", "02.06.01", true, false, "One or two sprays under the tongue when required", 1},
        {"BISO25", "Bisoprolol 2.5mg tablets", "bdA2.", 2.5, "tablets", "mg", "02.04", true, false, "One tablet once a day", 28},
        {"SALB100", "Salbutamol 100micrograms/dose inhaler", "c11A.", 100, "inhaler", "micrograms", "03.01.01", true, false, "Two puffs when required", 1},
        {"BECL100", "Beclometasone 100micrograms/dose inhaler", "c64A.", 100, "inhaler", "micrograms", "03.02", true, false, "Two puffs twice a day", 1},
        {"MONT10", "Montelukast 10mg tablets", "c7B1.", 10, "tablets", "mg", "03.03.02", true, false, "One tablet at night", 28},
        {"PRED5", "Prednisolone 5mg tablets", "fm12.", 5, "tablets", "mg", "06.03.02", true, false, "Eight tablets each morning for five days", 40},
        {"OMEP20", "Omeprazole 20mg gastro-resistant capsules", "a6b1.", 20, "gastro-resistant capsules", "mg", "01.03.05", true, false, "One capsule once a day", 28},
        {"LEVO50", "Levothyroxine 50microgram tablets", "f8111", 50, "tablets", "micrograms", "06.02.01", true, false, "One tablet each morning", 28},
        {"SERT50", "Sertraline 50mg tablets", "dmA1.", 50, "tablets", "mg", "04.03.03", true, false, "One tablet once a day", 28},
        {"CITA20", "Citalopram 20mg tablets", "dmB2.", 20, "tablets", "mg", "04.03.03", true, false, "One tablet once a day", 28},
        {"PARA500", "Paracetamol 500mg tablets", "di21.", 500, "tablets", "mg", "04.07.01", true, false, "Two tablets up to four times a day", 100},
        {"COCO30", "Co-codamol 30mg/500mg tablets", "dj3v.", 30, "tablets", "mg", "04.07.01", true, false, "One or two tablets up to four times a day", 100},
        {"IBUP400", "Ibuprofen 400mg tablets", "j211.", 400, "tablets", "mg", "10.01.01", true, false, "One tablet three times a day with food", 84},
        {"AMOX500", "Amoxicillin 500mg capsules", "e311.", 500, "capsules", "mg", "05.01.01", true, false, "One capsule three times a day", 21},
        {"NITR50", "Nitrofurantoin 50mg capsules", "eb12.", 50, "capsules", "mg", "05.01.13", true, false, "One capsule four times a day", 12},
        {"FLUC100", "Flucloxacillin 500mg capsules", "e3A1.", 500, "capsules", "mg", "05.01.01", true, false, "One capsule four times a day", 28},
        {"DOXY100", "Doxycycline 100mg capsules", "e61B.", 100, "capsules", "mg", "05.01.03", true, false, "Two capsules on the first day then one capsule daily", 8},
        {"MICR30", "Microgynon 30 tablets", "gd2a.", 30, "tablets", "micrograms", "07.03.01", false, false, "One tablet daily for 21 days then 7 days off", 63},
        {"CETI10", "Cetirizine 10mg tablets", "c8D1.", 10, "tablets", "mg", "03.04.01", true, false, "One tablet once a day", 30},
        {"FURO40", "Furosemide 40mg tablets", "bd61.", 40, "tablets", "mg", "02.02.02", true, false, "One tablet each morning", 28},
        {"WARF1", "Warfarin 1mg tablets", "bu1a.", 1, "tablets", "mg", "02.08.02", true, false, "As directed by the anticoagulant clinic", 56},
    };
    return drugs;
}

// Same lookup as Test(), by drug code. The code, not the name, tells similar products apart:
// ATEN50 and ATEN50OLD are both atenolol 50mg tablets, but only the second carries the
// discontinued flag.
const DrugDef& Drug(const char* code) {
    for (const auto& d : Drugs())
        if (std::strcmp(d.code, code) == 0) return d;
    throw Error(QStringLiteral("no drug %1 in the catalogue").arg(QLatin1String(code)));
}

// Each code is a three-letter group followed by a three-digit number. The numbers have gaps
// (COT015 is followed by COT019, COM005 by COM007), so a code is a key to look up and not a
// position in its group. FMT001 and FMT002 are also written as format categories by
// WriteCatalogue, so changing them here means changing them there.
const std::vector<CodeDef>& PickItems() {
    static const std::vector<CodeDef> items = {
        {"SEX001", "Male"}, {"SEX002", "Female"}, {"SEX003", "Indeterminate"},
        {"TTL001", "Mr"}, {"TTL002", "Mrs"}, {"TTL003", "Ms"}, {"TTL004", "Miss"}, {"TTL005", "Dr"},
        {"TTL006", "Prof"}, {"TTL007", "Rev"},
        {"ROL001", "GP Partner"}, {"ROL002", "GP Registrar"}, {"ROL003", "Salaried GP"},
        {"ROL004", "Practice Nurse"}, {"ROL005", "Health Care Assistant"}, {"ROL006", "Practice Manager"},
        {"ROL007", "Receptionist"},
        {"COT001", "Clinical Administration"}, {"COT002", "Home Visit"}, {"COT003", "Out of Hours Visit"},
        {"COT004", "Hospital Admission Note"}, {"COT005", "Outpatient Letter"}, {"COT006", "Repeat Issue"},
        {"COT007", "Emergency Surgery Consultation"}, {"COT008", "Nurse Clinic"},
        {"COT009", "Surgery Consultation"}, {"COT010", "Telephone Consultation"},
        {"COT011", "Medication Review"}, {"COT012", "Chronic Disease Review"}, {"COT013", "Night Visit"},
        {"COT014", "Video Consultation"}, {"COT015", "Results Recording"}, {"COT019", "Clinical Data Entry"},
        {"COT022", "Third Party Consultation"},
        {"SED001", "Diagnosis"}, {"SED002", "Symptom"}, {"SED003", "Examination"}, {"SED004", "Procedure"},
        {"SED005", "History"}, {"SED006", "Third Party Information"}, {"SED007", "Administration"},
        {"COM001", "Home Telephone"}, {"COM002", "Practice Telephone"}, {"COM003", "Fax"},
        {"COM004", "Mobile Telephone"}, {"COM005", "Work Telephone"}, {"COM007", "E-mail"},
        {"COM012", "Emergency Contact"}, {"COM013", "Ex-Directory"}, {"COM014", "Relative"},
        {"COM015", "Carer"}, {"COM017", "Second Home Telephone"}, {"COM018", "Second E-mail"},
        {"ADD001", "Main Address"}, {"ADD002", "Temporary Address"},
        {"PRA001", "Main Site"}, {"PRA002", "Branch Surgery"},
        {"FMT001", "Output Format"}, {"FMT002", "Screen Format"},
        {"LNK001", "Contact"}, {"LNK002", "Family Member"},
        {"RST001", "CDSS Search"}, {"RST002", "Group Reminder"}, {"RST003", "Patient Reminder"},
        {"RST004", "Practice Reminder"}, {"RST005", "Recall Reminder"}, {"RST006", "Screening Reminder"},
        {"LET001", "Referral Letter"}, {"LET002", "Discharge Summary"}, {"LET003", "Outpatient Clinic Letter"},
        {"LET004", "Radiology Report"}, {"LET005", "Insurance Report"}, {"LET006", "Solicitor Letter"},
        {"LET007", "Patient Letter"},
        {"MMT001", "Scanned Document"}, {"MMT002", "Image"}, {"MMT003", "ECG Tracing"},
        {"MMT004", "Photograph"}, {"MMT005", "E-mail Message"},
        {"TST001", "Normal"}, {"TST002", "Abnormal"}, {"TST003", "Borderline"}, {"TST004", "Repeat Requested"},
        {"URG001", "Routine"}, {"URG002", "Urgent"}, {"URG003", "Two Week Wait"},
        {"PRB001", "Major"}, {"PRB002", "Minor"},
        {"REG001", "Permanent"}, {"REG002", "Temporary"},
        {"ORG001", "Pharmacy"}, {"ORG002", "Hospital Trust"},
        {"APP001", "Booked"}, {"APP002", "Arrived"}, {"APP003", "Did Not Attend"},
    };
    return items;
}

// The hand-written codes come first, then those of the tests, then those of the drugs. Nothing
// removes duplicates: a code entered twice would be inserted twice by WriteCatalogue, while
// ReadTerm would return the earlier term. Before adding a code here, look for it in Tests() and
// Drugs() too.
const std::vector<CodeDef>& ReadCodes() {
    // The lambda lets the list be assembled in steps and still end up const. It runs once, on the
    // first call, and calls Tests() and Drugs(), so neither of those may call ReadCodes() in turn:
    // entering the initialisation of a static again from within itself is undefined behaviour.
    static const std::vector<CodeDef> codes = [] {
        // Codes are written with all five characters, shorter ones padded with dots, and case
        // matters. Lookups compare the whole string, so heart failure is found as "G58.." and not
        // as "G58".
        std::vector<CodeDef> c = {
            // diabetes
            {"C10..", "Diabetes mellitus"}, {"C10E.", "Type 1 diabetes mellitus"},
            {"C10F.", "Type 2 diabetes mellitus"}, {"C10F7", "Type 2 diabetes mellitus - poor control"},
            {"C10FJ", "Insulin treated Type 2 diabetes mellitus"},
            {"66A..", "Diabetic monitoring"}, {"66AS.", "Diabetic annual review"},
            {"66Ac.", "Diabetic peripheral neuropathy screening"},
            // hypertension and heart disease
            {"G2...", "Hypertensive disease"}, {"G20..", "Essential hypertension"},
            {"G200.", "Malignant essential hypertension"}, {"G201.", "Benign essential hypertension"},
            {"662P.", "Hypertension monitoring"}, {"6628.", "Hypertension annual review"},
            {"G3...", "Ischaemic heart disease"}, {"G30..", "Acute myocardial infarction"},
            {"G30X.", "Acute transmural myocardial infarction of unspecif site"},
            {"G33..", "Angina pectoris"}, {"G33z.", "Angina pectoris NOS"}, {"G3z..", "Ischaemic heart disease NOS"},
            {"G5...", "Other forms of heart disease"}, {"G58..", "Heart failure"},
            {"G573.", "Atrial fibrillation and flutter"}, {"6A2..", "Coronary heart disease annual review"},
            // respiratory
            {"H3...", "Chronic obstructive pulmonary disease"}, {"H33..", "Asthma"},
            {"H330.", "Extrinsic (atopic) asthma"}, {"H333.", "Acute exacerbation of asthma"},
            {"H33z.", "Asthma unspecified"}, {"663..", "Respiratory disease monitoring"},
            {"663U.", "Asthma management plan given"}, {"66YJ.", "Asthma annual review"},
            {"H05z.", "Upper respiratory infection NOS"}, {"H06z0", "Chest infection NOS"},
            {"H01..", "Acute sinusitis"}, {"H03..", "Acute tonsillitis"},
            // smoking and alcohol
            {"137..", "Tobacco consumption"}, {"1371.", "Never smoked tobacco"}, {"137R.", "Current smoker"},
            {"137S.", "Ex smoker"}, {"137P.", "Cigarette smoker"}, {"8CAL.", "Smoking cessation advice"},
            {"136..", "Alcohol consumption"}, {"1361.", "Teetotaller"}, {"1362.", "Drinks rarely"},
            {"136N.", "Light drinker"}, {"136P.", "Moderate drinker"},
            // examinations
            {"246..", "O/E - blood pressure reading"}, {"2469.", "O/E - Systolic BP reading"},
            {"246A.", "O/E - Diastolic BP reading"}, {"22A..", "O/E - weight"}, {"22K..", "Body Mass Index"},
            {"229..", "O/E - height"},
            // scores
            {"388m.", "Patient health questionnaire 9 score"}, {"388N.", "Hospital anxiety and depression scale"},
            {"38DT.", "QRISK2 cardiovascular disease 10 year risk score"},
            // common problems
            {"1B1G.", "Headache"}, {"N142.", "Pain in lumbar spine"}, {"K190.", "Urinary tract infection, site not specified"},
            {"M03z.", "Cellulitis NOS"}, {"E2B..", "Depressive disorder NEC"}, {"E200.", "Anxiety states"},
            {"N05..", "Osteoarthritis"}, {"M11..", "Atopic dermatitis and related conditions"},
            {"J16y4", "Gastro-oesophageal reflux"}, {"F4C0.", "Acute conjunctivitis"},
            {"1C13.", "Deafness"}, {"N245.", "Shoulder pain"}, {"1971.", "Abdominal pain"}, {"F26..", "Migraine"},
            {"C04..", "Acquired hypothyroidism"}, {"1J0..", "Chronic kidney disease"}, {"1Z13.", "Chronic kidney disease stage 3"},
            // procedures and administration
            {"7L19.", "Ear syringing"}, {"8B31.", "Repeat prescription"}, {"8B3S.", "Medication review"},
            {"9N1C.", "Seen in clinic"}, {"9D11.", "Med3 - doctor's statement"},
            {"8H4..", "Referral to specialist"}, {"8H44.", "Cardiological referral"}, {"8H45.", "Chest physician referral"},
            {"8H46.", "Diabetic medicine referral"}, {"8H48.", "Orthopaedic referral"}, {"8H4E.", "Dermatological referral"},
            {"9N3A.", "Letter from specialist"}, {"9N36.", "Discharge summary received"},
            // immunisations
            {"65E..", "Influenza vaccination"}, {"6572.", "Pneumococcal vaccination"}, {"65F..", "Tetanus vaccination"},
            {"65M1.", "Measles mumps and rubella vaccination - first dose"}, {"6564.", "Diphtheria tetanus and pertussis vaccination"},
            {"65FS.", "Shingles vaccination"},
            // recalls
            {"9OL..", "Diabetes monitoring administration"}, {"9OI..", "Hypertension monitoring administration"},
            {"9OJ..", "Asthma monitoring administration"},
        };
        // Uses the full Read term and not the test's short name: "42W5." gets "Haemoglobin A1c
        // level - IFCC standardised", not "HbA1c".
        for (const auto& t : Tests()) c.push_back({t.readCode, t.readTerm});
        // A drug has no separate term, so its product name serves: "f311." reads "Metformin 500mg
        // tablets".
        for (const auto& d : Drugs()) c.push_back({d.readCode, d.name});
        return c;
    }();
    return codes;
}

// Returns the term of the first entry whose code matches exactly. The text belongs to the static
// data, so the caller must not free it and may keep the pointer. Codes of tests and drugs are
// found as well, because ReadCodes() includes them.
const char* ReadTerm(const char* code) {
    for (const auto& c : ReadCodes())
        if (std::strcmp(c.code, code) == 0) return c.term;
    // Throwing keeps a mistyped code from passing on as a null term. "G33Z." ends here, for
    // example, because the dictionary has "G33z.".
    throw Error(QStringLiteral("no Read code %1 in the dictionary").arg(QLatin1String(code)));
}

// Inserts the whole catalogue into tables that must already exist, since nothing here creates
// them. It is meant for a database without a catalogue: it neither deletes nor looks for earlier
// rows, so a second run would try to insert everything again. It starts no transaction of its own,
// so a caller that wants all or nothing has to provide one around the call.
void WriteCatalogue(Database& db) {
    // The SQL fixes auditflag at 1, so every area starts as current. A superseded area therefore
    // needs a separate UPDATE after its insert, as for 5003 below.
    Statement entity(db.handle(),
                     "INSERT INTO entity(entity_id, mnemonic, name, dbf, is_clinical, auditflag) VALUES(?,?,?,?,?,1)");
    // Here auditflag is a parameter, because current and superseded formats are written through
    // the same statement. The fixed sysdate keeps the rows the same whenever the database is made.
    Statement format(db.handle(),
                     "INSERT INTO format(entity_id, format_ty, mnemonic, format_str, category, auditflag, sysdate) "
                     "VALUES(?,?,?,?,?,?,'2019-04-01 09:00:00')");
    // One counter numbers the formats of all areas and tests, so the ids follow the order of the
    // tables. CLINICAL takes 1, 2 and 3 for its three formats and GENERAL then gets 4. Inserting
    // an area in the middle of Areas() renumbers the formats of all those after it.
    int formatId = 1;
    // Writes one entity row and its formats. The lambda captures by reference, so formatId keeps
    // rising from call to call, and both loops below share it.
    auto addArea = [&](int id, const char* mnemonic, const char* name, const char* dbf, bool clinical,
                       const char* formatStr) {
        // Housekeeping areas such as CLINSYS have no source file, so an empty Value is bound in
        // place of a null string pointer.
        entity.Run({id, mnemonic, name, dbf ? Value(dbf) : Value(), clinical ? 1 : 0});
        // The entity row is already written at this point. BPAMB and AUDITLOG thus exist as areas
        // without any format, a case that readers of the format table have to expect, and they use
        // up no format number.
        if (!formatStr) return;
        // The current-problem area keeps its format under the ten-letter mnemonic.
        const QString formatMnemonic = QString::fromLatin1(mnemonic) == QLatin1String("PF_CURR")
                                           ? QStringLiteral("PF_CURRENT") : QString::fromLatin1(mnemonic);
        // Category FMT001 together with auditflag 1 marks the current output format. The two extra
        // formats below each differ from it in just one of these, so a query has to test both.
        format.Run({formatId++, id, formatMnemonic, formatStr, "FMT001", 1});
        // The host also keeps a screen format and a superseded output format of some areas; the
        // letters must pick the current output format.
        if (id == kClinical || id == kBp) {
            // Current like the real output format, so only the category FMT002 sets it apart.
            format.Run({formatId++, id, formatMnemonic, "SCREEN+EVENTDATE+READ_CODE", "FMT002", 1});
            // Has the output category, so only auditflag 0 sets it apart. Its id is higher than
            // that of the current format (3 against 1 for CLINICAL), so picking the highest id
            // would choose the wrong one.
            format.Run({formatId++, id, formatMnemonic, "OLD+EVENTDATE+READ_CODE", "FMT001", 0});
        }
    };
    // Areas go before tests, which gives the areas the lower format numbers. Swapping the two
    // loops would change nearly every format id.
    for (const auto& a : Areas()) addArea(a.id, a.mnemonic, a.name, a.dbf, a.clinical, a.format);
    // All tests get the same source file, clinical flag and format, so a row in Tests() needs none
    // of these.
    for (const auto& t : Tests()) addArea(t.id, t.mnemonic, t.name, "TEST.DBF", true, kTestFormat);
    // A superseded catalogue row: the letters must never see it.
    entity.Run({5003, "CLINOLD", "Clinical (old)", "CLINICAL.DBF", 1});
    // Must follow the insert, which always writes auditflag 1. It matches on the id alone, so an
    // area or test that was given 5003 would be retired as well. The row was inserted directly and
    // not through addArea, so it has no format.
    db.Exec("UPDATE entity SET auditflag = 0 WHERE entity_id = 5003");

    // Pick items and Read codes share the CodeDef type, so what the dictionary calls a term lands
    // in the text column here.
    Statement pick(db.handle(), "INSERT INTO pickitem(code, text, auditflag) VALUES(?,?,1)");
    for (const auto& p : PickItems()) pick.Run({p.code, p.term});

    Statement read(db.handle(), "INSERT INTO newread(master_id, read_code, read_term, auditflag) VALUES(0,?,?,1)");
    // This loop also writes the codes of the tests and the drugs, so neither needs an insert into
    // newread of its own.
    for (const auto& c : ReadCodes()) read.Run({c.code, c.term});

    // The ten placeholders cover the columns up to discontinu. The last three are fixed: not a
    // formulary entry, not suppressed, and main. A product that differs in these needs its own
    // SQL, as the two rows after the loop do.
    Statement drug(db.handle(),
                   "INSERT INTO drug(drug_code, name, nameorder, read_code, strength, form, units, bnf_code, generic,"
                   " discontinu, formulary, suppress, main) VALUES(?,?,?,?,?,?,?,?,?,?,0,0,1)");
    // The search key is worked out at this point and not kept in the table, so it cannot drift
    // from the name. Discontinued products are written too, with discontinu set to 1, and it is
    // left to queries to exclude them.
    for (const auto& d : Drugs())
        drug.Run({d.code, d.name, NameOrder(d.name), d.readCode, d.strength, d.form, d.units,
                  d.bnf, d.generic ? 1 : 0, d.discontinued ? 1 : 0});
    // A local formulary entry and a suppressed one, which the national searches leave out.
    db.Exec("INSERT INTO drug(drug_code, name, nameorder, read_code, strength, form, units, bnf_code, generic,"
            " discontinu, formulary, suppress, main) VALUES"
            "('LOCAMOX', 'Amoxicillin 500mg capsules (practice stock)', 'AMOXICILLIN 500MG CAPSULES (PRACTICE STOCK)',"
            " 'e311.', 500, 'capsules', 'mg', '05.01.01', 1, 0, 1, 0, 1),"
            "('SUPPARA', 'Paracetamol 500mg soluble tablets', 'PARACETAMOL 500MG SOLUBLE TABLETS', 'di2A.', 500,"
            " 'soluble tablets', 'mg', '04.07.01', 1, 0, 0, 1, 1)");

    Statement imm(db.handle(), "INSERT INTO immuform(immscode, name, stage, auditflag) VALUES(?,?,?,1)");
    // The last number is how many stages a vaccine has. It must be at least 1, since a vaccine
    // with 0 would get no row at all.
    const struct { const char* code; const char* name; int stages; } imms[] = {
        {"FLU", "Influenza", 1}, {"PNEUMO", "Pneumococcal", 1}, {"TETANUS", "Tetanus", 3},
        {"DTP", "Diphtheria, Tetanus and Pertussis", 3}, {"MMR", "Measles, Mumps and Rubella", 2},
        {"HEPB", "Hepatitis B", 3}, {"SHINGLES", "Shingles (Herpes Zoster)", 1}, {"COVID19", "COVID-19", 3},
    };
    // Writes one row for each stage, counted from 1: Influenza gets a single row with stage 1, and
    // Tetanus gets three with stages 1, 2 and 3 under the same code. The code alone therefore does
    // not identify a row; code and stage together do.
    for (const auto& i : imms)
        for (int s = 1; s <= i.stages; ++s) imm.Run({i.code, i.name, s});
}

}  // namespace host
