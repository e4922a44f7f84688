/*
 * Turns chosen letters into templates by pasting the contents of each into a copy of a master
 * document and saving it under a new name. The window's events open the steps in turn: a master,
 * then letters, then a save folder, after which the conversion may start. That run first checks
 * the login, the selection, the suffix, the planned names and the master, and refuses before
 * anything is written. It then makes one working copy of the master, converts the letters one by
 * one and removes the copy. The form carries the choices between the steps, and each planned
 * letter leaves one result, so one failure does not stop the others.
 */
#include "server/updater/qmk_upgrade.h"

#include "platform/registry/registry.h"
#include "platform/ui/run_windows.h"
#include "platform/wordproc/wordproc.h"
#include "server/automation/quillmarks3.h"
#include "server/check/template_check.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>

namespace qm::updater {

namespace {

// Kept with the leading point because ExtensionOf returns it that way.
const QStringList kMasterExtensions = {QStringLiteral(".doc"), QStringLiteral(".docx"), QStringLiteral(".docm")};
const QString kRegistryKey = QStringLiteral("Software\\NelviaSystem");

// From the last point on, as the old InStrRev-based code took an extension.
QString ExtensionOf(const QString& name) {
    // "a.b.docx" gives ".docx"; a name without a point gives an empty string.
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot);
}

}  // namespace

// Plays back prepared answers in order and records each request, so a run can go without a person
// at the window.
ui::FileDialogAnswer ScriptedUpgradeUI::ShowFileDialog(const ui::FileDialogRequest& request) {
    dialogsShown.push_back(request);
    // With no answers left, a default-constructed one is returned.
    if (dialogAnswers.empty()) return {};
    ui::FileDialogAnswer answer = dialogAnswers.front();
    dialogAnswers.pop_front();
    return answer;
}

// Fills the environment with functions rather than values, so the registry and the window list are
// read at the moment of each call. Callers replace single functions to run without a real host,
// and the methods below test most of them before use.
UpgradeEnvironment UpgradeEnvironment::FromRegistry() {
    UpgradeEnvironment env;
    env.registrySequence = [] {
        return registry::GetRegistryValue(registry::HKEY_LOCAL_MACHINE, kRegistryKey, QStringLiteral("RegistrySequence"));
    };
    env.topLevelWindows = []() -> std::vector<hostcom::TopLevelWindow> {
        const QString dir = HostDataDirectory();
        // An empty list counts as not logged in, because NelviaNotOpen needs three windows.
        if (dir.isEmpty()) return {};
        try {
            return hostcom::TopLevelWindows(dir);
        } catch (const platform::Error&) {
            return {};  // a host whose state cannot be read is not running
        }
    };
    env.hostPath = [](const QString& path) { return registry::HostPath(path); };
    // Returns one line for each problem, and MasterAccepted takes an empty list to mean that there
    // are none. That is why a failure to open or check the master becomes a line of its own.
    env.checkMaster = [](const QString& masterPath) {
        QStringList lines;
        // A separate word processor object that lives only for this check; problems are turned
        // into text before it goes.
        wordproc::Application word;
        QString failure;
        try {
            wordproc::Document& master = word.Documents().Open(masterPath);
            for (const CheckProblem& p : CheckTemplateOnHost(master, failure)) lines << DescribeProblem(p);
        } catch (const platform::Error& e) {
            failure = e.description();
        }
        if (!failure.isEmpty()) lines << QStringLiteral("not checked: %1").arg(failure);
        return lines;
    };
    return env;
}

// Compares the first word of each window title, in lower case, with three known names and reports
// true while fewer than three windows match. The titles "Nelvia Home", "AppCom" and "SSOHandler"
// give three, hence false.
bool NelviaNotOpen(const std::vector<hostcom::TopLevelWindow>& windows) {
    int counted = 0;
    for (const auto& w : windows) {
        // Windows without a title, and windows owned by another, do not count.
        if (w.title.isEmpty() || w.owned) continue;
        QString first = w.title;
        const int space = first.indexOf(QLatin1Char(' '));
        if (space >= 0) first = first.left(space);
        first = first.trimmed().toLower();
        if (first == QLatin1String("appcom") || first == QLatin1String("ssohandler") || first == QLatin1String("nelvia"))
            ++counted;
    }
    // The count is of windows, not of different names, so three windows with the same first word
    // are enough.
    return counted < 3;
}

// Builds the template's name without an extension. With the suffix "(Quill)", "Flu (old).doc"
// becomes "Flu (Quill)" and "Flu.docx" becomes "Flu(Quill)".
QString NewTemplateName(const QString& letterName, bool useSuffix, const QString& renameWith) {
    // A letter whose name has no ".doc" (chosen under "Any File") loses only its extension.
    int cut = letterName.lastIndexOf(QLatin1String(".doc"));
    if (cut < 0) cut = letterName.lastIndexOf(QLatin1Char('.'));
    QString name = cut < 0 ? letterName : letterName.left(cut);
    if (!useSuffix) return name;
    const int open = name.lastIndexOf(QLatin1Char('('));
    const int close = name.lastIndexOf(QLatin1Char(')'));
    // The name is cut at the last opening parenthesis, so text after the closing one goes too.
    if (open >= 0 && close > open) return name.left(open) + renameWith;
    return name + renameWith;
}

// An empty result means the suffix can be used. The suffix becomes part of a path in PlanNames, so
// the test has to come before that.
QString SuffixProblem(const QString& suffix) {
    if (suffix.contains(QLatin1Char('/')) || suffix.contains(QLatin1Char('\\')) || suffix.contains(QLatin1String("..")))
        return QStringLiteral("the suffix %1 may not hold \"/\", \"\\\" or \"..\": the templates would be saved "
                              "outside the save folder")
            .arg(suffix);
    return {};
}

// Foretells the file name a template will end up with, so that PlanNames can find clashes before
// anything is saved. It has to stay in step with SaveConverted and Spoof, which do the real
// naming.
QString SavedName(const QString& newName, bool version11, bool docm, bool spoof, const QString& masterExtension) {
    if (version11) return newName + masterExtension;
    // As SaveAs2 names a file: a name that already ends in a word processor's extension keeps it.
    static const QStringList kWordExtensions = {QStringLiteral("doc"), QStringLiteral("docx"), QStringLiteral("docm"),
                                                QStringLiteral("dot"), QStringLiteral("dotx"), QStringLiteral("dotm")};
    // The suffix is what follows the last point: "letter.doc" stays as it is, while "Flu.v2" goes
    // on to get an extension.
    if (kWordExtensions.contains(QFileInfo(newName).suffix().toLower())) return newName;
    if (!docm) return newName + QStringLiteral(".docx");
    // With spoofing, the name that counts is the one left after the rename from .docm to .doc.
    return newName + (spoof ? QStringLiteral(".doc") : QStringLiteral(".docm"));
}

// Keeps a typed suffix inside parentheses and the caret between them. Typing "Q" with the caret at
// 1 gives "(Q)" with the caret at 2; an empty text gives "()" with the caret at 1.
SuffixEdit KeepInParentheses(const QString& textIn, int cursor, int anchor) {
    QString text = textIn;
    if (!text.startsWith(QLatin1Char('('))) {
        text.prepend(QLatin1Char('('));
        // The added parenthesis moves the text one place to the right, so both ends of the
        // selection move with it.
        ++cursor;
        ++anchor;
    }
    if (text.size() < 2 || !text.endsWith(QLatin1Char(')'))) text.append(QLatin1Char(')'));
    const int last = static_cast<int>(text.size()) - 1;
    // The text now holds at least two characters, so last is 1 or more, as clamp needs its lower
    // bound not to exceed the upper one.
    return {text, std::clamp(cursor, 1, last), std::clamp(anchor, 1, last)};
}

// Reads the number at the start of a text and ignores what follows: "16.0 beta" gives 16. Text
// without a leading number gives 0, so a missing registry sequence counts as below 480.
double Val(const QString& text) {
    static const QRegularExpression number(QStringLiteral("^\\s*([-+]?(\\d+\\.?\\d*|\\.\\d+))"));
    const auto m = number.match(text);
    return m.hasMatch() ? m.captured(1).toDouble() : 0.0;
}

// quilly may be null when no master document is open; the methods that use it test it first.
QmkUpgrade::QmkUpgrade(UpgradeForm& form, UpgradeUI& ui, wordproc::Application& app, wordproc::Document* quilly,
                       UpgradeEnvironment env)
    : form_(form), ui_(ui), app_(app), quilly_(quilly), env_(std::move(env)) {}

// Only a path that begins with a drive letter is mapped. Other paths, and any path when there is
// no mapping function, come back unchanged.
QString QmkUpgrade::LocalPath(const QString& path) const {
    static const QRegularExpression drive(QStringLiteral("^[A-Za-z]:"));
    return drive.match(path).hasMatch() && env_.hostPath ? env_.hostPath(path) : path;
}

// A folder does not count as a file, so a MasterFile text that holds only the template folder
// leaves the next step closed.
bool QmkUpgrade::FileExists(const QString& path) const { return !path.isEmpty() && QFileInfo(LocalPath(path)).isFile(); }

// The open document comes first; without one, the extension is taken from the path typed or chosen
// in the form.
QString QmkUpgrade::MasterExtension() const {
    return ExtensionOf(quilly_ ? quilly_->Name() : QFileInfo(form_.MasterFile.text).fileName());
}

// Keeps the whole part only, so "11.0" gives 11, the value that other methods compare with.
int QmkUpgrade::WordVersion() const { return static_cast<int>(Val(app_.Version())); }

// Passes the whole form to the window, so colour and size must be set before this call to apply to
// the new text.
void QmkUpgrade::SetMessage(const QString& text) {
    form_.Message = text;
    ui_.MessageChanged(form_);
}

// ---------------------------------------------------------------- the dialogs

ui::FileDialogRequest QmkUpgrade::MasterDialog() const {
    ui::FileDialogRequest r;
    r.title = QStringLiteral("Please Select Quillmarks Master Template");
    r.filters = {{QStringLiteral("Quillmarks Templates (*Quill*.*)"), QStringLiteral("*quill*.doc*")},
                 {QStringLiteral("Word Document Templates (*.doc)"), QStringLiteral("*.doc")},
                 {QStringLiteral("Word 2007 Templates (*.docx)"), QStringLiteral("*.docx")},
                 {QStringLiteral("Any File"), QStringLiteral("*.*")}};
    r.filterIndex = 1;
    r.flags = 0x281800;
    // currentFolder is shared by the three dialogs: an accepted answer that names a folder moves
    // it, and the next dialog starts there.
    r.initialFolder = form_.currentFolder;
    return r;
}

ui::FileDialogRequest QmkUpgrade::LettersDialog() const {
    ui::FileDialogRequest r;
    r.title = QStringLiteral("Please Select File to Convert to Quillmarks Templates");
    r.filters = {{QStringLiteral("Quillmarks Templates (*Quill*.*)"), QStringLiteral("*quill*.doc*")},
                 {QStringLiteral("Word Document Templates (*.doc)"), QStringLiteral("*.doc")},
                 {QStringLiteral("Word 2007/2010 Templates (*.docx)"), QStringLiteral("*.docx")},
                 {QStringLiteral("Word 2007/10 Macro Templates (*.docm)"), QStringLiteral("*.docm")},
                 {QStringLiteral("Any Word Document Templates (*.doc*)"), QStringLiteral("*.doc*")},
                 {QStringLiteral("Any File"), QStringLiteral("*.*")}};
    r.filterIndex = 1;
    r.flags = 0x281A00;
    r.maxFileSize = 32000;
    r.initialFolder = form_.currentFolder;
    return r;
}

ui::FileDialogRequest QmkUpgrade::SaveFolderDialog() const {
    // Starts from the master dialog, so a change to its filters also changes this one.
    ui::FileDialogRequest r = MasterDialog();
    r.save = true;
    r.title = QStringLiteral("Please Select 'Save to' Directory for Converted Templates");
    // The master dialog lists four filters and counting starts at one, so this is the last, "Any
    // File".
    r.filterIndex = 4;
    r.flags = 0x280000;
    // SaveToClick reads only the folder of the answer, so this name is not used for any saved
    // file.
    r.fileName = QStringLiteral("QuillSave");
    return r;
}

// ---------------------------------------------------------------- the window's events

void QmkUpgrade::Load() {
    // Steps start closed and open in order: a master enables ForConversion, a letter enables
    // SaveTo and a save folder enables NowConvert.
    form_.SaveTo.enabled = false;
    form_.NowConvert.enabled = false;
    // A document that has not been saved yet has no path and cannot serve as the master file.
    if (quilly_ && !quilly_->Path().isEmpty()) {
        form_.MasterFile.text = QDir(quilly_->Path()).filePath(quilly_->Name());
        // When the document's path begins with a backslash, the dialogs start in the template
        // folder instead.
        form_.currentFolder = quilly_->Path().startsWith(QLatin1Char('\\')) ? LocalPath(kTemplateFolder) : quilly_->Path();
    } else {
        // The host's template folder where it really is on this machine (its P: name means
        // nothing here), or the current folder when there is none.
        form_.currentFolder = LocalPath(kTemplateFolder);
        if (!QFileInfo(form_.currentFolder).isDir()) form_.currentFolder = QDir::currentPath();
        // Only the preset text is replaced; a master path that was already filled in stays.
        if (form_.MasterFile.text == kTemplateFolder) form_.MasterFile.text = QDir::toNativeSeparators(form_.currentFolder);
    }
    form_.ForConversion.enabled = FileExists(form_.MasterFile.text);
    // Must come before the sequence test below, which ticks the box only while it is enabled.
    if (WordVersion() == 11) {
        form_.SaveAsDocM.enabled = false;
        form_.SaveAsDocM.checked = false;
    }
    form_.SpoofToDoc.enabled = false;
    form_.SpoofToDoc.checked = false;
    const QString sequence = env_.registrySequence ? env_.registrySequence() : QString();
    // A missing sequence reads as 0, so the box then keeps its state.
    if (form_.SaveAsDocM.enabled && Val(sequence) >= 480) form_.SaveAsDocM.checked = true;
    form_.SysInfo = ui::SystemInformationText(app_.Version(), sequence);
}

void QmkUpgrade::FindMasterFileClick() {
    const QString master = form_.MasterFile.text;
    // In these cases no master file has been chosen yet, so the dialog starts in the template
    // folder, or in the current folder when that does not exist.
    if (master.isEmpty() || master == kTemplateFolder || QFileInfo(LocalPath(master)).isDir()) {
        form_.currentFolder = LocalPath(kTemplateFolder);
        if (!QFileInfo(form_.currentFolder).isDir()) form_.currentFolder = QDir::currentPath();
    }
    else if (quilly_ && !quilly_->Path().isEmpty() && master == QDir(quilly_->Path()).filePath(quilly_->Name()))
        form_.currentFolder = quilly_->Path();
    const ui::FileDialogAnswer answer = ui_.ShowFileDialog(MasterDialog());
    if (answer.cancelled) {
        // Cancelling keeps an earlier choice as long as its file is still there; otherwise the
        // later steps close again.
        if (!FileExists(form_.MasterFile.text)) {
            form_.ForConversion.enabled = false;
            form_.SaveTo.enabled = false;
            form_.NowConvert.enabled = false;
        }
        return;
    }
    if (!answer.folder.isEmpty()) form_.currentFolder = answer.folder;
    // A name with another extension empties the field, so an unsuitable file cannot pass to the
    // letters step.
    if (kMasterExtensions.contains(ExtensionOf(answer.fileName))) {
        form_.MasterFile.text = answer.fileName;
        form_.ForConversion.enabled = true;
    } else {
        form_.MasterFile.text.clear();
        form_.ForConversion.enabled = false;
    }
}

void QmkUpgrade::ForConversionClick() {
    const ui::FileDialogAnswer answer = ui_.ShowFileDialog(LettersDialog());
    if (answer.cancelled) {
        // Letters from an earlier choice stay in the list after a cancel, so the later steps close
        // only when there are none.
        if (form_.ToConvert.empty()) {
            form_.NowConvert.enabled = false;
            form_.SaveTo.enabled = false;
        }
        return;
    }
    form_.SaveTo.enabled = true;
    // Has to come before the names are split, because they are joined to currentFolder below.
    if (!answer.folder.isEmpty()) form_.currentFolder = answer.folder;
    // Several files come back as one string split by null characters, the folder first and then
    // the bare names. With a folder and two names the loop therefore starts at 1 and adds two
    // letters.
    if (answer.fileName.contains(QChar(0))) {
        const QStringList parts = answer.fileName.split(QChar(0), Qt::SkipEmptyParts);
        for (int i = 1; i < parts.size(); ++i) form_.ToConvert.push_back({QDir(form_.currentFolder).filePath(parts[i]), false});
    } else {
        // A single choice is used as it came. Letters are added unselected; ConvertAll or the user
        // selects them later.
        form_.ToConvert.push_back({answer.fileName, false});
    }
}

void QmkUpgrade::SaveToClick() {
    const ui::FileDialogAnswer answer = ui_.ShowFileDialog(SaveFolderDialog());
    if (answer.cancelled) {
        // A cancel leaves an earlier save folder in force, unless the master file has gone in the
        // meantime.
        if (!FileExists(form_.MasterFile.text)) form_.NowConvert.enabled = false;
        return;
    }
    if (!answer.folder.isEmpty()) form_.currentFolder = answer.folder;
    form_.NowConvert.enabled = true;
    // Taken from currentFolder, so an answer without a folder means the one used last.
    form_.SaveToDir.text = form_.currentFolder;
}

void QmkUpgrade::ConvertAllClick() {
    // Clearing the box leaves the selection as it is.
    if (form_.ConvertAll.checked)
        for (ListItem& item : form_.ToConvert) item.selected = true;
}

void QmkUpgrade::SaveAsDocMClick() {
    if (form_.SaveAsDocM.checked) {
        form_.SpoofToDoc.enabled = true;
        // Below sequence 480 the .doc name is ticked as the starting choice, and the user can
        // still clear it.
        if (Val(env_.registrySequence ? env_.registrySequence() : QString()) < 480) form_.SpoofToDoc.checked = true;
    } else {
        // Cleared as well as disabled, because ConvertLetter looks at the tick alone when it
        // decides whether to rename.
        form_.SpoofToDoc.checked = false;
        form_.SpoofToDoc.enabled = false;
    }
}

// The caret results are optional, and either pointer may be null.
void QmkUpgrade::RenameWithChange(int cursor, int anchor, int* newCursor, int* newAnchor) {
    const SuffixEdit fixed = KeepInParentheses(form_.RenameWith.text, cursor, anchor);
    form_.RenameWith.text = fixed.text;
    // Editing the suffix implies that it is wanted.
    form_.UseSuffix.checked = true;
    if (newCursor) *newCursor = fixed.cursor;
    if (newAnchor) *newAnchor = fixed.anchor;
}

void QmkUpgrade::ExitNowClick() { form_.unloaded = true; }

// ---------------------------------------------------------------- converting

void QmkUpgrade::Refuse(Refusal why, const QString& text) {
    // Stores the reason and text for the caller as well as showing them in red. It is called only
    // before the master is copied, so a refusal means that no file was written.
    refusal_ = why;
    refusalText_ = text;
    form_.MessageColour = kMessageColourRed;
    SetMessage(text);
}

namespace {

// Brings paths to one absolute spelling without "." or ".." parts, so that they can be compared as
// text and held in a set.
QString Absolute(const QString& path) { return QDir::cleanPath(QFileInfo(path).absoluteFilePath()); }

}  // namespace

// Settles the final name of each selected template and asks before any letter would be replaced.
// On false the refusal has already been shown, and the caller only has to return.
bool QmkUpgrade::PlanNames(const QString& saveFolder, const QString& masterCopy, std::vector<Planned>& plan) {
    const bool v11 = WordVersion() == 11;
    const bool spoof = form_.SaveAsDocM.checked && form_.SpoofToDoc.checked;
    const QString masterPath = Absolute(LocalPath(form_.MasterFile.text));
    const QString folder = Absolute(saveFolder);
    QSet<QString> letters;
    // Letters that are not selected are included too, since a template must not silently replace
    // those either.
    for (const ListItem& item : form_.ToConvert) letters.insert(Absolute(item.path));
    // The conversion deletes whatever has the working copy's name before and after its work, so
    // that name must not belong to the master or a letter.
    if (Absolute(masterCopy) == masterPath || letters.contains(Absolute(masterCopy))) {
        Refuse(Refusal::Request, QStringLiteral("Nothing was converted: the working copy of the master, %1, would replace "
                                                "the master or a letter; save to another folder")
                                     .arg(QFileInfo(masterCopy).fileName()));
        return false;
    }
    // Each template its own file: a name taken by an earlier letter of this conversion takes
    // -2, -3 ... rather than replace that letter's template.
    QSet<QString> taken;
    bool replacesLetters = false;
    for (ListItem& item : form_.ToConvert) {
        if (!item.selected) continue;
        // Holds the address of the list item, so the items of ToConvert must stay in place until
        // ConvertLetter is done with them.
        Planned planned{&item, NewTemplateName(QFileInfo(item.path).fileName(), form_.UseSuffix.checked, form_.RenameWith.text)};
        // Gives the full path under which a name would end up; the comparisons below rest on it.
        auto target = [&](const QString& name) {
            return Absolute(QDir(folder).filePath(SavedName(name, v11, form_.SaveAsDocM.checked, spoof, MasterExtension())));
        };
        const QString base = planned.newName;
        // The number is added to the base name each time, giving "Flu-2" and then "Flu-3", not
        // "Flu-2-3". For example, "Flu.doc" and "Flu.docx" both lead to "Flu", and the second one
        // becomes "Flu-2". The master's own path is avoided in the same way.
        for (int n = 2; taken.contains(target(planned.newName)) || target(planned.newName) == masterPath; ++n) {
            planned.newName = base + QStringLiteral("-%1").arg(n);
            planned.numbered = true;
        }
        taken.insert(target(planned.newName));
        if (letters.contains(target(planned.newName))) replacesLetters = true;
        // Asked even when the extension differs: "Flu.doc" saved as "Flu.docx" beside it has
        // another path but still takes the letter's place.
        if (!form_.UseSuffix.checked && Absolute(QFileInfo(item.path).absolutePath()) == folder) replacesLetters = true;
        plan.push_back(planned);
    }
    if (!replacesLetters) return true;
    // Saving into the letters' own folder without a suffix puts the templates in their place.
    const bool replace =
        form_.decided.replaceLetters.value_or(
            ui_.MessageBox(QStringLiteral("Saving into the letters' own folder without a suffix replaces the letters with "
                                          "their templates. Replace the letters?"),
                           QStringLiteral("Replace the letters?"), int(ui::YesNo) | int(ui::Exclamation)) == ui::Yes);
    if (replace) return true;
    // The option is named only when the answer was decided beforehand, not when it was given in
    // the message box.
    Refuse(Refusal::Request, QStringLiteral("Nothing was converted: the templates would replace the letters; use a suffix "
                                            "or another folder%1")
                                 .arg(form_.decided.replaceLetters ? QStringLiteral(", or --overwrite") : QString()));
    return false;
}

// Runs the check and lets the user, or a decision made beforehand, accept a master with problems.
// Without a check function the list is empty and the master is accepted.
bool QmkUpgrade::MasterAccepted() {
    masterProblems_ = env_.checkMaster ? env_.checkMaster(LocalPath(form_.MasterFile.text)) : QStringList();
    if (masterProblems_.isEmpty()) return true;
    const QString name = QFileInfo(LocalPath(form_.MasterFile.text)).fileName();
    // At most ten problems are listed; thirteen would end with "and 3 more".
    const int shown = std::min<int>(masterProblems_.size(), 10);
    QString list = masterProblems_.mid(0, shown).join(QLatin1Char('\n'));
    if (masterProblems_.size() > shown) list += QStringLiteral("\nand %1 more").arg(masterProblems_.size() - shown);
    const QString said = QStringLiteral("The master template %1 has %2 problem(s); every template made from it would "
                                        "carry them:\n%3")
                             .arg(name)
                             .arg(masterProblems_.size())
                             .arg(list);
    bool convert = false;
    // A decision made beforehand replaces the question. If it is yes, the problems are still
    // shown, with only an OK button; if it is no, the refusal follows at once.
    if (form_.decided.convertFaultyMaster) {
        convert = *form_.decided.convertFaultyMaster;
        if (convert) ui_.MessageBox(said, QStringLiteral("Master Template Problems"), int(ui::OKOnly) | int(ui::Exclamation));
    } else {
        convert = ui_.MessageBox(said + QStringLiteral("\n\nConvert anyway?"), QStringLiteral("Master Template Problems"),
                                 int(ui::YesNo) | int(ui::Exclamation)) == ui::Yes;
    }
    if (!convert)
        Refuse(Refusal::MasterProblems,
               QStringLiteral("Nothing was converted: the master template %1 has %2 problem(s)").arg(name).arg(masterProblems_.size()));
    return convert;
}

void QmkUpgrade::NowConvertClick() {
    // Results and refusal from an earlier run must not mix with this one.
    results_.clear();
    refusal_ = Refusal::None;
    refusalText_.clear();
    masterProblems_.clear();
    // Without a function for the window list an empty one is passed, which counts as not logged
    // in.
    if (NelviaNotOpen(env_.topLevelWindows ? env_.topLevelWindows() : std::vector<hostcom::TopLevelWindow>{})) {
        form_.MessageColour = kMessageColourRed;
        form_.MessagePoints = 18;
        refusal_ = Refusal::NotLoggedIn;
        refusalText_ = kLoginMessage;
        SetMessage(kLoginMessage);
        ui_.Beep();
        return;
    }
    // Undoes the red colour and large type that an earlier refusal may have left.
    form_.MessageColour = kMessageColourButtonText;
    form_.MessagePoints = 8.25;
    SetMessage(QString());

    // What would be written, and whether it may be, before anything is.
    if (form_.ConvertAll.checked)
        for (ListItem& item : form_.ToConvert) item.selected = true;
    // Also true for an empty list, so having no letters at all is refused here too.
    if (std::none_of(form_.ToConvert.begin(), form_.ToConvert.end(), [](const ListItem& i) { return i.selected; })) {
        Refuse(Refusal::Request, QStringLiteral("Nothing was converted: no letter is selected"));
        return;
    }
    // The suffix matters only while the box is ticked, because NewTemplateName ignores it
    // otherwise.
    if (form_.UseSuffix.checked)
        if (const QString problem = SuffixProblem(form_.RenameWith.text); !problem.isEmpty()) {
            Refuse(Refusal::Request, QStringLiteral("Nothing was converted: ") + problem);
            return;
        }
    const QString saveFolder = LocalPath(form_.SaveToDir.text);
    // The copy keeps the master's extension, which SaveConverted later reads from the open
    // document.
    const QString masterCopy = QDir(saveFolder).filePath(kMasterCopyName + MasterExtension());
    std::vector<Planned> plan;
    // The names are settled first, so the master is opened for checking only when the plan can
    // stand. Both methods report their own refusal.
    if (!PlanNames(saveFolder, masterCopy, plan) || !MasterAccepted()) return;
    if (env_.hostPath) app_.SetPathMapping(env_.hostPath);
    // Has to precede the opening of letters and master, whose automatic macros would otherwise
    // run.
    app_.WordBasic().DisableAutoMacros(true);

    SetMessage(QStringLiteral("Copying Master: ") + form_.MasterFile.text);
    // Clears away a copy left by an earlier run.
    QFile::remove(masterCopy);
    try {
        app_.WordBasic().CopyFile(LocalPath(form_.MasterFile.text), masterCopy);
    } catch (const platform::Error& e) {
        form_.MessageColour = kMessageColourRed;
        SetMessage(QStringLiteral("Nothing was converted: cannot copy the master template: ") + e.description());
        // No letter was tried, yet each planned one gets a result with the same error, so the
        // results still match the plan.
        for (const Planned& p : plan) results_.push_back({p.item->path, {}, e.description()});
        return;
    }
    // Each letter opens the working copy, so the master file itself is not written to.
    for (const Planned& p : plan) ConvertLetter(p, saveFolder, masterCopy);
    QFile::remove(masterCopy);
    QStringList failed;
    for (const LetterResult& r : results_)
        if (!r.problem.isEmpty()) failed << QFileInfo(r.letter).fileName();
    if (failed.isEmpty()) {
        SetMessage(QStringLiteral("Conversion completed"));
    } else {
        form_.MessageColour = kMessageColourRed;
        // When no letter succeeded, the message must not speak of a completed conversion.
        SetMessage((failed.size() == static_cast<int>(results_.size()) ? QStringLiteral("Nothing was converted; not converted: ")
                                                                        : QStringLiteral("Conversion completed; not converted: ")) +
                   failed.join(QStringLiteral(", ")));
    }
}

// Converts one planned letter: copies its contents, pastes them into the emptied master copy and
// saves that under the planned name. A failure of the word processor ends up in the letter's
// result and is not passed on.
void QmkUpgrade::ConvertLetter(const Planned& planned, const QString& saveFolder, const QString& masterCopy) {
    ListItem& item = *planned.item;
    const QString letterName = QFileInfo(item.path).fileName();
    const QString& newName = planned.newName;
    LetterResult result{item.path, {}, {}, planned.numbered};
    if (!QFileInfo(item.path).isFile()) {
        // A letter that has gone (or never was) stops only itself.
        result.problem = QStringLiteral("there is no such file");
        results_.push_back(result);
        return;
    }
    // A pointer is set only while its document still has to be closed; the catch block relies on
    // that.
    wordproc::Document* letter = nullptr;
    wordproc::Document* master = nullptr;
    try {
        // Keeps the word processor's own prompts from halting the run.
        app_.SetDisplayAlerts(false);
        letter = &app_.Documents().Open(item.path);
        SetMessage(QStringLiteral("opening :") + letterName);
        // The selection belongs to the document opened last, so each document has to be opened
        // just before its contents are selected.
        app_.Selection().WholeStory();
        app_.Selection().Copy();
        SetMessage(letterName + QStringLiteral(": Copied"));
        wordproc::Document* closing = letter;
        // Cleared before Close, so that an error thrown there does not lead to a second Close in
        // the catch block.
        letter = nullptr;
        closing->Close(false);

        SetMessage(QStringLiteral("Opening: Master Template"));
        master = &app_.Documents().Open(masterCopy);
        // Empties the main text to make room for the letter.
        app_.Selection().WholeStory();
        app_.Selection().Delete();
        // Drops the undo record of the deletion, so the master's old text cannot be brought back
        // by an undo.
        master->UndoClear();
        wordproc::DataSourceOptions source;  // as the window attaches it: linked, nothing confirmed
        source.LinkToSource = true;
        master->MailMerge().OpenDataSource(kDataSource, source);
        SetMessage(QStringLiteral("Setting MailMerge"));
        app_.Selection().WholeStory();
        SetMessage(QStringLiteral("Pasting Letter Contents"));
        // The letter is closed by now; its contents come from the clipboard and replace whatever
        // is selected.
        app_.Selection().Paste();

        if (form_.RemoveFields.checked) {
            // The question appears only when there is something to delete. Deleting runs from the
            // last field to the first, because each deletion renumbers those after it; counting
            // upwards would skip every second one.
            if (master->FormFields().Count() > 0 &&
                ui_.MessageBox(QStringLiteral("Delete these form Fields?"), QStringLiteral("Form Fields Found"), ui::YesNo) == ui::Yes)
                for (int i = master->FormFields().Count(); i >= 1; --i) master->FormFields()(i).Delete();
            if (master->Bookmarks().Count() > 0 &&
                ui_.MessageBox(QStringLiteral("Delete these Bookmarks?"), QStringLiteral("BookMarks Present"), ui::YesNo) == ui::Yes)
                for (int i = master->Bookmarks().Count(); i >= 1; --i) master->Bookmarks()(i).Delete();
        }

        SetMessage(QStringLiteral("Saving updated document as: ") + newName);
        // Carries no extension of its own choosing; SaveConverted or the word processor adds it.
        const QString target = QDir(saveFolder).filePath(newName);
        if (!SaveConverted(*master, target, &result.savedAs)) result.problem = QStringLiteral("it could not be saved as %1").arg(target);

        if (quilly_ && quilly_->Name() == form_.MasterFile.text) {
            quilly_->UndoClear();
        } else {
            wordproc::Document* closing = master;
            master = nullptr;
            closing->Close(false);
        }
        if (result.problem.isEmpty() && form_.SpoofToDoc.checked) {
            const QString spoofed = QDir(saveFolder).filePath(newName + QStringLiteral(".doc"));
            // The .docm can be missing although saving worked: a planned name such as "letter.doc"
            // already ends in a known extension and keeps it, so there is nothing to rename.
            if (QFileInfo::exists(QDir(saveFolder).filePath(newName + QStringLiteral(".docm")))) {
                Spoof(saveFolder, newName);
                // Spoof returns nothing, so a .docm that is still there is the sign that the
                // rename failed.
                if (QFileInfo::exists(QDir(saveFolder).filePath(newName + QStringLiteral(".docm"))))
                    result.problem = QStringLiteral("it could not be renamed %1").arg(spoofed);
                else
                    result.savedAs = spoofed;
            }
        }
        item.selected = false;
    } catch (const platform::Error& e) {
        // The word processor failed on this letter: it stays selected, and the others go on.
        if (letter) letter->Close(false);
        if (master) master->Close(false);
        result.problem = e.description();
        form_.MessageColour = kMessageColourRed;
        SetMessage(letterName + QStringLiteral(" not converted: ") + e.description());
        // Red applies to this message only; NowConvertClick sets it again at the end if any letter
        // failed.
        form_.MessageColour = kMessageColourButtonText;
    }
    results_.push_back(result);
}

// Saves in the form that the version and the boxes call for, with one retry if the user wants it.
// It returns false after a cancel or a second failure, and the caller then records the problem.
bool QmkUpgrade::SaveConverted(wordproc::Document& doc, const QString& target, QString* saved) {
    const bool v11 = WordVersion() == 11;
    // Read before the first attempt, because saving gives the document a new name.
    const QString extension = ExtensionOf(doc.Name());
    auto attempt = [&] {
        if (v11) doc.SaveAs(target + extension);
        else if (form_.SaveAsDocM.checked) doc.SaveAs2(target, wordproc::wdFormatXMLDocumentMacroEnabled, false, wordproc::wdWord2010);
        else doc.SaveAs2(target, wordproc::wdFormatDocument, false, 0);
        *saved = QDir(doc.Path()).filePath(doc.Name());
    };
    try {
        attempt();
        return true;
    } catch (const platform::Error&) {
    }
    // A cancel ends here without another message box.
    if (ui_.MessageBox(QStringLiteral("Problems Saving: \n") + target, QStringLiteral("Difficulty Saving File: retry?"),
                       ui::RetryCancel) != ui::Retry)
        return false;
    try {
        attempt();
        return true;
    } catch (const platform::Error&) {
    }
    ui_.MessageBox(QStringLiteral("Saving: \n") + target + QStringLiteral("\n\nFailed again  - sorry"), QStringLiteral("Cannot Save File"),
                   int(ui::OKOnly) | int(ui::Exclamation));
    return false;
}

// Renames the saved .docm to .doc without converting its contents. On failure the .docm stays on
// disk, which is how ConvertLetter notices.
void QmkUpgrade::Spoof(const QString& saveFolder, const QString& newName) {
    const QString docm = QDir(saveFolder).filePath(newName + QStringLiteral(".docm"));
    const QString doc = QDir(saveFolder).filePath(newName + QStringLiteral(".doc"));
    // QFile::rename does not overwrite, so an older .doc of that name has to go first.
    QFile::remove(doc);
    if (!QFile::rename(docm, doc)) {
        if (ui_.MessageBox(QStringLiteral("Problems whilst renaming: \n") + docm + QStringLiteral("\n\tAs:\n") + doc,
                           QStringLiteral("Difficulty Renaming File: retry?"), ui::RetryCancel) != ui::Retry)
            return;
        QFile::remove(doc);
        if (!QFile::rename(docm, doc)) {
            ui_.MessageBox(QStringLiteral("Renaming: \n") + docm + QStringLiteral("\n\nFailed again  - sorry"),
                           QStringLiteral("Cannot rename File"), int(ui::OKOnly) | int(ui::Exclamation));
            return;
        }
    }
    SetMessage(QStringLiteral("Document Spoofed as: ") + newName + QStringLiteral(".doc"));
}

}  // namespace qm::updater
