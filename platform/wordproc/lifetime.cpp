// Objects of the object model (Table, Row, Cell, a text box's story) hold the XML node they
// stand for. A node removed from the document is therefore never freed while the document is
// open: it moves onto a discard pile beside the part's root element, where it keeps its memory
// but belongs to no story. An object whose node was removed by an earlier edit then fails with
// "no longer exists" instead of reading freed memory, which is what lets an engine that ignores
// one error go on safely with the next step.
#include "platform/wordproc/model.h"

#include <cstring>

namespace wordproc::detail {

namespace {
constexpr const char* kDiscardPile = "quillmarks-discarded";

bool isPile(pugi::xml_node n) {
    return n.type() == pugi::node_element && strcmp(n.name(), kDiscardPile) == 0 &&
           n.parent().type() == pugi::node_document;
}
}  // namespace

void discard(pugi::xml_node n) {
    if (!n || !n.parent()) return;
    pugi::xml_node root = n.root();
    pugi::xml_node pile = root.child(kDiscardPile);
    if (!pile) pile = root.append_child(kDiscardPile);
    pile.append_move(n);
}

bool isLive(pugi::xml_node n) {
    if (!n) return false;
    for (pugi::xml_node p = n; p; p = p.parent()) {
        if (p.type() == pugi::node_document) return true;
        if (isPile(p)) return false;
    }
    return false;
}

void serialise(const pugi::xml_document& doc, pugi::xml_writer& writer) {
    bool declared = false;
    for (pugi::xml_node c : doc.children()) {
        if (isPile(c)) continue;
        if (c.type() == pugi::node_declaration) declared = true;
        if (!declared && c.type() == pugi::node_element) {
            static const char kDeclaration[] = "<?xml version=\"1.0\"?>";
            writer.write(kDeclaration, sizeof kDeclaration - 1);
            declared = true;
        }
        c.print(writer, "", pugi::format_raw, pugi::encoding_utf8);
    }
}

}  // namespace wordproc::detail
