// The template updater: its rules as pure functions, the window's events on its form driven by
// a script, whole conversions of real letters into real templates, and the Qt window offscreen.
#include "letters.h"
#include "platform/wordproc/wordproc.h"
#include "server/updater/qmk_upgrade.h"
#include "server/updater/upgrade_window.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace qm::updater;

namespace {

// Built on the first call and shared from then on, since Qt allows a single application object per
// process. Tests that work on the plain form don't need it; the window test calls it before
// creating a widget.
QApplication& App() {
    // QApplication takes argc by reference and goes on using argv, so all three are static and
    // last as long as the application does. argc counts the name alone, not the closing null.
    static int argc = 1;
    static char name[] = "qmk_upgrade_test";
    static char* argv[] = {name, nullptr};
    // Never destroyed: at exit Qt's own globals may already be gone.
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// ---------------------------------------------------------------- rules

TEST(UpgradeRules, NewNamesFollowTheSuffixRules) {
    // Traced for the first two rows: "Referral (old).doc" is cut to "Referral (old)", then "(old)"
    // gives way to the suffix and the blank before it stays. "Referral.doc" has no group, so the
    // suffix follows with no blank. The cut looks for ".doc", which also takes off ".docx" and
    // ".docm".
    struct Case {
        const char* letter;
        bool useSuffix;
        const char* suffix;
        const char* name;
    } cases[] = {
        {"Referral (old).doc", true, "(Quillmarks3x3)", "Referral (Quillmarks3x3)"},
        {"Referral.doc", true, "(Quillmarks3x3)", "Referral(Quillmarks3x3)"},
        {"Referral (old).doc", false, "(Quillmarks3x3)", "Referral (old)"},
        {"Referral.docx", true, "(QM)", "Referral(QM)"},
        {"Dr. Hale.docm", false, "(QM)", "Dr. Hale"},
        {"a.doc.docx", false, "(QM)", "a.doc"},                  // up to the last ".doc"
        {"x)(y.doc", true, "(QM)", "x)(y(QM)"},                  // a "(" after the last ")" is no group
        {"x(y)z.doc", true, "(QM)", "x(QM)"},                    // the group need not end the name
        {"notes.txt", true, "(QM)", "notes(QM)"},                // no ".doc": only the extension goes
        {"README", false, "(QM)", "README"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NewTemplateName(QString::fromUtf8(c.letter), c.useSuffix, QString::fromUtf8(c.suffix)), QString::fromUtf8(c.name))
            << c.letter;
}

// Positions count the gaps between characters: "(abc)" has 0 to 5, and 1 to 4 lie inside. When an
// opening parenthesis is added the caret moves along with the text, so 5 in "Smith" becomes 6 in
// "(Smith)"; a position still outside is then pulled to the nearer inner end.
TEST(UpgradeRules, TheSuffixStaysInParenthesesWithTheCaretInside) {
    struct Case {
        const char* text;
        int cursor, anchor;
        const char* fixed;
        int fixedCursor, fixedAnchor;
    } cases[] = {
        {"(Quillmarks3x3)", 5, 5, "(Quillmarks3x3)", 5, 5},
        {"Smith", 5, 5, "(Smith)", 6, 6},             // typed over everything
        {"(Smith", 6, 6, "(Smith)", 6, 6},            // the closing one deleted
        {"Smith)", 0, 0, "(Smith)", 1, 1},            // the opening one deleted
        {"", 0, 0, "()", 1, 1},
        {"(", 1, 1, "()", 1, 1},
        {")", 0, 0, "()", 1, 1},
        {"(abc)", 0, 5, "(abc)", 1, 4},               // select all: the parentheses stay out
        {"(abc)", 5, 5, "(abc)", 4, 4},               // End
    };
    for (const Case& c : cases) {
        const SuffixEdit e = KeepInParentheses(QString::fromUtf8(c.text), c.cursor, c.anchor);
        // Caret and anchor are corrected separately, so a selection keeps its direction: caret 0
        // with anchor 5 becomes 1 and 4, not 4 and 1.
        EXPECT_EQ(e.text, QString::fromUtf8(c.fixed)) << c.text;
        EXPECT_EQ(e.cursor, c.fixedCursor) << c.text;
        EXPECT_EQ(e.anchor, c.fixedAnchor) << c.text;
    }
}

// Each window is a title and whether it has an owner. What decides is how many qualify, with three
// needed: "Nelvia", "Nelvia Reports" and "SSOHandler x" are enough although no appcom window is
// among them, while "AppComServer" fails because its first word is not exactly one of the names.
TEST(UpgradeRules, TheHostRunsOnlyWithItsThreeWindows) {
    using W = hostcom::TopLevelWindow;
    struct Case {
        std::vector<W> windows;
        bool notOpen;
    } cases[] = {
        {hostcom::LoggedInWindows(), false},
        {{{"Nelvia Consultation Manager", false}}, true},  // only the nelvia window
        {{{"nelvia", false}, {"APPCOM", false}, {"SSOHandler", false}}, false},
        {{{"Nelvia", false}, {"AppCom Server", true}, {"SSOHandler", false}}, true},  // an owned window does not count
        {{{"Nelvia", false}, {"AppComServer", false}, {"SSOHandler", false}}, true},  // cut at the first space
        {{{"Nelvia", false}, {"", false}, {"SSOHandler", false}, {"Notepad", false}}, true},
        {{{"Nelvia", false}, {"Nelvia Reports", false}, {"SSOHandler x", false}}, false},  // counted, not matched by kind
        {{}, true},
    };
    for (const Case& c : cases) EXPECT_EQ(NelviaNotOpen(c.windows), c.notOpen) << c.windows.size();
}

// These are the shapes the updater meets: a version such as "11.0", a sequence such as "480", and
// an empty sequence. Text that starts with a letter has no leading number and counts as 0, so
// "V480" is not read as 480.
TEST(UpgradeRules, ValReadsTheLeadingNumber) {
    EXPECT_EQ(Val(QStringLiteral("480")), 480);
    EXPECT_EQ(Val(QStringLiteral(" 11.0")), 11);
    EXPECT_EQ(Val(QStringLiteral("470abc")), 470);
    EXPECT_EQ(Val(QStringLiteral("")), 0);
    EXPECT_EQ(Val(QStringLiteral("V480")), 0);
}

// ---------------------------------------------------------------- the form and conversions

class Upgrade : public ::testing::Test {
protected:
    // Declared first and so destroyed last: the folder is removed after the application and the
    // logic, which work on files in it, are gone. Each test gets a new fixture and therefore an
    // empty folder.
    QTemporaryDir dir;
    wordproc::Application app;
    ScriptedUpgradeUI ui;
    UpgradeForm form;
    // Env's functions read this and the window list when they are called, not when they are made.
    // A test can change either after the logic or the window exists, and the next event sees the
    // new value.
    QString sequence = QStringLiteral("480");
    std::vector<hostcom::TopLevelWindow> windows = hostcom::LoggedInWindows();
    // Points to a document opened through app, and stays null until a test or Ready opens the
    // master. It must not be used after that document is closed.
    wordproc::Document* quilly = nullptr;

    QString path(const QString& name) const { return dir.filePath(name); }

    // Lays out the files the tests work on: the master at the top of the folder, two letters under
    // letters, and an empty out. One letter has a bracketed group, form fields and a bookmark; the
    // other is plain text, so the two take different paths through a conversion.
    void SetUp() override {
        QDir d(dir.path());
        d.mkpath(QStringLiteral("shared/WordProc/TEMPLATE"));
        d.mkpath(QStringLiteral("letters"));
        d.mkpath(QStringLiteral("out"));
        // This is where Env's hostPath puts kDataSource: "P:\WordProc\TEMPLATE\MMRefer.txt" loses
        // its first three characters, and the rest follows the shared folder. Changing either
        // spelling separates the two on a file system that minds case.
        QFile source(path(QStringLiteral("shared/WordProc/TEMPLATE/MMRefer.txt")));
        // A fatal failure in SetUp keeps the test body from running, so no test goes on without
        // its data source.
        ASSERT_TRUE(source.open(QIODevice::WriteOnly));
        source.write("Surname,Forename,Address\r\n");
        source.close();
        wptest::writeZip(path(QStringLiteral("Master Quillmarks.docm")), wptest::MasterTemplate());
        wptest::writeZip(path(QStringLiteral("letters/Referral (old).docx")), wptest::ReferralLetter());
        wptest::writeZip(path(QStringLiteral("letters/Referral.docx")),
                         wptest::basicDocx(wptest::para("Dear Doctor") + wptest::para("Thank you for seeing")));
        // The usual version for these tests; with sequence 480 it makes Load tick SaveAsDocM.
        // Tests that want a .docx must clear that box after Ready.
        app.SetVersion(QStringLiteral("16.0"));
    }

    // The functions hold the fixture's address, so the environment must not outlive the test.
    // checkMaster stays empty, which means the master is not checked; the test about a faulty
    // master fills it in itself.
    UpgradeEnvironment Env() {
        UpgradeEnvironment env;
        env.registrySequence = [this] { return sequence; };
        env.topLevelWindows = [this] { return windows; };
        const QString shared = path(QStringLiteral("shared"));
        // Takes a path that starts with "P:\": mid(3) drops those three characters and the
        // backslashes become slashes, so "P:\WordProc\Template" becomes the shared folder plus
        // "/WordProc/Template". The shared path is copied into the function and needs nothing from
        // the local variable later.
        env.hostPath = [shared](const QString& p) {
            return shared + QLatin1Char('/') + p.mid(3).replace(QLatin1Char('\\'), QLatin1Char('/'));
        };
        return env;
    }

    // The window shown from the master template, letters chosen, the save folder chosen.
    QmkUpgrade& Ready(const QStringList& letters) {
        // Opened before the logic is made, because the logic takes the document in its constructor
        // and Load then fills in the master's path from it.
        quilly = &app.Documents().Open(path(QStringLiteral("Master Quillmarks.docm")));
        logic_ = std::make_unique<QmkUpgrade>(form, ui, app, quilly, Env());
        logic_->Load();
        QStringList names;
        for (const QString& l : letters) names << l;
        // An answer has to be queued before the click that uses it, since an empty queue counts as
        // Cancel. The last field is the folder the dialog ends in, which becomes the form's
        // current folder.
        ui.dialogAnswers.push_back({false, ui::MultiSelectFileName(path(QStringLiteral("letters")), names), path(QStringLiteral("letters"))});
        logic_->ForConversionClick();
        // "QuillSave" is just a name to satisfy a save dialog; what the form keeps is the folder,
        // out. No file of that name is made.
        ui.dialogAnswers.push_back({false, path(QStringLiteral("out/QuillSave")), path(QStringLiteral("out"))});
        logic_->SaveToClick();
        // The letters are listed but not selected, so a conversion at this point would be refused.
        // A test selects items or ticks ConvertAll first. The reference stays good until the
        // fixture ends or Ready is called again.
        return *logic_;
    }

    // Sorted by name so that a test can compare the whole list, which also catches a leftover
    // master copy or an intermediate .docm. Folders are left out.
    QStringList OutFiles() const { return QDir(path(QStringLiteral("out"))).entryList(QDir::Files, QDir::Name); }

    // Declared last and so destroyed first, while the form, the script, the application and the
    // document it refers to still exist.
    std::unique_ptr<QmkUpgrade> logic_;
};

// The version decides whether SaveAsDocM can be used, the sequence whether it starts ticked.
// Version 11 turns it off even with sequence 480; with a newer version 480 ticks it, while 470 and
// an empty sequence, read as 0, leave it clear.
TEST_F(Upgrade, LoadSetsTheEnablingRulesByVersionAndSequence) {
    struct Case {
        const char* version;
        const char* sequence;
        bool docmEnabled, docmTicked;
    } cases[] = {{"16.0", "480", true, true}, {"16.0", "470", true, false}, {"11.0", "480", false, false}, {"14.0", "", true, false}};
    quilly = &app.Documents().Open(path(QStringLiteral("Master Quillmarks.docm")));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        app.SetVersion(QString::fromUtf8(c.version));
        sequence = QString::fromUtf8(c.sequence);
        // A new form for each case, so that a tick or an enabled button left by one case can't
        // pass for the result of the next.
        UpgradeForm f;
        QmkUpgrade logic(f, ui, app, quilly, Env());
        logic.Load();
        EXPECT_EQ(f.SaveAsDocM.enabled, c.docmEnabled);
        EXPECT_EQ(f.SaveAsDocM.checked, c.docmTicked);
        EXPECT_FALSE(f.SpoofToDoc.enabled || f.SpoofToDoc.checked);
        EXPECT_FALSE(f.SaveTo.enabled || f.NowConvert.enabled);
        EXPECT_TRUE(f.ForConversion.enabled) << "the master exists";
        EXPECT_EQ(f.MasterFile.text, path(QStringLiteral("Master Quillmarks.docm")));
        EXPECT_EQ(f.currentFolder, dir.path());
        EXPECT_EQ(f.SysInfo, QStringLiteral("W%1 V%2").arg(QString::fromUtf8(c.version), QString::fromUtf8(c.sequence)));
    }
}

// Follows one form through the dialogs in the order the buttons become enabled: master, letters,
// save folder. The steps build on each other, because each answer also moves the current folder in
// which the next dialog starts.
TEST_F(Upgrade, TheThreeDialogsAskAsTheWindowDoesAndTheirAnswersFillTheForm) {
    // The host's template folder is shown where it is on this machine, not by its P: name.
    QDir(dir.path()).mkpath(QStringLiteral("shared/WordProc/Template"));
    QmkUpgrade logic(form, ui, app, nullptr, Env());
    logic.Load();
    // kTemplateFolder is spelled "Template" and kDataSource "TEMPLATE". Where case matters these
    // are two folders, which is why this test makes the first one besides the one from SetUp.
    EXPECT_EQ(form.MasterFile.text, path(QStringLiteral("shared/WordProc/Template")));
    EXPECT_EQ(form.currentFolder, path(QStringLiteral("shared/WordProc/Template")));
    EXPECT_FALSE(form.ForConversion.enabled) << "no master yet";

    // A master of another kind is refused; the extension is compared exactly.
    for (const char* name : {"master.txt", "MASTER.DOCM"}) {
        ui.dialogAnswers.push_back({false, path(QString::fromUtf8(name)), dir.path()});
        logic.FindMasterFileClick();
        EXPECT_TRUE(form.MasterFile.text.isEmpty()) << name;
        EXPECT_FALSE(form.ForConversion.enabled);
    }
    ui.dialogAnswers.push_back({false, path(QStringLiteral("Master Quillmarks.docm")), dir.path()});
    logic.FindMasterFileClick();
    EXPECT_TRUE(form.ForConversion.enabled);
    // A reference into a growing vector: showing another dialog may move the requests, so these
    // checks must come before the next click.
    const ui::FileDialogRequest& master = ui.dialogsShown.back();
    EXPECT_EQ(master.title, QStringLiteral("Please Select Quillmarks Master Template"));
    EXPECT_EQ(ui::FilterText(master), QStringLiteral("Quillmarks Templates (*Quill*.*)|*quill*.doc*|Word Document Templates (*.doc)|*.doc|"
                                                      "Word 2007 Templates (*.docx)|*.docx|Any File|*.*"));
    EXPECT_EQ(master.flags, 0x281800);
    EXPECT_EQ(master.filterIndex, 1);
    EXPECT_FALSE(master.save);

    // Letters: cancelled with an empty list, then several, then one alone (its full path).
    logic.ForConversionClick();
    EXPECT_FALSE(form.SaveTo.enabled || form.NowConvert.enabled);
    ui.dialogAnswers.push_back({false, ui::MultiSelectFileName(path(QStringLiteral("letters")), {"Referral.docx", "Referral (old).docx"}),
                                path(QStringLiteral("letters"))});
    logic.ForConversionClick();
    ui.dialogAnswers.push_back({false, path(QStringLiteral("Master Quillmarks.docm")), dir.path()});
    logic.ForConversionClick();
    // A second choice adds to the list instead of replacing it: two letters, then one, make three.
    // They stand in the order they were chosen, not sorted.
    ASSERT_EQ(form.ToConvert.size(), 3u);
    EXPECT_EQ(form.ToConvert[0].path, path(QStringLiteral("letters/Referral.docx")));
    EXPECT_EQ(form.ToConvert[1].path, path(QStringLiteral("letters/Referral (old).docx")));
    EXPECT_EQ(form.ToConvert[2].path, path(QStringLiteral("Master Quillmarks.docm")));
    EXPECT_TRUE(form.SaveTo.enabled);
    EXPECT_FALSE(form.NowConvert.enabled);
    const ui::FileDialogRequest& letters = ui.dialogsShown.back();
    EXPECT_EQ(letters.title, QStringLiteral("Please Select File to Convert to Quillmarks Templates"));
    EXPECT_EQ(letters.filters.size(), 6u);
    EXPECT_EQ(letters.filters[3].first, QStringLiteral("Word 2007/10 Macro Templates (*.docm)"));
    EXPECT_EQ(letters.flags, 0x281A00);
    EXPECT_EQ(letters.maxFileSize, 32000);
    // The request was recorded before its own answer was applied. It therefore shows the folder
    // from the answer before, letters, and not the top folder that this last answer moved to.
    EXPECT_EQ(letters.initialFolder, path(QStringLiteral("letters"))) << "the dialogs start in the current folder";
    logic.ForConversionClick();  // cancelled with letters listed: nothing changes
    EXPECT_TRUE(form.SaveTo.enabled);

    ui.dialogAnswers.push_back({false, path(QStringLiteral("out/QuillSave")), path(QStringLiteral("out"))});
    logic.SaveToClick();
    EXPECT_TRUE(form.NowConvert.enabled);
    EXPECT_EQ(form.SaveToDir.text, path(QStringLiteral("out")));
    const ui::FileDialogRequest& save = ui.dialogsShown.back();
    EXPECT_TRUE(save.save);
    EXPECT_EQ(save.title, QStringLiteral("Please Select 'Save to' Directory for Converted Templates"));
    EXPECT_EQ(save.filterIndex, 4);
    EXPECT_EQ(save.flags, 0x280000);
    EXPECT_EQ(save.fileName, QStringLiteral("QuillSave"));

    // The box is set first and the handler called after, as when a window passes on a click: the
    // handler takes the new state from the form.
    form.ConvertAll.checked = true;
    logic.ConvertAllClick();
    for (const ListItem& item : form.ToConvert) EXPECT_TRUE(item.selected);
}

TEST_F(Upgrade, SpoofingIsOfferedWithDocmAndTickedForOlderHosts) {
    for (const char* seq : {"470", "480"}) {
        // The handler reads the sequence itself; Load is not called here. At 470 spoofing is
        // enabled and ticked, at 480 enabled but left clear. Clearing SaveAsDocM both disables and
        // unticks it, so the second round starts clean on the same form.
        sequence = QString::fromUtf8(seq);
        QmkUpgrade logic(form, ui, app, nullptr, Env());
        form.SaveAsDocM.checked = true;
        logic.SaveAsDocMClick();
        EXPECT_TRUE(form.SpoofToDoc.enabled);
        EXPECT_EQ(form.SpoofToDoc.checked, sequence == QLatin1String("470"));
        form.SaveAsDocM.checked = false;
        logic.SaveAsDocMClick();
        EXPECT_FALSE(form.SpoofToDoc.enabled || form.SpoofToDoc.checked);
    }
}

TEST_F(Upgrade, NothingIsConvertedUnlessTheHostIsLoggedIn) {
    windows = {{QStringLiteral("Nelvia Consultation Manager"), false}};
    QmkUpgrade& logic = Ready({"Referral.docx"});
    // With all letters asked for and a folder chosen, the missing host windows are the one reason
    // left to refuse. The checks below show that the refusal comes before the master is copied and
    // before automatic macros are switched off.
    form.ConvertAll.checked = true;
    logic.NowConvertClick();
    EXPECT_EQ(form.Message, kLoginMessage);
    EXPECT_EQ(form.MessageColour, kMessageColourRed);
    EXPECT_EQ(form.MessagePoints, 18);
    EXPECT_EQ(ui.beeps, 1);
    EXPECT_TRUE(OutFiles().isEmpty());
    EXPECT_FALSE(app.AutoMacrosDisabled());
}

TEST_F(Upgrade, LettersBecomeTemplatesWithTheMastersMacrosMailMergeAndTheLettersContents) {
    QmkUpgrade& logic = Ready({"Referral (old).docx", "Referral.docx"});
    form.UseSuffix.checked = true;
    form.RemoveFields.checked = true;
    form.ConvertAll.checked = true;
    // The first letter uses up both answers, one for its form fields and one for its bookmarks.
    ui.boxes.answers = {ui::Yes, ui::Yes};  // delete the first letter's form fields and bookmarks
    logic.NowConvertClick();

    // The two names differ by one blank: "Referral (old)" keeps the blank before its replaced
    // group, "Referral" never had one. They are separate files, and neither needs a number.
    EXPECT_EQ(OutFiles(), QStringList({"Referral (Quillmarks3x3).docm", "Referral(Quillmarks3x3).docm"}))
        << "the master copy is gone";
    ASSERT_EQ(ui.boxes.shown.size(), 2u) << "the second letter has no fields to ask about";
    EXPECT_EQ(ui.boxes.shown[0].text, QStringLiteral("Delete these form Fields?"));
    EXPECT_EQ(ui.boxes.shown[0].title, QStringLiteral("Form Fields Found"));
    EXPECT_EQ(ui.boxes.shown[0].style, ui::YesNo);
    EXPECT_EQ(ui.boxes.shown[1].text, QStringLiteral("Delete these Bookmarks?"));
    EXPECT_EQ(ui.boxes.shown[1].title, QStringLiteral("BookMarks Present"));
    EXPECT_EQ(form.Message, QStringLiteral("Conversion completed"));
    EXPECT_TRUE(app.AutoMacrosDisabled());
    for (const ListItem& item : form.ToConvert) EXPECT_FALSE(item.selected);
    // Takes the eight messages after the first one: the copying of the master, six for the first
    // letter, and the opening of the second. The master is not copied again between the letters.
    const std::vector<QString> firstLetter(ui.messages.begin() + 1, ui.messages.begin() + 9);
    EXPECT_EQ(firstLetter, (std::vector<QString>{
                               "Copying Master: " + path(QStringLiteral("Master Quillmarks.docm")), "opening :Referral (old).docx",
                               "Referral (old).docx: Copied", "Opening: Master Template", "Setting MailMerge",
                               "Pasting Letter Contents", "Saving updated document as: Referral (Quillmarks3x3)", "opening :Referral.docx"}));
    ASSERT_EQ(logic.results().size(), 2u);
    EXPECT_EQ(logic.results()[0].savedAs, path(QStringLiteral("out/Referral (Quillmarks3x3).docm")));
    EXPECT_TRUE(logic.results()[0].problem.isEmpty());

    wordproc::Document& first = app.Documents().Open(path(QStringLiteral("out/Referral (Quillmarks3x3).docm")));
    EXPECT_TRUE(first.HasMacroProject());
    EXPECT_EQ(first.FormFields().Count(), 0);
    EXPECT_EQ(first.Bookmarks().Count(), 0);
    // The third paragraph begins with a blank because "Dr Hale" was a form field and went with the
    // fields. The .docx test, which keeps fields, reads "Dr Hale will see you." from the same
    // letter.
    EXPECT_TRUE(first.Content().Text().startsWith(QStringLiteral("Riverside Surgery\rDear «Surname»\r will see you.\rChest pain\r")));
    // The template keeps the host's own P: name, not the local path it maps to on the machine that
    // converts.
    EXPECT_EQ(first.MailMerge().DataSourceName(), kDataSource);
    EXPECT_EQ(first.MailMerge().MainDocumentType(), wordproc::wdFormLetters);
    wordproc::Document& second = app.Documents().Open(path(QStringLiteral("out/Referral(Quillmarks3x3).docm")));
    EXPECT_EQ(second.Content().Text(), QStringLiteral("Dear Doctor\rThank you for seeing\r"));
}

TEST_F(Upgrade, WithoutDocmTheTemplateIsADocxThatOpensCleanly) {
    QmkUpgrade& logic = Ready({"Referral (old).docx"});
    // Ready's Load has ticked this box, so it must be cleared to get a .docx. RemoveFields and
    // UseSuffix stay clear as well: no question is asked, and the letter's name is kept whole.
    form.SaveAsDocM.checked = false;
    form.ToConvert[0].selected = true;
    logic.NowConvertClick();
    EXPECT_EQ(OutFiles(), QStringList({"Referral (old).docx"}));
    const QStringList lines = wptest::checkPackage(path(QStringLiteral("out/Referral (old).docx")));
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines[0], QStringLiteral("OK")) << lines.join('\n').toStdString();
    EXPECT_EQ(lines.mid(1, 3), QStringList({"Riverside Surgery", "Dear «Surname»", "Dr Hale will see you."})) << "fields kept";
    const wptest::Parts out = wptest::readZip(path(QStringLiteral("out/Referral (old).docx")));
    // The master carries a macro project, which a .docx may not hold, so the part must be gone
    // while the mail-merge settings taken from the same master remain.
    EXPECT_FALSE(out.count("word/vbaProject.bin"));
    EXPECT_NE(out.at("word/settings.xml").find("<w:mailMerge>"), std::string::npos);
}

TEST_F(Upgrade, ForOlderHostsTheDocmIsSpoofedAsDocReplacingAnOlderOne) {
    // Set before Ready, because Load reads it there. With 470 Load leaves SaveAsDocM clear, so the
    // test ticks it and calls the handler, which in turn ticks spoofing.
    sequence = QStringLiteral("470");
    QmkUpgrade& logic = Ready({"Referral.docx"});
    form.UseSuffix.checked = true;
    form.SaveAsDocM.checked = true;
    logic.SaveAsDocMClick();
    ASSERT_TRUE(form.SpoofToDoc.checked);
    QFile older(path(QStringLiteral("out/Referral(Quillmarks3x3).doc")));
    ASSERT_TRUE(older.open(QIODevice::WriteOnly));
    older.write("an older template");
    older.close();
    form.ToConvert[0].selected = true;
    logic.NowConvertClick();
    // A single file shows two things: the older .doc was replaced, and the .docm saved first was
    // renamed rather than copied.
    EXPECT_EQ(OutFiles(), QStringList({"Referral(Quillmarks3x3).doc"}));
    EXPECT_NE(std::find(ui.messages.begin(), ui.messages.end(), QStringLiteral("Document Spoofed as: Referral(Quillmarks3x3).doc")),
              ui.messages.end());
    wordproc::Document& spoofed = app.Documents().Open(path(QStringLiteral("out/Referral(Quillmarks3x3).doc")));
    EXPECT_TRUE(spoofed.HasMacroProject()) << "a macro-enabled package under the old name";
    EXPECT_EQ(logic.results()[0].savedAs, path(QStringLiteral("out/Referral(Quillmarks3x3).doc")));
}

TEST_F(Upgrade, ASaveIsRetriedOnceAndABrokenLetterStopsOnlyItself) {
    QFile broken(path(QStringLiteral("letters/Broken.docx")));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("not a package");
    broken.close();
    QmkUpgrade& logic = Ready({"Broken.docx", "Referral (old).docx", "Referral.docx"});
    // Something that is not a file stands where the second template would be saved.
    QDir(path(QStringLiteral("out"))).mkpath(QStringLiteral("Referral (old).docm"));
    form.ConvertAll.checked = true;
    // One Retry answers the question after the first failed save. The second failure brings a
    // plain notice instead of another question, which makes two boxes in all, and the run then
    // goes on to the third letter.
    ui.boxes.answers = {ui::Retry};
    logic.NowConvertClick();

    ASSERT_EQ(ui.boxes.shown.size(), 2u);
    // The boxes name the target without its extension, although what blocks the save is the folder
    // called "Referral (old).docm".
    const QString target = path(QStringLiteral("out/Referral (old)"));
    EXPECT_EQ(ui.boxes.shown[0].text, QStringLiteral("Problems Saving: \n") + target);
    EXPECT_EQ(ui.boxes.shown[0].title, QStringLiteral("Difficulty Saving File: retry?"));
    EXPECT_EQ(ui.boxes.shown[0].style, ui::RetryCancel);
    EXPECT_EQ(ui.boxes.shown[1].text, QStringLiteral("Saving: \n") + target + QStringLiteral("\n\nFailed again  - sorry"));
    EXPECT_EQ(ui.boxes.shown[1].title, QStringLiteral("Cannot Save File"));
    EXPECT_EQ(ui.boxes.shown[1].style, ui::Exclamation);
    // Results follow the order of the list and include the failures, so index 0 is the broken
    // letter, 1 the one that could not be saved and 2 the one converted.
    ASSERT_EQ(logic.results().size(), 3u);
    EXPECT_FALSE(logic.results()[0].problem.isEmpty());
    EXPECT_FALSE(logic.results()[1].problem.isEmpty());
    EXPECT_TRUE(logic.results()[2].problem.isEmpty());
    EXPECT_TRUE(QFile::exists(path(QStringLiteral("out/Referral.docm"))));
    EXPECT_TRUE(form.ToConvert[0].selected) << "a letter not converted stays selected";
    EXPECT_FALSE(form.ToConvert[2].selected);
    EXPECT_EQ(form.Message, QStringLiteral("Conversion completed; not converted: Broken.docx, Referral (old).docx"));
    // The letters, and the template whose save failed, must be closed on the failing paths too;
    // otherwise they would add to this count.
    EXPECT_EQ(app.Documents().Count(), 1) << "only the window's own document is open";
}

TEST_F(Upgrade, TheWindowAsksBeforeReplacingLettersOrUsingAFaultyMasterAndSaysWhenNothingWasConverted) {
    QmkUpgrade& logic = Ready({"Referral.docx", "Referral (old).docx"});
    // Nothing chosen: nothing converted, and said so.
    logic.NowConvertClick();
    EXPECT_EQ(form.Message, QStringLiteral("Nothing was converted: no letter is selected"));
    EXPECT_EQ(form.MessageColour, kMessageColourRed);
    EXPECT_EQ(logic.refusal(), Refusal::Request);

    // Into the letters' own folder without a suffix: asked; No converts nothing.
    const wptest::Parts letter = wptest::readZip(path(QStringLiteral("letters/Referral.docx")));
    // With no suffix and a .docx save, "Referral.docx" would be written over itself here. Either a
    // suffix or another folder avoids the question.
    form.SaveToDir.text = path(QStringLiteral("letters"));
    form.SaveAsDocM.checked = false;
    form.ToConvert[0].selected = true;
    ui.boxes.answers = {ui::No};
    logic.NowConvertClick();
    ASSERT_EQ(ui.boxes.shown.size(), 1u);
    EXPECT_EQ(ui.boxes.shown[0].title, QStringLiteral("Replace the letters?"));
    EXPECT_EQ(form.Message, QStringLiteral("Nothing was converted: the templates would replace the letters; use a suffix or another folder"));
    EXPECT_EQ(wptest::readZip(path(QStringLiteral("letters/Referral.docx"))), letter);
    EXPECT_EQ(QDir(path(QStringLiteral("letters"))).entryList(QDir::Files).size(), 2) << "not even the master's copy";

    // A suffix that leaves the folder is refused; a master with problems is shown and asked about.
    form.SaveToDir.text = path(QStringLiteral("out"));
    form.UseSuffix.checked = true;
    form.RenameWith.text = QStringLiteral("(../x)");
    logic.NowConvertClick();
    EXPECT_TRUE(form.Message.startsWith(QStringLiteral("Nothing was converted: the suffix (../x) may not hold"))) << form.Message.toStdString();
    form.RenameWith.text = kDefaultSuffix;
    UpgradeEnvironment env = Env();
    env.checkMaster = [](const QString&) { return QStringList{QStringLiteral("primary footer, paragraph 1: \"Patient.name\": bad")}; };
    // A second logic on the same form and script: the selected letter, the folder and the suffix
    // carry over, and just the environment differs. Its two answers serve two runs, No for the
    // first and Yes for the one further down.
    QmkUpgrade checked(form, ui, app, quilly, env);
    ui.boxes.answers = {ui::No, ui::Yes};
    checked.NowConvertClick();
    // One box from the question about replacing letters and one about the master. The refused
    // suffix added none; it is reported on the Message line alone.
    ASSERT_EQ(ui.boxes.shown.size(), 2u);
    EXPECT_EQ(ui.boxes.shown[1].title, QStringLiteral("Master Template Problems"));
    EXPECT_TRUE(ui.boxes.shown[1].text.contains(QStringLiteral("primary footer, paragraph 1: \"Patient.name\": bad")));
    EXPECT_TRUE(ui.boxes.shown[1].text.endsWith(QStringLiteral("Convert anyway?")));
    EXPECT_EQ(form.Message, QStringLiteral("Nothing was converted: the master template Master Quillmarks.docm has 1 problem(s)"));
    EXPECT_TRUE(OutFiles().isEmpty());
    checked.NowConvertClick();  // Yes: converted anyway
    EXPECT_EQ(form.Message, QStringLiteral("Conversion completed"));
    // The letter was still selected after each refusal, so the last run converts it with no
    // further choice. The other letter was never selected.
    EXPECT_EQ(OutFiles(), QStringList({"Referral(Quillmarks3x3).docx"}));
}

// ---------------------------------------------------------------- the window

TEST_F(Upgrade, TheWindowFollowsTheEnablingRulesAndKeepsTheSuffixInParentheses) {
    App();
    quilly = &app.Documents().Open(path(QStringLiteral("Master Quillmarks.docm")));
    QmkUpgradeWindow window(app, quilly, &ui, Env());
    window.show();
    // Key presses and focus depend on the window really being shown, so the test waits for that
    // before it types.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(window.windowTitle(), kCaption);
    EXPECT_EQ(window.size(), window.minimumSize());
    EXPECT_EQ(window.size(), window.maximumSize());
    EXPECT_FALSE(window.windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(window.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_FALSE(window.SaveTo->isEnabled());
    EXPECT_FALSE(window.NowConvert->isEnabled());
    EXPECT_TRUE(window.ForConversion->isEnabled());
    EXPECT_TRUE(window.SaveAsDocM->isChecked());
    EXPECT_FALSE(window.SpoofToDoc->isEnabled());
    EXPECT_EQ(window.SysInfo->text(), QStringLiteral("W16.0 V480"));

    // Typing a suffix over the whole text keeps it in parentheses and ticks Use Suffix.
    window.RenameWith->setFocus();
    window.RenameWith->selectAll();
    EXPECT_EQ(window.RenameWith->selectedText(), QStringLiteral("Quillmarks3x3")) << "select all stops inside";
    // Selecting all leaves the parentheses out, so the first key replaces just the inner text and
    // gives "(S)"; each later key goes in before the closing parenthesis.
    QTest::keyClicks(window.RenameWith, QStringLiteral("Smith"));
    EXPECT_EQ(window.RenameWith->text(), QStringLiteral("(Smith)"));
    EXPECT_TRUE(window.UseSuffix->isChecked());
    QTest::keyClick(window.RenameWith, Qt::Key_End);
    // "(Smith)" is seven characters long, so End would normally stop at 7; 6 is the last place
    // inside.
    EXPECT_EQ(window.RenameWith->cursorPosition(), 6);
    QTest::keyClick(window.RenameWith, Qt::Key_Home);
    EXPECT_EQ(window.RenameWith->cursorPosition(), 1);
    QTest::keyClick(window.RenameWith, Qt::Key_Left);
    EXPECT_EQ(window.RenameWith->cursorPosition(), 1);
    // With the caret at 1, Backspace would take the opening parenthesis. The text comes out whole,
    // as in the rule that turns "Smith)" back into "(Smith)".
    QTest::keyClick(window.RenameWith, Qt::Key_Backspace);
    EXPECT_EQ(window.RenameWith->text(), QStringLiteral("(Smith)"));
    window.RenameWith->setCursorPosition(6);
    QTest::keyClick(window.RenameWith, Qt::Key_Delete);
    EXPECT_EQ(window.RenameWith->text(), QStringLiteral("(Smith)")) << "the closing parenthesis cannot be deleted";

    // Choosing letters enables the save-folder button, choosing the folder enables Convert.
    ui.dialogAnswers.push_back({false, ui::MultiSelectFileName(path(QStringLiteral("letters")), {"Referral.docx"}),
                                path(QStringLiteral("letters"))});
    QTest::mouseClick(window.ForConversion, Qt::LeftButton);
    ASSERT_EQ(window.ToConvert->count(), 1);
    EXPECT_EQ(window.ToConvert->item(0)->text(), path(QStringLiteral("letters/Referral.docx")));
    EXPECT_TRUE(window.SaveTo->isEnabled());
    ui.dialogAnswers.push_back({false, path(QStringLiteral("out/QuillSave")), path(QStringLiteral("out"))});
    QTest::mouseClick(window.SaveTo, Qt::LeftButton);
    EXPECT_TRUE(window.NowConvert->isEnabled());
    EXPECT_EQ(window.SaveToDir->text(), path(QStringLiteral("out")));

    // The window was loaded with 480. Ticking the box again now ticks spoofing too, so the
    // sequence is read anew at the click and not remembered from Load.
    sequence = QStringLiteral("470");
    QTest::mouseClick(window.SaveAsDocM, Qt::LeftButton);  // cleared
    EXPECT_FALSE(window.SpoofToDoc->isEnabled());
    QTest::mouseClick(window.SaveAsDocM, Qt::LeftButton);  // ticked again, for an older host
    EXPECT_TRUE(window.SpoofToDoc->isEnabled());
    EXPECT_TRUE(window.SpoofToDoc->isChecked());

    // Not logged in: the big red message.
    windows.clear();
    QTest::mouseClick(window.NowConvert, Qt::LeftButton);
    EXPECT_EQ(window.Message->text(), kLoginMessage);
    EXPECT_EQ(window.Message->font().pointSizeF(), 18);
    EXPECT_EQ(window.Message->palette().color(QPalette::WindowText), QColor(Qt::red));

    // Logged in: the selected letter is converted under the typed suffix and deselected.
    windows = hostcom::LoggedInWindows();
    // setChecked changes the box without a mouse click. The .docx below shows that the conversion
    // still works from the box's present state.
    window.SaveAsDocM->setChecked(false);
    window.ToConvert->item(0)->setSelected(true);
    QTest::mouseClick(window.NowConvert, Qt::LeftButton);
    EXPECT_EQ(window.Message->text(), QStringLiteral("Conversion completed"));
    // The login message had raised the size to 18 points; a later run has to bring back the normal
    // size, or its messages would stay large.
    EXPECT_EQ(window.Message->font().pointSizeF(), 8.25);
    EXPECT_EQ(OutFiles(), QStringList({"Referral(Smith).docx"}));
    EXPECT_FALSE(window.ToConvert->item(0)->isSelected());

    QTest::mouseClick(window.ExitNow, Qt::LeftButton);
    EXPECT_FALSE(window.isVisible());
}

}  // namespace
