// Document.MailMerge: the data source a main document is merged with. Word processors keep it in
// the settings part (w:mailMerge: the kind of main document, the source's type, its query and a
// relationship of the settings part to the source file, an external "file:///" target), so a
// template saved here opens with its data source attached. Passwords given for the source are
// not kept: a text file has none, and a password never belongs in the document.
#include "platform/wordproc/model.h"

#include <QFileInfo>
#include <cstring>

namespace wordproc {

using namespace detail;

namespace {

// Default namespace address for w: in a settings part made here; kRelNs is bound to the r: prefix
// before any r:id is written.
const char* const kWNs = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
const char* const kRelNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
const std::string kRelSettings = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/settings";
const std::string kRelMailMergeSource =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/mailMergeSource";
const char* const kCtSettings = "application/vnd.openxmlformats-officedocument.wordprocessingml.settings+xml";
// OpenDataSource puts this in front of the file name and DataSourceName takes it off again, so the
// two must use the same text.
const char* const kFilePrefix = "file:///";

// The settings elements that come before w:mailMerge, in the order the schema gives them.
const char* const kBeforeMailMerge[] = {
    "w:writeProtection", "w:view", "w:zoom", "w:removePersonalInformation", "w:removeDateAndTime",
    "w:doNotDisplayPageBoundaries", "w:displayBackgroundShape", "w:printPostScriptOverText",
    "w:printFractionalCharacterWidth", "w:printFormsData", "w:embedTrueTypeFonts", "w:embedSystemFonts",
    "w:saveSubsetFonts", "w:saveFormsData", "w:mirrorMargins", "w:alignBordersAndEdges",
    "w:bordersDoNotSurroundHeader", "w:bordersDoNotSurroundFooter", "w:gutterAtTop", "w:hideSpellingErrors",
    "w:hideGrammaticalErrors", "w:activeWritingStyle", "w:proofState", "w:formsDesign", "w:attachedTemplate",
    "w:linkStyles", "w:stylePaneFormatFilter", "w:stylePaneSortMethod", "w:documentType", nullptr};

// Compares the whole qualified name, prefix included; the null entry that closes the table ends
// the loop.
bool isBeforeMailMerge(pugi::xml_node n) {
    for (int i = 0; kBeforeMailMerge[i]; ++i)
        if (strcmp(n.name(), kBeforeMailMerge[i]) == 0) return true;
    return false;
}

// Drops the relationship from partName's .rels part and marks that part edited. An empty or
// unknown id, or a missing .rels part, changes nothing.
void removeRelationship(Package& pkg, const std::string& partName, const std::string& id) {
    if (id.empty()) return;
    pugi::xml_document* rels = pkg.xml(relsPartOf(partName));
    if (!rels) return;
    for (pugi::xml_node r : rels->document_element().children("Relationship"))
        if (id == r.attribute("Id").value()) {
            // Returns straight after the removal, because the loop cannot step on from a removed
            // node.
            rels->document_element().remove_child(r);
            pkg.markEdited(relsPartOf(partName));
            return;
        }
}

// The source's type as word processors record it, from its extension.
const char* dataTypeOf(const QString& name) {
    // Backslashes become slashes so that QFileInfo finds the last path component on any platform:
    // "C:\data.v2\list" then has no suffix, rather than "v2\list".
    const QString ext = QFileInfo(QString(name).replace(QLatin1Char('\\'), QLatin1Char('/'))).suffix().toLower();
    if (ext == "txt" || ext == "csv" || ext == "tab" || ext == "asc" || ext == "prn") return "textFile";
    if (ext == "xls" || ext == "xlsx" || ext == "xlsm") return "spreadsheet";
    if (ext == "mdb" || ext == "accdb") return "database";
    return "native";
}

void setVal(pugi::xml_node parent, const char* name, const QString& value) {
    parent.append_child(name).append_attribute("w:val") = value.toUtf8().constData();
}

}  // namespace

namespace detail {

// Without create this only looks, and gives a null node when there is no part. With it, a new part
// gets its name first, since the relationship and the content type both refer to that name.
pugi::xml_node settingsRoot(DocumentImpl* doc, bool create) {
    if (doc->settingsPart.empty() || !doc->pkg.part(doc->settingsPart)) {
        if (!create) return {};
        doc->settingsPart = freshPartName(doc->pkg, "word/", "settings", "xml");
        addPart(doc->pkg, doc->settingsPart,
                std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><w:settings xmlns:w=\"") + kWNs + "\"/>");
        addRelationship(doc->pkg, doc->mainPart, kRelSettings, relativeTarget(doc->mainPart, doc->settingsPart));
        setPartContentType(doc->pkg, doc->settingsPart, kCtSettings);
    }
    pugi::xml_document* x = doc->pkg.xml(doc->settingsPart);
    return x ? x->document_element() : pugi::xml_node();
}

}  // namespace detail

// The arguments are checked before anything is touched, so a missing file leaves an existing data
// source as it was. The mapped path serves only for that check; the document records the name as
// the caller gave it.
void MailMerge::OpenDataSource(const QString& name, const DataSourceOptions& options) {
    if (name.trimmed().isEmpty()) fail(kErrBadArgument, QStringLiteral("A data source needs a file name."));
    const QString local = doc_->app->MapPath(name);
    if (!QFileInfo(local).isFile())
        fail(kErrFileNotFound, QStringLiteral("The data source %1 could not be found or opened.").arg(name));
    pugi::xml_node settings = settingsRoot(doc_, true);
    if (!settings) fail(kErrBadFile, QStringLiteral("The document's settings cannot be read."));
    Package& pkg = doc_->pkg;

    // An earlier data source (and header source) goes with its relationships.
    for (pugi::xml_node old = settings.child("w:mailMerge"); old; old = settings.child("w:mailMerge")) {
        // The ids have to be read while the old element still exists. An absent w:headerSource
        // yields an empty id, which removeRelationship ignores.
        for (const char* ref : {"w:dataSource", "w:headerSource"})
            removeRelationship(pkg, doc_->settingsPart, old.child(ref).attribute("r:id").value());
        settings.remove_child(old);
    }
    if (!settings.attribute("xmlns:r")) settings.append_attribute("xmlns:r") = kRelNs;
    const std::string target = kFilePrefix + name.toStdString();
    // The last argument makes the relationship external: its target is a file outside the package,
    // not a part.
    const std::string relId = addRelationship(pkg, doc_->settingsPart, kRelMailMergeSource, target, true);

    // Ends as the last child that must precede w:mailMerge, or null when there is none. With
    // w:zoom, w:proofState, w:defaultTabStop it is w:proofState, so the new element goes in before
    // w:defaultTabStop.
    pugi::xml_node after;
    for (pugi::xml_node c : settings.children())
        if (c.type() == pugi::node_element && isBeforeMailMerge(c)) after = c;
    pugi::xml_node mm = after ? settings.insert_child_after("w:mailMerge", after) : settings.prepend_child("w:mailMerge");
    // The children are appended in the order the schema requires, so keep these calls in sequence.
    setVal(mm, "w:mainDocumentType", QStringLiteral("formLetters"));
    if (options.LinkToSource) mm.append_child("w:linkToQuery");
    setVal(mm, "w:dataType", QString::fromLatin1(dataTypeOf(name)));
    if (!options.Connection.isEmpty()) setVal(mm, "w:connectString", options.Connection);
    // The two halves are joined with nothing between them, so a space needed at the join must come
    // from the caller. If both are empty, list.csv gives "SELECT * FROM list.csv".
    const QString sql = options.SQLStatement + options.SQLStatement1;
    setVal(mm, "w:query", sql.isEmpty() ? QStringLiteral("SELECT * FROM ") + name : sql);
    mm.append_child("w:dataSource").append_attribute("r:id") = relId.c_str();
    // Without this mark a save would write the settings part's old bytes.
    pkg.markEdited(doc_->settingsPart);
    doc_->dirty = true;
}

// The position in kTypes is returned as the constant's value, so the table's order must match the
// numbering of the merge type constants. A missing or unknown type reads as not a merge document.
int MailMerge::MainDocumentType() const {
    pugi::xml_node mm = settingsRoot(doc_, false).child("w:mailMerge");
    if (!mm) return wdNotAMergeDocument;
    static const char* const kTypes[] = {"formLetters", "mailingLabels", "envelopes", "catalog", "email", "fax", nullptr};
    const char* type = mm.child("w:mainDocumentType").attribute("w:val").value();
    for (int i = 0; kTypes[i]; ++i)
        if (strcmp(type, kTypes[i]) == 0) return i;
    return wdNotAMergeDocument;
}

// Follows the r:id of w:dataSource to the settings part's relationship. Gives an empty string when
// there is no source or no relationship has that id.
QString MailMerge::DataSourceName() const {
    pugi::xml_node mm = settingsRoot(doc_, false).child("w:mailMerge");
    const std::string id = mm.child("w:dataSource").attribute("r:id").value();
    if (id.empty()) return {};
    for (const auto& r : doc_->pkg.rels(doc_->settingsPart)) {
        if (r.id != id) continue;
        QString target = QString::fromStdString(r.target);
        if (target.startsWith(QLatin1String(kFilePrefix), Qt::CaseInsensitive)) target.remove(0, int(strlen(kFilePrefix)));
        return target;
    }
    return {};
}

// Any missing link in this chain is a null node or attribute whose value is "", so no merge gives
// an empty query.
QString MailMerge::Query() const {
    return QString::fromUtf8(settingsRoot(doc_, false).child("w:mailMerge").child("w:query").attribute("w:val").value());
}

// Inside Document the bare name means this method, so the class has to be named with its
// namespace.
wordproc::MailMerge Document::MailMerge() { return wordproc::MailMerge(impl_.get()); }

}  // namespace wordproc
