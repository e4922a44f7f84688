#include "server/updater/qmk_upgrade.h"

#include "platform/registry/registry.h"
#include "platform/ui/run_windows.h"
#include "platform/wordproc/wordproc.h"
#include "server/automation/quillmarks3.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>

namespace qm::updater {

namespace {

const QStringList kMasterExtensions = {QStringLiteral(".doc"), QStringLiteral(".docx"), QStringLiteral(".docm")};
const QString kRegistryKey = QStringLiteral("Software\\NelviaSystem");

// From the last point on, as the old InStrRev-based code took an extension.
QString ExtensionOf(const QString& name) {
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot);
}

}  // namespace

ui::FileDialogAnswer ScriptedUpgradeUI::ShowFileDialog(const ui::FileDialogRequest& request) {
    dialogsShown.push_back(request);
    if (dialogAnswers.empty()) return {};
    ui::FileDialogAnswer answer = dialogAnswers.front();
    dialogAnswers.pop_front();
    return answer;
}

UpgradeEnvironment UpgradeEnvironment::FromRegistry() {
    UpgradeEnvironment env;
    env.registrySequence = [] {
        return registry::GetRegistryValue(registry::HKEY_LOCAL_MACHINE, kRegistryKey, QStringLiteral("RegistrySequence"));
    };
    env.topLevelWindows = []() -> std::vector<hostcom::TopLevelWindow> {
        const QString dir = HostDataDirectory();
        if (dir.isEmpty()) return {};
        try {
            return hostcom::TopLevelWindows(dir);
        } catch (const platform::Error&) {
            return {};  // a host whose state cannot be read is not running
        }
    };
    env.hostPath = [](const QString& path) { return registry::HostPath(path); };
    return env;
}

bool NelviaNotOpen(const std::vector<hostcom::TopLevelWindow>& windows) {
    int counted = 0;
    for (const auto& w : windows) {
        if (w.title.isEmpty() || w.owned) continue;
        QString first = w.title;
        const int space = first.indexOf(QLatin1Char(' '));
        if (space >= 0) first = first.left(space);
        first = first.trimmed().toLower();
        if (first == QLatin1String("appcom") || first == QLatin1String("ssohandler") || first == QLatin1String("nelvia"))
            ++counted;
    }
    return counted < 3;
}

QString NewTemplateName(const QString& letterName, bool useSuffix, const QString& renameWith) {
    // A letter whose name has no ".doc" (chosen under "Any File") loses only its extension.
    int cut = letterName.lastIndexOf(QLatin1String(".doc"));
    if (cut < 0) cut = letterName.lastIndexOf(QLatin1Char('.'));
    QString name = cut < 0 ? letterName : letterName.left(cut);
    if (!useSuffix) return name;
    const int open = name.lastIndexOf(QLatin1Char('('));
    const int close = name.lastIndexOf(QLatin1Char(')'));
    if (open >= 0 && close > open) return name.left(open) + renameWith;
    return name + renameWith;
}

SuffixEdit KeepInParentheses(const QString& textIn, int cursor, int anchor) {
    QString text = textIn;
    if (!text.startsWith(QLatin1Char('('))) {
        text.prepend(QLatin1Char('('));
        ++cursor;
        ++anchor;
    }
    if (text.size() < 2 || !text.endsWith(QLatin1Char(')'))) text.append(QLatin1Char(')'));
    const int last = static_cast<int>(text.size()) - 1;
    return {text, std::clamp(cursor, 1, last), std::clamp(anchor, 1, last)};
}

double Val(const QString& text) {
    static const QRegularExpression number(QStringLiteral("^\\s*([-+]?(\\d+\\.?\\d*|\\.\\d+))"));
    const auto m = number.match(text);
    return m.hasMatch() ? m.captured(1).toDouble() : 0.0;
}

QmkUpgrade::QmkUpgrade(UpgradeForm& form, UpgradeUI& ui, wordproc::Application& app, wordproc::Document* quilly,
                       UpgradeEnvironment env)
    : form_(form), ui_(ui), app_(app), quilly_(quilly), env_(std::move(env)) {}

QString QmkUpgrade::LocalPath(const QString& path) const {
    static const QRegularExpression drive(QStringLiteral("^[A-Za-z]:"));
    return drive.match(path).hasMatch() && env_.hostPath ? env_.hostPath(path) : path;
}

bool QmkUpgrade::FileExists(const QString& path) const { return !path.isEmpty() && QFileInfo(LocalPath(path)).isFile(); }

int QmkUpgrade::WordVersion() const { return static_cast<int>(Val(app_.Version())); }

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
    ui::FileDialogRequest r = MasterDialog();
    r.save = true;
    r.title = QStringLiteral("Please Select 'Save to' Directory for Converted Templates");
    r.filterIndex = 4;
    r.flags = 0x280000;
    r.fileName = QStringLiteral("QuillSave");
    return r;
}

// ---------------------------------------------------------------- the window's events

void QmkUpgrade::Load() {
    form_.SaveTo.enabled = false;
    form_.NowConvert.enabled = false;
    if (quilly_ && !quilly_->Path().isEmpty()) {
        form_.MasterFile.text = QDir(quilly_->Path()).filePath(quilly_->Name());
        form_.currentFolder = quilly_->Path().startsWith(QLatin1Char('\\')) ? LocalPath(kTemplateFolder) : quilly_->Path();
    } else {
        form_.currentFolder = LocalPath(kTemplateFolder);
        if (!QFileInfo(form_.currentFolder).isDir()) form_.currentFolder = QDir::currentPath();
    }
    form_.ForConversion.enabled = FileExists(form_.MasterFile.text);
    if (WordVersion() == 11) {
        form_.SaveAsDocM.enabled = false;
        form_.SaveAsDocM.checked = false;
    }
    form_.SpoofToDoc.enabled = false;
    form_.SpoofToDoc.checked = false;
    const QString sequence = env_.registrySequence ? env_.registrySequence() : QString();
    if (form_.SaveAsDocM.enabled && Val(sequence) >= 480) form_.SaveAsDocM.checked = true;
    form_.SysInfo = ui::SystemInformationText(app_.Version(), sequence);
}

void QmkUpgrade::FindMasterFileClick() {
    const QString master = form_.MasterFile.text;
    if (master.isEmpty() || master == kTemplateFolder) form_.currentFolder = LocalPath(kTemplateFolder);
    else if (quilly_ && !quilly_->Path().isEmpty() && master == QDir(quilly_->Path()).filePath(quilly_->Name()))
        form_.currentFolder = quilly_->Path();
    const ui::FileDialogAnswer answer = ui_.ShowFileDialog(MasterDialog());
    if (answer.cancelled) {
        if (!FileExists(form_.MasterFile.text)) {
            form_.ForConversion.enabled = false;
            form_.SaveTo.enabled = false;
            form_.NowConvert.enabled = false;
        }
        return;
    }
    if (!answer.folder.isEmpty()) form_.currentFolder = answer.folder;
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
        if (form_.ToConvert.empty()) {
            form_.NowConvert.enabled = false;
            form_.SaveTo.enabled = false;
        }
        return;
    }
    form_.SaveTo.enabled = true;
    if (!answer.folder.isEmpty()) form_.currentFolder = answer.folder;
    if (answer.fileName.contains(QChar(0))) {
        const QStringList parts = answer.fileName.split(QChar(0), Qt::SkipEmptyParts);
        for (int i = 1; i < parts.size(); ++i) form_.ToConvert.push_back({QDir(form_.currentFolder).filePath(parts[i]), false});
    } else {
        form_.ToConvert.push_back({answer.fileName, false});
    }
}

void QmkUpgrade::SaveToClick() {
    const ui::FileDialogAnswer answer = ui_.ShowFileDialog(SaveFolderDialog());
    if (answer.cancelled) {
        if (!FileExists(form_.MasterFile.text)) form_.NowConvert.enabled = false;
        return;
    }
    if (!answer.folder.isEmpty()) form_.currentFolder = answer.folder;
    form_.NowConvert.enabled = true;
    form_.SaveToDir.text = form_.currentFolder;
}

void QmkUpgrade::ConvertAllClick() {
    if (form_.ConvertAll.checked)
        for (ListItem& item : form_.ToConvert) item.selected = true;
}

void QmkUpgrade::SaveAsDocMClick() {
    if (form_.SaveAsDocM.checked) {
        form_.SpoofToDoc.enabled = true;
        if (Val(env_.registrySequence ? env_.registrySequence() : QString()) < 480) form_.SpoofToDoc.checked = true;
    } else {
        form_.SpoofToDoc.checked = false;
        form_.SpoofToDoc.enabled = false;
    }
}

void QmkUpgrade::RenameWithChange(int cursor, int anchor, int* newCursor, int* newAnchor) {
    const SuffixEdit fixed = KeepInParentheses(form_.RenameWith.text, cursor, anchor);
    form_.RenameWith.text = fixed.text;
    form_.UseSuffix.checked = true;
    if (newCursor) *newCursor = fixed.cursor;
    if (newAnchor) *newAnchor = fixed.anchor;
}

void QmkUpgrade::ExitNowClick() { form_.unloaded = true; }

// ---------------------------------------------------------------- converting

void QmkUpgrade::NowConvertClick() {
    results_.clear();
    if (NelviaNotOpen(env_.topLevelWindows ? env_.topLevelWindows() : std::vector<hostcom::TopLevelWindow>{})) {
        form_.MessageColour = kMessageColourRed;
        form_.MessagePoints = 18;
        SetMessage(kLoginMessage);
        ui_.Beep();
        return;
    }
    form_.MessageColour = kMessageColourButtonText;
    form_.MessagePoints = 8.25;
    SetMessage(QString());
    if (env_.hostPath) app_.SetPathMapping(env_.hostPath);
    app_.WordBasic().DisableAutoMacros(true);

    const QString saveFolder = LocalPath(form_.SaveToDir.text);
    const QString extension = ExtensionOf(quilly_ ? quilly_->Name() : QFileInfo(form_.MasterFile.text).fileName());
    const QString masterCopy = QDir(saveFolder).filePath(kMasterCopyName + extension);
    SetMessage(QStringLiteral("Copying Master: ") + form_.MasterFile.text);
    QFile::remove(masterCopy);
    try {
        app_.WordBasic().CopyFile(LocalPath(form_.MasterFile.text), masterCopy);
    } catch (const platform::Error& e) {
        form_.MessageColour = kMessageColourRed;
        SetMessage(QStringLiteral("Cannot copy the master template: ") + e.description());
        for (const ListItem& item : form_.ToConvert)
            if (item.selected || form_.ConvertAll.checked) results_.push_back({item.path, {}, e.description()});
        return;
    }
    if (form_.ConvertAll.checked)
        for (ListItem& item : form_.ToConvert) item.selected = true;
    for (ListItem& item : form_.ToConvert)
        if (item.selected) ConvertLetter(item, saveFolder, masterCopy);
    QFile::remove(masterCopy);
    QStringList failed;
    for (const LetterResult& r : results_)
        if (!r.problem.isEmpty()) failed << QFileInfo(r.letter).fileName();
    if (failed.isEmpty()) {
        SetMessage(QStringLiteral("Conversion completed"));
    } else {
        form_.MessageColour = kMessageColourRed;
        SetMessage(QStringLiteral("Conversion completed; not converted: ") + failed.join(QStringLiteral(", ")));
    }
}

void QmkUpgrade::ConvertLetter(ListItem& item, const QString& saveFolder, const QString& masterCopy) {
    const QString letterName = QFileInfo(item.path).fileName();
    const QString newName = NewTemplateName(letterName, form_.UseSuffix.checked, form_.RenameWith.text);
    LetterResult result{item.path, {}, {}};
    wordproc::Document* letter = nullptr;
    wordproc::Document* master = nullptr;
    try {
        app_.SetDisplayAlerts(false);
        letter = &app_.Documents().Open(item.path);
        SetMessage(QStringLiteral("opening :") + letterName);
        app_.Selection().WholeStory();
        app_.Selection().Copy();
        SetMessage(letterName + QStringLiteral(": Copied"));
        wordproc::Document* closing = letter;
        letter = nullptr;
        closing->Close(false);

        SetMessage(QStringLiteral("Opening: Master Template"));
        master = &app_.Documents().Open(masterCopy);
        app_.Selection().WholeStory();
        app_.Selection().Delete();
        master->UndoClear();
        wordproc::DataSourceOptions source;  // as the window attaches it: linked, nothing confirmed
        source.LinkToSource = true;
        master->MailMerge().OpenDataSource(kDataSource, source);
        SetMessage(QStringLiteral("Setting MailMerge"));
        app_.Selection().WholeStory();
        SetMessage(QStringLiteral("Pasting Letter Contents"));
        app_.Selection().Paste();

        if (form_.RemoveFields.checked) {
            if (master->FormFields().Count() > 0 &&
                ui_.MessageBox(QStringLiteral("Delete these form Fields?"), QStringLiteral("Form Fields Found"), ui::YesNo) == ui::Yes)
                for (int i = master->FormFields().Count(); i >= 1; --i) master->FormFields()(i).Delete();
            if (master->Bookmarks().Count() > 0 &&
                ui_.MessageBox(QStringLiteral("Delete these Bookmarks?"), QStringLiteral("BookMarks Present"), ui::YesNo) == ui::Yes)
                for (int i = master->Bookmarks().Count(); i >= 1; --i) master->Bookmarks()(i).Delete();
        }

        SetMessage(QStringLiteral("Saving updated document as: ") + newName);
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
            if (QFileInfo::exists(QDir(saveFolder).filePath(newName + QStringLiteral(".docm")))) {
                Spoof(saveFolder, newName);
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
        form_.MessageColour = kMessageColourButtonText;
    }
    results_.push_back(result);
}

bool QmkUpgrade::SaveConverted(wordproc::Document& doc, const QString& target, QString* saved) {
    const bool v11 = WordVersion() == 11;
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
    if (ui_.MessageBox(QStringLiteral("Problems Saving: \n") + target, QStringLiteral("Difficulty Saving File: retry?"),
                       ui::RetryCancel) != ui::Retry)
        return false;
    try {
        attempt();
        return true;
    } catch (const platform::Error&) {
    }
    ui_.MessageBox(QStringLiteral("Saving: \n") + target + QStringLiteral("\n\nFailed again  - sorry"), QStringLiteral("Cannot Save File"),
                   ui::OKOnly | ui::Exclamation);
    return false;
}

void QmkUpgrade::Spoof(const QString& saveFolder, const QString& newName) {
    const QString docm = QDir(saveFolder).filePath(newName + QStringLiteral(".docm"));
    const QString doc = QDir(saveFolder).filePath(newName + QStringLiteral(".doc"));
    QFile::remove(doc);
    if (!QFile::rename(docm, doc)) {
        if (ui_.MessageBox(QStringLiteral("Problems whilst renaming: \n") + docm + QStringLiteral("\n\tAs:\n") + doc,
                           QStringLiteral("Difficulty Renaming File: retry?"), ui::RetryCancel) != ui::Retry)
            return;
        QFile::remove(doc);
        if (!QFile::rename(docm, doc)) {
            ui_.MessageBox(QStringLiteral("Renaming: \n") + docm + QStringLiteral("\n\nFailed again  - sorry"),
                           QStringLiteral("Cannot rename File"), ui::OKOnly | ui::Exclamation);
            return;
        }
    }
    SetMessage(QStringLiteral("Document Spoofed as: ") + newName + QStringLiteral(".doc"));
}

}  // namespace qm::updater
