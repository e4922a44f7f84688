// Saving by format (SaveAs2), the old command set's DisableAutoMacros and CopyFile, and opening
// a legacy binary document through a conversion. This word processor writes packages only: the
// formats of old binary documents are written as the package of the same kind, without macros.
// A document saved without macros loses its macro project, as it does in the word processor.
#include "platform/wordproc/model.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cstring>
#include <set>

namespace wordproc {

using namespace detail;

namespace {

// Turns a requested file format into a package kind and reshapes the open document to fit before
// saving it. SaveAs2 looks the format up in kFormats, completes the file name, removes the macro
// project if the format holds no macros, sets the compatibility mode if asked, and only then calls
// save. These changes are made to the open document itself, not to a copy. Separately, CopyFile
// copies files on disk without replacing any, and loadForOpening falls back to a conversion when a
// file is not a package but starts like a known older format.
struct FormatInfo {
    int format;
    const char* extension;
    bool isTemplate;
    bool macro;
};

// A format missing from this table is refused by SaveAs2. The macro flag also decides whether the
// macro project survives, so wdFormatDocument and wdFormatTemplate drop it.
constexpr FormatInfo kFormats[] = {
    {wdFormatDocument, "docx", false, false},         {wdFormatTemplate, "dotx", true, false},
    {wdFormatXMLDocument, "docx", false, false},      {wdFormatXMLDocumentMacroEnabled, "docm", false, true},
    {wdFormatXMLTemplate, "dotx", true, false},       {wdFormatXMLTemplateMacroEnabled, "dotm", true, true},
    {wdFormatDocumentDefault, "docx", false, false},
};

bool isMacroRelationship(const Package::Rel& r) {
    // An external target is not a part of the package, so there would be nothing to remove for it.
    return !r.external && (endsWith(r.type, "/vbaProject") || endsWith(r.type, "/keyMapCustomizations"));
}

// The macro project, its data and the key assignments that run its macros leave the package.
void DropMacroProject(DocumentImpl* doc) {
    Package& pkg = doc->pkg;
    std::set<std::string> gone;
    std::vector<std::string> pending;
    for (const auto& r : pkg.rels(doc->mainPart))
        if (isMacroRelationship(r)) pending.push_back(r.target);
    // Follows internal relationships outward from the macro parts, so whatever they refer to,
    // directly or through other parts, is collected too.
    while (!pending.empty()) {
        const std::string name = pending.back();
        pending.pop_back();
        // A name already collected is skipped; without this, parts that refer to each other would
        // keep the loop running forever.
        if (!gone.insert(name).second) continue;
        for (const auto& r : pkg.rels(name))
            if (!r.external) pending.push_back(r.target);
        // The part's own .rels must go with it, or it would be left describing a part that no
        // longer exists.
        gone.insert(relsPartOf(name));
    }
    // Leaving here keeps the relationships and content types of a document without macros from
    // being marked edited.
    if (gone.empty()) return;
    if (pugi::xml_document* rels = pkg.xml(relsPartOf(doc->mainPart))) {
        // Nodes are gathered first and removed afterwards, because removing a child while looping
        // over its siblings would break the iteration.
        std::vector<pugi::xml_node> drop;
        for (const auto& r : pkg.rels(doc->mainPart))
            if (isMacroRelationship(r))
                for (pugi::xml_node n : rels->document_element().children("Relationship"))
                    if (r.id == n.attribute("Id").value()) drop.push_back(n);
        for (pugi::xml_node n : drop) rels->document_element().remove_child(n);
        pkg.markEdited(relsPartOf(doc->mainPart));
    }
    if (pugi::xml_document* ct = pkg.xml("[Content_Types].xml")) {
        std::vector<pugi::xml_node> drop;
        for (pugi::xml_node o : ct->document_element().children("Override")) {
            const char* partName = o.attribute("PartName").value();
            // PartName starts with a slash and the collected names do not, so
            // "/word/vbaProject.bin" is looked up as "word/vbaProject.bin".
            if (partName[0] == '/' && gone.count(partName + 1)) drop.push_back(o);
        }
        for (pugi::xml_node o : drop) ct->document_element().remove_child(o);
        pkg.markEdited("[Content_Types].xml");
    }
    // The parts go last, after the relationships and Override entries that name them.
    pkg.parts.erase(std::remove_if(pkg.parts.begin(), pkg.parts.end(),
                                   [&](const std::unique_ptr<Part>& p) { return gone.count(p->name) > 0; }),
                    pkg.parts.end());
}

// The settings that come after w:compat, in the schema's order.
const char* const kAfterCompat[] = {
    "w:docVars", "w:rsids", "m:mathPr", "w:attachedSchema", "w:themeFontLang", "w:clrSchemeMapping",
    "w:doNotIncludeSubdocsInStats", "w:doNotAutoCompressPictures", "w:forceUpgrade", "w:captions",
    "w:readModeInkLockDown", "w:smartTagType", "sl:schemaLibrary", "w:shapeDefaults", "w:doNotEmbedSmartTags",
    "w:decimalSymbol", "w:listSeparator", nullptr};

void SetCompatibilityMode(DocumentImpl* doc, int mode) {
    // wdCurrent stands for the newest mode and must be replaced before the range check below.
    if (mode == wdCurrent) mode = wdWord2013;
    if (mode < wdWord2003 || mode > wdWord2013)
        fail(kErrBadArgument, QStringLiteral("The compatibility mode %1 is not one the word processor knows.").arg(mode));
    pugi::xml_node settings = settingsRoot(doc, true);
    pugi::xml_node compat = settings.child("w:compat");
    if (!compat) {
        pugi::xml_node before;
        // Looks for the first existing child that belongs after w:compat and inserts in front of
        // it. If w:rsids is the first such child, w:compat lands just before it; with none, it
        // goes at the end. The schema fixes the order of these elements, so simply appending could
        // make the part invalid.
        for (pugi::xml_node c : settings.children()) {
            for (int i = 0; kAfterCompat[i] && !before; ++i)
                if (strcmp(c.name(), kAfterCompat[i]) == 0) before = c;
            if (before) break;
        }
        compat = before ? settings.insert_child_before("w:compat", before) : settings.append_child("w:compat");
    }
    pugi::xml_node setting;
    for (pugi::xml_node s : compat.children("w:compatSetting"))
        if (strcmp(s.attribute("w:name").value(), "compatibilityMode") == 0) setting = s;
    if (!setting) {
        setting = compat.append_child("w:compatSetting");
        setting.append_attribute("w:name") = "compatibilityMode";
        setting.append_attribute("w:uri") = "http://schemas.microsoft.com/office/word";
        // Created empty here because the assignment below fills in the value for new and existing
        // settings alike.
        setting.append_attribute("w:val");
    }
    setting.attribute("w:val") = mode;
    doc->pkg.markEdited(doc->settingsPart);
}

bool HasWordExtension(const QString& fileName) {
    static const QStringList kExtensions = {QStringLiteral("doc"), QStringLiteral("docx"), QStringLiteral("docm"),
                                            QStringLiteral("dot"), QStringLiteral("dotx"), QStringLiteral("dotm")};
    // Only the text after the last dot counts, in any case: "report.DOCX" passes, while
    // "report.v2" does not.
    return kExtensions.contains(QFileInfo(fileName).suffix().toLower());
}

}  // namespace

void Document::SaveAs2(const QString& fileName, int fileFormat, bool, int compatibilityMode) {
    if (fileName.isEmpty()) fail(kErrCannotSave, QStringLiteral("A file name is needed to save the document."));
    const FormatInfo* format = nullptr;
    for (const FormatInfo& f : kFormats)
        if (f.format == fileFormat) format = &f;
    // The format is settled before anything in the document is touched, so an unsupported one
    // leaves the document as it was.
    if (!format) fail(kErrBadArgument, QStringLiteral("The file format %1 cannot be written by this word processor.").arg(fileFormat));
    QString name = fileName;
    // Adds an extension instead of replacing one, so "report.v2" becomes "report.v2.docx". A name
    // that already ends in a Word extension is kept as it is, even if the format would use
    // another.
    if (!HasWordExtension(name)) name += QLatin1Char('.') + QLatin1String(format->extension);
    if (!format->macro) DropMacroProject(impl_.get());
    // Zero means the caller did not ask for a mode, and the document keeps the one it has.
    if (compatibilityMode != 0) SetCompatibilityMode(impl_.get(), compatibilityMode);
    impl_->isTemplate = format->isTemplate;
    impl_->macroEnabled = format->macro;
    impl_->save(QFileInfo(name).absoluteFilePath());
}

bool Document::HasMacroProject() const {
    // The relationship alone is not enough: the part it points to must also be in the package.
    for (const auto& r : impl_->pkg.rels(impl_->mainPart))
        if (!r.external && endsWith(r.type, "/vbaProject") && impl_->pkg.part(r.target)) return true;
    return false;
}

wordproc::WordBasic Application::WordBasic() { return wordproc::WordBasic(this); }

void WordBasic::DisableAutoMacros(bool disable) { app_->autoMacrosDisabled_ = disable; }

void WordBasic::CopyFile(const QString& fileName, const QString& directory) {
    const QFileInfo from(fileName);
    if (!from.isFile()) fail(kErrFileNotFound, QStringLiteral("The file %1 could not be found.").arg(fileName));
    // The second argument may be an existing folder, in which case the source's file name is kept,
    // or the full path of the new file. Copying "a/x.docx" to the folder "b" writes "b/x.docx".
    const QString target = QFileInfo(directory).isDir() ? QDir(directory).filePath(from.fileName()) : directory;
    if (QFileInfo::exists(target))
        fail(kErrCannotSave, QStringLiteral("The file %1 already exists and was not replaced.").arg(target));
    if (!QFile::copy(fileName, target))
        fail(kErrCannotSave, QStringLiteral("The file %1 could not be copied to %2.").arg(fileName, target));
}

namespace detail {

Package loadForOpening(const QString& path) {
    try {
        return Package::load(path);
    } catch (const Error& e) {
        // Only a bad file leads to the conversion attempt; any other error goes on to the caller
        // unchanged.
        if (e.number() != kErrBadFile) throw;
        QFile f(path);
        // Eight bytes are enough for both signatures tested below. If the file cannot be opened,
        // head stays empty, neither matches, and the original error is thrown again.
        const QByteArray head = f.open(QIODevice::ReadOnly) ? f.read(8) : QByteArray();
        if (!head.startsWith("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1") && !head.startsWith("{\\rtf")) throw;
        return convertLegacyDocument(path);
    }
}

}  // namespace detail

}  // namespace wordproc
