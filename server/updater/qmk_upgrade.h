#pragma once
// QmkUpgrade: the template updater. It turns a practice's letters into Quillmarks templates: for
// each chosen letter a fresh copy of the master template (its macros and mail-merge set-up)
// gets the letter's whole story in place of its own, the host's mail-merge data source, and is
// saved under the letter's name (with the suffix) in the chosen folder, as .docm or .docx (a
// .docm optionally renamed .doc for older hosts).
//
// The window's state is plain data (UpgradeForm) and its event handlers are the methods of
// QmkUpgrade, which speak to the person through UpgradeUI: message boxes, the common file
// dialog, a beep, and a repaint after each change of the Message line. The Qt dialog
// (upgrade_window.h) shows the form; tests and the command line answer from a script.
#include "platform/hostcom/host_messenger.h"
#include "platform/ui/file_dialog.h"
#include "platform/ui/message_box.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

namespace wordproc {
class Application;
class Document;
}  // namespace wordproc

namespace qm::updater {

// Fixed names and texts.
inline const QString kCaption = QStringLiteral("Quillmarks 3x3 Nelvia Referral Template Updater");
inline const QString kTemplateFolder = QStringLiteral("P:\\WordProc\\Template");
inline const QString kMasterCopyName = QStringLiteral("!Quillmarks!Master!");
inline const QString kDataSource = QStringLiteral("P:\\WordProc\\TEMPLATE\\MMRefer.txt");
inline const QString kDefaultSuffix = QStringLiteral("(Quillmarks3x3)");
inline const QString kLoginMessage = QStringLiteral("Please Login to Nelvia");
constexpr int kWidthTwips = 7485, kHeightTwips = 6090;
constexpr int kMessageColourRed = 255;      // the word processor's colour value
constexpr int kMessageColourButtonText = -1;  // the system's button-text colour

struct Control {
    bool enabled = true;
    bool checked = false;
    QString text;
};

struct ListItem {
    QString path;
    bool selected = false;
};

// What the person decided before converting (the command line's flags); unset, the window asks.
struct UpgradeDecisions {
    std::optional<bool> replaceLetters;       // save over the letters themselves
    std::optional<bool> convertFaultyMaster;  // convert although the master has problems
};

struct UpgradeForm {
    QString caption = kCaption;
    Control MasterFile{true, false, kTemplateFolder};
    Control UseSuffix{true, false, QStringLiteral("&Use Suffix")};
    Control RenameWith{true, false, kDefaultSuffix};
    std::vector<ListItem> ToConvert;
    Control ConvertAll{true, false, QStringLiteral("Con&vert All Files")};
    Control RemoveFields{true, false, QStringLiteral("Remove Form Fields")};
    Control SaveToDir{true, false, QStringLiteral("SaveToDir")};
    Control SaveAsDocM{true, false, QStringLiteral("Save As  *.docm")};
    Control SpoofToDoc{true, false, QStringLiteral("Spoof *.docm to *.doc")};
    Control FindMasterFile{true, false, QStringLiteral("Find &Template")};
    Control ForConversion{true, false, QStringLiteral("Files to &Convert")};
    Control SaveTo{true, false, QStringLiteral("&Save Files to")};
    Control NowConvert{true, false, QStringLiteral("Convert &Now")};
    Control ExitNow{true, false, QStringLiteral("&Quit")};
    QString Message = QStringLiteral("Messages");
    int MessageColour = kMessageColourButtonText;
    double MessagePoints = 8.25;
    QString SysInfo;
    bool unloaded = false;
    // The process's current folder as the window sees it (the dialogs start there).
    QString currentFolder;
    UpgradeDecisions decided;
};

// The person at the window.
class UpgradeUI : public ui::MessageBoxes {
public:
    virtual ui::FileDialogAnswer ShowFileDialog(const ui::FileDialogRequest& request) = 0;
    virtual void Beep() {}
    // The Message line changed: a window repaints and lets pending events run.
    virtual void MessageChanged(const UpgradeForm&) {}
};

// A script's answers, and a record of what was shown (tests).
class ScriptedUpgradeUI : public UpgradeUI {
public:
    ui::ScriptedMessageBoxes boxes;
    std::deque<ui::FileDialogAnswer> dialogAnswers;  // an empty queue cancels
    std::vector<ui::FileDialogRequest> dialogsShown;
    std::vector<QString> messages;  // every Message text, in order
    int beeps = 0;
    int MessageBox(const QString& text, const QString& title, int style) override {
        return boxes.MessageBox(text, title, style);
    }
    ui::FileDialogAnswer ShowFileDialog(const ui::FileDialogRequest& request) override;
    void Beep() override { ++beeps; }
    void MessageChanged(const UpgradeForm& form) override { messages.push_back(form.Message); }
};

// What the updater reads from the machine: the host's registry values and windows, and where
// the host's shared drive is. FromRegistry reads the registry file and the stand-in host.
struct UpgradeEnvironment {
    std::function<QString()> registrySequence;
    std::function<std::vector<hostcom::TopLevelWindow>()> topLevelWindows;
    std::function<QString(const QString&)> hostPath;  // P:\... as a local path
    // The master template's problems as the check command judges them, one line each (none:
    // sound); a master that could not be checked is one line saying why. Empty: not checked.
    std::function<QStringList(const QString& masterPath)> checkMaster;
    static UpgradeEnvironment FromRegistry();
};

// True when the host is not running: fewer than three of its top-level windows (titled, with no
// owner, whose title up to the first space is "appcom", "ssohandler" or "nelvia", any case).
bool NelviaNotOpen(const std::vector<hostcom::TopLevelWindow>& windows);

// The converted template's name for a letter file name: the name up to its last ".doc"; with a
// suffix, a trailing bracketed group is replaced by it, else it is appended.
QString NewTemplateName(const QString& letterName, bool useSuffix, const QString& renameWith);

// Why a suffix cannot be used, or "": one holding "/", "\\" or ".." would put the templates
// outside the save folder.
QString SuffixProblem(const QString& suffix);

// The file name a converted template is saved under: `newName` with the extension its save
// gives it (the master copy's with word processor version 11, else .docm or .docx unless the
// name already ends in a word processor's extension), a .docm spoofed as .doc.
QString SavedName(const QString& newName, bool version11, bool docm, bool spoof, const QString& masterExtension);

// RenameWith after an edit: wrapped in parentheses, caret and selection kept inside them.
struct SuffixEdit {
    QString text;
    int cursor = 1;
    int anchor = 1;
};
SuffixEdit KeepInParentheses(const QString& text, int cursor, int anchor);

// The numeric value of a text, as the old Val does: its leading number, 0 when none.
double Val(const QString& text);

// One letter's outcome of a conversion.
struct LetterResult {
    QString letter;
    QString savedAs;  // the file written, when it was
    QString problem;  // empty when converted
    bool numbered = false;  // another letter had its name: this one took a number
};

// Why a whole conversion was refused before anything was written.
enum class Refusal {
    None,
    NotLoggedIn,     // the host is not running
    Request,         // the suffix, the save folder or the choice of letters
    MasterProblems,  // the master has problems and converting anyway was not wanted
};

class QmkUpgrade {
public:
    // quilly: the document the window was shown from (may be null: the master is then chosen);
    // app: the word processor the conversion drives (quilly's own when there is one).
    QmkUpgrade(UpgradeForm& form, UpgradeUI& ui, wordproc::Application& app, wordproc::Document* quilly,
               UpgradeEnvironment env = UpgradeEnvironment::FromRegistry());

    void Load();
    void FindMasterFileClick();
    void ForConversionClick();
    void SaveToClick();
    void ConvertAllClick();
    void SaveAsDocMClick();
    void RenameWithChange(int cursor, int anchor, int* newCursor = nullptr, int* newAnchor = nullptr);
    void NowConvertClick();
    void ExitNowClick();

    // The outcome of the last conversion, letter by letter.
    const std::vector<LetterResult>& results() const { return results_; }
    // Whether, and why, the last conversion was refused as a whole.
    Refusal refusal() const { return refusal_; }
    const QString& refusalText() const { return refusalText_; }
    // The master's problems found by the last conversion's check.
    const QStringList& masterProblems() const { return masterProblems_; }

    // The file dialogs, as the window shows them.
    ui::FileDialogRequest MasterDialog() const;
    ui::FileDialogRequest LettersDialog() const;
    ui::FileDialogRequest SaveFolderDialog() const;

private:
    void SetMessage(const QString& text);
    bool FileExists(const QString& path) const;
    QString LocalPath(const QString& path) const;
    int WordVersion() const;
    QString MasterExtension() const;  // of Quilly's name, else of the master's
    // A letter to convert and the name its template is saved under.
    struct Planned {
        ListItem* item;
        QString newName;
        bool numbered = false;
    };
    // The names of the selected letters' templates, each its own; false (refused) when saving
    // them would replace what should not be replaced.
    bool PlanNames(const QString& saveFolder, const QString& masterCopy, std::vector<Planned>& plan);
    bool MasterAccepted();
    void Refuse(Refusal why, const QString& text);
    void ConvertLetter(const Planned& planned, const QString& saveFolder, const QString& masterCopy);
    bool SaveConverted(wordproc::Document& doc, const QString& target, QString* saved);
    void Spoof(const QString& saveFolder, const QString& newName);

    UpgradeForm& form_;
    UpgradeUI& ui_;
    wordproc::Application& app_;
    wordproc::Document* quilly_;
    UpgradeEnvironment env_;
    std::vector<LetterResult> results_;
    Refusal refusal_ = Refusal::None;
    QString refusalText_;
    QStringList masterProblems_;
};

}  // namespace qm::updater
