// The checks of the segments after the name and the code lookups, against a demo practice,
// without a window: a table of Quillmarks with the colour each segment's label takes, then the
// descriptions per data area, the lookups, the graph items and picking from the detail pane.
#include "server/builder/tests/builder_fixture.h"

#include "platform/ui/message_box.h"
#include "server/automation/host_connection.h"
#include "server/builder/segment_checks.h"

using namespace qm::builder;

namespace {

// Members are initialised in declaration order, and before SetUp runs: names is built from
// connection, and checks from names, connection and boxes, so each has to stay below what it is
// given. connection is still null at that point and is filled in SetUp. GoogleTest builds a new
// fixture for each test, so panes, boxes and browsed start empty every time.
class SegmentChecksTest : public ::testing::Test {
protected:
    // ASSERT rather than EXPECT: without the demo practice the lookups have nothing to read, and a
    // failed assertion in SetUp keeps the test body from running.
    void SetUp() override { ASSERT_TRUE(qm::ConnectToNelvia(connection, boxes)); }

    // Every segment of `text` checked as the window checks them; `show` for one segment.
    std::array<bool, kSegmentCount> Check(const QString& text, int show = -1, int codeCaret = -1) {
        // The caret argument is 0 because the caret segment that SplitSegments also returns is
        // dropped here; just the six texts are used.
        Segments parts = SplitSegments(text, 0).text;
        std::array<bool, kSegmentCount> ok{};
        // The name goes first. It selects the area that the later checks judge their segment
        // against, and checks was built on this same names object, so calling them in another
        // order would judge a text by the area of the previous one.
        ok[NameSegment] = names.CheckAreaName(parts, show == NameSegment);
        // codeCaret goes to this check alone. It counts within the code list segment, not within
        // the whole text, and -1 stands for no caret.
        ok[CodeListSegment] = checks.CheckCodeList(parts, show == CodeListSegment, codeCaret);
        ok[SortSegment] = checks.CheckSortWord(parts, show == SortSegment);
        ok[RecordsSegment] = checks.CheckRecords(parts, show == RecordsSegment);
        ok[ColumnsSegment] = checks.CheckColumns(parts, show == ColumnsSegment);
        // A well-formed title still fails when the name did, as "Nosuch[Blood pressure]" shows.
        // CheckTitle stands on the left of && so that it runs, and can fill the panes, whatever
        // the name check returned.
        ok[TitleSegment] = checks.CheckTitle(parts[TitleSegment], show == TitleSegment) && ok[NameSegment];
        return ok;
    }
    // The panes separate lines with CR LF, so expected lists hold one entry per line. Splitting an
    // empty pane gives one empty string, not an empty list, which is why first() can be called on
    // it and compared with "".
    static QStringList Lines(const QString& pane) { return pane.split(QStringLiteral("\r\n")); }

    ui::ScriptedMessageBoxes boxes;
    std::shared_ptr<ado::Connection> connection;
    NameCheck names{connection};
    SegmentChecks checks{names, connection, boxes};
    // Receives the codes passed to StartBrowse, in call order, but just in a test that installs
    // that callback.
    QStringList browsed;
};

// Each row judges one segment of its text, though Check works out all six. The same kind of text
// can therefore appear under different segments with different results: a fault in one part need
// not turn the label of another part red.
TEST_F(SegmentChecksTest, EachSegmentGreenOrRedForItsArea) {
    struct Case {
        const char* quillmark;
        int segment;
        bool green;
    };
    // Rows next to each other often differ in one detail, which shows the rule. "Patient#ab" fails
    // the sort check and "Patient.(2)#ab" passes, since columns on this area need the bare dot
    // with records. "Clinical#5" fails where "Letters#5" passes, so the permitted column
    // characters depend on the area. When adding a row, name the segment whose rule it is about.
    const Case cases[] = {
        // code lists: codes looked up in the area's dictionary
        {"Clinical(G30.,-G30X)", CodeListSegment, true},
        {"Clinical(G30.,)", CodeListSegment, false},  // empty last item
        {"Clinical(G3_0)", CodeListSegment, false},   // "_" only for tests and graphs
        {"Clinical(G3-0)", CodeListSegment, false},   // "-" only at an item's start
        {"Clinical(.G30)", CodeListSegment, false},   // "." only after a letter or digit
        {"Clinical(G30XX1)", CodeListSegment, false}, // six letters and digits
        {"Clinical(ZZZ)", CodeListSegment, false},    // no such read code
        {"Clinical(g30)", CodeListSegment, false},    // lower case is the drug dictionary's
        {"Clinical(G30", CodeListSegment, false},     // no ")"
        {"Clinical()", CodeListSegment, false},
        {"Clinical", CodeListSegment, true},
        {"Clinical(G3');drop table newread;--)", CodeListSegment, false},
        {"Therapy(bd1)", CodeListSegment, true},       // a generic current drug's read code
        {"Therapy(bd1d)", CodeListSegment, false},     // Tenormin is branded
        {"Imms(flu,mmr)", CodeListSegment, true},
        {"Imms(shingles)", CodeListSegment, true},     // long items for immunisations
        {"Imms(yellow)", CodeListSegment, false},
        {"Reminders(3,anything)", CodeListSegment, true},  // unknown types: "Contains: "
        {"LastConsultation(9,10)", CodeListSegment, true},
        {"Letters(1)", CodeListSegment, true},
        {"Attachments(2)", CodeListSegment, true},
        {"CarersForPat(mother)", CodeListSegment, true},
        {"TableOfTests(hba1c,chol,creatinine)", CodeListSegment, true},
        {"TableOfTests", CodeListSegment, false},      // a table of tests needs its list
        {"TableOfTests(weight,hba1c)", CodeListSegment, false},  // a clinical area among tests
        {"GraphResults(hba1c,chol)", CodeListSegment, true},
        {"GraphResults(weight,obese,legend=Weight)", CodeListSegment, true},
        {"GraphResults(weight,hba1c)", CodeListSegment, false},  // clinical first, then a test
        {"GraphResults(nosuch)", CodeListSegment, false},
        {"GraphResults(score,388m)", CodeListSegment, true},
        {"GraphResults(hba1c,over48,under20)", CodeListSegment, true},
        // sort words
        {"Test.max", SortSegment, true},
        {"Test.lo", SortSegment, true},
        {"Test.bnf", SortSegment, false},
        {"Repeats.bnf", SortSegment, true},
        {"Clinical.fir", SortSegment, true},
        {"Clinical.q", SortSegment, true},
        {"Clinical.max", SortSegment, false},
        {"Clinical.First", SortSegment, false},  // exact, lower case
        {"Patient.title", SortSegment, true},
        {"Patient.MostSeenGP", SortSegment, true},
        {"Patient.nosuch", SortSegment, false},
        {"Patient.first", SortSegment, true},
        {"Patient#ab", SortSegment, false},        // a field word (none) with columns
        {"Patient.(2)#ab", SortSegment, true},
        {"Practice.fax", SortSegment, true},
        {"Practice.", SortSegment, false},         // a bare dot
        {"Practice", SortSegment, true},
        // records
        {"Clinical.(3m:10t)", RecordsSegment, true},
        {"Clinical.(3d)", RecordsSegment, false},
        {"Clinical(G30)(3m)", RecordsSegment, false},  // no dot before the records bracket
        {"Clinical.(all)", RecordsSegment, true},
        {"Clinical.(ALL:T)", RecordsSegment, true},
        {"Clinical.(t)", RecordsSegment, true},
        {"Clinical.()", RecordsSegment, false},
        {"Clinical.(01/02/2020:5)", RecordsSegment, true},
        {"Clinical.(3.)", RecordsSegment, false},   // printed, 3. is 3
        {"Clinical.(5Y)", RecordsSegment, true},
        {"Clinical.(3", RecordsSegment, false},
        {"Patient.title(2)#ab", RecordsSegment, false},  // columns need the bare dot
        // columns
        {"Clinical#abc", ColumnsSegment, true},
        {"Clinical#az0!1234", ColumnsSegment, true},
        {"Clinical#f", ColumnsSegment, false},     // CLINICAL's list has five columns
        {"Clinical#a#b", ColumnsSegment, false},
        {"Clinical#5", ColumnsSegment, false},
        {"Letters#5", ColumnsSegment, true},
        {"BP#xy", ColumnsSegment, true},
        {"Clinical#x", ColumnsSegment, false},
        {"Clinical#a?", ColumnsSegment, false},
        {"Clinical.(t)#d", ColumnsSegment, false},  // the table leaves out the literal's column
        {"Clinical.(t)#e", ColumnsSegment, true},
        {"Patient.(t)#bdf", ColumnsSegment, true},
        {"Patient.(t)#bcd", ColumnsSegment, false},
        {"Patient.(3)#bcd", ColumnsSegment, true},
        {"LastConsultation#0!", ColumnsSegment, true},
        {"LastConsultation#a", ColumnsSegment, false},
        {"LastConsultation#z", ColumnsSegment, false},
        // titles
        {"Clinical[Blood pressure]", TitleSegment, true},
        {"Clinical[Blood pressure", TitleSegment, false},
        {"Nosuch[Blood pressure]", TitleSegment, false},  // the title follows the name
    };
    for (const Case& c : cases) {
        // Adds the text of the row to a failure message; without it, a failure would point at the
        // same line for the whole table.
        SCOPED_TRACE(c.quillmark);
        // show keeps its default of -1, which equals no segment number, so every check gets false
        // for show. EXPECT lets the remaining rows run after a failure.
        EXPECT_EQ(Check(QString::fromLatin1(c.quillmark))[c.segment], c.green);
    }
    // Checked once after the loop: a bad text may turn a label red, but none of these rows,
    // malformed ones included, may put up a message box.
    EXPECT_TRUE(boxes.shown.empty());
}

// The list segment is "(G30.,-G30X)". Position 9 in it lies between the "3" and the "0" of "G30X",
// whereas in the whole text it would lie just after "(", before "G30.". The expectations on
// ColumnDetail and browsed tell these two readings apart.
TEST_F(SegmentChecksTest, TheItemUnderTheCaretFillsTheDetailAndTheListIsDescribed) {
    // Collects the codes in place of a real browse, so the test can compare what was asked for.
    checks.StartBrowse = [this](const QString& code) { browsed << code; };
    // The caret in "G30X" (after its "(", "G30." and ",-").
    Check(QStringLiteral("Clinical(G30.,-G30X)"), CodeListSegment, 9);
    // SDATags describes the whole list, one line per code with the "-" of an excluded one kept,
    // while ColumnDetail below has just the item under the caret.
    const QStringList tags = Lines(names.panes.SDATags);
    EXPECT_TRUE(tags.contains("Searching by Read Code for:-")) << names.panes.SDATags.toStdString();
    EXPECT_TRUE(tags.contains(" G30..  Acute myocardial infarction"));
    EXPECT_TRUE(tags.contains("-G30X.  Acute transmural myocardial infarction of unspecif site"));
    EXPECT_EQ(Lines(names.panes.ColumnDetail),
              QStringList({"Code   Read Term", "G30X.  Acute transmural myocardial infarction of unspecif site"}));
    // Exactly one browse, with the code as typed: no leading "-", and not padded to "G30X." as in
    // the description.
    EXPECT_EQ(browsed, QStringList({"G30X"}));
    EXPECT_TRUE(names.panes.Guidance.startsWith("An optional list of one or more read codes separated by commas ' , '. "));

    // Immunisations: an empty list lists every type.
    Check(QStringLiteral("Imms()"), CodeListSegment, 1);
    // Compares the heading, the blank line and the first type, which leaves the rest of the list
    // free to grow with the data.
    EXPECT_EQ(Lines(names.panes.ColumnDetail).mid(0, 3),
              QStringList({"You may filter Immunisations for:", "", "COVID19        COVID-19"}));
    // Consultations: an empty last item lists the consultation types.
    Check(QStringLiteral("LastConsultation(9,)"), CodeListSegment, 3);
    // In "(9,)" position 3 is after the comma, so the item under the caret is the empty one and
    // not "9".
    EXPECT_EQ(Lines(names.panes.ColumnDetail).first(), "Consultation Filter Codes:");
    EXPECT_TRUE(names.panes.ColumnDetail.contains("009   Surgery Consultation"));
    // Carers: the filter help.
    Check(QStringLiteral("CarersForPat(mother)"), CodeListSegment, 2);
    EXPECT_TRUE(names.panes.SDATags.contains("Searching Patient Contacts\r\nusing filters on:=>\r\n Relationship filter on: mother"));
    EXPECT_TRUE(names.panes.ColumnDetail.startsWith("Carers for Patient"));
}

// Calls DescribeCode directly, without CheckCodeList around it, so the loop has to set up by hand
// what the description depends on: the area and the name.
TEST_F(SegmentChecksTest, DescribeCodeByArea) {
    struct Case {
        const char* name;  // chooses CurrentArea
        const char* code;
        const char* description;
        const char* detailHead;  // the first line ColumnDetail shows with show
    };
    // A code may be typed short. "42W" is answered by the first entry below it, "42W5.", and "H33"
    // by "H33..", filled with dots to five characters. Nothing found looks different by kind of
    // lookup: the read code "G3zz" gives an empty text, the consultation type "99" gives the "NOT
    // found" text.
    const Case cases[] = {
        {"clinical", "C10F", "C10F.  Type 2 diabetes mellitus", "Code   Read Term"},
        {"test", "42W", "42W5.  Haemoglobin A1c level - IFCC standardised", "Code   Read Term"},
        {"problems", "H33", "H33..  Asthma", "Code   Read Term"},
        {"therapy", "bd1", "bd1b.  Atenolol 50mg tablets (28 pack)", "Code   Drug Name: full drug dictionary"},
        {"repeats", "bi2", "bi22.  Ramipril 5mg capsules", "Code   Drug Name: full drug dictionary"},
        {"imms", "mm", "MMR            Measles, Mumps and Rubella", "Imms Code      Description"},
        {"consult", "9", "Surgery Consultation", "Consultation Filter Codes:"},
        {"lastconsultation", "10", "Telephone Consultation", "Consultation Filter Codes:"},
        {"letters", "1", "Referral Letter", "Code  Letter Type"},
        {"attachment", "3", "ECG Tracing", "Code  Attachment Type"},
        {"reminders", "1", "Clinical Audit Search", "001   Clinical Audit Search"},
        {"reminders", "xyz", "Contains: xyz", "001   Clinical Audit Search"},
        {"carersforpat", "son", "Relationship filter on: son", ""},
        {"tableoftests", "chol", "chol        Cholesterol", "SDA Code    Description"},
        {"clinical", "G3zz", "", "Code   Read Term"},
        {"consult", "99", "!!:  NOT found :!!", "Consultation Filter Codes:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.code);
        Segments parts{QString::fromLatin1(c.name)};
        // Called for its effect on names.CurrentArea; the returned result is not needed.
        names.CheckAreaName(parts, false);
        checks.QuillmarkName = parts[NameSegment];
        // Needed between rows. "clinical" and "test" expect the same heading, so a pane left over
        // from the row before could pass for a new one, and "carersforpat" expects a pane that is
        // still empty.
        names.panes.ColumnDetail.clear();
        // Must run before the next line, because passing true for show is what fills ColumnDetail.
        EXPECT_EQ(checks.DescribeCode(QString::fromLatin1(c.code), true), QString::fromLatin1(c.description));
        EXPECT_EQ(Lines(names.panes.ColumnDetail).first(), QString::fromLatin1(c.detailHead));
    }
    // An area the builder does not know: the warning box, and no description.
    names.CurrentArea = QStringLiteral("FREETEXT");
    EXPECT_EQ(checks.DescribeCode(QStringLiteral("G30"), false), "");
    // ASSERT, because the next two lines index shown[0] and would read past the end of an empty
    // list.
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, "Shouldn't get here: Stop");
    EXPECT_EQ(boxes.shown[0].title, "Datafile: FREETEXT New SDA/Data Table?");
    // With no area at all the description is empty too, but silently: the count of boxes below is
    // still the one from FREETEXT.
    names.CurrentArea.clear();
    EXPECT_EQ(checks.DescribeCode(QStringLiteral("G30"), false), "");
    EXPECT_EQ(boxes.shown.size(), 1u);
}

// Typed text has to reach the database as a value. Spliced into a statement, the quotes and "or
// 1=1" in these inputs would match rows; here they are compared as plain text and find nothing.
TEST_F(SegmentChecksTest, LookupsTakeTypedTextOnlyAsValues) {
    EXPECT_EQ(checks.PickItemText(QStringLiteral("LET"), QStringLiteral("2")), "Discharge Summary");
    // "2" and "002" name the same item, so a number may be typed with or without its leading
    // zeros.
    EXPECT_EQ(checks.PickItemText(QStringLiteral("LET"), QStringLiteral("002")), "Discharge Summary");
    EXPECT_EQ(checks.PickItemText(QStringLiteral("LET"), QStringLiteral("1' or '1'='1")), "!!:  NOT found :!!");
    // A two-character code is filled with dots to the five characters of a read code, so "G3"
    // finds "G3..." itself and not one of the codes below it.
    EXPECT_EQ(checks.LookupReadCode(QStringLiteral("G3"), false), "G3...  Ischaemic heart disease");
    EXPECT_EQ(checks.LookupReadCode(QStringLiteral("x' or 1=1 --"), false), "");
    EXPECT_EQ(checks.LookupDrugCode(QStringLiteral("' or 1=1 --"), false), "");
    // The start of a code in lower case is enough to find the type, and an empty text, as on the
    // next line, matches them all.
    EXPECT_EQ(checks.LookupImmsCode(QStringLiteral("tet"), true), "TETANUS        Tetanus");
    EXPECT_EQ(Lines(checks.LookupImmsCode(QString(), true)).size(), 8);  // each type once
    // The practice's own formulary and suppressed drugs are not the national dictionary's.
    EXPECT_EQ(checks.LookupDrugCode(QStringLiteral("di2A"), false), "");
}

// Graph items are read in order and leave state in checks.GraphList, so what an item means can
// depend on the ones before it. The expectations between the runs follow that state; moving a run
// changes what the later ones see.
TEST_F(SegmentChecksTest, GraphItemsDescribeHowTheyAreDrawn) {
    Segments parts{QStringLiteral("graphresults")};
    names.CheckAreaName(parts, false);
    struct Item {
        const char* item;
        const char* description;
    };
    // Describes a list as it would be typed: the second argument asks for one match and the third
    // is the position of the item, counted from 1. Position 1 starts a new list, which is why
    // ClinicalFirst, true after the first run, is false after the second, whose first item is a
    // test.
    auto run = [&](std::initializer_list<Item> items) {
        int n = 0;
        for (const Item& i : items) {
            SCOPED_TRACE(i.item);
            EXPECT_EQ(checks.DescribeGraphItem(QString::fromLatin1(i.item), 1, ++n), QString::fromLatin1(i.description));
        }
    };
    run({{"weight", "weight      Weight and body mass index"},
         {"obese", "OBESE       Show bar line for BMI=30"},
         {"ideal", "IDEAL       Show bar line for BMI=25"},
         {"legend=Weight", "Legend      Use Weight for legend"},
         {"message=Kept low", "Message     Kept low"},
         {"read=22K", "ReadFilter: 22K..  Body Mass Index"},
         {"target90", "Show        'target' bar line at 90"}});
    EXPECT_TRUE(checks.GraphList.ClinicalFirst);
    // Set by the items in this run that draw a line, such as "obese", "ideal" and "target90".
    EXPECT_TRUE(checks.GraphList.BarLineSeen);
    run({{"hba1c", "hba1c       HbA1c"}, {"over48", "With values > 48"}, {"under20", "With values < 20"}, {"chol", "chol        Cholesterol"}});
    // Four items but a count of 2: hba1c and chol are tests, while over48 and under20 only limit
    // the values shown.
    EXPECT_EQ(checks.GraphList.TestCount, 2);
    EXPECT_FALSE(checks.GraphList.ClinicalFirst);
    // Listing: up to 30 areas beginning with the item; once tests were counted, only tests.
    EXPECT_EQ(Lines(checks.DescribeGraphItem(QStringLiteral("c"), 30, 2)),
              QStringList({"chol        Cholesterol", "cpk         Creatine kinase", "creatinine  Creatinine"}));
    run({{"score", "score       Clinical scores"}, {"388m", "ReadCode    Filter Score for '388m'"}});
    EXPECT_TRUE(checks.GraphList.ScoreFirst);
    // The same request as before, now after "score": the three tests and CLINICAL make 4 lines,
    // since no test has been counted in this list.
    EXPECT_EQ(Lines(checks.DescribeGraphItem(QStringLiteral("c"), 30, 2)).size(), 4);  // CLINICAL too
}

TEST_F(SegmentChecksTest, SortRecordsColumnsAndTitleFillThePanes) {
    Check(QStringLiteral("Test.max"), SortSegment);
    EXPECT_EQ(Lines(names.panes.ColumnDetail),
              QStringList({"Sort Order:", "", ".last (default)", ".first", ".high .max", ".low  .min"}));
    EXPECT_TRUE(names.panes.Guidance.contains("When showing numeric Test Results you may sort from high or low"));
    Check(QStringLiteral("Clinical.q"), SortSegment);
    EXPECT_TRUE(names.panes.ColumnDetail.endsWith(".q limits results to last full quarter"));
    // A half-typed field word is enough: ".ti" already brings up patient.title as the first line.
    Check(QStringLiteral("Patient.ti"), SortSegment);
    EXPECT_EQ(Lines(names.panes.ColumnDetail).first(), "patient.title");
    Check(QStringLiteral("Appointments"), SortSegment);  // the sort label is hidden
    EXPECT_TRUE(names.panes.Guidance.startsWith("Appointments: a Special tag to show patient appointments."));

    Check(QStringLiteral("Clinical.(3)"), RecordsSegment);
    EXPECT_TRUE(names.panes.Guidance.startsWith("An optional number specifying the maximum number of results to retrieve "));
    EXPECT_EQ(Lines(names.panes.ColumnDetail).first(), "Records/Table");

    Check(QStringLiteral("BP#x"), ColumnsSegment);
    const QStringList bp = Lines(names.panes.ColumnDetail);
    EXPECT_TRUE(names.panes.Guidance.startsWith("An optional output detail selection code. "));
    // Looked up rather than fixed, so lines added above do not matter; what counts is that y and x
    // follow z directly, in falling order.
    const int z = bp.indexOf("  #z     Clinician");
    // indexOf gives -1 when the line is absent, and mid(0, 2) would then compare the first two
    // lines of the pane and give a misleading failure.
    ASSERT_GE(z, 0) << names.panes.ColumnDetail.toStdString();
    EXPECT_EQ(bp.mid(z + 1, 2), QStringList({"  #y     Diastolic", "  #x     Systolic"}));
    EXPECT_TRUE(bp.contains("default: #" + names.ListDefaultLetters)) << names.panes.ColumnDetail.toStdString();
    EXPECT_EQ(bp.last(), "System = Audit trail detail");
    Check(QStringLiteral("LastConsultation#0"), ColumnsSegment);
    // Skips the first two lines and compares the next three, which show that this area offers "!"
    // and "0" in place of column letters.
    EXPECT_EQ(Lines(names.panes.ColumnDetail).mid(2, 3),
              QStringList({"you may only use", "  #!     Ignore Repeat Issues", "  #0     Deformat Text"}));

    Check(QStringLiteral("Clinical[x]"), TitleSegment);
    EXPECT_EQ(Lines(names.panes.ColumnDetail),
              QStringList({"Use to give a default entry ", "when no records are found", "or as the Title for tables and graphs"}));
}

TEST_F(SegmentChecksTest, PickingALineFromTheDetailPane) {
    // One flag per segment, telling which labels are showing. It decides which parts of the old
    // text go into the rebuilt one.
    const std::array<bool, kSegmentCount> all{true, true, true, true, true, true};
    // Lines end in "\n" here, not in the CR LF of the panes, and the caret positions below count
    // on that. "patient.title" and its line end take 14 characters, so position 16 is two
    // characters into "patient.forename".
    const QString fields = QStringLiteral("patient.title\npatient.forename\npatient.surname\n");
    // The caret on "patient.forename": the sort word becomes ".forename".
    DetailPick pick = PickFromColumnDetail(fields, 16, 16, {QStringLiteral("Patient"), {}, QStringLiteral(".ti")}, all);
    ASSERT_TRUE(pick.picked);
    EXPECT_EQ(pick.text, "Patient.forename");
    // The selection covers the word without its dot, so typing on replaces just the word.
    EXPECT_EQ(fields.mid(pick.selectStart, pick.selectEnd - pick.selectStart), "forename");

    // The heading is 11 characters and two line ends follow, so ".last (default)" starts at 13 and
    // ".first" at 29.
    const QString sorts = QStringLiteral("Sort Order:\n\n.last (default)\n.first");
    pick = PickFromColumnDetail(sorts, 13, 13, {QStringLiteral("Clinical"), QStringLiteral("(G30)"), QString(),
                                                 QString(), QStringLiteral("#ab")}, all);
    // " (default)" is left behind, and the new sort word goes between the code list and the
    // columns, both kept as they were.
    EXPECT_EQ(pick.text, "Clinical(G30).last#ab");
    pick = PickFromColumnDetail(sorts, 29, 29, {QStringLiteral("Clinical"), {}, QStringLiteral(".la")}, all);
    EXPECT_EQ(pick.text, "Clinical.first");
    // Segments whose labels are hidden are left out of the rebuilt text.
    std::array<bool, kSegmentCount> noCodes = all;
    noCodes[CodeListSegment] = false;
    pick = PickFromColumnDetail(sorts, 29, 29, {QStringLiteral("Appoint"), QStringLiteral("(x)")}, noCodes);
    EXPECT_EQ(pick.text, "Appoint.first");
    // A selection in the heading, or another pane, takes nothing.
    EXPECT_FALSE(PickFromColumnDetail(sorts, 3, 3, {QStringLiteral("Clinical")}, all).picked);
    // Position 16 is on the second line, past the heading, so it is the heading "Records/Table"
    // that rules the pick out and not where the caret stands.
    EXPECT_FALSE(PickFromColumnDetail(QStringLiteral("Records/Table\n(3) x"), 16, 16, {QStringLiteral("Clinical")}, all).picked);
}

}  // namespace
