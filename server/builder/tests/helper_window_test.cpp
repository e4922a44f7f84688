// The Helper window driven through its real widgets (offscreen): typing, pasting, keys, label
// clicks, and the buttons on a real template filled from the demo practice.
#include "server/builder/tests/builder_fixture.h"

#include "platform/ui/scripted_ui.h"
#include "platform/wordproc/tests/docx_builder.h"
#include "platform/wordproc/wordproc.h"
#include "server/automation/quillmarks3.h"
#include "server/builder/helper_window.h"
#include "server/document/list_command.h"

#include <QClipboard>
#include <QMouseEvent>
#include <QSettings>
#include <QTest>
#include <QTextCursor>

using namespace qm::builder;

namespace {

// Builds one paragraph as two runs, the words before in the default colour and the tag in FF0000.
// That red is what makes the tag a Quillmark to the program; the document model reads the same
// colour back as 255.
std::string Line(const std::string& before, const std::string& tag) {
    return "<w:p>" + wptest::run(before) + wptest::run(tag, "FF0000") + "</w:p>";
}

// Each test writes a small template to a temporary folder, opens it in the in-process word
// processor and drives the Helper through its widgets. Open must come first, since it sets doc,
// object and helper, which the other methods use unchecked. Results are then read from the
// widgets, from doc (the template in memory), from the file on disk, or from ui, which records the
// boxes and errors shown and gives scripted answers. Timers are fired by hand, so no test waits
// for real time to pass.
class HelperTest : public ::testing::Test {
protected:
    // Declared first because members are built in order of declaration and a QApplication has to
    // exist before a widget does.
    QApplication& app = buildertest::App();
    QTemporaryDir work;
    // Depends on work, so it has to stay declared after it.
    QString path = work.filePath(QStringLiteral("letter.docx"));
    wordproc::Application word;
    // Not owned: it points at the document that word holds open, so it stays usable after the
    // Helper has closed, and several tests read it then.
    wordproc::Document* doc = nullptr;
    ui::ScriptedUI ui;
    qm::FixedClock clock{QDateTime(buildertest::kToday, QTime(9, 0))};
    // The Helper is built on the RunState that this object passes to the handler, so object is
    // declared before helper and outlives it.
    std::unique_ptr<qm::Quillmarks3> object;
    std::unique_ptr<Helper> helper;
    // Counts the Helper's unloaded signals. The signal is connected in Open, so a test that builds
    // its own handlers leaves this at 0.
    int unloads = 0;

    // Destroys the window while the document, the scripted ui and the counter it reports to are
    // all still there.
    void TearDown() override { helper.reset(); }

    // Opens a template of the given body and shows the window for it, as the builder command does.
    void Open(const std::string& body) {
        // The file has to be written before it is opened. It also gives Save a real place to write
        // to and FileBytes something to compare with.
        wptest::writeZip(path, wptest::basicDocx(body));
        doc = &word.Documents().Open(path);
        qm::Quillmarks3::Handlers handlers;
        // Called from inside ShowHelper. The window is made on the first call, with patient 1 as
        // its test patient; a later call shows the same window again, so text typed in it and its
        // state are kept.
        handlers.showHelper = [this](qm::RunState& state) {
            if (!helper) {
                helper = std::make_unique<Helper>(state, 1);
                QObject::connect(helper.get(), &Helper::unloaded, [this] { ++unloads; });
            }
            helper->show();
        };
        // Needs a Helper to exist, which holds once showHelper has run.
        handlers.closeHelper = [this](qm::RunState&) { helper->Unload(); };
        object = std::make_unique<qm::Quillmarks3>(ui, clock, qm::RunSettings{}, handlers);
        object->ShowHelper(doc);
        // ShowHelper calls the handler before it returns, so the window can be checked at once
        // without running an event loop.
        ASSERT_TRUE(helper && helper->isVisible());
    }
    // Sends the text key by key, so the box's key filtering and its checks run after each
    // character, as for a person typing. Tests that mean a paste call insert() on the box instead,
    // which delivers the text in one piece.
    void Type(const QString& text) { QTest::keyClicks(helper->txtQuillmark, text); }
    QString Text() const { return helper->txtQuillmark->text(); }
    // Reads the colour from the label's palette, so it tests what is painted and not an internal
    // flag. The colour is A0FFA0, or 160*65536 + 255*256 + 160 = 10551200; red and blue are equal,
    // so the number is the same in either byte order.
    bool Green(int segment) const {
        return helper->segmentLabels[segment]->palette().color(QPalette::Window) ==
               QColor(0xA0, 0xFF, 0xA0);  // 10551200
    }
    // The label of the part that holds the caret is the bold one, so this tells where the window
    // thinks the caret is.
    bool Bold(int segment) const { return helper->segmentLabels[segment]->font().bold(); }
    // One tick of a timer, delivered as the timer's own event (no waiting).
    static bool Fire(QTimer* timer) {
        // A stopped timer has no valid id and gets no event. Otherwise QTimer compares the event's
        // id with its own and emits timeout at once. True means that a tick was delivered, even if
        // that tick stopped the timer.
        if (!timer->isActive()) return false;
        QTimerEvent tick(timer->timerId());
        QCoreApplication::sendEvent(timer, &tick);
        return true;
    }
    // Returns how many ticks it took for the timer to stop itself, counting the one that stopped
    // it, and 0 if it was not running. The limit is tested before Fire, so a timer that never
    // stops gets exactly 200 ticks and the test fails on its expectations instead of hanging.
    static int FireUntilStopped(QTimer* timer, int limit = 200) {
        int ticks = 0;
        while (ticks < limit && Fire(timer)) ++ticks;
        return ticks;
    }
    // The pane's plain text breaks lines with \n, unlike the document's text, where paragraphs end
    // in \r. An empty pane gives a list of one empty string, so first() is valid on the result.
    QStringList DetailLines() const { return helper->ColumnDetail->toPlainText().split(QLatin1Char('\n')); }
    // The Quillmarks of the template file on disk (story and text), as quillmarks3 list reads them.
    QStringList FileQuillmarks() const {
        // A second Application reads the file afresh, so edits that exist only in doc do not show
        // up here. An entry looks like "main: Patient.surname".
        wordproc::Application other;
        wordproc::Document& saved = other.Documents().Open(path);
        qm::FixedChoiceReporter quiet;
        QStringList listed;
        for (const qm::ListedQuillmark& q : qm::ListQuillmarks(saved, quiet)) listed << q.story + QStringLiteral(": ") + q.text;
        return listed;
    }
    // Used to show that a file was not rewritten at all, which is stricter than comparing its
    // Quillmarks. A file that cannot be opened gives an empty array.
    QByteArray FileBytes() const {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Puts the document's selection at `pos` of the main text by clicking in the view.
    void PlaceInDocument(int pos) {
        // Moves the caret of the view, not the document's Selection, so the link from the view to
        // the document is exercised too. The assertion also shows that both count positions alike,
        // which lets tests take offsets from Content().Text().
        QTextCursor c = helper->documentPane()->text()->textCursor();
        c.setPosition(pos);
        helper->documentPane()->text()->setTextCursor(c);
        ASSERT_EQ(doc->Selection().Start(), pos);
    }
};

// The space typed in "Clin ical" is dropped because the caret is in the name, while the one in
// "[Blood pressure]" is kept because the caret is inside the title's brackets.
TEST_F(HelperTest, SpacesAreIgnoredInTheNameButKeptInATitle) {
    Open(wptest::para("Letter"));
    Type(QStringLiteral("Clin ical"));
    EXPECT_EQ(Text(), "Clinical");
    Type(QStringLiteral("[Blood pressure]"));
    EXPECT_EQ(Text(), "Clinical[Blood pressure]");
    // Parts that were not typed, such as the code list and the records, count as green too. Insert
    // is enabled when no part is red, not when each part is filled in.
    for (int s = 0; s < kSegmentCount; ++s) EXPECT_TRUE(Green(s)) << s;
    EXPECT_TRUE(Bold(TitleSegment));
    EXPECT_FALSE(Bold(NameSegment));
    EXPECT_TRUE(helper->InsertTag->isEnabled());
    EXPECT_EQ(helper->defaultButton(), helper->InsertTag);
}

// A pasted construct is taken apart: the wrappers become ticked boxes with their text shown on
// either side, and the inner Quillmark stays in the box. Here "If(NTP." goes to the left, "){}{}"
// to the right, and "Clinical(G30.)" remains with the caret at 0.
TEST_F(HelperTest, PastingAConstructTicksItsBoxesAndLeavesTheInnerText) {
    Open(wptest::para("Letter"));
    helper->txtQuillmark->insert(QStringLiteral("If(NTP.Clinical(G30.)){}{}"));
    EXPECT_EQ(Text(), "Clinical(G30.)");
    EXPECT_TRUE(helper->IfTag->isChecked());
    EXPECT_TRUE(helper->NTP->isChecked());
    EXPECT_EQ(helper->IforNTP->text(), "If(NTP.");
    EXPECT_EQ(helper->IfTagEnd->text(), "){}{}");
    EXPECT_EQ(helper->txtQuillmark->cursorPosition(), 0);

    // The If and NTP boxes are still ticked from the first paste, so this second one also shows
    // that a new construct replaces the old wrappers and does not add to them.
    helper->txtQuillmark->clear();
    helper->txtQuillmark->insert(QStringLiteral("Count(Clinical(G30.).(all))%"));
    EXPECT_EQ(Text(), "Clinical(G30.).(all))");
    EXPECT_TRUE(helper->Counting->isChecked());
    EXPECT_TRUE(helper->PerCent->isChecked());
    EXPECT_TRUE(helper->PerCent->isEnabled());
    EXPECT_FALSE(helper->IfTag->isChecked());
    EXPECT_FALSE(helper->NTP->isChecked());
    EXPECT_EQ(helper->IforNTP->text(), "Count(");
    EXPECT_EQ(helper->IfTagEnd->text(), ")%");
    // The construct's closing bracket stays behind as the columns segment, which is red.
    EXPECT_FALSE(Green(ColumnsSegment));
    // One red part is enough to disable Insert, and the default button then moves to Test, so that
    // Enter does not land on a disabled button.
    EXPECT_FALSE(helper->InsertTag->isEnabled());
    EXPECT_EQ(helper->defaultButton(), helper->TagTest);
    // The percent box keeps its tick while the text is edited, and goes with the Count box.
    Type(QStringLiteral("x"));
    EXPECT_TRUE(helper->PerCent->isChecked());
    // The percent sign belongs to a count, so unticking Count both clears and disables the percent
    // box.
    helper->Counting->setChecked(false);
    EXPECT_FALSE(helper->PerCent->isChecked());
    EXPECT_FALSE(helper->PerCent->isEnabled());
}

// In "Clinical(G30.,G31)" the "(" is at 8 and the first "." at 12. From 11, between "3" and "0",
// Ctrl+Left stops before the bracket at 8, and Ctrl+Right goes on from there to 12, before the
// dot. The stops are the Quillmark's marks, not the word breaks a plain line edit uses.
TEST_F(HelperTest, KeysOfTheQuillmarkBox) {
    Open(wptest::para("Letter"));
    Type(QStringLiteral("Clinical(G30.,G31)"));
    helper->txtQuillmark->setCursorPosition(11);
    QTest::keyClick(helper->txtQuillmark, Qt::Key_Left, Qt::ControlModifier);
    EXPECT_EQ(helper->txtQuillmark->cursorPosition(), 8);
    QTest::keyClick(helper->txtQuillmark, Qt::Key_Right, Qt::ControlModifier);
    EXPECT_EQ(helper->txtQuillmark->cursorPosition(), 12);
    // The caret goes back to the end, outside any title, so that the apostrophe typed next is
    // refused there and then accepted between the title's brackets.
    helper->txtQuillmark->end(false);
    Type(QStringLiteral("'`"));
    EXPECT_EQ(Text(), "Clinical(G30.,G31)") << "an apostrophe outside the title and the grave key are ignored";
    Type(QStringLiteral("[Dr's note']"));
    EXPECT_EQ(Text(), "Clinical(G30.,G31)[Dr's note']");
    // Backspace at the start unticks NTP, then If.
    helper->IfTag->setChecked(true);
    helper->NTP->setChecked(true);
    helper->txtQuillmark->setCursorPosition(0);
    QTest::keyClick(helper->txtQuillmark, Qt::Key_Backspace);
    EXPECT_FALSE(helper->NTP->isChecked());
    EXPECT_TRUE(helper->IfTag->isChecked());
    QTest::keyClick(helper->txtQuillmark, Qt::Key_Backspace);
    EXPECT_FALSE(helper->IfTag->isChecked());
    EXPECT_EQ(helper->IforNTP->text(), "");
    // A double click selects the part under the caret without its marks.
    helper->txtQuillmark->setCursorPosition(11);
    QMouseEvent doubleClick(QEvent::MouseButtonDblClick, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton,
                            Qt::NoModifier);
    QApplication::sendEvent(helper->txtQuillmark, &doubleClick);
    EXPECT_EQ(helper->txtQuillmark->selectedText(), "G30.,G31");
}

// A click on a label inserts the part's marks if the part is absent and selects its contents if it
// is there. QMReadList first turns "Clinical" into "Clinical()" with the caret at 9, between the
// brackets; later, with the list filled in, the same label selects "G30.".
TEST_F(HelperTest, ClickingASegmentLabelSelectsOrInsertsThatPart) {
    Open(wptest::para("Letter"));
    Type(QStringLiteral("Clinical"));
    QTest::mouseClick(helper->QMReadList, Qt::LeftButton);
    EXPECT_EQ(Text(), "Clinical()");
    EXPECT_EQ(helper->txtQuillmark->cursorPosition(), 9);
    // A widget has focus only while its window is active, which an offscreen window may not be, so
    // the focus is required just when the window is active.
    EXPECT_TRUE(helper->txtQuillmark->hasFocus() || !helper->isActiveWindow());
    Type(QStringLiteral("G30."));
    QTest::mouseClick(helper->QMRecords, Qt::LeftButton);
    // The records part brings its own dot: ".()" follows the 14 characters of "Clinical(G30.)", so
    // the caret at 16 stands between the new brackets, ready for the 3.
    EXPECT_EQ(Text(), "Clinical(G30.).()");
    EXPECT_EQ(helper->txtQuillmark->cursorPosition(), 16);
    Type(QStringLiteral("3"));
    QTest::mouseClick(helper->QMName, Qt::LeftButton);
    EXPECT_EQ(helper->txtQuillmark->selectedText(), "Clinical");
    EXPECT_TRUE(Bold(NameSegment));
    QTest::mouseClick(helper->QMReadList, Qt::LeftButton);
    EXPECT_EQ(helper->txtQuillmark->selectedText(), "G30.");
    EXPECT_TRUE(Green(RecordsSegment));
}

// Each piece typed is judged on the whole name so far. "prio" is still unfinished, so its label is
// not green and the pane says what is wanted; "rity12" completes it and the table name appears.
TEST_F(HelperTest, TheNameCheckPaintsTheLabelsAndFillsThePanes) {
    Open(wptest::para("Letter"));
    Type(QStringLiteral("prio"));
    EXPECT_FALSE(Green(NameSegment));
    EXPECT_TRUE(helper->ColumnDetail->toPlainText().contains("add priority levels wanted"));
    Type(QStringLiteral("rity12"));
    EXPECT_TRUE(Green(NameSegment));
    EXPECT_EQ(helper->SDATableName->text(), "Significant");
    helper->txtQuillmark->clear();
    Type(QStringLiteral("nosuch"));
    EXPECT_EQ(helper->SDATags->toPlainText(), "no matching SDA Names");
    Type(QStringLiteral("[T]"));
    // The title itself is well formed here, yet both labels are red, because the title's check
    // also depends on the name's.
    EXPECT_FALSE(Green(NameSegment));
    EXPECT_FALSE(Green(TitleSegment)) << "a title is only as good as its name";
    // Appointments hide the sort and code-list labels and gain the sort dot.
    helper->txtQuillmark->clear();
    Type(QStringLiteral("appoint"));
    // The dot was not typed: the window adds it once the letters settle on an area that takes one.
    EXPECT_EQ(Text(), "appoint.");
    EXPECT_FALSE(helper->QMSortOrder->isVisible());
    EXPECT_FALSE(helper->QMReadList->isVisible());
    EXPECT_TRUE(helper->QMRecords->isVisible());
    // Repeat templates bring up the drug boxes.
    helper->txtQuillmark->clear();
    Type(QStringLiteral("repeats"));
    EXPECT_TRUE(helper->DrugName->isVisible());
    EXPECT_EQ(helper->DrugName->text(), "Drug Readcode Search");
}

TEST_F(HelperTest, TheNamesAutomaticDotIsTypedOverSoTheQuillmarkStaysWhole) {
    Open(wptest::para("Letter"));
    // Each pair is what is typed and what the box must hold at the end. The window adds a dot
    // after some names by itself, so a typed dot must neither double it nor be lost, and letters
    // that complete the name must end up before it: "appoint" becomes "appoint.", while the full
    // name still gives "Appointments.(3t)".
    struct Case {
        const char* typed;
        const char* text;
    } cases[] = {
        {"Appointments.(3t)", "Appointments.(3t)"},  // was Appointments.(3t). (red)
        {"Appointments(3t)", "Appointments.(3t)"},   // no code list: the records follow the dot
        {"appoint", "appoint."},
        {"Reminders.(3)", "Reminders.(3)"},
        {"LastConsultation#ab", "LastConsultation.#ab"},
        {"Clinical.(3)", "Clinical.(3)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        helper->txtQuillmark->clear();
        Type(QString::fromLatin1(c.typed));
        EXPECT_EQ(Text(), QString::fromLatin1(c.text));
        // For this case only the text is checked, not whether it can be inserted.
        if (Text() != QLatin1String("LastConsultation.#ab")) {
            EXPECT_TRUE(helper->InsertTag->isEnabled());
        }
    }
}

// Goes through three reasons in turn: an empty box, a part that is not green (named in the
// message), and a test fill on show. The template has a Quillmark in it so that Test has something
// to fill, and Undo must bring Insert back with the reason hidden.
TEST_F(HelperTest, TheWindowSaysWhyInsertIsDisabled) {
    Open(Line("Name: ", "Patient.surname"));
    EXPECT_EQ(helper->InsertWhy->text(), "Insert needs a Quillmark: type a data area's name");
    EXPECT_TRUE(helper->InsertWhy->isVisible());
    Type(QStringLiteral("Clinical.(3d)"));
    EXPECT_FALSE(helper->InsertTag->isEnabled());
    EXPECT_EQ(helper->InsertWhy->text(), "Insert needs every part green; not yet: (RecordsT)");
    helper->txtQuillmark->clear();
    Type(QStringLiteral("Clinical.(3)"));
    EXPECT_TRUE(helper->InsertTag->isEnabled());
    EXPECT_FALSE(helper->InsertWhy->isVisible());
    QTest::mouseClick(helper->TagTest, Qt::LeftButton);
    EXPECT_FALSE(helper->InsertTag->isEnabled());
    EXPECT_EQ(helper->InsertWhy->text(), "Insert waits: Undo the test first");
    QTest::mouseClick(helper->UndoEdits, Qt::LeftButton);
    EXPECT_TRUE(helper->InsertTag->isEnabled());
    EXPECT_FALSE(helper->InsertWhy->isVisible());
}

TEST_F(HelperTest, TestShowsItsPatientAndTheAuthorMayPickAnother) {
    Open(Line("Name: ", "Patient.surname"));
    EXPECT_TRUE(helper->TestPatient->isVisible());
    EXPECT_EQ(helper->TestPatient->currentData().toInt(), 1) << "the patient the window was given";
    // The first entry carries the id 0, which stands for the host's own selection and not for a
    // patient, so the list of 13 holds twelve patients after it.
    EXPECT_EQ(helper->TestPatient->itemData(0).toInt(), 0) << "or the one selected in the host";
    EXPECT_EQ(helper->TestPatient->count(), 13);
    const int other = helper->TestPatient->findData(2);
    ASSERT_GT(other, 0);
    const QString shown = helper->TestPatient->itemText(other);
    helper->TestPatient->setFocus();
    // Steps with the arrow keys as a person would, one entry for each press, going up or down
    // depending on where the wanted entry lies. Calling setCurrentIndex would bypass the key
    // handling.
    while (helper->TestPatient->currentIndex() != other)
        QTest::keyClick(helper->TestPatient, helper->TestPatient->currentIndex() < other ? Qt::Key_Down : Qt::Key_Up);
    EXPECT_EQ(helper->testPatientId(), 2);
    QTest::mouseClick(helper->TagTest, Qt::LeftButton);
    ASSERT_TRUE(helper->testFill().shown);
    // The fill gives the name with the surname last, while the list shows the surname first and
    // then a comma, so the last word of one is compared with the start of the other.
    const QString surname = helper->testFill().patient.section(QLatin1Char(' '), -1);
    EXPECT_TRUE(shown.startsWith(surname + QStringLiteral(", "))) << shown.toStdString();
    EXPECT_TRUE(doc->Content().Text().startsWith(QStringLiteral("Name: ") + surname));
}

TEST_F(HelperTest, APickedCodeGoesIntoTheQuillmarkWithEnterOrAButton) {
    Open(wptest::para("Letter"));
    Type(QStringLiteral("Clinical()"));
    QTest::keyClick(helper->txtQuillmark, Qt::Key_Left);
    Type(QStringLiteral("G3"));
    // Ten ticks try the next characters 0 to 9, which is far enough for G30.. to be listed.
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(Fire(helper->ReadCodeTimer));
    QTextCursor c = helper->ColumnDetail->textCursor();
    // The text cursor may be anywhere in the line; two characters in is enough for the whole
    // line's code to be taken. The padding dots are left off, so "G30.." goes in as "G30".
    c.setPosition(helper->ColumnDetail->toPlainText().indexOf("G30..") + 2);
    helper->ColumnDetail->setTextCursor(c);
    QTest::keyClick(helper->ColumnDetail, Qt::Key_Return);
    EXPECT_EQ(Text(), "Clinical(G30)") << "the item being typed becomes the picked code";
    EXPECT_TRUE(Green(CodeListSegment));
    // The button does as Enter does, on the item under the Quillmark's caret.
    Type(QStringLiteral(",C10"));
    ASSERT_EQ(DetailLines().mid(0, 2), QStringList({"Code   Read Term", "C10..  Diabetes mellitus"}));
    helper->txtQuillmark->setCursorPosition(10);  // in "G30"
    // The caret in the Quillmark decides which item is replaced. It is in "G30" at 10, so picking
    // C10.. overwrites that item even though C10 is already in the list, giving
    // "Clinical(C10,C10)".
    c.setPosition(helper->ColumnDetail->toPlainText().indexOf("C10..") + 1);
    helper->ColumnDetail->setTextCursor(c);
    QTest::mouseClick(helper->UseDetail, Qt::LeftButton);
    EXPECT_EQ(Text(), "Clinical(C10,C10)");

    // A drug found by name: Enter in the drug box, or its button.
    helper->txtQuillmark->clear();
    Type(QStringLiteral("Therapy"));
    ASSERT_TRUE(helper->UseDrug->isVisible());
    QTest::keyClicks(helper->DrugSelect, QStringLiteral("aten"));
    FireUntilStopped(helper->DelayedDrugSearch);
    ASSERT_EQ(helper->DrugCode->text(), "bd1c.");
    // The Quillmark has no code list yet, so the pick supplies the brackets as well and leaves the
    // caret inside them. The comma typed next therefore lands in the list, and the second drug
    // follows it.
    QTest::keyClick(helper->DrugSelect, Qt::Key_Return);
    EXPECT_EQ(Text(), "Therapy(bd1c)");
    Type(QStringLiteral(","));
    // The drug box steps on the release of the arrow key, so keyRelease is sent. Up goes back one
    // row, from bd1c. to bd1b.
    QTest::keyRelease(helper->DrugSelect, Qt::Key_Up);
    FireUntilStopped(helper->DelayedDrugSearch);
    QTest::mouseClick(helper->UseDrug, Qt::LeftButton);
    EXPECT_EQ(Text(), "Therapy(bd1c,bd1b)");
}

TEST_F(HelperTest, InsertThenTestFillsUndoTakesItBackKeepMakesItStay) {
    Open(Line("Name: ", "Patient.surname") + wptest::para("History: ") + wptest::para("End"));
    const QString original = doc->Content().Text();
    // "Name: Patient.surname" and its \r take 22 characters and "History: " nine more, so the
    // caret goes to 31, just before that paragraph's \r. Priority1 then covers 31 to 40, the range
    // whose colour is checked, and is followed by a space that Insert adds.
    PlaceInDocument(original.indexOf("End") - 1);  // the end of "History: "
    Type(QStringLiteral("Priority1"));
    ASSERT_TRUE(helper->InsertTag->isEnabled());
    QTest::keyClick(helper->txtQuillmark, Qt::Key_Return);  // the default button: Insert
    const QString inserted = doc->Content().Text();
    EXPECT_EQ(inserted, "Name: Patient.surname\rHistory: Priority1 \rEnd\r");
    EXPECT_EQ(doc->Range(31, 40).Font().Color(), 255) << "the inserted Quillmark is in the marker colour";
    EXPECT_EQ(helper->defaultButton(), helper->KeepChanges);
    EXPECT_TRUE(helper->documentPane()->text()->toPlainText().contains("History: Priority1 "));

    // Keep draws the line that later undoing does not cross: the inserted Quillmark is now part of
    // the template, and the Undo after the test must stop there.
    QTest::mouseClick(helper->KeepChanges, Qt::LeftButton);
    EXPECT_EQ(helper->defaultButton(), helper->TagTest);
    QTest::mouseClick(helper->TagTest, Qt::LeftButton);
    const QString filled = doc->Content().Text();
    EXPECT_TRUE(ui.errorsShown.empty()) << (ui.errorsShown.empty() ? "" : ui.errorsShown[0].ErrDetails.toStdString());
    EXPECT_FALSE(filled.contains("Patient.surname")) << filled.toStdString();
    EXPECT_FALSE(filled.contains("Priority1 ")) << filled.toStdString();
    EXPECT_TRUE(helper->UndoEdits->isEnabled());
    EXPECT_EQ(helper->defaultButton(), helper->UndoEdits);
    // The window's place is stored as 15 units to a pixel, so a reader of this setting has to
    // divide by 15.
    EXPECT_EQ(QSettings(QStringLiteral("Quillmarks2")).value(QStringLiteral("Form/Left")).toInt(), helper->x() * 15);

    // The first click takes back the whole fill in one go, however many Quillmarks it replaced.
    // The second finds nothing left to take back and is what disables the button.
    QTest::mouseClick(helper->UndoEdits, Qt::LeftButton);
    EXPECT_EQ(doc->Content().Text(), inserted) << "the whole fill is taken back; the kept Quillmark stays";
    EXPECT_EQ(helper->defaultButton(), helper->TagTest);
    QTest::mouseClick(helper->UndoEdits, Qt::LeftButton);
    EXPECT_FALSE(helper->UndoEdits->isEnabled()) << "nothing was left to undo";
    EXPECT_EQ(doc->Content().Text(), inserted);

    QTest::mouseClick(helper->TagTest, Qt::LeftButton);
    QTest::mouseClick(helper->KeepChanges, Qt::LeftButton);
    // Keeping a fill disables Undo, so the button is enabled by hand to let the click reach its
    // handler. The fill must survive that too, not merely be protected by a disabled button.
    helper->UndoEdits->setEnabled(true);
    QTest::mouseClick(helper->UndoEdits, Qt::LeftButton);
    EXPECT_EQ(doc->Content().Text(), filled) << "a kept fill stays";
}

// Once a compose handler is set, Insert hands the finished text to it and leaves the document
// alone. What it gets includes the ticked wrappers: with If ticked, "Priority1" arrives as
// "If(Priority1){}{}".
TEST_F(HelperTest, ComposingHandsTheQuillmarkWithItsWrappersOverAndLeavesTheTemplateAlone) {
    Open(Line("Name: ", "Patient.surname") + wptest::para("End"));
    const QString original = doc->Content().Text();
    QStringList composed;
    helper->SetComposeHandler([&composed](const QString& quillmark) { composed << quillmark; });
    Type(QStringLiteral("Priority1"));
    QTest::keyClick(helper->txtQuillmark, Qt::Key_Return);  // the default button: Insert
    helper->IfTag->setChecked(true);
    QTest::mouseClick(helper->InsertTag, Qt::LeftButton);
    EXPECT_EQ(composed, QStringList({"Priority1", "If(Priority1){}{}"}));
    EXPECT_EQ(doc->Content().Text(), original);
    EXPECT_FALSE(helper->UndoEdits->isEnabled()) << "nothing in the template to undo";
}

// A test writes a patient's data into the open document, so until it is undone the document must
// not reach the template's file. The file's bytes are taken before the test and compared after the
// refused Save and again after Exit.
TEST_F(HelperTest, AfterATestSaveAndExitNeverPutTheFillInPlaceOfTheTemplate) {
    Open(Line("Name: ", "Patient.surname") + Line("Born ", "Patient.forename") + wptest::para("History: "));
    const QStringList quillmarks = FileQuillmarks();
    ASSERT_EQ(quillmarks, QStringList({"main: Patient.surname", "main: Patient.forename"}));
    const QByteArray bytes = FileBytes();

    // A saved template, tested: Save refuses and says why; Exit goes back to the template.
    QTest::mouseClick(helper->TagTest, Qt::LeftButton);
    ASSERT_TRUE(helper->testFill().shown);
    const QString patient = helper->testFill().patient;
    ASSERT_FALSE(patient.isEmpty());
    EXPECT_TRUE(helper->Notice->isVisible());
    EXPECT_EQ(helper->Notice->text(), QStringLiteral("Test fill for %1 — Undo to go back").arg(patient));
    EXPECT_TRUE(helper->documentPane()->windowTitle().endsWith(QStringLiteral("test fill for ") + patient));
    EXPECT_FALSE(helper->InsertTag->isEnabled()) << "nothing is inserted into a fill";
    EXPECT_FALSE(helper->IfMark->isEnabled());
    QTest::mouseClick(helper->SaveQuillDoc, Qt::LeftButton);
    ASSERT_EQ(ui.boxes.shown.size(), 1u);
    EXPECT_TRUE(ui.boxes.shown[0].text.contains("Undo the test first")) << ui.boxes.shown[0].text.toStdString();
    EXPECT_EQ(FileBytes(), bytes);
    QTest::mouseClick(helper->ExitButton, Qt::LeftButton);
    // The count is still the one box from the refused Save. The fill does not count as an unsaved
    // change, so Exit takes it back without asking.
    EXPECT_EQ(ui.boxes.shown.size(), 1u) << "nothing of the author's was unsaved: no question";
    EXPECT_FALSE(helper->isVisible());
    EXPECT_EQ(FileBytes(), bytes);
    EXPECT_EQ(FileQuillmarks(), quillmarks);
    EXPECT_EQ(doc->Content().Text(), "Name: Patient.surname\rBorn Patient.forename\rHistory: \r") << "the fill was taken back";
}

TEST_F(HelperTest, UndoAfterATestTakesBackTheFillAloneAndExitSavesTheTemplateWithoutIt) {
    Open(Line("Name: ", "Patient.surname") + wptest::para("History: "));
    PlaceInDocument(doc->Content().Text().indexOf("History: ") + 9);
    Type(QStringLiteral("Priority1"));
    // Left unkept on purpose: the insertion and the fill are then both undoable, and Undo has to
    // take back the fill and stop before the author's own Quillmark.
    QTest::mouseClick(helper->InsertTag, Qt::LeftButton);  // not kept
    const QString inserted = doc->Content().Text();
    QTest::mouseClick(helper->TagTest, Qt::LeftButton);
    ASSERT_TRUE(helper->testFill().shown);
    QTest::mouseClick(helper->UndoEdits, Qt::LeftButton);
    EXPECT_EQ(doc->Content().Text(), inserted) << "the author's Quillmark stays";
    EXPECT_FALSE(helper->testFill().shown);
    EXPECT_FALSE(helper->Notice->isVisible());
    EXPECT_TRUE(helper->InsertTag->isEnabled());

    // Tested again, then Exit: the template's own change is saved, the fill never.
    QTest::mouseClick(helper->TagTest, Qt::LeftButton);
    const QString surname = helper->testFill().patient.section(QLatin1Char(' '), -1);
    ASSERT_TRUE(doc->Content().Text().contains(surname));
    // Yes means save before closing. The fill has to be taken back before the file is written, so
    // the saved template has the new Quillmark and not the patient's surname.
    ui.boxes.answers = {ui::Yes};
    QTest::mouseClick(helper->ExitButton, Qt::LeftButton);
    ASSERT_EQ(ui.boxes.shown.size(), 1u);
    EXPECT_TRUE(ui.boxes.shown[0].text.contains("shows the test fill for")) << ui.boxes.shown[0].text.toStdString();
    EXPECT_FALSE(helper->isVisible());
    EXPECT_EQ(FileQuillmarks(), QStringList({"main: Patient.surname", "main: Priority1"}));
    wordproc::Application other;
    EXPECT_FALSE(other.Documents().Open(path).Content().Text().contains(surname));
}

// A kept fill can no longer be undone, so there is no way back to the template in this window.
// Save is refused with a box, Test and Undo are disabled, and Exit asks whether to close: No keeps
// the window and Yes closes it. Together that makes the three boxes counted, and the file stays
// byte for byte the same.
TEST_F(HelperTest, AKeptFillIsNeverSavedOverTheTemplate) {
    Open(Line("Name: ", "Patient.surname"));
    const QByteArray bytes = FileBytes();
    QTest::mouseClick(helper->TagTest, Qt::LeftButton);
    QTest::mouseClick(helper->KeepChanges, Qt::LeftButton);
    EXPECT_TRUE(helper->testFill().kept);
    EXPECT_TRUE(helper->Notice->text().contains("kept")) << helper->Notice->text().toStdString();
    EXPECT_FALSE(helper->TagTest->isEnabled());
    EXPECT_FALSE(helper->UndoEdits->isEnabled());
    QTest::mouseClick(helper->SaveQuillDoc, Qt::LeftButton);
    ui.boxes.answers = {ui::No, ui::Yes};
    QTest::mouseClick(helper->ExitButton, Qt::LeftButton);
    EXPECT_TRUE(helper->isVisible()) << "No: the window stays";
    QTest::mouseClick(helper->ExitButton, Qt::LeftButton);
    EXPECT_FALSE(helper->isVisible());
    ASSERT_EQ(ui.boxes.shown.size(), 3u);
    EXPECT_TRUE(ui.boxes.shown[0].text.contains("was kept")) << ui.boxes.shown[0].text.toStdString();
    EXPECT_EQ(ui.boxes.shown[1].style, int(ui::YesNo) | int(ui::Exclamation));
    EXPECT_EQ(FileBytes(), bytes);
}

TEST_F(HelperTest, AbortDuringATestTakesTheFillBackAndKeepsTheTemplateOpen) {
    // The surname is filled, then the construct without its "}" fails and the author aborts.
    const std::string broken = "<w:p>" + wptest::run("If(Clinical(G30.))", "FF0000") + wptest::run("{", "FF0000") +
                               wptest::run("Heart attack") + "</w:p>";
    Open(Line("Name: ", "Patient.surname") + wptest::para("History: ") + broken);
    PlaceInDocument(doc->Content().Text().indexOf("History: ") + 9);
    Type(QStringLiteral("Priority1"));
    QTest::mouseClick(helper->InsertTag, Qt::LeftButton);
    QTest::mouseClick(helper->KeepChanges, Qt::LeftButton);
    // The second Quillmark goes in at the very start and is not kept, so the document holds one
    // kept and one unkept insertion when the test begins. The rollback has to end at the start of
    // the test, not at the last Keep.
    PlaceInDocument(0);
    Type(QStringLiteral("x"));
    helper->txtQuillmark->setText(QStringLiteral("Patient.title"));
    QTest::mouseClick(helper->InsertTag, Qt::LeftButton);  // and one not kept
    const QString authored = doc->Content().Text();
    // Set before the click, because the error is raised and answered while Test is still running.
    ui.errorAnswers = {ui::Abort};
    QTest::mouseClick(helper->TagTest, Qt::LeftButton);
    ASSERT_EQ(ui.errorsShown.size(), 1u);
    EXPECT_EQ(helper->document(), doc) << "the template stays open";
    EXPECT_EQ(doc->Content().Text(), authored) << "both inserted Quillmarks survive; the partial fill is gone";
    EXPECT_FALSE(helper->testFill().shown);
    EXPECT_EQ(helper->Notice->text(), "The test was aborted and taken back: the template is as it was.");
    EXPECT_TRUE(helper->Notice->isVisible());
    for (QPushButton* b : {helper->TagTest, helper->SaveQuillDoc, helper->KeepChanges, helper->IfMark}) EXPECT_TRUE(b->isEnabled());
    EXPECT_TRUE(helper->documentPane()->text()->toPlainText().startsWith("Patient.title Name: Patient.surname\nHistory: Priority1 "));
    QTest::mouseClick(helper->SaveQuillDoc, Qt::LeftButton);
    // The unfinished construct is still listed by its If(...) part, so a Save does not drop a
    // Quillmark for being faulty.
    EXPECT_EQ(FileQuillmarks(), QStringList({"main: Patient.title", "main: Patient.surname", "main: Priority1", "main: If(Clinical(G30.))"}));
}

TEST_F(HelperTest, SaveWritesTheTemplateInPlaceAndExitAsksAboutUnsavedChanges) {
    Open(wptest::para("Dear "));
    // Position 5 is the end of "Dear ". Patient.forename has 16 characters, so in the saved file
    // it covers 5 to 21, the range whose colour is checked below.
    PlaceInDocument(5);
    Type(QStringLiteral("Patient.forename"));
    QTest::mouseClick(helper->InsertTag, Qt::LeftButton);
    ui.boxes.answers = {ui::Cancel};
    QTest::mouseClick(helper->ExitButton, Qt::LeftButton);
    ASSERT_EQ(ui.boxes.shown.size(), 1u);
    EXPECT_EQ(ui.boxes.shown[0].text, "letter.docx has changes that are not saved. Save them before closing?");
    EXPECT_TRUE(helper->isVisible()) << "Cancel keeps the window";

    QTest::mouseClick(helper->SaveQuillDoc, Qt::LeftButton);
    wordproc::Application other;
    wordproc::Document& saved = other.Documents().Open(path);
    EXPECT_EQ(saved.Content().Text(), "Dear Patient.forename \r");
    EXPECT_EQ(saved.Range(5, 21).Font().Color(), 255);
    // Counts hidden files too, since a temporary file left beside the template could be one. The
    // single entry is the template itself.
    EXPECT_EQ(QDir(work.path()).entryList(QDir::Files | QDir::Hidden).size(), 1) << "no temporary file is left";

    QTest::mouseClick(helper->ExitButton, Qt::LeftButton);
    EXPECT_EQ(ui.boxes.shown.size(), 1u) << "a saved template closes without asking";
    EXPECT_FALSE(helper->isVisible());
    EXPECT_EQ(unloads, 1);
}

TEST_F(HelperTest, AFailedSaveSaysSoAndTheWindowStays) {
    Open(wptest::para("Dear "));
    PlaceInDocument(5);
    Type(QStringLiteral("Patient.title"));
    QTest::mouseClick(helper->InsertTag, Qt::LeftButton);
    // With the folder gone, a write to the template's path fails, which gives a real failure and
    // not a simulated one.
    ASSERT_TRUE(work.remove());  // the template's folder has gone
    QTest::mouseClick(helper->SaveQuillDoc, Qt::LeftButton);
    ASSERT_EQ(ui.boxes.shown.size(), 1u);
    EXPECT_EQ(ui.boxes.shown[0].text, "Failed to Save Document !?!");
    EXPECT_EQ(ui.boxes.shown[0].title, "letter.docx");
    // Yes tries the save again and must not close the window when it fails, or the author's
    // changes would be lost. Only after No, which gives the changes up, does it close.
    ui.boxes.answers = {ui::Yes};  // save before closing: it fails again, so the window stays
    QTest::mouseClick(helper->ExitButton, Qt::LeftButton);
    EXPECT_TRUE(helper->isVisible());
    ui.boxes.answers = {ui::No};
    QTest::mouseClick(helper->ExitButton, Qt::LeftButton);
    EXPECT_FALSE(helper->isVisible());
}

// Here the window is opened by a run that meets a Help Quillmark, not by ShowHelper, so the test
// sets up its own handlers. The run goes on after the window is shown: Help stays in the text and
// the Quillmark after it is filled.
TEST_F(HelperTest, AHelpQuillmarkOpensTheWindowAndCloseHelperUnloadsIt) {
    wptest::writeZip(path, wptest::basicDocx(Line("Notes ", "Help") + Line("Name ", "Patient.surname")));
    doc = &word.Documents().Open(path);
    qm::Quillmarks3::Handlers handlers;
    handlers.showHelper = [this](qm::RunState& state) {
        // Takes the patient from the run's own state, where Open passes a fixed 1.
        if (!helper) helper = std::make_unique<Helper>(state, state.PatId);
        helper->show();
    };
    handlers.closeHelper = [this](qm::RunState&) { helper->Unload(); };
    object = std::make_unique<qm::Quillmarks3>(ui, clock, qm::RunSettings{}, handlers);
    object->QuillmarksRun(doc, 1);
    ASSERT_TRUE(helper);
    EXPECT_TRUE(helper->isVisible());
    EXPECT_TRUE(doc->Content().Text().startsWith("Notes Help\r")) << "the Quillmark stays";
    EXPECT_FALSE(doc->Content().Text().contains("Patient.surname")) << "the run goes on";
    // The document has been changed by the run, yet no question appears: this path unloads the
    // window directly, unlike the Exit button.
    object->CloseHelper(nullptr);
    EXPECT_FALSE(helper->isVisible());
    EXPECT_TRUE(ui.boxes.shown.empty()) << "CloseHelper does not ask: the document stays with its owner";
}

TEST_F(HelperTest, TheWindowKeepsItsMinimumSizeAndItsCaption) {
    Open(wptest::para("Letter"));
    // Asks for far less than the minimum. The limits are 10000 and 2000 in units of 15 to a pixel,
    // so by whole-number division at least 666 by 133 pixels must remain.
    helper->resize(100, 50);
    EXPECT_GE(helper->width(), 10000 / 15);
    EXPECT_GE(helper->height(), 2000 / 15);
    EXPECT_EQ(helper->windowTitle(), "Quillmarks 3.3x Helper Quillmarks clinical letters (Build 3.301x)");
    EXPECT_EQ(helper->SysInfo->text(), "W16.0 V460");
    EXPECT_TRUE(helper->Guidance->toPlainText().startsWith("A Clinical SDA code name"));
    EXPECT_TRUE(helper->IfMark->isEnabled());
}

// Run at the screen's resolution, and again at 120 dots an inch (QT_FONT_DPI, see CMakeLists).
TEST_F(HelperTest, TheDefaultSizeShowsEveryCaptionWhole) {
    Open(Line("Name: ", "Patient.surname"));
    Type(QStringLiteral("Therapy(bd1c).last(3)#ab[Drugs]"));  // every label, the drug boxes
    QTest::mouseClick(helper->TagTest, Qt::LeftButton);       // and the notice of a fill
    // Widths mean something only after the layout has run, so the window has to be exposed before
    // they are measured.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(helper.get()));
    int checked = 0;
    for (QWidget* w : helper->findChildren<QWidget*>()) {
        if (!w->isVisible()) continue;
        QString caption;
        if (auto* b = qobject_cast<QAbstractButton*>(w)) caption = b->text();
        else if (auto* l = qobject_cast<QLabel*>(w); l && !l->wordWrap()) caption = l->text();
        if (caption.isEmpty()) continue;
        ++checked;
        EXPECT_GE(w->width(), w->sizeHint().width()) << w->objectName().toStdString() << " \"" << caption.toStdString() << "\"";
    }
    // Guards against a loop that passes because it measured almost nothing, for example if most
    // widgets were hidden.
    EXPECT_GE(checked, 25);
    EXPECT_GE(helper->txtQuillmark->width(), helper->txtQuillmark->fontMetrics().horizontalAdvance(QStringLiteral("Clinical(G30.).last(3)#ab[Heart]")));
    EXPECT_TRUE(helper->Notice->isVisible());
    EXPECT_GE(helper->Notice->width(), helper->Notice->fontMetrics().horizontalAdvance(helper->Notice->text()));
}

TEST_F(HelperTest, TheSegmentChecksPaintTheLabelsForTheChosenArea) {
    Open(wptest::para("Letter"));
    struct Case {
        const char* typed;
        int segment;
        bool green;
    };
    // Only the named part's label is checked in each case. A list item may begin with a minus, but
    // an empty item after a comma or an underscore is red. Whether a sort or a column is right
    // depends on the area: "bnf" is red after Test and green after Repeats. In "Clinical(G30)(3m)"
    // the records part is red because the dot before it is missing.
    const Case cases[] = {
        {"Clinical(G30.,-G30X)", CodeListSegment, true}, {"Clinical(G30.,)", CodeListSegment, false},
        {"Clinical(G3_0)", CodeListSegment, false},       {"Test.max", SortSegment, true},
        {"Test.bnf", SortSegment, false},                 {"Repeats.bnf", SortSegment, true},
        {"Clinical.(3m:10t)", RecordsSegment, true},      {"Clinical.(3d)", RecordsSegment, false},
        {"Clinical(G30)(3m)", RecordsSegment, false},     {"Patient.(t)#bdf", ColumnsSegment, true},
        {"Patient.(t)#bcd", ColumnsSegment, false},       {"Practice.fax", SortSegment, true},
        {"Practice.", SortSegment, false},                {"Clinical[Blood pressure", TitleSegment, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        helper->txtQuillmark->clear();
        Type(QString::fromLatin1(c.typed));
        EXPECT_EQ(Green(c.segment), c.green);
    }
    // The code-list label gives "()" with the caret inside; the item under the caret is looked
    // up and the list described.
    helper->txtQuillmark->clear();
    Type(QStringLiteral("Clinical"));
    QTest::mouseClick(helper->QMReadList, Qt::LeftButton);
    Type(QStringLiteral("C10"));
    EXPECT_EQ(Text(), "Clinical(C10)");
    EXPECT_EQ(DetailLines().mid(0, 2), QStringList({"Code   Read Term", "C10..  Diabetes mellitus"}));
    EXPECT_TRUE(helper->SDATags->toPlainText().contains("Searching by Read Code for:-\n C10..  Diabetes mellitus"));
    EXPECT_TRUE(helper->InsertTag->isEnabled());
}

TEST_F(HelperTest, TheReadCodeBrowseListsTheCodesBelowTheOneUnderTheCaret) {
    Open(wptest::para("Letter"));
    Type(QStringLiteral("Clinical()"));
    QTest::keyClick(helper->txtQuillmark, Qt::Key_Left);
    Type(QStringLiteral("G3"));
    ASSERT_TRUE(helper->ReadCodeTimer->isActive());
    EXPECT_EQ(helper->ReadCodeTimer->interval(), 50);
    EXPECT_EQ(helper->browse().BrowseCode, "G3");
    // Ten ticks: "0" to "9" have listed G30.. and G33..; then a click on a label stops it.
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(Fire(helper->ReadCodeTimer));
    EXPECT_EQ(helper->RdSch->text(), "9");
    EXPECT_EQ(DetailLines(), QStringList({"Code   Read Term", "G3...  Ischaemic heart disease", "G30..  Acute myocardial infarction",
                                          "G33..  Angina pectoris"}));
    QTest::mouseClick(helper->QMReadList, Qt::LeftButton);
    EXPECT_EQ(helper->browse().BrowseCode, "G3") << "the label's own re-check starts it again";
    EXPECT_EQ(helper->browse().BrowseStep, 10) << "carrying on from the step reached";
    // Run to the end: 62 steps in all, each next character once, and it stops by itself.
    EXPECT_EQ(FireUntilStopped(helper->ReadCodeTimer), 52);
    EXPECT_EQ(helper->RdSch->text(), " . ");
    EXPECT_EQ(DetailLines(), QStringList({"Code   Read Term", "G3...  Ischaemic heart disease", "G3z..  Ischaemic heart disease NOS"}))
        << "the label click showed the item again; the browse went on from \"A\"";
}

TEST_F(HelperTest, TheDrugSearchFindsAGenericCurrentDrugAfterThePause) {
    Open(wptest::para("Letter"));
    Type(QStringLiteral("Therapy"));
    ASSERT_TRUE(helper->DrugSelect->isVisible());
    EXPECT_TRUE(helper->DrugFormulary->isEnabled());
    QTest::keyClicks(helper->DrugSelect, QStringLiteral("1"));
    EXPECT_EQ(helper->DrugSelect->text(), "") << "a leading digit is refused";
    QTest::keyClicks(helper->DrugSelect, QStringLiteral("ATen"));
    EXPECT_EQ(helper->DrugSelect->text(), "aten");
    EXPECT_EQ(helper->DelayedDrugSearch->interval(), 550);
    // Five quiet ticks wait, the sixth searches, then the rows are stepped through.
    for (int i = 0; i < 5; ++i) Fire(helper->DelayedDrugSearch);
    EXPECT_EQ(helper->DrugName->text(), " <=  Enter Drug - Searching soon");
    EXPECT_EQ(helper->DrugCode->text(), "");
    FireUntilStopped(helper->DelayedDrugSearch);
    EXPECT_EQ(helper->DrugCode->text(), "bd1c.");
    // The name box shows what follows the typed letters: "aten" in one and "olol 50mg tablets" in
    // the other read as one name, which is why the name box is placed to the right of the typed
    // text.
    EXPECT_EQ(helper->DrugName->text(), "olol 50mg tablets");
    EXPECT_EQ(helper->DrugName->palette().color(QPalette::Base), QColor(0, 255, 0));
    EXPECT_TRUE(helper->DrugCode->font().bold());
    EXPECT_GT(helper->DrugName->x(), helper->DrugSelect->fontMetrics().horizontalAdvance(QStringLiteral("aten")))
        << "the name reads on from the typed text";
    // Up steps back to the discontinued pack (yellow); Down goes on again.
    QTest::keyRelease(helper->DrugSelect, Qt::Key_Up);
    FireUntilStopped(helper->DelayedDrugSearch);
    EXPECT_EQ(helper->DrugCode->text(), "bd1b.");
    EXPECT_EQ(helper->DrugName->palette().color(QPalette::Base), QColor(255, 255, 0));
    QTest::keyRelease(helper->DrugSelect, Qt::Key_Down);
    FireUntilStopped(helper->DelayedDrugSearch);
    EXPECT_EQ(helper->DrugCode->text(), "bd1c.");
    // The code box is read-only and copies with Ctrl+C.
    QTest::keyClicks(helper->DrugCode, QStringLiteral("x"));
    EXPECT_EQ(helper->DrugCode->text(), "bd1c.");
    helper->DrugCode->selectAll();
    QTest::keyClick(helper->DrugCode, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "bd1c.");

    // A name that is in no drug: "Not Found" on red.
    helper->DrugSelect->clear();
    QTest::keyClicks(helper->DrugSelect, QStringLiteral("zzz"));
    FireUntilStopped(helper->DelayedDrugSearch);
    EXPECT_EQ(helper->DrugName->text(), "  .  .  .  Not Found .  .  .");
    EXPECT_EQ(helper->DrugName->palette().color(QPalette::Base), QColor(255, 0, 0));
    // "atenolol 50": no name begins so; the name with that strength.
    helper->DrugSelect->clear();
    QTest::keyClicks(helper->DrugSelect, QStringLiteral("atenolol 50"));
    FireUntilStopped(helper->DelayedDrugSearch);
    EXPECT_EQ(helper->DrugCode->text(), "bd1c.");
}

TEST_F(HelperTest, EnterInTheDetailPaneTakesTheLineIntoTheQuillmark) {
    Open(wptest::para("Letter"));
    Type(QStringLiteral("Patient."));
    ASSERT_EQ(DetailLines().first(), "patient.title");
    QTextCursor c = helper->ColumnDetail->textCursor();
    // Three characters into the line is within "patient", before the part wanted. The whole line
    // is used wherever the cursor is: the word after the dot goes into the Quillmark, the typed
    // capital P stays, and the pane selects "surname".
    c.setPosition(helper->ColumnDetail->toPlainText().indexOf("patient.surname") + 3);
    helper->ColumnDetail->setTextCursor(c);
    QTest::keyClick(helper->ColumnDetail, Qt::Key_Return);
    EXPECT_EQ(Text(), "Patient.surname");
    EXPECT_TRUE(Green(SortSegment));
    EXPECT_EQ(helper->ColumnDetail->textCursor().selectedText(), "surname");
}

TEST_F(HelperTest, MarkIfsShadesEachBranchAndUndoesThePreviousMarking) {
    // Counted from the "I", the condition covers 2 to 18, "{Heart attack}" 18 to 32 and "{none}"
    // 32 to 38. The ranges checked below come from these lengths, so a change to the wording here
    // moves them.
    const std::string construct = "<w:p>" + wptest::run("If(Clinical(G30.))", "FF0000") + wptest::run("{", "FF0000") +
                                  wptest::run("Heart attack") + wptest::run("}{", "FF0000") + wptest::run("none") +
                                  wptest::run("}", "FF0000") + "</w:p>";
    Open(wptest::para("Dear Doctor") + construct);
    const QString text = doc->Content().Text();
    const int i = text.indexOf("If(");
    auto shade = [&](int from, int to) { return doc->Range(i + from, i + to).Shading().BackgroundPatternColor(); };
    PlaceInDocument(0);
    Type(QStringLiteral("Test.max"));
    QTest::mouseClick(helper->IfMark, Qt::LeftButton);
    // These numbers keep red in the lowest byte, so 65535 is yellow, 65280 is green and 13408767,
    // or CC99FF in hex, is a pink with red FF, green 99 and blue CC.
    EXPECT_EQ(shade(0, 2), 65535) << "If";
    EXPECT_EQ(shade(2, 18), 65535) << "the condition";
    EXPECT_EQ(shade(18, 32), 65280) << "the then-clause";
    EXPECT_EQ(shade(32, 38), 13408767) << "the else-clause";
    // "If" and its condition share one colour and count as one shading; the then-clause and the
    // else-clause are the other two.
    EXPECT_EQ(helper->marking().shadings, 3);
    EXPECT_FALSE(helper->marking().faulty);
    EXPECT_EQ(doc->Selection().Start(), i + 2);
    EXPECT_TRUE(ui.boxes.shown.empty());
    EXPECT_EQ(Text(), "Test.max") << "the author's Quillmark stays in the box";
    EXPECT_TRUE(Green(SortSegment));

    // The next marking first takes the shadings back; there is no other construct.
    QTest::mouseClick(helper->IfMark, Qt::LeftButton);
    EXPECT_EQ(shade(0, 38), wordproc::kColorAutomatic);
    EXPECT_EQ(doc->Content().Text(), text);
}

TEST_F(HelperTest, MarkIfsShowsAnOpenClauseAndAFailingTerm) {
    // The middle mark is "{" where "}{" belongs, so the first clause never closes. The condition
    // at 2 to 18 is still sound and shaded yellow; only the one character at 18 gets the fault's
    // colour, 8388736, or 800080 in hex, which is purple.
    const std::string open = "<w:p>" + wptest::run("If(Clinical(G30.))", "FF0000") + wptest::run("{", "FF0000") +
                             wptest::run("Heart attack") + wptest::run("{", "FF0000") + wptest::run("none") +
                             wptest::run("}", "FF0000") + "</w:p>";
    const std::string badTerm = "<w:p>" + wptest::run("If(Nosuch(G30.)>1)", "FF0000") + wptest::run("{", "FF0000") +
                                wptest::run("a") + wptest::run("}", "FF0000") + "</w:p>";
    const std::string counted = "<w:p>" + wptest::run("If(COUNT.Clinical(G30.)>1)", "FF0000") + wptest::run("{", "FF0000") +
                                wptest::run("b") + wptest::run("}", "FF0000") + "</w:p>";
    Open(open + badTerm + counted);
    const QString text = doc->Content().Text();
    const int i = text.indexOf("If(");
    PlaceInDocument(0);
    QTest::mouseClick(helper->IfMark, Qt::LeftButton);
    EXPECT_EQ(doc->Range(i + 2, i + 18).Shading().BackgroundPatternColor(), 65535);
    EXPECT_EQ(doc->Range(i + 18, i + 19).Shading().BackgroundPatternColor(), 8388736) << "the \"{\" that never closes";
    ASSERT_EQ(ui.boxes.shown.size(), 1u);
    EXPECT_EQ(ui.boxes.shown[0].title, " Malformed THEN{<Clause>}");
    EXPECT_TRUE(ui.boxes.shown[0].text.startsWith("IF: (Clinical(G30.))")) << ui.boxes.shown[0].text.toStdString();
    EXPECT_TRUE(helper->marking().faulty);
    EXPECT_EQ(doc->Selection().Start(), i) << "the caret at the construct's \"I\"";

    // A faulty marking stays; the next construct's term is no Quillmark: olive.
    PlaceInDocument(i + 3);
    QTest::mouseClick(helper->IfMark, Qt::LeftButton);
    EXPECT_EQ(doc->Range(i + 18, i + 19).Shading().BackgroundPatternColor(), 8388736);
    // Looked up in the text as it now stands. From the "I", Nosuch(G30.) covers 3 to 15 and ">1)"
    // 15 to 18, so the failing term alone is olive and the comparison after it keeps the
    // condition's yellow.
    const int j = doc->Content().Text().indexOf("If(Nosuch");
    EXPECT_EQ(doc->Range(j + 3, j + 15).Shading().BackgroundPatternColor(), 32896) << "Nosuch(G30.)";
    EXPECT_EQ(doc->Range(j + 15, j + 18).Shading().BackgroundPatternColor(), 65535) << ">1)";
    EXPECT_TRUE(helper->marking().faulty);

    // A counted term is the Quillmark after its COUNT. prefix: a sound construct.
    const int k = doc->Content().Text().indexOf("If(COUNT");
    // The caret stands right at the "I", which shows that a construct beginning at the caret is
    // found. "If(COUNT.Clinical(G30.)>1)" has 26 characters, so its condition covers 2 to 26, and
    // with one clause after it the marking makes two shadings.
    PlaceInDocument(k);
    QTest::mouseClick(helper->IfMark, Qt::LeftButton);
    EXPECT_FALSE(helper->marking().faulty);
    EXPECT_EQ(helper->marking().shadings, 2);
    EXPECT_EQ(doc->Range(k + 2, k + 26).Shading().BackgroundPatternColor(), 65535);
}

}  // namespace
