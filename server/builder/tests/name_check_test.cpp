// The name check against a demo practice: the data-area search, the special names, the areas'
// adjustments, the column help and the pick lists, with typed text that tries to be SQL.
#include "server/builder/tests/builder_fixture.h"

#include "platform/ui/message_box.h"
#include "server/automation/host_connection.h"
#include "server/builder/name_check.h"

using namespace qm::builder;

namespace {

// GoogleTest builds a new fixture object for each test, so nothing passes from one test to the
// next. Within a test the same check object serves call after call, and its panes and flags carry
// over unless a later call overwrites them.
class NameCheckTest : public ::testing::Test {
protected:
    // A failed ASSERT here stops the test body from running, so no test works without a
    // connection.
    void SetUp() override { ASSERT_TRUE(qm::ConnectToNelvia(connection, boxes)); }

    // Checks `name` with the caret in it; returns the segments as the check left them.
    std::array<QString, kSegmentCount> Check(const QString& name, bool expected,
                                             std::array<QString, kSegmentCount> segments = {}) {
        // The name overwrites whatever the caller put in this slot, which is why callers pass ""
        // first. The array is taken by value, so changes show only in the returned copy.
        segments[NameSegment] = name;
        // EXPECT rather than ASSERT, because GoogleTest's ASSERT macros return without a value and
        // can't be used in a function that returns one.
        EXPECT_EQ(check.CheckAreaName(segments, true), expected) << name.toStdString();
        return segments;
    }
    // A text that ends in a line break gives an extra empty last entry, so comparing the whole
    // list also fixes how the text ends. An empty text still gives one entry.
    static QStringList Lines(const QString& pane) { return pane.split(QStringLiteral("\r\n")); }

    ui::ScriptedMessageBoxes boxes;
    std::shared_ptr<ado::Connection> connection;
    // Members are built in declaration order, so connection must stay above check. It is still
    // null at this point; SetUp runs later.
    NameCheck check{connection};
};

TEST_F(NameCheckTest, TypedNamesFindTheirDataAreas) {
    Check(QStringLiteral("cli"), true);
    EXPECT_EQ(check.CurrentArea, "CLINICAL");
    EXPECT_EQ(check.panes.SDATableName, "Clinical Entries");
    // The list is compared whole: the heading and one row, with the name padded to 13 characters
    // and no line break at the end.
    EXPECT_EQ(Lines(check.panes.SDATags), QStringList({"SDAName      SDA Description", "clinical     Clinical entries"}))
        << "the area that is not clinical (CLINSYS) and the retired one (CLINOLD) are passed over";
    EXPECT_EQ(check.ListDefaultLetters, "abcde");
    EXPECT_EQ(Lines(check.ListColumnHelp).first(), "Columns  Field Details");
    EXPECT_TRUE(check.ListColumnHelp.contains("  #a     eventdate\r\n")) << check.ListColumnHelp.toStdString();
    EXPECT_TRUE(check.panes.Guidance.startsWith("A Clinical SDA code name or one of the 'SpecialTags' must be present."));

    Check(QStringLiteral("clinical2"), false);  // CLINICAL has no second code or term
    // The earlier "cli" had set this to "Clinical Entries", so a refused name must also clear the
    // old result.
    EXPECT_EQ(check.panes.SDATableName, "");
    Check(QStringLiteral("score2"), true);  // SCORE has a second read code
    // CurrentArea can be shared by several table names: "cli" and "score2" both give CLINICAL, and
    // only SDATableName tells them apart.
    EXPECT_EQ(check.CurrentArea, "CLINICAL");
    EXPECT_EQ(check.panes.SDATableName, "Clinical Scores");

    Check(QStringLiteral("nosuchname"), false);
    EXPECT_EQ(check.panes.SDATags, "no matching SDA Names");
    EXPECT_EQ(check.panes.ColumnDetail, "");

    Check(QString(), false);
    EXPECT_TRUE(check.panes.SDATags.endsWith("  Please enter Quillmark Name"));
}

TEST_F(NameCheckTest, TheCurrentProblemAreaAndFuzzySearch) {
    Check(QStringLiteral("pf_cu"), true);
    EXPECT_EQ(check.panes.SDATableName, "Current Problems");
    EXPECT_EQ(check.CurrentArea, "PROBLEMS");
    // A word of the area's name, only with the fuzzy search.
    Check(QStringLiteral("pressure"), false);
    // Only this flag differs between the two "pressure" checks, so the changed result comes from
    // it alone.
    check.SDAbroad = true;
    Check(QStringLiteral("pressure"), true);
    EXPECT_TRUE(check.panes.SDATags.contains("bp           Blood pressure")) << check.panes.SDATags.toStdString();
    check.SDAbroad = false;
}

TEST_F(NameCheckTest, SpecialNames) {
    struct Case {
        const char* typed;
        bool ok;
        const char* table;
        const char* area;
        const char* tagsLine;  // the line after "SpecialTag"
    };
    // Several names are typed cut short, such as "oldprob" for OldProblems. The appoint and
    // Appoint rows show that case is ignored. "signif" and "priority12" reach the same table and
    // area and differ only in the tags line.
    const Case cases[] = {
        {"oldprob", true, "OldProblems", "PROBLEMS", "OldProblems"},
        {"activer", true, "ActiveRepeats", "REPEAT", "ActiveRepeats"},
        {"lastc", true, "LastConsultations", "LastConsultation", "LastConsultations"},
        {"signif", true, "Significant", "CLINICAL", "Significant  Showing Priority 1 only"},
        {"rx", true, "RxAcute", "THERAPY", "RxAcute       Acute Script Items"},
        {"tableof", true, "TableOfTests", "TableOfTests", "TableOfTests"},
        {"graph", true, "Graph Results", "GraphResults", "GraphResults - work in progress"},
        {"priority12", true, "Significant", "CLINICAL", "Priority - with selected Priorities"},
        {"remind", true, "Reminders", "Reminders", "Reminders"},
        {"carersfor", true, "CarersForPat", "OnTheFly.dbf", "Carers for Patient"},
        {"appoint", true, "appointments", "OnTheFly.dbf", "Patient Appointments"},
        {"Appoint", true, "appointments", "OnTheFly.dbf", "Patient Appointments"},
        {"contactsfor", true, "ContactsForPat", "PATIENT", "Contacts for Patient"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        Check(QString::fromLatin1(c.typed), c.ok);
        EXPECT_EQ(check.panes.SDATableName, QString::fromLatin1(c.table));
        EXPECT_EQ(check.CurrentArea, QString::fromLatin1(c.area));
        // Guards the [1] index below. Being an ASSERT, it ends the whole test, including the rows
        // still to come.
        ASSERT_GE(Lines(check.panes.SDATags).size(), 2);
        EXPECT_EQ(Lines(check.panes.SDATags)[0], "SpecialTag");
        EXPECT_EQ(Lines(check.panes.SDATags)[1], QString::fromLatin1(c.tagsLine));
    }
    // The problems area's columns come with the old-problems name.
    Check(QStringLiteral("oldprob"), true);
    // The loop ended on "contactsfor", so "oldprob" had to be checked again before its column help
    // could be read.
    EXPECT_TRUE(check.ListColumnHelp.contains("read_term")) << check.ListColumnHelp.toStdString();
    EXPECT_TRUE(check.panes.Guidance.startsWith("ActiveProblems AllProblems and OldProblems"));
}

TEST_F(NameCheckTest, PriorityNamesWithoutTheirLevelsAskForThem) {
    // Compare "priority12", which SpecialNames accepts: here the digits are missing, followed by a
    // letter, or preceded by a 0.
    for (const char* typed : {"prio", "priority", "priority1x", "priority012"}) {
        SCOPED_TRACE(typed);
        Check(QString::fromLatin1(typed), false);
        EXPECT_EQ(check.panes.SDATableName, "");
        EXPECT_EQ(Lines(check.panes.ColumnDetail),
                  QStringList({"Priority", "", "add priority levels wanted ", " eg Priority12 for priorities 1 & 2"}));
    }
}

TEST_F(NameCheckTest, AreasAdjustWhichPartsAQuillmarkMayHave) {
    // Appointments: letters abcd, sort and code-list labels hidden, the sort word set to ".".
    auto s = Check(QStringLiteral("appoint"), true);
    EXPECT_EQ(check.ListDefaultLetters, "abcd");
    EXPECT_EQ(check.TableDefaultLetters, "abcd");
    EXPECT_FALSE(check.panes.labelVisible[SortSegment]);
    EXPECT_FALSE(check.panes.labelVisible[CodeListSegment]);
    // The sort slot went in empty, so the check itself writes into the segments as well as
    // clearing them.
    EXPECT_EQ(s[SortSegment], ".");
    EXPECT_TRUE(check.panes.ColumnDetail.startsWith("Shows patient appointments by clinician/location"));

    // Practice: everything but the sort word goes.
    s = Check(QStringLiteral("Practice"), true, {"", "(x)", ".name", "(3)", "#ab", "[T]"});
    // Each slot after the name went in filled, so a blank proves it was cleared. The extra
    // brackets keep the macro from splitting its arguments at the commas.
    EXPECT_EQ(s, (std::array<QString, kSegmentCount>{"Practice", "", ".name", "", "", ""}));
    EXPECT_TRUE(check.panes.Guidance.startsWith("Practice: a Special Tag giving your Main Site Practice details"));
    EXPECT_TRUE(check.panes.ColumnDetail.startsWith("practice.name\r\npractice.house\r\n"));

    // Patient: no code list, no title; the contact columns and their default letters.
    s = Check(QStringLiteral("Patient"), true, {"", "(x)", "", "", "", "[T]"});
    EXPECT_EQ(s[CodeListSegment], "");
    EXPECT_EQ(s[TitleSegment], "");
    EXPECT_EQ(check.TableDefaultLetters, "bdfhjlnprstuvw");
    EXPECT_TRUE(check.panes.ColumnDetail.startsWith("patient.title\r\npatient.forename\r\n"));

    // Repeat templates show the drug boxes; consultations list their filter codes.
    Check(QStringLiteral("repeats"), true);
    EXPECT_TRUE(check.panes.drugBoxesVisible);
    Check(QStringLiteral("consult"), true);
    // "repeats" has just turned the boxes on, so this order shows that another area turns them off
    // again.
    EXPECT_FALSE(check.panes.drugBoxesVisible);
    EXPECT_TRUE(check.panes.ColumnDetail.contains("Consultation Filter Codes:\r\n012   Chronic Disease Review\r\n001   Clinical Administration\r\n"))
        << check.panes.ColumnDetail.toStdString();
    EXPECT_TRUE(check.panes.Guidance.startsWith("LastConsultation and Consult:"));
}

TEST_F(NameCheckTest, ColumnHelpFollowsTheFieldList) {
    QString help, letters;
    const QString list = QStringLiteral("BP+EVENTDATE+SYSTOLIC+\"/\"+DIASTOLIC+(\" \"+TEXT)");
    // The list is split at each plus sign and the leading BP gets no letter, so EVENTDATE is a and
    // SYSTOLIC is b. Brackets don't group: (" "+TEXT) becomes two columns, e and f, each keeping
    // its own bracket.
    NameCheck::GetColumnHelp(list, help, letters, false);
    EXPECT_EQ(letters, "abcdef");
    EXPECT_EQ(help, "Columns  Field Details\r\n  #a     EVENTDATE\r\n  #b     SYSTOLIC\r\n  #c     \"/\"\r\n"
                    "  #d     DIASTOLIC\r\n  #e     (\" \"\r\n  #f     TEXT)\r\n");
    // A table leaves literals out; their letters stay unused, and brackets go.
    NameCheck::GetColumnHelp(list, help, letters, true);
    // The literals at c and e are skipped but still counted, so DIASTOLIC stays d and TEXT stays
    // f. The same two strings are passed again, so the call must replace their contents, not
    // append.
    EXPECT_EQ(letters, "abdf");
    EXPECT_EQ(help, "Columns  Field Details\r\n  #a     EVENTDATE\r\n  #b     SYSTOLIC\r\n  #d     DIASTOLIC\r\n  #f     TEXT\r\n");
}

TEST_F(NameCheckTest, PickListsSayClinicalAuditForCdss) {
    const QString reminders = check.PickListText(QStringLiteral("RST"));
    EXPECT_TRUE(reminders.startsWith("001   Clinical Audit Search\r\n002   Group Reminder\r\n")) << reminders.toStdString();
    EXPECT_FALSE(reminders.contains("CDSS"));
}

TEST_F(NameCheckTest, TypedTextIsOnlyEverAValue) {
    for (const char* typed : {"x'; DROP TABLE entity; --", "' or '1'='1", "%", "cli%'"}) {
        SCOPED_TRACE(typed);
        const NameCheck::Query q = check.AreaQuery(QString::fromLatin1(typed));
        // The search is for the upper-cased text, since contains() is case-sensitive. For "%" this
        // means the SQL may hold no percent sign at all, so a wildcard has to travel in the value.
        EXPECT_FALSE(q.sql.contains(QString::fromLatin1(typed).toUpper())) << q.sql.toStdString();
        // The query above was built with the flag off; the full check now runs with it on, so both
        // kinds of search meet the text. Its result is not tested, only that it leaves the
        // catalogue usable.
        check.SDAbroad = true;
        std::array<QString, kSegmentCount> segments{QString::fromLatin1(typed)};
        check.CheckAreaName(segments, true);
        // Switched off again so that the next row's query, and the last "cli" check, use the
        // ordinary search.
        check.SDAbroad = false;
    }
    Check(QStringLiteral("cli"), true);  // the catalogue is still there
}

}  // namespace
