// Find: formatting-only finds of the marker colour, text finds, and where they search.
#include "docx_builder.h"

using namespace wptest;

namespace {

// Each test opens a small document, then works through app.Selection(): it is where a find starts
// and also where the hit is read back, so moving it decides what the next find sees.
class WpFindTest : public WordprocTest {
protected:
    // The engine's formatting-only colour find from the current selection.
    bool findRed() {
        // Every condition is set again on each call, so nothing an earlier find left on the Find
        // object affects this one. Empty text with Format on leaves the font colour as the sole
        // condition, and Wrap 0 ends the search instead of starting over.
        auto& f = app.Selection().Find();
        f.ClearFormatting();
        f.SetForward(true);
        f.SetWrap(0);
        f.SetFormat(true);
        // Colours keep red in the lowest byte, so 255 stands for the document's FF0000.
        f.Font().SetColor(255);
        f.SetText(QString());
        f.SetMatchCase(false);
        f.SetMatchWholeWord(false);
        f.SetMatchWildcards(false);
        return f.Execute();
    }
    QString selected() { return app.Selection().Text(); }
};

// RedChild has no colour of its own and is red purely through its basedOn link to RedBase.
const std::string kStyles =
    R"(<w:docDefaults><w:rPrDefault><w:rPr><w:sz w:val="22"/></w:rPr></w:rPrDefault></w:docDefaults>)"
    R"(<w:style w:type="paragraph" w:default="1" w:styleId="Normal"><w:name w:val="Normal"/></w:style>)"
    R"(<w:style w:type="character" w:styleId="Marker"><w:name w:val="Marker"/><w:rPr><w:color w:val="FF0000"/></w:rPr></w:style>)"
    R"(<w:style w:type="paragraph" w:styleId="RedBase"><w:name w:val="RedBase"/><w:rPr><w:color w:val="FF0000"/></w:rPr></w:style>)"
    R"(<w:style w:type="paragraph" w:styleId="RedChild"><w:name w:val="RedChild"/><w:basedOn w:val="RedBase"/></w:style>)";

TEST_F(WpFindTest, SelectsTheWholeColouredRunAcrossRunBoundariesAndColourSources) {
    // Direct colour, a character style, and an explicit rPr without colour inside a red paragraph style.
    auto& doc = openBody(
        "<w:p>" + run("Dear ") + run("Pat", "FF0000") +
            R"(<w:r><w:rPr><w:rStyle w:val="Marker"/><w:b/></w:rPr><w:t>ient</w:t></w:r>)" + run(".name", "ff0000") +
            run(" and") + "</w:p>",
        kStyles);
    (void)doc;
    ASSERT_TRUE(findRed());
    EXPECT_EQ(selected(), "Patient.name");
    // "Dear " fills 0 to 5, and Pat, ient and .name add 3, 4 and 5 characters, so the joined hit
    // runs from 5 to 17.
    EXPECT_EQ(app.Selection().Start(), 5);
    app.Selection().Collapse(wordproc::wdCollapseEnd);
    EXPECT_FALSE(findRed());
    EXPECT_EQ(app.Selection().Start(), 17) << "a failed find leaves the selection where it was";
}

TEST_F(WpFindTest, ParagraphStyleChainAndRedParagraphMarks) {
    auto& doc = openBody(
        para("black") +
            R"(<w:p><w:pPr><w:pStyle w:val="RedChild"/></w:pPr><w:r><w:t>styled</w:t></w:r></w:p>)" +
            R"(<w:p><w:pPr><w:rPr><w:color w:val="FF0000"/></w:rPr></w:pPr>)" + run("tail", "FF0000") + "</w:p>" +
            para("x", "FF0000") + para("end"),
        kStyles);
    (void)doc;
    ASSERT_TRUE(findRed());
    // The style-red paragraph (its mark too), the red-marked paragraph, and the next red text.
    EXPECT_EQ(selected(), "styled\rtail\rx");
}

TEST_F(WpFindTest, NonEmptySelectionIsSearchedWithinItself) {
    auto& doc = openBody("<w:p>" + run("ab") + run("RED", "FF0000") + run("cd") + run("MORE", "FF0000") + "</w:p>");
    // RED lies at 2 to 5, so a selection ending at 4 cuts the hit to "RE".
    doc.Range(0, 4).Select();  // "abRE"
    ASSERT_TRUE(findRed());
    EXPECT_EQ(selected(), "RE");
    doc.Range(5, 7).Select();  // "cd": no red inside
    EXPECT_FALSE(findRed());
    EXPECT_EQ(selected(), "cd");
    doc.Range(6, 6).Select();  // empty: search on to the end of the story
    ASSERT_TRUE(findRed());
    EXPECT_EQ(selected(), "MORE");
}

TEST_F(WpFindTest, FindsRedInsideTableCellsAndEmptyRedCellMarks) {
    auto& doc = openBody(
        R"(<w:tbl><w:tr><w:tc><w:p><w:pPr><w:rPr><w:color w:val="FF0000"/></w:rPr></w:pPr></w:p></w:tc>)"
        R"(<w:tc><w:p>)" + run("k") + run("v", "FF0000") + R"(</w:p></w:tc></w:tr></w:tbl>)" + para("z"));
    (void)doc;
    ASSERT_TRUE(findRed());
    // An empty cell still has its end mark, read as the two characters \r\a, and that mark alone
    // can be a hit.
    EXPECT_EQ(selected(), QStringLiteral("\r\a"));
    EXPECT_TRUE(app.Selection().Information(wordproc::wdWithInTable));
    app.Selection().Collapse(wordproc::wdCollapseEnd);
    ASSERT_TRUE(findRed());
    EXPECT_EQ(selected(), QStringLiteral("v"));
}

TEST_F(WpFindTest, TextFindWithAndWithoutFormat) {
    auto& doc = openBody("<w:p>" + run("one Two two ") + run("two", "FF0000") + run(" twofold") + "</w:p>");
    auto& f = app.Selection().Find();
    f.ClearFormatting();
    f.SetText("two");
    f.SetMatchCase(true);
    ASSERT_TRUE(f.Execute());
    // The line reads "one Two two two twofold": Two is at 4, the black two at 8, the red two at
    // 12. Each find below starts from 0 and lands on a different one.
    EXPECT_EQ(app.Selection().Start(), 8);

    doc.Range(0, 0).Select();
    f.SetMatchCase(false);
    ASSERT_TRUE(f.Execute());
    EXPECT_EQ(app.Selection().Start(), 4);

    doc.Range(0, 0).Select();
    f.SetFormat(true);
    f.Font().SetColor(255);
    ASSERT_TRUE(f.Execute());
    EXPECT_EQ(app.Selection().Start(), 12) << "only the red 'two' matches with Format on";

    app.Selection().Collapse(wordproc::wdCollapseEnd);
    // The red condition is dropped so that the black "twofold" can be turned down for nothing but
    // the whole-word rule.
    f.ClearFormatting();
    f.SetMatchWholeWord(true);
    EXPECT_FALSE(f.Execute()) << "'twofold' is not the whole word";
    EXPECT_TRUE(f.Found() == false);
}

TEST_F(WpFindTest, TextFindFarAwayInALongStory) {
    std::string body;
    for (int i = 0; i < 3000; ++i) body += para("filler text line");
    body += para("needle}");
    auto& doc = openBody(body);
    (void)doc;
    auto& f = app.Selection().Find();
    f.ClearFormatting();
    f.SetText("}");
    ASSERT_TRUE(f.Execute());
    EXPECT_EQ(app.Selection().Text(), "}");
    // Each filler line is 16 characters and a paragraph mark, 17 positions in all; "needle" puts
    // the brace 6 further on, at 51006.
    EXPECT_EQ(app.Selection().Start(), 3000 * 17 + 6);
}

TEST_F(WpFindTest, WildcardsFollowTheWordProcessorsSyntax) {
    auto& doc = openBody(para("If(a>1){yes}{no}"));
    (void)doc;
    auto& f = app.Selection().Find();
    f.ClearFormatting();
    f.SetMatchWildcards(true);
    // The braces are escaped to stand for themselves, and * takes the shortest match, so the hit
    // ends at the first closing brace and not after "{no}".
    f.SetText("\\{*\\}");
    ASSERT_TRUE(f.Execute());
    EXPECT_EQ(app.Selection().Text(), "{yes}");
}

TEST_F(WpFindTest, FindColourIsKeptBetweenFindsAndOnlyWrapZeroIsAccepted) {
    auto& doc = openBody(para("x"));
    (void)doc;
    auto& f = app.Selection().Find();
    f.Font().SetColor(255);
    f.Execute();
    EXPECT_EQ(app.Selection().Find().Font().Color(), 255);
    EXPECT_THROW(f.SetWrap(1), wordproc::Error);
}

}  // namespace
