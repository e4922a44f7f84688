// Carers, reminders and appointments as in-memory recordsets, against a fixture host with known
// rows, and written through ClinicalDetail as the extractor hands them over.
#include "server/sources/tests/sources_host.h"

#include "server/records/data_areas.h"
#include "server/sources/sources.h"

#include <QFile>

using namespace srctest;

namespace {

// Reads one field from every row, starting at the first whatever the current row, and leaves the
// recordset at its end. A recordset that was not opened gives an empty list, so a source that
// found nothing compares as empty.
QStringList Column(ado::Recordset& rs, const char* field) {
    QStringList out;
    if (rs.State() != ado::adStateOpen) return out;
    for (rs.MoveFirst(); !rs.Eof(); rs.MoveNext()) out << rs.Fields(QString::fromLatin1(field)).Value().toString();
    return out;
}

// ---------------------------------------------------------------- carers

TEST(RelationshipMatchesTest, RoleFilters) {
    // One contact is a carer and the other next of kin, so a role word must tell them apart; every
    // case runs against both texts.
    const QString daughter = R"(<Contact><Relationship Carer="true" NextOfKin="false"><![CDATA[Daughter]]></Relationship></Contact>)";
    const QString grandson = R"(<Contact><Relationship Carer="false" NextOfKin="true"><![CDATA[Grandson]]></Relationship></Contact>)";
    // A list holding one empty string means no filter. An exclude list changes what a failed
    // include means: with include "carer" alone the grandson is dropped, but with exclude
    // "daughter" beside it he passes because his text lacks that word.
    struct Case {
        QStringList include, exclude;
        bool daughterPasses, grandsonPasses;
    } cases[] = {
        {{""}, {""}, true, true},
        {{"carer"}, {""}, true, false},
        {{"nextofkin"}, {""}, false, true},
        {{"DAUGHTER"}, {""}, true, false},
        {{""}, {"son"}, true, false},            // "son" is in Grandson
        {{"carer"}, {"daughter"}, true, true},   // an include match wins; otherwise no exclusion matched
        {{"nobody"}, {""}, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qm::RelationshipMatches(c.include, c.exclude, daughter), c.daughterPasses) << c.include.join(",").toStdString();
        EXPECT_EQ(qm::RelationshipMatches(c.include, c.exclude, grandson), c.grandsonPasses) << c.exclude.join(",").toStdString();
    }
}

// Gaps at the start, in the middle and near the end must each close up, and six empty parts give
// an empty string, not line breaks.
TEST(JoinAddressLinesTest, NoBlankLines) {
    EXPECT_EQ(qm::JoinAddressLines("Rose Cottage", "4 Mill Lane", "Hebden", "Halifax", "West Yorks", "HX7 1AA"),
              "Rose Cottage\r\n4 Mill Lane\r\nHebden\r\nHalifax\r\nWest Yorks\r\nHX7 1AA");
    EXPECT_EQ(qm::JoinAddressLines("", "4 Mill Lane", "", "Halifax", "", "HX7 1AA"), "4 Mill Lane\r\nHalifax\r\nHX7 1AA");
    EXPECT_EQ(qm::JoinAddressLines("", "", "", "Halifax", "", "HX7 1AA"), "Halifax\r\nHX7 1AA") << "no leading break";
    EXPECT_EQ(qm::JoinAddressLines("", "", "", "", "", ""), "");
}

class CarersTest : public ::testing::Test {
protected:
    // Names are stored in capitals and the persons' titles as codes, so the expected "Whitfield"
    // and "Mrs" also show the conversion. The second mobile and the second address carry the later
    // sysdate and are the ones that must win. Links 5 and 6 point to person 51 again, so a missing
    // filter on auditflag or link kind would show as extra rows.
    void SetUp() override {
        // Patient 7's links: a daughter (person 50, carer and next of kin, two mobiles, an
        // address), a neighbour who is patient 9, a grandson with no telephone or address, the
        // district nurses (another entity type), a deleted link and a link of another kind.
        host.Exec(
            "INSERT INTO person(entity_id, title, forename, surname, auditflag) VALUES (50, 'TTL002', 'SUSAN', 'WHITFIELD', 1),"
            " (51, 'TTL001', 'LIAM', 'WHITFIELD', 1);"
            "INSERT INTO patient(entity_id, title, forename1, surname, auditflag) VALUES (9, 'Mrs', 'JOAN', 'BELL', 1);"
            "INSERT INTO telephone(master_id, master_ty, category, number, sysdate) VALUES"
            " (50, 58, 'COM004', '07700 900333', '2022-01-01 10:00:00'), (50, 58, 'COM004', '07700 900334', '2025-01-01 10:00:00'),"
            " (50, 58, 'COM007', 'susan@example.com', '2024-01-01 10:00:00'), (50, 58, 'COM012', '999', '2024-01-01 10:00:00'),"
            " (9, 1, 'COM001', '0113 496 0000', '2024-01-01 10:00:00');"
            "INSERT INTO newadd(master_id, master_ty, category, house_name, house_no, road_name, local_name, town_name, county_nam,"
            " postcode, sysdate) VALUES"
            " (50, 58, 'ADD001', NULL, '12 ', 'MILL LANE', NULL, 'HALIFAX', 'WEST YORKSHIRE', 'HX1 2AB', '2020-01-01 10:00:00'),"
            " (50, 58, 'ADD001', 'ROSE COTTAGE', '4', 'CHURCH STREET', 'HEBDEN', 'HALIFAX', NULL, 'HX7 1AA', '2024-01-01 10:00:00');"
            "INSERT INTO link(entity_id, from_id, to_id, to_ty, link, text, auditflag, sysdate) VALUES"
            " (1, 7, 50, 58, 'LNK001', '<Contact><Relationship Carer=\"true\" NextOfKin=\"true\"><![CDATA[Daughter]]></Relationship></Contact>', 1, '2022-01-01'),"
            " (2, 7, 9, 1, 'LNK001', '<Contact><Relationship Carer=\"false\" NextOfKin=\"false\"><![CDATA[Neighbour]]></Relationship></Contact>', 1, '2023-01-01'),"
            " (3, 7, 51, 58, 'LNK001', '<Contact><Relationship Carer=\"false\" NextOfKin=\"false\"><![CDATA[Grandson]]></Relationship></Contact>', 1, '2023-02-01'),"
            " (4, 7, 20, 70, 'LNK001', '<Contact><Relationship Carer=\"false\" NextOfKin=\"false\"><![CDATA[District nurses]]></Relationship></Contact>', 1, '2023-03-01'),"
            " (5, 7, 51, 58, 'LNK001', '<Contact><Relationship Carer=\"true\" NextOfKin=\"false\"><![CDATA[Old]]></Relationship></Contact>', 0, '2021-01-01'),"
            " (6, 7, 51, 58, 'LNK002', '<Contact><Relationship Carer=\"true\" NextOfKin=\"false\"><![CDATA[Family]]></Relationship></Contact>', 1, '2021-01-01');");
    }
    // GoogleTest builds a new fixture for each test, so changes to this database do not carry over
    // to the next test.
    SourcesHost host;
};

TEST_F(CarersTest, ContactsWithNamesTelephonesAndAddresses) {
    auto ctx = host.Details(7);
    ado::Recordset contacts;
    QString fieldList;
    ASSERT_TRUE(qm::GetCarersForPatient(ctx, {""}, {""}, contacts, fieldList));
    EXPECT_EQ(fieldList, "CarersForPat");
    // Links 1 to 4 give four rows; link 5 has auditflag 0 and link 6 is of kind LNK002, so neither
    // appears.
    EXPECT_EQ(Column(contacts, "Relationship"), QStringList({"Daughter", "Neighbour", "Grandson", "District nurses"}));
    // The district nurses keep their row although a link to entity type 70 gives no name, title or
    // telephone.
    EXPECT_EQ(Column(contacts, "Surname"), QStringList({"Whitfield", "Bell", "Whitfield", ""}));
    EXPECT_EQ(Column(contacts, "Title"), QStringList({"Mrs", "Mrs", "Mr", ""}));
    EXPECT_EQ(Column(contacts, "MobileTel"), QStringList({"07700 900334", "", "", ""})) << "the latest mobile wins";
    EXPECT_EQ(Column(contacts, "Telephone"), QStringList({"", "0113 496 0000", "", ""}));
    EXPECT_EQ(Column(contacts, "Carer"), QStringList({"true", "", "", ""}));
    // Column left the recordset past its last row, so it has to go back to the first before fields
    // are read.
    contacts.MoveFirst();
    EXPECT_EQ(contacts.Fields("Address").Value().toString(), "Rose Cottage\r\n4 Church Street\r\nHebden\r\nHalifax\r\nHX7 1AA")
        << "the newest address, no blank line for the missing county";
    EXPECT_EQ(contacts.Fields("Email").Type(), ado::adVarWChar);
    EXPECT_EQ(contacts.Fields("Address").DefinedSize(), 180);
    EXPECT_EQ(contacts.Fields("to_id").Value().toInt(), 50) << "the link's own fields are copied";

    ado::Recordset none;
    // Patient 8 has no links: the call returns false and leaves the recordset closed.
    auto other = host.Details(8);
    EXPECT_FALSE(qm::GetCarersForPatient(other, {""}, {""}, none, fieldList));
    EXPECT_EQ(none.State(), ado::adStateClosed);
}

// Sends each tag through SpecialDataArea, so the contacts are filled and printed together. A count
// of 0 prints just the first contact and 9999 prints all that pass the filter; a null text means
// the case is checked by the searches at the end of the loop.
TEST_F(CarersTest, WrittenThroughClinicalDetail) {
    struct Case {
        const char* tag;
        QStringList include, exclude;
        std::int16_t count;
        const char* text;
    } cases[] = {
        {"CarersForPat", {""}, {""}, 0, " Whitfield Susan Daughter Mobile: 07700 900334 Email: susan@example.com\r"},
        {"Carers(-son)", {""}, {"son"}, 9999, nullptr},
        {"Carers(nextofkin)", {"nextofkin"}, {""}, 9999, nullptr},
        {"Carers(plumber)", {"plumber"}, {""}, 9999, "Patient's Linked Contacts not found\r"},
    };
    for (const Case& c : cases) {
        host.OpenBody(rectest::Para(c.tag, "FF0000"));
        host.SelectRedText();
        qm::ParsedTag t;
        t.EntityName = QString::fromLatin1(c.tag).section('(', 0, 0);
        t.IncludeCodes = c.include;
        t.ExcludeCodes = c.exclude;
        t.RecordCount = c.count;
        t.ColumnLetters = "abcdefghijklmnopqrstuvw";
        t.ColumnMask = qm::kAllColumns;
        auto ctx = host.Context(7);
        auto lookup = host.Lookup();
        QString result;
        ASSERT_EQ(qm::SpecialDataArea(ctx, lookup, t, nullptr, result), qm::AreaOutcome::Done) << c.tag;
        const QString text = host.app.ActiveDocument().Content().Text();
        if (c.text) EXPECT_EQ(text, c.text) << c.tag;
        if (t.ExcludeCodes.value(0) == "son") {
            EXPECT_FALSE(text.contains("Grandson")) << text.toStdString();
            EXPECT_TRUE(text.contains("Neighbour"));
        }
        // The grandson's link here has NextOfKin="false", unlike the text in the filter test
        // above, so a single paragraph is expected.
        if (t.IncludeCodes.value(0) == "nextofkin") EXPECT_EQ(text.count("\r"), 1) << "only the daughter: " << text.toStdString();
    }
}

// ---------------------------------------------------------------- reminders

class RemindersTest : public ::testing::Test {
protected:
    // Reminder texts come from three places: type 1 from the searches in GQL.mdb, type 2 from the
    // groups table, and the others here from the reminder's own column. Reminder 4 names a group
    // that does not exist and must yield no row.
    void SetUp() override {
        // Searches 1 and 3 of GQL.mdb, group 4 (and a missing group 99), own texts of types 3-6,
        // an inactive reminder and an unknown type; patient 8's reminder is not patient 7's.
        host.Exec(
            "INSERT INTO groups(entity_id, name, reminder) VALUES (4, 'Carers', 'Carer: offer flu vaccination and carers assessment');"
            "INSERT INTO reminder(entity_id, master_id, source_id, source_ty, active, reminder) VALUES"
            " (1, 7, 1, 'RST001', 'Y', NULL), (2, 7, 3, 'RST001', 'Y', NULL), (3, 7, 4, 'RST002', 'Y', NULL),"
            " (4, 7, 99, 'RST002', 'Y', NULL), (5, 7, 0, 'RST004', 'Y', 'Hard of hearing'),"
            " (6, 7, 0, 'RST006', 'Y', 'Bowel screening kit not returned'), (7, 7, 0, 'RST003', 'N', 'Flu jab declined'),"
            " (8, 7, 0, 'RST009', 'Y', 'Unknown kind'), (9, 8, 0, 'RST003', 'Y', 'Someone else');");
    }
    // Runs the source for patient 7 and returns the texts in row order; a closed recordset gives
    // an empty list, so a failure that was reported reads as no reminders.
    QStringList Reminders(const QStringList& include, const QStringList& exclude) {
        auto ctx = host.Details(7);
        ado::Recordset rs;
        qm::GetRemindersPGS(ctx, include, exclude, rs);
        return Column(rs, "reminder");
    }
    SourcesHost host;
};

// Numbers in a list choose source types, and other items are words sought in the text without
// regard to case. So "1" with "ASTHMA" keeps one of the two type 1 reminders, while excluding "2"
// drops just the group's text.
TEST_F(RemindersTest, TypesAndTextFilters) {
    const QString diabetes = "Diabetes: no HbA1c recorded in the last 12 months";
    const QString asthma = "Asthma: annual review overdue";
    const QString group = "Carer: offer flu vaccination and carers assessment";
    struct Case {
        const char* what;
        QStringList include, exclude, expected;
    } cases[] = {
        {"everything active of types 1-9", {""}, {""}, {diabetes, asthma, group, "Hard of hearing", "Bowel screening kit not returned"}},
        {"type 1 with asthma", {"1", "ASTHMA"}, {""}, {asthma}},
        {"all but groups", {""}, {"2"}, {diabetes, asthma, "Hard of hearing", "Bowel screening kit not returned"}},
        {"no flu", {""}, {"flu"}, {diabetes, asthma, "Hard of hearing", "Bowel screening kit not returned"}},
        {"types 4 and 6", {"4", "6"}, {""}, {"Hard of hearing", "Bowel screening kit not returned"}},
        {"words: either", {"hearing", "bowel"}, {""}, {"Hard of hearing", "Bowel screening kit not returned"}},
    };
    for (const Case& c : cases) EXPECT_EQ(Reminders(c.include, c.exclude), c.expected) << c.what;
}

TEST_F(RemindersTest, LongTextsAreCutToTheField) {
    host.Exec("INSERT INTO reminder(entity_id, master_id, source_id, source_ty, active) VALUES (20, 7, 8, 'RST001', 'Y');");
    const QStringList texts = Reminders({"1", "register"}, {""});
    ASSERT_EQ(texts.size(), 1);
    EXPECT_EQ(texts[0].size(), 100) << "the reminder column holds 100 characters";
    EXPECT_TRUE(texts[0].startsWith("Clinical audit: patient is on the practice's high-risk"));
}

// Renaming the table makes every query on it fail. The failure has to reach the reporter and not
// the caller, so the call returns and the list is empty.
TEST_F(RemindersTest, FailuresOfThePlainQueryAreReported) {
    // The provider has no table-function form, so the plain query is the one that runs; when it
    // fails too, the user hears of it.
    host.Exec("ALTER TABLE reminder RENAME TO reminder_gone;");
    EXPECT_TRUE(Reminders({""}, {""}).isEmpty());
    ASSERT_FALSE(host.reporter.reports().empty());
    EXPECT_EQ(host.reporter.reports()[0].label, "Template Extractor: GetRemindersPGS");
}

// These two failures are thrown to the caller, unlike the failing query above, which is reported.
TEST_F(RemindersTest, MissingJetFileAndBadTypeGoToTheCaller) {
    auto ctx = host.Details(7);
    ado::Recordset rs;
    EXPECT_THROW(qm::GetRemindersPGS(ctx, {"11"}, {""}, rs), platform::Error) << "types run from 1 to 10";
    QFile::remove(host.dir.filePath("GQL.mdb"));
    try {
        qm::GetRemindersPGS(ctx, {""}, {""}, rs);
        FAIL() << "no GQL.mdb";
    } catch (const platform::Error& e) {
        EXPECT_TRUE(e.description().contains("GQL.mdb")) << e.description().toStdString();
    }
}

// Calls the filter directly with items joined by commas. Plain words are alternatives, so
// "asthma,flu" passes; a word after "-" rejects even when another item matches, so "flu,-jab" adds
// nothing. An empty first item, as in ",-asthma", asks for no word.
TEST(AddReminderTest, FilterItems) {
    ado::Recordset source;
    source.Fields().Append("source_id", ado::adInteger);
    source.Fields().Append("source_ty", ado::adVarChar, 6);
    source.Open();
    source.AddNew();
    source.Fields("source_id").SetValue(3);
    source.Fields("source_ty").SetValue("RST003");
    source.Update();
    struct Case {
        const char* filter;
        bool added;
    } cases[] = {{"", true}, {"flu", true}, {"FLU", true}, {"asthma", false}, {",-flu", false}, {",-asthma", true},
                 {"asthma,flu", true}, {"flu,-jab", false}};
    for (const Case& c : cases) {
        ado::Recordset target;
        target.Fields().Append("source_id", ado::adInteger);
        target.Fields().Append("source_ty", ado::adVarChar, 6);
        // Eight characters, so "Flu jab due" must come back as "Flu jab " with its trailing space.
        target.Fields().Append("reminder", ado::adVarChar, 8);
        target.Open();
        const QString added = qm::AddReminder("Flu jab due", c.filter, source, target);
        EXPECT_EQ(!added.isEmpty(), c.added) << c.filter;
        if (c.added) EXPECT_EQ(added, "Flu jab ") << "cut to the field's size";
    }
}

// ---------------------------------------------------------------- appointments

class AppointmentsTest : public ::testing::Test {
protected:
    // Stored types lie 3 above the slot type numbers, so 7 means 4, 8 means 5 and 4 means 1. Dates
    // and times are stored as plain digits. Slot 4 belongs to patient 8 and must stay out of
    // patient 7's list.
    void SetUp() override {
        // Owners 1 (Dr Alan Hartley) and 6 (Sister Jane Doyle); types 7 and 8 are SlotTypes 4
        // (nurse clinic) and 5 (diabetic review).
        host.Exec(
            "INSERT INTO slotapp(identity, slotdate, slottime, staff_id, type, session_id, pat_id) VALUES"
            " (1, '20260101', '0930', 1, 7, 11, 7), (2, '20260401', '1410', 6, 8, 12, 7),"
            " (3, '20251001', '0800', 1, 4, 13, 7), (4, '20260301', '1000', 1, 7, 14, 8);");
    }
    // The rows are read back whatever GetAppointments returns, so slots read before a failure can
    // be checked. No until-date is given.
    QStringList Slots(const QDate& since, const char* field = "slotdate") {
        auto ctx = host.Details(7);
        ado::Recordset rs;
        qm::GetAppointments(ctx, {"x"}, {""}, {}, since, rs);
        return Column(rs, field);
    }
    SourcesHost host;
};

// Rows are inserted out of date order, so the expected lists show the sorting as well as the text
// forms: "20260401" becomes "01/04/2026" and "1410" becomes "14:10".
TEST_F(AppointmentsTest, SlotsNewestFirstWithDescriptions) {
    EXPECT_EQ(Slots({}), QStringList({"01/04/2026", "01/01/2026", "01/10/2025"}));
    EXPECT_EQ(Slots({}, "slottime"), QStringList({"14:10", "09:30", "08:00"}));
    EXPECT_EQ(Slots({}, "staff_id"), QStringList({"Sister Jane Doyle", "Dr Alan Hartley", "Dr Alan Hartley"}));
    EXPECT_EQ(Slots({}, "type"), QStringList({"Diabetic Review", "Nurse Clinic", "Routine Appointment"}));
    EXPECT_EQ(Slots({}, "session_id"), QStringList({"12", "11", "13"}));
    EXPECT_EQ(Slots(QDate(2025, 12, 31)), QStringList({"01/04/2026", "01/01/2026"})) << "after the since-date";
}

// The failures build up on one database, so the order of steps matters. First the newest slot is
// read and the second one fails on its type, leaving one row; then the missing Jet file leaves
// none; last the table itself goes.
TEST_F(AppointmentsTest, FailuresEndQuietlyKeepingWhatWasRead) {
    // Type 99 - 3 is no slot type: the source stops at that slot.
    host.Exec("UPDATE slotapp SET type = 99 WHERE identity = 1;");
    EXPECT_EQ(Slots({}), QStringList({"01/04/2026"}));
    QFile::remove(host.dir.filePath("Appoint0.mdb"));
    EXPECT_TRUE(Slots({}).isEmpty());
    // Without the appointment book both query forms fail: no slots and no message.
    host.Exec("DROP TABLE slotapp;");
    EXPECT_TRUE(Slots({}).isEmpty());
    EXPECT_TRUE(host.reporter.reports().empty());
}

// Checks the printed form: the tag sets no record count and the newest slot alone is written, in
// the order date, time, owner and slot type. The session number is in the recordset but not in the
// text, and the paragraph before the marker stays as it was.
TEST_F(AppointmentsTest, WrittenThroughClinicalDetail) {
    host.OpenBody(rectest::Para("Next: ") + rectest::Para("appointments", "FF0000"));
    host.SelectRedText();
    qm::ParsedTag t;
    t.EntityName = "appointments";
    t.ColumnLetters = "abcdefghijklmnopqrstuvw";
    t.ColumnMask = qm::kAllColumns;
    auto ctx = host.Context(7);
    auto lookup = host.Lookup();
    QString result;
    ASSERT_EQ(qm::SpecialDataArea(ctx, lookup, t, nullptr, result), qm::AreaOutcome::Done);
    EXPECT_EQ(host.app.ActiveDocument().Content().Text(), "Next: \r 01/04/2026 14:10 Sister Jane Doyle Diabetic Review\r");
}

}  // namespace
