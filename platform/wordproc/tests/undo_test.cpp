// Undo steps: each edit call is one step, a group is one step, Undo puts text, formatting,
// tables, parts and the selection back as they were, and UndoClear makes the edits permanent.
#include "docx_builder.h"

#include <functional>

using namespace wptest;

namespace {

class WpUndoTest : public WordprocTest {
protected:
    // Two red Quillmarks in a paragraph, a plain paragraph, and a header.
    wordproc::Document& letter() {
        const std::string body = "<w:p>" + run("Dear ") + run("Patient.name", "FF0000") + run(", see ") +
                                 run("Clinical", "FF0000") + "</w:p>" + para("Yours") +
                                 "<w:sectPr><w:headerReference w:type=\"default\" r:id=\"rIdH\"/></w:sectPr>";
        Parts parts = basicDocx(body, "", "",
                                "<Relationship Id=\"rIdH\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                                "relationships/header\" Target=\"header1.xml\"/>");
        parts["word/header1.xml"] = std::string("<w:hdr ") + kNs + ">" + para("Practice", "FF0000") + "</w:hdr>";
        wordproc::Document& doc = open(parts);
        // Switched on here so that a lone edit counts as a step in the tests that use this letter;
        // the test about groups without it switches it off again.
        doc.SetUndoEachEdit(true);
        return doc;
    }
    // Text and colour of every character: what an undo must give back.
    static QString Look(wordproc::Document& doc) {
        QString out = doc.Content().Text() + QStringLiteral("|");
        wordproc::Range all = doc.Content();
        for (int p = 0; p < all.End(); ++p) out += doc.Range(p, p + 1).Font().Color() == 255 ? u'R' : u'.';
        return out;
    }
};

TEST_F(WpUndoTest, EachKindOfEditIsOneStepThatUndoTakesBack) {
    struct Case {
        const char* name;
        std::function<void(wordproc::Document&)> edit;
    };
    // The row case adds its table first and calls UndoClear, so that the deletion is the one step
    // left to count. The header case moves the selection into the header story, replaces the eight
    // letters of Practice without the paragraph mark, and goes back to the main story before the
    // checks read it.
    const std::vector<Case> cases = {
        {"replace a Quillmark", [](wordproc::Document& d) { d.Range(5, 17).SetText("Ann Smith"); }},
        {"delete", [](wordproc::Document& d) { d.Range(0, 5).Delete(); }},
        {"insert after", [](wordproc::Document& d) { d.Range(0, 4).InsertAfter("\rNew paragraph"); }},
        {"colour", [](wordproc::Document& d) { d.Range(5, 17).Font().SetColor(0); }},
        {"bold", [](wordproc::Document& d) { d.Range(0, 4).Font().SetBold(true); }},
        {"type over the selection", [](wordproc::Document& d) { d.Range(23, 31).Select(); d.Selection().TypeText("x"); }},
        {"add a table", [](wordproc::Document& d) { d.Tables().Add(d.Range(23, 31), 2, 3); }},
        {"delete a row", [](wordproc::Document& d) { d.Tables().Add(d.Range(23, 31), 2, 3); d.UndoClear(); d.Tables()(1).Rows(2).Delete(); }},
        {"edit the header", [](wordproc::Document& d) {
             d.ActiveWindow().ActivePane().View().SetSeekView(wordproc::wdSeekPrimaryHeader);
             d.Selection().SetRange(0, 8);
             d.Selection().TypeText("Surgery");
             d.ActiveWindow().ActivePane().View().SetSeekView(wordproc::wdSeekMainDocument);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new letter for each case keeps the positions valid and the step count starting from
        // nothing; it is closed at the end of the loop body.
        wordproc::Document& doc = letter();
        const QString before = Look(doc);
        c.edit(doc);
        ASSERT_EQ(doc.UndoCount(), 1);
        doc.Undo();
        EXPECT_EQ(doc.UndoCount(), 0);
        // This case can't be compared with the look taken before the edit, because its table was
        // made permanent. What must come back is the second row of that table.
        if (std::string(c.name) == "delete a row") {
            ASSERT_EQ(doc.Tables().Count(), 1);
            EXPECT_EQ(doc.Tables()(1).Rows().Count(), 2);
        } else {
            EXPECT_EQ(Look(doc), before);
            EXPECT_EQ(doc.Tables().Count(), 0);
        }
        // The header is looked at in every case, not just the one that edits it. Practice and its
        // paragraph mark make the nine characters, where Surgery would give eight.
        doc.ActiveWindow().ActivePane().View().SetSeekView(wordproc::wdSeekPrimaryHeader);
        EXPECT_EQ(doc.Selection().StoryLength(), 9) << "the header reads Practice again";
        doc.Close();
    }
}

TEST_F(WpUndoTest, AGroupIsOneStepAndUndoTakesBackAsManyStepsAsThereAre) {
    wordproc::Document& doc = letter();
    // Undo returns whether it took anything back. Asking for more steps than exist is allowed: it
    // is false here with none, and true further down with one step left.
    EXPECT_FALSE(doc.Undo(100)) << "nothing to undo";
    doc.Range(0, 4).SetText("Hello");  // one step before the group
    {
        // The group lasts until the end of this scope, so its three edits are counted as one step
        // only after the closing brace. Hello is one letter longer than Dear, which moves
        // Patient.name from 5..17 to 6..18, and Ann then takes 6..9.
        wordproc::UndoGroup group(doc);
        doc.Range(6, 18).SetText("Ann");
        doc.Range(6, 9).Font().SetColor(0);
        // The position just before the story's last paragraph mark is the furthest a table can be
        // asked for here without going past the final paragraph.
        doc.Tables().Add(doc.Range(doc.Content().End() - 1, doc.Content().End() - 1), 3, 2);
    }
    EXPECT_EQ(doc.UndoCount(), 2);
    ASSERT_TRUE(doc.Undo());
    EXPECT_EQ(doc.Content().Text(), "Hello Patient.name, see Clinical\rYours\r");
    EXPECT_EQ(doc.Tables().Count(), 0);
    EXPECT_TRUE(doc.Undo(100));
    EXPECT_EQ(doc.Content().Text(), "Dear Patient.name, see Clinical\rYours\r");
    EXPECT_FALSE(doc.Undo(100));
}

TEST_F(WpUndoTest, EditsThatChangeNothingOrFailLeaveNoStep) {
    wordproc::Document& doc = letter();
    // The call is refused for its zero rows, and it must throw before a step is recorded, as the
    // count at the end of the test covers this call too.
    EXPECT_THROW(doc.Tables().Add(doc.Range(0, 0), 0, 2), wordproc::Error);
    {
        wordproc::UndoGroup empty(doc);
    }
    doc.Range(3, 3).Font().SetColor(255);  // an empty range: nothing to colour
    EXPECT_EQ(doc.UndoCount(), 0);
}

TEST_F(WpUndoTest, UndoClearKeepsTheEditsAndTheDocumentGoesOnWorkingAfterAnUndo) {
    wordproc::Document& doc = letter();
    doc.Range(5, 17).SetText("Ann");
    // Without this line Ann would still be red, and the search for red text further down would
    // stop there and not at Clinical.
    doc.Range(5, 8).Font().SetColor(0);  // replaced text keeps the marker colour until the engine blackens it
    doc.UndoClear();
    doc.Range(0, 4).SetText("Hi");
    wordproc::Range stale = doc.Range(0, 2);
    // Moves the selection after the edit, so that finding it at 0 after the undo shows that Undo
    // restored it and didn't merely leave it alone.
    doc.Selection().SetRange(1, 2);
    ASSERT_TRUE(doc.Undo(100));
    EXPECT_EQ(doc.Content().Text(), "Dear Ann, see Clinical\rYours\r") << "the cleared step stays";
    EXPECT_EQ(doc.Selection().Start(), 0) << "the selection is where it was before the undone edit";
    (void)stale.Text();  // a range from before the undo is harmless
    // Find and edit the undone document, then save it and read it back.
    auto& sel = doc.Selection();
    sel.SetRange(0, 0);
    sel.Find().ClearFormatting();
    sel.Find().SetFormat(true);
    sel.Find().Font().SetColor(255);
    // With an empty search text and SetFormat(true), the search goes by the colour alone and
    // selects the whole red stretch.
    sel.Find().SetText(QString());
    ASSERT_TRUE(sel.Find().Execute());
    EXPECT_EQ(sel.Text(), "Clinical");
    sel.TypeText("12 entries");
    doc.SaveAs(path("saved.docx"));
    // A second application object opens the file, so the text compared comes from what was saved
    // and not from the document still open in the first.
    wordproc::Application other;
    EXPECT_EQ(other.Documents().Open(path("saved.docx")).Content().Text(), "Dear Ann, see 12 entries\rYours\r");
}

TEST_F(WpUndoTest, WithoutUndoEachEditOnlyGroupsAreStepsAndLaterEditsJoinThem) {
    wordproc::Document& doc = letter();
    doc.SetUndoEachEdit(false);
    doc.Range(0, 4).SetText("Hi");  // before the group: kept
    EXPECT_EQ(doc.UndoCount(), 0);
    {
        wordproc::UndoGroup group(doc);
        // "Hi" is two letters shorter than Dear, so Patient.name now lies at 3..15.
        doc.Range(3, 15).SetText("Ann");
    }
    // With no step of its own, this edit joins the last group. One Undo therefore drops both Hello
    // and Ann, and stops at the Hi typed before the group began.
    doc.Range(0, 2).SetText("Hello");  // after it: taken back with it
    EXPECT_EQ(doc.UndoCount(), 1);
    EXPECT_TRUE(doc.Undo(100));
    EXPECT_EQ(doc.Content().Text(), "Hi Patient.name, see Clinical\rYours\r");
}

TEST_F(WpUndoTest, AGroupOutlivesItsDocument) {
    wordproc::Document& doc = letter();
    {
        // The document is closed while the group is still open, so the group's destructor runs
        // afterwards and must not reach into the closed document.
        wordproc::UndoGroup group(doc);
        doc.Range(0, 4).SetText("Hi");
        doc.Close();
    }
    EXPECT_EQ(app.Documents().Count(), 0);
}

}  // namespace
