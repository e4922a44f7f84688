// The read-code browse and the drug-name search tick by tick against a demo practice.
#include "server/builder/tests/builder_fixture.h"

#include "platform/ui/message_box.h"
#include "server/automation/host_connection.h"
#include "server/builder/code_search.h"

using namespace qm::builder;

namespace {

class CodeSearchTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(qm::ConnectToNelvia(connection, boxes)); }
    ui::ScriptedMessageBoxes boxes;
    std::shared_ptr<ado::Connection> connection;
};

}  // namespace

namespace {

TEST_F(CodeSearchTest, TheBrowseListsOneCodePerNextCharacterAndStopsAt62) {
    ReadCodeBrowse browse;
    browse.BrowseCode = QStringLiteral("G3");
    QString detail = QStringLiteral("Code   Read Term\r\nG3...  Ischaemic heart disease");
    QString rdsch;
    int ticks = 0;
    while (browse.Tick(connection, false, detail, rdsch)) ++ticks;
    EXPECT_EQ(ticks + 1, ReadCodeBrowse::kSteps);
    EXPECT_EQ(rdsch, " . ");
    EXPECT_EQ(browse.BrowseStep, 0);
    // "0" lists G30.., "3" G33.., "Z" (and not again "z") G3z..; the code itself is not repeated.
    EXPECT_EQ(detail.split("\r\n"), QStringList({"Code   Read Term", "G3...  Ischaemic heart disease", "G30..  Acute myocardial infarction",
                                                 "G33..  Angina pectoris", "G3z..  Ischaemic heart disease NOS"}));

    // Stopped half way (a click on a segment label), a new browse carries on from the step reached.
    browse.BrowseCode = QStringLiteral("H3");
    detail.clear();
    for (int i = 0; i < 10; ++i) browse.Tick(connection, false, detail, rdsch);
    EXPECT_EQ(rdsch, "9");
    browse.BrowseCode.clear();
    browse.BrowseCode = QStringLiteral("H3");
    browse.Tick(connection, false, detail, rdsch);
    EXPECT_EQ(rdsch, "A");
    EXPECT_EQ(browse.BrowseStep, 11);
    // An empty code ends the browse.
    browse.BrowseCode.clear();
    EXPECT_FALSE(browse.Tick(connection, false, detail, rdsch));
    EXPECT_EQ(browse.BrowseStep, 0);

    // Under the drug areas a code in lower case browses the drug dictionary.
    browse.BrowseCode = QStringLiteral("bd");
    detail.clear();
    while (browse.Tick(connection, true, detail, rdsch)) {}
    EXPECT_TRUE(detail.contains("bd1b.  Atenolol 50mg tablets (28 pack)")) << detail.toStdString();
    EXPECT_FALSE(detail.contains("Tenormin"));  // branded
}

// Ticks the search until it stops (or `limit` ticks).
int RunSearch(DrugSearch& search, int limit = 100) {
    int ticks = 0;
    while (search.Running && ticks < limit) {
        search.Tick();
        ++ticks;
    }
    return ticks;
}

TEST_F(CodeSearchTest, TheDrugSearchWaitsThenStepsToAGenericCurrentDrug) {
    DrugSearch search(connection);
    QStringList seen;
    search.Shown = [&] { seen << search.DrugName; };
    search.TextChanged(QStringLiteral("aten"));
    EXPECT_EQ(search.DrugName, " <-  <= Drug Readcode Search");
    EXPECT_EQ(search.Interval, 550);
    for (int i = 0; i < 5; ++i) search.Tick();
    EXPECT_EQ(search.Interval, 500);
    EXPECT_EQ(search.DrugName, " <=  Enter Drug - Searching soon");
    EXPECT_FALSE(search.HasResults());
    search.Tick();  // the sixth quiet tick searches
    EXPECT_TRUE(seen.contains("  .  .  .  Searching on Name  .  .  . "));
    EXPECT_EQ(search.Interval, 10);
    RunSearch(search);
    // The discontinued pack comes first in the dictionary's order and is passed over.
    EXPECT_TRUE(seen.contains("olol 50mg tablets (28 pack)"));
    EXPECT_EQ(search.DrugName, "olol 50mg tablets");
    EXPECT_EQ(search.DrugCode, "bd1c.");
    EXPECT_EQ(search.DrugNameColour, kGenericColour);
    EXPECT_TRUE(search.DrugCodeBold);

    // Up: one step back, to the discontinued one (yellow), and it stays there.
    search.UpReleased();
    search.Tick();
    EXPECT_FALSE(search.Running);
    EXPECT_EQ(search.DrugCode, "bd1b.");
    EXPECT_EQ(search.DrugNameColour, kFoundColour);
    // Down: on again to the generic current one.
    search.DownReleased();
    RunSearch(search);
    EXPECT_EQ(search.DrugCode, "bd1c.");

    // Every keystroke starts the wait again.
    search.TextChanged(QStringLiteral("ateno"));
    EXPECT_EQ(search.Interval, 550);
    EXPECT_TRUE(search.Running);
}

TEST_F(CodeSearchTest, NameAndStrengthNameAndFormAndNotFound) {
    DrugSearch search(connection);
    QStringList seen;
    search.Shown = [&] { seen << search.DrugName; };
    // No name begins "ATENOLOL 50": the name ATENOLOL with strength 50.
    search.TextChanged(QStringLiteral("atenolol 50"));
    RunSearch(search);
    EXPECT_TRUE(seen.contains("  .  .  Trying Name:Strength  .  . please be patient  .  ."));
    EXPECT_EQ(search.DrugCode, "bd1c.");
    EXPECT_EQ(search.DrugNameColour, kGenericColour);

    seen.clear();
    // No name begins "GLYCERYL SUB": the name GLYCERYL in a form beginning "sub".
    search.TextChanged(QStringLiteral("glyceryl sub"));
    RunSearch(search);
    EXPECT_TRUE(seen.contains("  .  .  Trying Name:Form  .  . please be patient  .  ."));
    EXPECT_EQ(search.DrugCode, "bm12.");
    EXPECT_EQ(search.DrugName, "     Glyceryl trinitrate 400micrograms/dose sublingual spray");

    search.TextChanged(QStringLiteral("zzz'; drop table drug; --"));
    RunSearch(search);
    EXPECT_EQ(search.DrugName, "  .  .  .  Not Found .  .  .");
    EXPECT_EQ(search.DrugNameColour, kNotFoundColour);
    EXPECT_FALSE(search.Running);

    // Only branded or discontinued rows: the stepping rests on the first, its code bold italic.
    search.TextChanged(QStringLiteral("tenormin"));
    RunSearch(search);
    EXPECT_FALSE(search.Running);
    EXPECT_EQ(search.DrugCode, "bd1d.");
    EXPECT_TRUE(search.DrugCodeBold && search.DrugCodeItalic);

    // Emptied: the box says what it is for.
    search.TextChanged(QString());
    search.Tick();
    EXPECT_EQ(search.DrugName, "Drug Readcode Search");
    EXPECT_EQ(search.DrugNameColour, kEmptyBoxColour);
    EXPECT_FALSE(search.Running);
}

TEST(DrugSearchKeys, LettersAlwaysTheRestNotAtTheStart) {
    struct Case {
        char c;
        int caret;
        bool taken;
    };
    const Case cases[] = {{'a', 0, true}, {'Z', 0, true}, {'1', 0, false}, {'1', 3, true}, {' ', 0, false},
                          {' ', 2, true}, {'(', 2, true}, {'&', 1, true}, {'-', 1, true}, {'%', 2, false},
                          {'\'', 2, false}, {'_', 2, false}, {'/', 2, false}};
    for (const Case& c : cases) EXPECT_EQ(DrugSearch::KeyTaken(QLatin1Char(c.c), c.caret), c.taken) << c.c << c.caret;
}

}  // namespace
