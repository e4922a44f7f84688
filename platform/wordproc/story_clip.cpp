// Copy and Paste of document content between documents. Copy leaves the text on the process's
// clipboard for any program and keeps the content itself here: a package holding every part of
// the source document with only the copied blocks as its body, so that the content can be
// pasted after its document is closed. Paste places that body as InsertFile places a file's:
// styles, lists, pictures and links come along under names and ids the target does not use yet.
// A whole story pasted over a whole story also brings its section breaks and page set-up, and its
// last paragraph takes the place of the target's final one, as the word processor does.
#include "platform/core/clipboard.h"
#include "platform/wordproc/model.h"

#include <cstring>

namespace wordproc {

using namespace detail;

namespace {

struct ContentClip {
    std::shared_ptr<Package> package;  // null when the last Copy held text only
    bool toEnd = false;                // ends with the story's final paragraph mark
    bool wholeStory = false;           // the whole story: brings the page set-up
    quint64 clipboardChange = 0;       // the clipboard as Copy left it
};

ContentClip& Clip() {
    static ContentClip clip;
    return clip;
}

bool named(pugi::xml_node n, const char* name) { return n.type() == pugi::node_element && strcmp(n.name(), name) == 0; }

// The top-level element of root that holds node.
pugi::xml_node blockOf(pugi::xml_node root, pugi::xml_node node) {
    for (pugi::xml_node n = node; n; n = n.parent())
        if (n.parent() == root) return n;
    return {};
}

// The copied blocks of [start, end) as the body of a copy of the document's package; null when
// the range does not hold whole blocks of the main text.
std::shared_ptr<Package> CopyBlocks(DocumentImpl* doc, Story* story, int start, int end, bool* toEnd) {
    if (story->type() != wdMainTextStory || end <= start) return nullptr;
    const int length = story->length();
    pugi::xml_node root = story->root();
    // Block starts, in order.
    std::vector<std::pair<pugi::xml_node, int>> blocks;
    for (int i = 0; i < story->unitCount(); ++i) {
        pugi::xml_node b = blockOf(root, story->unit(i).node);
        if (b && (blocks.empty() || blocks.back().first != b)) blocks.push_back({b, story->unitStart(i)});
    }
    int first = -1, last = -1;
    for (size_t k = 0; k < blocks.size(); ++k) {
        const int blockEnd = k + 1 < blocks.size() ? blocks[k + 1].second : length;
        if (blocks[k].second == start) first = static_cast<int>(k);
        if (blockEnd == end) last = static_cast<int>(k);
    }
    if (first < 0 || last < first) return nullptr;
    *toEnd = end >= length;

    auto pkg = std::make_shared<Package>();
    pkg->shareSource(doc->pkg);
    for (const auto& p : doc->pkg.parts) {
        auto part = std::make_unique<Part>();
        part->name = p->name;
        part->stored = p->stored;
        if (auto changed = doc->pkg.changedBytes(*p)) {
            part->data = std::move(*changed);
        } else if (p->sourceIndex >= 0) {
            part->sourceIndex = p->sourceIndex;  // read from the same package when needed
            part->inflated = false;
            part->verified = p->verified;
        } else {
            part->data = p->data;
        }
        pkg->parts.push_back(std::move(part));
    }
    pugi::xml_node body = pkg->xml(doc->mainPart)->document_element().child("w:body");
    while (body.first_child()) body.remove_child(body.first_child());
    // Everything between the first and the last block (bookmarks between blocks too).
    for (pugi::xml_node n = blocks[first].first;; n = n.next_sibling()) {
        if (!named(n, "w:sectPr")) body.append_copy(n);
        if (n == blocks[last].first) break;
    }
    if (*toEnd && start == 0)
        if (pugi::xml_node sectPr = root.child("w:sectPr")) body.append_copy(sectPr);
    pkg->markEdited(doc->mainPart);
    return pkg;
}

// The page set-up of a section (size, margins, columns, borders, numbering, grid ...) taken
// from another; the section keeps its own headers, footers, notes and break type.
void TakePageSetup(pugi::xml_node target, pugi::xml_node source) {
    static const char* const kOrder[] = {
        "w:headerReference", "w:footerReference", "w:footnotePr", "w:endnotePr", "w:type", "w:pgSz", "w:pgMar",
        "w:paperSrc", "w:pgBorders", "w:lnNumType", "w:pgNumType", "w:cols", "w:formProt", "w:vAlign",
        "w:noEndnote", "w:titlePg", "w:textDirection", "w:bidi", "w:rtlGutter", "w:docGrid", "w:printerSettings",
        "w:sectPrChange", nullptr};
    static const char* const kKept[] = {"w:headerReference", "w:footerReference", "w:footnotePr", "w:endnotePr",
                                        "w:type", "w:titlePg", "w:printerSettings", "w:sectPrChange", nullptr};
    auto kept = [](const char* name) {
        for (int i = 0; kKept[i]; ++i)
            if (strcmp(kKept[i], name) == 0) return true;
        return false;
    };
    pugi::xml_document scratch;
    pugi::xml_node holder = scratch.append_child("holder");
    for (int i = 0; kOrder[i]; ++i) {
        pugi::xml_node from = kept(kOrder[i]) ? target : source;
        for (pugi::xml_node c : from.children(kOrder[i])) holder.append_copy(c);
    }
    // Whatever the section has beyond these stays, at the end.
    for (pugi::xml_node c : target.children()) {
        bool known = false;
        for (int i = 0; kOrder[i] && !known; ++i) known = named(c, kOrder[i]);
        if (!known) holder.append_copy(c);
    }
    while (target.first_child()) discard(target.first_child());
    for (pugi::xml_node c : holder.children()) target.append_copy(c);
}

}  // namespace

void Range::Copy() const {
    if (!doc_) fail(kErrNotAvailable, QStringLiteral("The range does not belong to a document."));
    bool toEnd = false;
    std::shared_ptr<Package> content = CopyBlocks(doc_, story_, start_, end_, &toEnd);
    platform::Clipboard& clipboard = platform::SystemClipboard();
    clipboard.SetText(Text());
    Clip() = ContentClip{content, toEnd, content && toEnd && start_ == 0, clipboard.Changes()};
}

void Selection::WholeStory() {
    if (!doc_) fail(kErrNotAvailable, QStringLiteral("This command is not available because no document is open."));
    start_ = 0;
    end_ = story_->length();
}

bool Selection::pasteContent() {
    ContentClip& clip = Clip();
    if (!clip.package || clip.clipboardChange != platform::SystemClipboard().Changes()) return false;
    if (story_->type() != wdMainTextStory) return false;  // other stories take the text
    EditStep step(doc_);
    doc_->requireEditable();
    const bool overFinalMark = end_ >= story_->length();
    if (end_ > start_) story_->deleteRange(start_, end_);
    end_ = start_;
    int at = start_;
    const int n = insertPackageBody(doc_, story_, start_, *clip.package, &at, true);
    start_ = end_ = at + n;
    pugi::xml_node root = story_->root();
    if (clip.toEnd && overFinalMark && n > 0) {
        // The pasted final paragraph ends the story in place of the (now empty) paragraph that
        // was there, unless that one marks a section break.
        const int ui = story_->unitAt(at + n);
        const detail::Unit& u = story_->unit(ui);
        pugi::xml_node before = u.node.previous_sibling();
        while (before && before.type() != pugi::node_element) before = before.previous_sibling();
        if (ui == story_->unitCount() - 1 && u.contentLen == 0 && u.node.parent() == root &&
            !u.node.child("w:pPr").child("w:sectPr") && named(before, "w:p")) {
            discard(u.node);
            story_->rebuild();
            start_ = end_ = story_->length() - 1;
        }
    }
    if (clip.wholeStory && overFinalMark) {
        pugi::xml_node source;
        for (const auto& r : clip.package->rels(""))
            if (!r.external && r.type.size() >= 15 && r.type.compare(r.type.size() - 15, 15, "/officeDocument") == 0)
                if (pugi::xml_document* x = clip.package->xml(r.target))
                    source = x->document_element().child("w:body").child("w:sectPr");
        if (source) {
            pugi::xml_node target = root.child("w:sectPr");
            if (!target) target = root.append_child("w:sectPr");
            TakePageSetup(target, source);
        }
    }
    story_->touch();
    doc_->dirty = true;
    return true;
}

namespace detail {

void Story::clearAll() {
    ensureBuilt();
    std::vector<pugi::xml_node> gone;
    pugi::xml_node last;
    for (pugi::xml_node c : root_.children()) {
        if (c.type() != pugi::node_element || named(c, "w:sectPr")) continue;
        gone.push_back(c);
    }
    if (!gone.empty() && named(gone.back(), "w:p") && !gone.back().child("w:pPr").child("w:sectPr")) {
        last = gone.back();
        gone.pop_back();
        std::vector<pugi::xml_node> content;
        for (pugi::xml_node c : last.children())
            if (!named(c, "w:pPr")) content.push_back(c);
        for (pugi::xml_node c : content) discard(c);
    }
    for (pugi::xml_node c : gone) discard(c);
    if (!last) {
        pugi::xml_node sectPr = root_.child("w:sectPr");
        if (sectPr && sectPr.parent() == root_) root_.insert_child_before("w:p", sectPr);
        else root_.append_child("w:p");
    }
    rebuild();
    touch();
}

}  // namespace detail

}  // namespace wordproc
