/*
 * Runs the patient and practice readers against a real temporary database and compares what they
 * leave behind. A test inserts its rows through Host::Exec, takes a Context and then calls the
 * reader; the context works on the Host's own stores, so results are read from h.patient or
 * h.practice. Lines shown on the progress window and errors given to the reporter are checked too.
 * The fixture's today is 1 January 2026, which decides ages and which consultations are recent.
 * Helpers for dates, contacts, codes and texts are tested beside the readers.
 */
#include "host_fixture.h"
#include "server/details/patient_details.h"
#include "server/details/practice_details.h"

#include <gtest/gtest.h>

namespace {

using qmtest::Host;

// The sex texts are stored in capitals, so an expected "Female" also shows the change of case.
// XYZ004 has no text but shares its first three letters with XYZ001, which the GetDBOentry cases
// rely on.
const char* kDictionary = R"SQL(
INSERT INTO pickitem(code, text) VALUES ('SEX001','MALE'),('SEX002','FEMALE'),
  ('COT001','Surgery consultation'),('COT002','Home visit'),('COT003','Telephone call'),('COT004','Letter from outside'),
  ('ROL001','GP Partner'),('ROL002','GP Registrar'),('ROL003','Practice Nurse'),('XYZ001','Category head');
INSERT INTO pickitem(code, text) VALUES ('XYZ004', NULL);
INSERT INTO staff(entity_id, title, forename, surname, role) VALUES
  (1,'Dr','ALAN','HARTLEY','ROL001'),(2,'Dr','Beth','Ives','ROL002'),(3,'Sister','Cara','Jones','ROL003');
INSERT INTO organisation(entity_id, name) VALUES (10, 'BOOTS THE CHEMIST');
)SQL";

// A patient with everything: two mobiles (one filed twice), an ex-directory row, a home number.
const char* kAnn = R"SQL(
INSERT INTO patient(entity_id, title, forename1, forename2, surname, dob, sex, accept, reg_gp, usual_gp,
  pref_pharm, chi_no, nhs_no, newnhsno) VALUES
  (123,'MRS','ANN','marie','SMITH','1950-12-15','SEX002','1980-05-01',1,2,10,'512345678','4445556666','1234567890');
INSERT INTO newadd(master_id, master_ty, category, house_name, house_no, road_name, local_name, town_name,
  county_nam, postcode) VALUES (123,1,'ADD001',NULL,'12','HIGH STREET','little haven','BIGTOWN',NULL,'AB1 2CD');
INSERT INTO telephone(master_id, master_ty, category, number, sysdate) VALUES
  (123,1,'COM004','07700 900001','2025-01-01 10:00:00'),
  (123,1,'COM013','ex-directory','2024-06-01 10:00:00'),
  (123,1,'COM004','07700 900002','2020-01-01 10:00:00'),
  (123,1,'COM004','07700 900001','2019-01-01 10:00:00'),
  (123,1,'COM001','01234 111111','2018-01-01 10:00:00'),
  (123,1,'COM099','not a contact','2018-01-01 10:00:00'),
  (123,1,'COM001',NULL,'2017-01-01 10:00:00');
INSERT INTO consult(master_id, category, eventdate, clinician) VALUES
  (123,'COT001','2025-03-01',2),(123,'COT003','2025-04-01',2),(123,'COT002','2025-05-01',2),
  (123,'COT001','2025-06-01',1),
  (123,'COT001','2025-06-02',3),(123,'COT001','2025-06-03',3),(123,'COT001','2025-06-04',3),(123,'COT001','2025-06-05',3),
  (123,'COT004','2025-06-06',1),(123,'COT004','2025-06-07',1),(123,'COT004','2025-06-08',1),
  (123,'COT001','2020-01-01',1),(123,'COT001','2020-01-02',1),(123,'COT001','2020-01-03',1);
)SQL";

// Null goes through NullToText so that it compares as text. The walk leaves the recordset past its
// last row, so a caller must move it before reading a current row again.
std::vector<QString> Column(ado::Recordset& rs, const QString& field) {
    std::vector<QString> out;
    for (rs.MoveFirst(); !rs.Eof(); rs.MoveNext()) out.push_back(qm::NullToText(rs.Fields(field).Value()));
    return out;
}

// The leap-day cases fix the rule for years without a 29 February: born on 29 February 2000, a
// person is still 20 on 28 February 2021 and turns 21 on 1 March.
TEST(CompletedYears, CountsOnlyBirthdaysReached) {
    struct Case {
        QDate birth, at;
        int years;
    } cases[] = {
        {QDate(1950, 12, 15), QDate(2026, 1, 1), 75},   // a year is not counted before the birthday
        {QDate(1950, 12, 15), QDate(2026, 12, 15), 76}, // on the birthday it is
        {QDate(1950, 1, 1), QDate(2020, 6, 30), 70},
        {QDate(2000, 2, 29), QDate(2021, 2, 28), 20},
        {QDate(2000, 2, 29), QDate(2021, 3, 1), 21},
        {QDate(2025, 6, 1), QDate(2026, 1, 1), 0},
    };
    for (const auto& k : cases) EXPECT_EQ(qm::CompletedYears(k.birth, k.at), k.years) << k.birth.toString().toStdString();
}

TEST(PatientDetails, FillsTheStoreAndTheRecordset) {
    Host h;
    h.Exec(kDictionary);
    h.Exec(kAnn);
    auto ctx = h.Context(123);
    ado::RecordsetPtr rs;
    qm::PatientDetails(ctx, rs);
    // The message is built only when the check fails, and then there is at least one report, so
    // at(0) has an element to read.
    EXPECT_TRUE(h.reporter.reports().empty()) << h.reporter.reports().at(0).error.description.toStdString();

    const auto& e = h.patient;
    EXPECT_EQ(e[15], "Mrs");
    EXPECT_EQ(e[16], "Ann");
    EXPECT_EQ(e[17], "Marie");
    EXPECT_EQ(e[18], "Smith");
    EXPECT_EQ(e[19], "15/12/1950");
    EXPECT_EQ(e[20], "75");  // born December 1950, on 1 January 2026: not yet 76
    EXPECT_EQ(e[21], "Female");
    // The nine stored digits are padded to ten, 0512345678, then split six and four with two
    // spaces between.
    EXPECT_EQ(e[22], "051234  5678");
    EXPECT_EQ(e[23], "123 456 7890");
    EXPECT_EQ(e[24], "BOOTS THE CHEMIST");
    EXPECT_EQ(e[25], "Dr Alan Hartley");
    EXPECT_EQ(e[26], "Dr Beth Ives");
    // The nurse's four consultations, the partner's three letters and the partner's three visits
    // of 2020 are all left out. Counting either the letters or the old visits would give the
    // partner 1 + 3 = 4 against the registrar's 3.
    EXPECT_EQ(e[27], "Dr Beth Ives");  // three with the registrar beat one with the partner
    EXPECT_EQ(e[28], "01/05/1980");
    // No house name: the address starts with the number and road; no county leaves no line (an
    // empty line in an address shows as a gap in a letter's address block).
    EXPECT_EQ(e[1], "");
    EXPECT_EQ(e[2], "12 ");
    EXPECT_EQ(e[3], "12 High Street");
    // The lines are joined by breaks with none after the postcode, whereas the practice's address
    // ends every line with one.
    EXPECT_EQ(e[8], "12 High Street\r\nLittle Haven\r\nBigtown\r\nAB1 2CD");
    EXPECT_EQ(e[6], "");
    EXPECT_EQ(e[9], "01234 111111");
    EXPECT_EQ(e[10], "07700 900001");  // the newest mobile
    EXPECT_EQ(e[11], "");
    EXPECT_EQ(e[14], "");

    ASSERT_TRUE(rs);
    ASSERT_EQ(rs->Fields().Count(), 31);
    EXPECT_EQ(rs->Fields(0).Name(), "Title");
    EXPECT_EQ(rs->Fields(30).Name(), "Email2");
    EXPECT_EQ(rs->Fields("Address").DefinedSize(), 250);
    EXPECT_EQ(rs->Fields("Age").DefinedSize(), 4);
    EXPECT_EQ(rs->Fields("HomeTel").Type(), ado::adVarChar);
    rs->MoveFirst();
    EXPECT_EQ(rs->Fields("ForeName").Value().toString(), "Ann");
    EXPECT_EQ(rs->Fields("MostSeenGP").Value().toString(), "Dr Beth Ives");
    EXPECT_EQ(rs->Fields("nhs").Value().toString(), "123 456 7890");
    EXPECT_EQ(rs->Fields("Address").Value().toString(), e[8]);
    // Two mobiles, the one filed twice kept once; the ex-directory row fills only ExDir.
    EXPECT_EQ(Column(*rs, "Mobile"), (std::vector<QString>{"07700 900001", "07700 900002"}));
    // Each contact column fills from the top on its own. The two mobiles make two rows, and the
    // shorter columns are blank in the second. The COM099 row and the COM001 row without a number
    // add nothing.
    EXPECT_EQ(Column(*rs, "ExDir"), (std::vector<QString>{"ex-directory", ""}));
    EXPECT_EQ(Column(*rs, "HomeTel"), (std::vector<QString>{"01234 111111", ""}));

    // The queries were shown with their prefix, and the steps on the status line.
    std::vector<QString> sql = h.ui.Lines(ui::ProgressChange::Sql);
    // Without this an empty list would pass the loop below with nothing checked.
    ASSERT_FALSE(sql.empty());
    for (const auto& s : sql) {
        if (s.startsWith("Select dbo.PICK")) continue;  // GetDBOentry shows its own query bare
        EXPECT_TRUE(s.startsWith("GetPatientDetails: ")) << s.toStdString();
    }
    EXPECT_EQ(h.ui.Lines(ui::ProgressChange::Message),
              (std::vector<QString>{"Get Patient Details", "Patient Address", "Patient Address retrieved", "Get Telephone",
                                    "Telephone retrieved"}));
}

// The leaving date replaces today when the age is worked out: from 1 September 1950 to 30 June
// 2020 is 69 completed years, whereas the fixture's today would give 75.
TEST(PatientDetails, LeaversOldNumbersAndNoRecentGp) {
    Host h;
    h.Exec(kDictionary);
    h.Exec(R"SQL(
INSERT INTO patient(entity_id, forename1, surname, dob, out_date, sex, usual_gp, nhs_no, newnhsno, chi_no) VALUES
  (200,'BOB','JONES','1950-09-01','2020-06-30','SEX001',1,'ABC 123 D','  ','   ');
INSERT INTO newadd(master_id, master_ty, category, house_name, house_no, road_name, town_name, county_nam, postcode)
  VALUES (200,1,'ADD001','rose cottage',NULL,'mill lane','OLDTOWN','KENT','ZZ9 9ZZ');
INSERT INTO consult(master_id, category, eventdate, clinician) VALUES (200,'COT001','2025-03-01',3);
)SQL");
    auto ctx = h.Context(200);
    ado::RecordsetPtr rs;
    qm::PatientDetails(ctx, rs);
    EXPECT_TRUE(h.reporter.reports().empty());
    EXPECT_EQ(h.patient[20], "69");  // on the day he left, his 70th birthday had not come
    EXPECT_EQ(h.patient[21], "Male");
    EXPECT_EQ(h.patient[22], "");
    // newnhsno holds two spaces and counts as absent, so nhs_no is taken; it is not all digits,
    // and no grouping is applied.
    EXPECT_EQ(h.patient[23], "ABC 123 D");  // old-style number exactly as stored
    EXPECT_EQ(h.patient[26], "Dr Alan Hartley");
    EXPECT_EQ(h.patient[27], "Dr Alan Hartley");  // only a nurse seen: the usual GP
    EXPECT_EQ(h.patient[17], "");
    EXPECT_EQ(h.patient[8], "Rose Cottage\r\nMill Lane\r\nOldtown\r\nKent\r\nZZ9 9ZZ") << "no locality, no line";
    rs->MoveFirst();
    // A missing middle name is Null in the recordset though its store entry is empty text, so code
    // reading the field must allow for Null.
    EXPECT_TRUE(rs->Fields("MidName").IsNull());
    // The field is the house number followed by a space; with no number only the space is left.
    EXPECT_EQ(rs->Fields("HouseNo").Value().toString(), " ");
}

// The fixture's reporter answers Ignore, so the read may go on and report again; the test fixes
// the label of each report and not their number.
TEST(PatientDetails, UnknownPatientIsReportedNotCrashed) {
    Host h;
    h.Exec(kDictionary);
    auto ctx = h.Context(999);
    ado::RecordsetPtr rs;
    qm::PatientDetails(ctx, rs);
    for (const auto& e : h.patient) EXPECT_TRUE(e.isEmpty());
    ASSERT_FALSE(h.reporter.reports().empty());
    for (const auto& r : h.reporter.reports()) EXPECT_EQ(r.label, "PatientDetails");
}

// The address has 82 characters and the field holds 60. The second call must still see it as
// filed, although the recordset has only the cut text. The first contact uses the row already
// added, so three calls end with two rows, and the store entry keeps the first value at full
// length.
TEST(StoreContact, LongNumbersAreFiledOnceAndEntriesKeepTheFirst) {
    Host h;
    auto ctx = h.Context(1);
    ado::Recordset rs;
    rs.Fields().Append("Email", ado::adVarChar, 60);
    rs.Open();
    rs.AddNew();
    const QString longAddress = QString(70, 'a') + "@example.org";
    qm::StoreContact(ctx, 14, longAddress, "Email", rs);
    qm::StoreContact(ctx, 14, longAddress, "Email", rs);
    qm::StoreContact(ctx, 14, "b@example.org", "Email", rs);
    EXPECT_EQ(rs.RecordCount(), 2);
    EXPECT_EQ(h.patient[14], longAddress);
    EXPECT_EQ(Column(rs, "Email"), (std::vector<QString>{longAddress.left(60), "b@example.org"}));
}

// A code without text falls back in steps: a single space when its category is known, empty text
// when it is not, and Null for an unknown code when noFallback is set.
TEST(GetDBOentry, KnownUnknownAndCategoryOnly) {
    Host h;
    h.Exec(kDictionary);
    auto ctx = h.Context(1);
    struct Case {
        QString code;
        bool noFallback;
        QVariant expected;
    } cases[] = {
        {"SEX002", false, QString("Female")},
        {"XYZ004", false, QString(" ")},   // no text, but its category is known
        {"QQQ004", false, QString("")},    // nothing known
        {"XYZ04", false, QString("")},     // not a six-character code
        {"QQQ004", true, QVariant()},      // Null when asked for no fallback
        {"O'Brien", false, QString("")},   // a quote in a code is only text
    };
    for (const auto& k : cases) {
        const QVariant v = qm::GetDBOentry(ctx, k.code, "PICK", k.noFallback);
        // Null has to be compared apart from the text, because toString gives empty text for Null
        // and for an empty string alike.
        EXPECT_EQ(v.isNull(), k.expected.isNull()) << k.code.toStdString();
        EXPECT_EQ(v.toString(), k.expected.toString()) << k.code.toStdString();
    }
    EXPECT_TRUE(h.reporter.reports().empty());
    qm::GetDBOentry(ctx, "SEX001", "PICK('x') --", false);
    ASSERT_EQ(h.reporter.reports().size(), 1u);
    EXPECT_EQ(h.reporter.reports()[0].label, "GetDBOentry");
}

// Practice addresses share a table with the patients' and are told apart by master_ty, 61 for a
// practice and 1 for a patient. Of the two practice rows, PRA001 is the main site that must be
// chosen.
const char* kPractice = R"SQL(
INSERT INTO practice(entity_id, category, name) VALUES (1,'PRA001','THE HIGH STREET SURGERY'),(2,'PRA002','Branch');
INSERT INTO newadd(master_id, master_ty, category, house_name, house_no, road_name, local_name, town_name,
  county_nam, postcode) VALUES (1,61,'ADD001',NULL,'1','high street',NULL,'BIGTOWN','KENT','AB1 1AA');
)SQL";

TEST(PracticeDetails, NameAddressTelephoneAndFax) {
    Host h;
    h.Exec(kPractice);
    h.Exec(R"SQL(INSERT INTO telephone(master_id, master_ty, category, number) VALUES
      (1,61,'COM003','01234 000001'),(1,61,'COM002','01234 567890'),(1,61,'COM003','01234 000002');)SQL");
    auto ctx = h.Context(0);
    qm::PracticeDetails(ctx);
    EXPECT_TRUE(h.reporter.reports().empty());
    const auto& e = h.practice;
    EXPECT_EQ(e[0], "The High Street Surgery");
    EXPECT_EQ(e[1], "");
    EXPECT_EQ(e[3], "1 High Street");
    EXPECT_EQ(e[8], "1 High Street\r\nBigtown\r\nKent\r\nAB1 1AA\r\n");
    EXPECT_EQ(e[9], "01234 567890");
    EXPECT_EQ(e[13], "01234 000002");  // the later of two faxes
    EXPECT_EQ(h.windows.progress().lblCompanyProduct, "The High Street Surgery\r\n" + e[8]);
    EXPECT_EQ(h.ui.Lines(ui::ProgressChange::Message),
              (std::vector<QString>{"Get Practice Name", "Get Practice Details", "Practice Details obtained"}));
    const auto sql = h.ui.Lines(ui::ProgressChange::Sql);
    ASSERT_EQ(sql.size(), 2u);
    EXPECT_TRUE(sql[0].startsWith("Select entity_id , PracticeTitle"));
    EXPECT_TRUE(sql[1].startsWith("PracticeDetails: Select number"));
}

// The practice name and the house name are stored in different case, yet both read The Old Mill in
// proper case. The label then shows the address alone, which already begins with that name.
// Missing telephone rows leave entries 9 and 13 empty and are not an error.
TEST(PracticeDetails, NoTelephonesAndNamedLikeItsBuilding) {
    Host h;
    h.Exec(R"SQL(
INSERT INTO practice(entity_id, category, name) VALUES (5,'PRA001','the old mill');
INSERT INTO newadd(master_id, master_ty, category, house_name, road_name, town_name, postcode)
  VALUES (5,61,'ADD001','THE OLD MILL','river road','MILLTOWN','MT1 1MT');)SQL");
    auto ctx = h.Context(0);
    qm::PracticeDetails(ctx);
    EXPECT_TRUE(h.reporter.reports().empty());
    EXPECT_EQ(h.practice[8], "The Old Mill\r\nRiver Road\r\nMilltown\r\nMT1 1MT\r\n");
    EXPECT_EQ(h.practice[9], "");
    EXPECT_EQ(h.practice[13], "");
    EXPECT_EQ(h.windows.progress().lblCompanyProduct, h.practice[8]);  // not the name twice
}

// House name, locality and county hold blanks or empty text instead of NULL, and each is dropped
// like a missing one, leaving three lines.
TEST(PracticeDetails, AnEmptyTextInTheAddressGivesNoLine) {
    Host h;
    h.Exec(R"SQL(
INSERT INTO practice(entity_id, category, name) VALUES (5,'PRA001','the old mill');
INSERT INTO newadd(master_id, master_ty, category, house_name, road_name, local_name, town_name, county_nam, postcode)
  VALUES (5,61,'ADD001','  ','river road','','MILLTOWN',' ','MT1 1MT');)SQL");
    auto ctx = h.Context(0);
    qm::PracticeDetails(ctx);
    EXPECT_TRUE(h.reporter.reports().empty());
    EXPECT_EQ(h.practice[8], "River Road\r\nMilltown\r\nMT1 1MT\r\n");
}

TEST(PracticeDetails, NoMainSiteIsReported) {
    Host h;
    auto ctx = h.Context(0);
    qm::PracticeDetails(ctx);
    ASSERT_EQ(h.reporter.reports().size(), 1u);
    EXPECT_EQ(h.reporter.reports()[0].label, "PracticeDetails");
    EXPECT_EQ(h.windows.progress().lblCompanyProduct, "");
}

// ProperCase raises a letter only at the start or after a space, so letters after an apostrophe or
// hyphen become small, and double spaces survive. FormatDigits fills its mask from the right:
// surplus digits go to the front group, as in 1234 567 8901, and a text that is not all digits
// comes back unchanged. A 0 in the mask pads with zeros.
TEST(DetailTexts, ProperCaseAndDigitMasks) {
    EXPECT_EQ(qm::ProperCase("ANN o'NEIL-SMITH  jr"), "Ann O'neil-smith  Jr");
    EXPECT_EQ(qm::ProperCase(""), "");
    struct Case {
        QString text, mask, out;
    } cases[] = {
        {"512345678", "000000  0000", "051234  5678"},
        {"1234567890", "000000  0000", "123456  7890"},
        {"1234567890", "### ### ####", "123 456 7890"},
        {"0123456789", "### ### ####", "012 345 6789"},
        {"12345678901", "### ### ####", "1234 567 8901"},
        {"12AB", "### ### ####", "12AB"},
    };
    for (const auto& k : cases) EXPECT_EQ(qm::FormatDigits(k.text, k.mask), k.out) << k.text.toStdString();
}

}  // namespace
