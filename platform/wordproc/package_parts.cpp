// New parts in a package and the ids that must stay unique when content is added: relationship
// ids, part names, content types and drawing ids. Inserted files, embedded objects and charts
// all add parts; each one going through here keeps the package one that word processors open
// without a repair prompt.
#include "platform/wordproc/model.h"

#include <cstring>

namespace wordproc::detail {

namespace {

// Keeps names, relationships, content types and drawing numbers consistent while parts are added
// to an open Package. Adding content is a chain the caller drives: freshPartName finds a free
// name, addPart stores the bytes, setPartContentType declares the type, and addRelationship links
// the part and returns the id. Names and drawing numbers are worked out from what the package
// holds at that moment and are not reserved, so store the part or drawing before asking for the
// next one. The .rels and content types parts are created when first needed.
const char* const kRelsNs = "http://schemas.openxmlformats.org/package/2006/relationships";
const char* const kTypesNs = "http://schemas.openxmlformats.org/package/2006/content-types";

// The slash stays on the end, so "word/document.xml" gives "word/". That makes the result usable
// as a prefix test: "word/" does not match "wordart/x.xml". A part at the package root gives an
// empty string.
std::string folderOf(const std::string& partName) {
    const auto slash = partName.rfind('/');
    return slash == std::string::npos ? std::string() : partName.substr(0, slash + 1);
}

std::string lower(std::string s) {
    // tolower is undefined for negative values, so bytes above 0x7F must pass through unsigned
    // char first.
    for (char& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string extensionOf(const std::string& partName) {
    const auto dot = partName.rfind('.');
    const auto slash = partName.rfind('/');
    // A dot that belongs to a folder does not count: "a.b/c" has no extension, while "_rels/.rels"
    // has "rels".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    return partName.substr(dot + 1);
}

pugi::xml_node typesRoot(Package& pkg) {
    pugi::xml_document* ct = pkg.xml("[Content_Types].xml");
    if (!ct) {
        addPart(pkg, "[Content_Types].xml",
                std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><Types xmlns=\"") + kTypesNs +
                    "\"/>");
        ct = pkg.xml("[Content_Types].xml");
    }
    // The part is marked edited before anything changes, so call this only when a change is
    // certain to follow; setPartContentType returns early for that reason.
    pkg.markEdited("[Content_Types].xml");
    return ct->document_element();
}

// Largest value of every id="N" inside a tag whose name ends in ":docPr", read from raw XML.
unsigned maxDocPrIdInBytes(const std::string& xml) {
    unsigned most = 0;
    for (size_t at = xml.find(":docPr"); at != std::string::npos; at = xml.find(":docPr", at + 6)) {
        const size_t end = xml.find('>', at);
        const size_t id = xml.find(" id=\"", at);
        // The id must lie before the tag's closing bracket, otherwise a docPr without an id would
        // pick up one from a later element. The leading space in the search text keeps attributes
        // such as r:id from matching.
        if (id == std::string::npos || id > end) continue;
        most = std::max(most, static_cast<unsigned>(strtoul(xml.c_str() + id + 5, nullptr, 10)));
    }
    return most;
}

unsigned maxDocPrIdInDom(pugi::xml_node root) {
    unsigned most = 0;
    struct Walker : pugi::xml_tree_walker {
        unsigned* most;
        bool for_each(pugi::xml_node& n) override {
            if (n.type() == pugi::node_element) {
                const char* name = n.name();
                const size_t len = strlen(name);
                // Matching on the name's ending accepts any namespace prefix, as the raw text scan
                // does, so both ways of reading a part find the same elements.
                if (len >= 6 && strcmp(name + len - 6, ":docPr") == 0)
                    *most = std::max(*most, n.attribute("id").as_uint());
            }
            return true;
        }
    } walker;
    walker.most = &most;
    root.traverse(walker);
    return most;
}

}  // namespace

// For example, "word/document.xml" gives "word/_rels/document.xml.rels", and an empty part name
// gives "_rels/.rels", the relationships of the package itself.
std::string relsPartOf(const std::string& partName) {
    const auto slash = partName.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : partName.substr(0, slash + 1);
    const std::string file = slash == std::string::npos ? partName : partName.substr(slash + 1);
    return folder + "_rels/" + file + ".rels";
}

std::string relativeTarget(const std::string& fromPart, const std::string& partName) {
    const std::string folder = folderOf(fromPart);
    // From "word/document.xml", "word/media/image1.png" becomes "media/image1.png". A part outside
    // that folder, or a source at the root, gets an absolute target with a leading slash instead
    // of a "../" path.
    if (!folder.empty() && partName.compare(0, folder.size(), folder) == 0) return partName.substr(folder.size());
    return "/" + partName;
}

Part& addPart(Package& pkg, const std::string& name, std::string bytes) {
    if (pkg.part(name)) fail(kErrBadArgument, QStringLiteral("The package already has a part %1.").arg(QString::fromStdString(name)));
    auto part = std::make_unique<Part>();
    part->name = name;
    part->data = std::move(bytes);
    // The vector holds owning pointers, so the returned reference stays valid when later additions
    // make the vector grow; it ends when the part is erased.
    pkg.parts.push_back(std::move(part));
    return *pkg.parts.back();
}

std::string freshPartName(Package& pkg, const std::string& folder, const std::string& stem, const std::string& ext) {
    // The lowest free number wins, so gaps are filled: with image1 and image3 present, the result
    // is image2. The folder must bring its own trailing slash and the extension comes without a
    // dot.
    for (int n = 1;; ++n) {
        const std::string name = folder + stem + std::to_string(n) + (ext.empty() ? "" : "." + ext);
        if (!pkg.part(name)) return name;
    }
}

std::string addRelationship(Package& pkg, const std::string& partName, const std::string& type,
                            const std::string& target, bool external) {
    const std::string relsName = relsPartOf(partName);
    if (!pkg.part(relsName))
        addPart(pkg, relsName,
                std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><Relationships xmlns=\"") +
                    kRelsNs + "\"/>");
    pugi::xml_node root = pkg.xml(relsName)->document_element();
    std::vector<std::string> taken;
    for (auto r : root.children()) taken.push_back(r.attribute("Id").value());
    std::string id;
    // Counting starts after the number of existing relationships, which usually hits a free id at
    // once. With rId1 and rId3 present it tries rId3, finds it taken and settles on rId4.
    for (int n = static_cast<int>(taken.size()) + 1;; ++n) {
        id = "rId" + std::to_string(n);
        if (std::find(taken.begin(), taken.end(), id) == taken.end()) break;
    }
    pugi::xml_node rel = root.append_child("Relationship");
    rel.append_attribute("Id") = id.c_str();
    rel.append_attribute("Type") = type.c_str();
    rel.append_attribute("Target") = target.c_str();
    if (external) rel.append_attribute("TargetMode") = "External";
    pkg.markEdited(relsName);
    return id;
}

std::string contentTypeOf(Package& pkg, const std::string& partName) {
    pugi::xml_document* ct = pkg.xml("[Content_Types].xml");
    if (!ct) return {};
    const QString wanted = QStringLiteral("/") + QString::fromStdString(partName);
    // An Override names one part and beats the Default for its extension, so it is searched first.
    // PartName carries a leading slash that part names in the package lack.
    for (auto o : ct->document_element().children("Override"))
        if (QString::fromUtf8(o.attribute("PartName").value()).compare(wanted, Qt::CaseInsensitive) == 0)
            return o.attribute("ContentType").value();
    const std::string ext = lower(extensionOf(partName));
    for (auto d : ct->document_element().children("Default"))
        if (lower(d.attribute("Extension").value()) == ext) return d.attribute("ContentType").value();
    return {};
}

void setPartContentType(Package& pkg, const std::string& partName, const std::string& type) {
    // This also covers a type that comes from a Default: once the first png has declared its
    // extension, a second png of the same type adds nothing.
    if (contentTypeOf(pkg, partName) == type) return;
    pugi::xml_node root = typesRoot(pkg);
    const std::string ext = lower(extensionOf(partName));
    // A part without an extension cannot be covered by a Default, so it is treated as taken and
    // goes straight to an Override.
    bool extTaken = ext.empty();
    for (auto d : root.children("Default"))
        if (lower(d.attribute("Extension").value()) == ext) extTaken = true;
    if (!extTaken) {
        // Defaults come before overrides in the types part.
        pugi::xml_node first = root.child("Override");
        pugi::xml_node d = first ? root.insert_child_before("Default", first) : root.append_child("Default");
        d.append_attribute("Extension") = ext.c_str();
        d.append_attribute("ContentType") = type.c_str();
        return;
    }
    pugi::xml_node o = root.append_child("Override");
    o.append_attribute("PartName") = ("/" + partName).c_str();
    o.append_attribute("ContentType") = type.c_str();
}

namespace {

// Parts whose kind cannot hold a drawing: the styles parts run to hundreds of kilobytes in a real
// template and need not be read at all to number a new picture.
bool holdsNoDrawings(Package& pkg, const std::string& partName) {
    // These are endings of content types and the leading dot is part of the match, so
    // ".settings+xml" does not cover ".webSettings+xml" and both are listed.
    static const char* const kinds[] = {".styles+xml", ".stylesWithEffects+xml", ".fontTable+xml",
                                        ".settings+xml", ".webSettings+xml", ".theme+xml"};
    const std::string type = contentTypeOf(pkg, partName);
    for (const char* kind : kinds) {
        const size_t n = strlen(kind);
        if (type.size() >= n && type.compare(type.size() - n, n, kind) == 0) return true;
    }
    return false;
}

}  // namespace

unsigned nextDrawingId(Package& pkg) {
    unsigned most = 0;
    for (auto& p : pkg.parts) {
        const std::string& n = p->name;
        if (n.compare(0, 5, "word/") != 0 || n.size() < 4 || n.compare(n.size() - 4, 4, ".xml") != 0) continue;
        // A parsed part is read from its DOM, because the bytes may lag behind: addXmlPart, for
        // one, leaves them empty. Unparsed parts are scanned as text, which avoids building a DOM
        // just to find a number.
        if (p->xml) most = std::max(most, maxDocPrIdInDom(p->xml->document_element()));
        else if (!holdsNoDrawings(pkg, n)) most = std::max(most, maxDocPrIdInBytes(pkg.bytes(*p)));
    }
    // With no drawings the result is 1. The cap keeps the result at or below 0x7FFFFFFF and stops
    // a huge stored id from wrapping the sum round to 0.
    return std::min(most, 0x7FFFFFFEu) + 1;
}

unsigned nextDrawingId(DocumentImpl& doc) { return nextDrawingId(doc.pkg); }

void declareNamespaces(pugi::xml_node from, pugi::xml_node to) {
    for (auto a : from.attributes()) {
        const char* name = a.name();
        // Only prefixed declarations are copied; a default xmlns is left out, since it would
        // change the meaning of unprefixed names under the target.
        if (strncmp(name, "xmlns:", 6) != 0) continue;
        // A prefix the target already declares keeps its own URI.
        if (!to.attribute(name)) to.append_attribute(name) = a.value();
    }
}

}  // namespace wordproc::detail
