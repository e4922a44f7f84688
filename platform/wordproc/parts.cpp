// Adding to a package: new parts, relationships with fresh ids, content types, and drawing ids
// that no other drawing of the document uses. Whatever a feature embeds (charts, objects, files)
// goes through these so that the package stays valid for strict readers.
#include "platform/wordproc/model.h"


namespace wordproc::detail {

namespace {

constexpr const char* kContentTypesPart = "[Content_Types].xml";

pugi::xml_document& contentTypes(Package& pkg) {
    pugi::xml_document* doc = pkg.xml(kContentTypesPart);
    if (!doc) fail(kErrBadFile, QStringLiteral("The package has no content types."));
    return *doc;
}

}  // namespace

Part& addXmlPart(Package& pkg, const std::string& name, const char* rootName, const char* rootNs) {
    Part& part = addPart(pkg, name, std::string());
    part.xml = std::make_unique<pugi::xml_document>();
    pugi::xml_node decl = part.xml->append_child(pugi::node_declaration);
    decl.append_attribute("version") = "1.0";
    decl.append_attribute("encoding") = "UTF-8";
    decl.append_attribute("standalone") = "yes";
    part.xml->append_child(rootName).append_attribute("xmlns") = rootNs;
    part.edited = true;
    return part;
}

std::string uniquePartName(Package& pkg, const char* pattern) {
    for (int n = 1;; ++n) {
        const std::string name = QString::asprintf(pattern, n).toStdString();
        if (!pkg.part(name)) return name;
    }
}

void addContentTypeOverride(Package& pkg, const std::string& partName, const std::string& type) {
    pugi::xml_node root = contentTypes(pkg).document_element();
    const std::string name = "/" + partName;
    for (pugi::xml_node o : root.children("Override"))
        if (QString::fromUtf8(o.attribute("PartName").value()).compare(QString::fromStdString(name), Qt::CaseInsensitive) == 0)
            return;
    pugi::xml_node o = root.append_child("Override");
    o.append_attribute("PartName") = name.c_str();
    o.append_attribute("ContentType") = type.c_str();
    pkg.markEdited(kContentTypesPart);
}

void addContentTypeDefault(Package& pkg, const std::string& extension, const std::string& type) {
    pugi::xml_node root = contentTypes(pkg).document_element();
    for (pugi::xml_node d : root.children("Default"))
        if (QString::fromUtf8(d.attribute("Extension").value()).compare(QString::fromStdString(extension), Qt::CaseInsensitive) == 0)
            return;
    // Defaults come before overrides in the usual layout; readers accept either order.
    pugi::xml_node d = root.prepend_child("Default");
    d.append_attribute("Extension") = extension.c_str();
    d.append_attribute("ContentType") = type.c_str();
    pkg.markEdited(kContentTypesPart);
}


}  // namespace wordproc::detail
