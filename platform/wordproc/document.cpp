// The document: its parts and stories, styles, seek views, shapes, saving; the application and
// its documents collection.
#include "platform/wordproc/model.h"

#include <QDir>
#include <QFileInfo>
#include <cstring>
#include <functional>

namespace wordproc::detail {

namespace {

// Matched as the end of a relationship type, so the transitional and strict forms of the standard,
// whose addresses begin differently, are both recognised.
const char* const kRelOfficeDocument = "/officeDocument";
// The four main part content types cover two independent choices, template or document and with
// macros or without. The constructor reads isTemplate and macroEnabled from them and save() turns
// the two flags back into one of them, so both places have to agree on the pairing.
const char* const kCtDocument = "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml";
const char* const kCtTemplate = "application/vnd.openxmlformats-officedocument.wordprocessingml.template.main+xml";
const char* const kCtDocumentMacro = "application/vnd.ms-word.document.macroEnabled.main+xml";
const char* const kCtTemplateMacro = "application/vnd.ms-word.template.macroEnabledTemplate.main+xml";

// Tests n itself first, then its ancestors, and leaves stop untested. collectShapes passes the
// story's root as stop, so a fallback further out than the story does not count.
bool insideFallback(pugi::xml_node n, pugi::xml_node stop) {
    for (; n && n != stop; n = n.parent())
        if (strcmp(n.name(), "mc:Fallback") == 0) return true;
    return false;
}

// Walks in document order without recursion: down to the first child, else to the next sibling,
// else up until some ancestor has one. Climbing back to root ends the search, so siblings of root
// are never visited. Root itself is not a candidate, and a null node is returned when nothing
// matches.
pugi::xml_node findDescendant(pugi::xml_node root, const char* name) {
    for (auto n = root.first_child(); n;) {
        if (n.type() == pugi::node_element && strcmp(n.name(), name) == 0) return n;
        if (n.first_child()) { n = n.first_child(); continue; }
        while (n && n != root && !n.next_sibling()) n = n.parent();
        if (!n || n == root) break;
        n = n.next_sibling();
    }
    return {};
}

}  // namespace

// Returns the nearest table, which is n itself when n is a table. For a node in a nested table
// that is the inner one; outside tables the result is null.
pugi::xml_node tableOf(pugi::xml_node n) {
    for (; n; n = n.parent())
        if (strcmp(n.name(), "w:tbl") == 0) return n;
    return {};
}

namespace {
// Content controls and custom XML wrap rows or cells without being a level of the table, so they
// are looked through. A match is not entered: the rows of a table nested in a cell therefore stay
// out of the outer table's list.
void collectNamed(pugi::xml_node parent, const char* name, std::vector<pugi::xml_node>& out) {
    for (auto c : parent.children()) {
        if (c.type() != pugi::node_element) continue;
        if (strcmp(c.name(), name) == 0) out.push_back(c);
        else if (strcmp(c.name(), "w:sdt") == 0) collectNamed(c.child("w:sdtContent"), name, out);
        else if (strcmp(c.name(), "w:customXml") == 0) collectNamed(c, name, out);
    }
}
}  // namespace

std::vector<pugi::xml_node> rowsOf(pugi::xml_node tbl) {
    std::vector<pugi::xml_node> out;
    collectNamed(tbl, "w:tr", out);
    return out;
}

std::vector<pugi::xml_node> cellsOf(pugi::xml_node tr) {
    std::vector<pugi::xml_node> out;
    collectNamed(tr, "w:tc", out);
    return out;
}

// Takes direct children and does not open wrappers. A table inside a content control is missing
// here, which is why Document::Tables looks into the controls separately.
std::vector<pugi::xml_node> blocksOf(pugi::xml_node container) {
    std::vector<pugi::xml_node> out;
    for (auto c : container.children())
        if (c.type() == pugi::node_element && (strcmp(c.name(), "w:p") == 0 || strcmp(c.name(), "w:tbl") == 0))
            out.push_back(c);
    return out;
}

// ---------------------------------------------------------------- DocumentImpl

DocumentImpl::DocumentImpl(Application* a, Package p, QString fullPath, bool fromTemplate, QString name)
    : app(a), pkg(std::move(p)), path(std::move(fullPath)), newName(std::move(name)) {
    // The empty name asks for the package's own relationships, the ones that lead to the main
    // part. If several match, the last one wins; external targets are passed over because they
    // name nothing inside the package.
    for (const auto& r : pkg.rels(""))
        if (endsWith(r.type, kRelOfficeDocument) && !r.external) mainPart = r.target;
    // Checked before anything else uses the main part, since main(), the sections and save() all
    // rely on the part and its body being there. Failing in the constructor also means that no
    // half-read document reaches the application's list.
    if (mainPart.empty() || !pkg.part(mainPart))
        fail(kErrBadFile, QStringLiteral("The package has no main document part."));
    pugi::xml_document& main = pkg.xml(*pkg.part(mainPart));
    if (!main.document_element().child("w:body"))
        fail(kErrBadFile, QStringLiteral("The main document part has no body."));
    for (const auto& r : pkg.rels(mainPart)) {
        if (r.external) continue;
        if (endsWith(r.type, "/settings")) settingsPart = r.target;
        if (endsWith(r.type, "/styles")) stylesPart = r.target;
    }
    if (pugi::xml_document* ct = pkg.xml("[Content_Types].xml")) {
        const std::string wanted = "/" + mainPart;
        for (auto o : ct->document_element().children("Override")) {
            // Part names in a package compare without regard to case, so an override spelled
            // differently from the relationship's target still counts. save() compares in the same
            // way.
            if (QString::fromUtf8(o.attribute("PartName").value()).compare(QString::fromStdString(wanted), Qt::CaseInsensitive) != 0)
                continue;
            const std::string type = o.attribute("ContentType").value();
            isTemplate = type == kCtTemplate || type == kCtTemplateMacro;
            macroEnabled = type == kCtDocumentMacro || type == kCtTemplateMacro;
        }
    }
    // A document made from a template is an ordinary document even though the package it was
    // copied from says template. macroEnabled is kept, because macros that came with the template
    // are still in the package.
    if (fromTemplate) isTemplate = false;
    selection.doc_ = this;
    // The qualified name is needed: the local variable main hides the member function. The call
    // also creates the main story, so the selection has a story from the start.
    selection.story_ = DocumentImpl::main();
    selection.app_ = app;
}

namespace {

// FNV-1a over what pugixml writes of an element: tells whether it changed since.
struct DigestWriter : pugi::xml_writer {
    // The running value lives in the writer because pugixml may hand over the output in several
    // pieces. Carrying it from one write() to the next gives the same digest however the text is
    // cut.
    quint64 h = 1469598103934665603ULL;
    void write(const void* data, size_t size) override {
        const auto* p = static_cast<const unsigned char*>(data);
        for (size_t i = 0; i < size; ++i) {
            h ^= p[i];
            h *= 1099511628211ULL;
        }
    }
};

// Raw format leaves out added indentation and line breaks, so the digest depends on the element's
// content and not on layout. The text is hashed as it is produced and no copy of it is kept.
quint64 digestOf(pugi::xml_node n) {
    DigestWriter w;
    n.print(w, "", pugi::format_raw);
    return w.h;
}

// Includes the wrappers that can stand beside paragraphs and tables, not just those two.
// droppedOnSave uses it to see whether a story would still hold something without the paragraph in
// question.
bool isBlock(pugi::xml_node n) {
    static const char* const kBlocks[] = {"w:p", "w:tbl", "w:sdt", "w:customXml", "mc:AlternateContent",
                                          "w:ins", "w:moveTo", "w:smartTag"};
    if (n.type() != pugi::node_element) return false;
    for (const char* b : kBlocks)
        if (strcmp(n.name(), b) == 0) return true;
    return false;
}

}  // namespace

// The digest is taken the first time an element is noted and not renewed on later calls; renewing
// it would hide edits made in between from save(). For that reason the note has to be made before
// the choice is edited. An element marked as made gets no digest, since save() fills its fallback
// whatever the choice holds.
void DocumentImpl::noteAlternate(pugi::xml_node ac, const std::string& part, bool made) {
    auto [it, fresh] = alternates.try_emplace(handle(ac));
    if (made) it->second = {part, 0, true};
    else if (fresh) it->second = {part, digestOf(ac.child("mc:Choice")), false};
}

// True for a paragraph listed in addedMarks that is still in the tree and has neither children nor
// attributes. Once text or a property has been put into it, it is real content and is written. A
// paragraph already taken out is not live, so asking again after discard() gives false.
bool DocumentImpl::droppedOnSave(pugi::xml_node p) const {
    if (!p || p.first_child() || p.first_attribute() || !isLive(p)) return false;
    if (std::find(addedMarks.begin(), addedMarks.end(), p) == addedMarks.end()) return false;
    // A story with nothing else keeps it: a story needs a paragraph to hold its text.
    for (pugi::xml_node c : p.parent().children())
        if (c != p && isBlock(c)) return true;
    return false;
}

// `to` takes copies of the content of `from` (a fallback of its choice); what it held is
// discarded, not freed, as everything the object model may have handed out.
void DocumentImpl::replaceContent(pugi::xml_node to, pugi::xml_node from) {
    // The children are listed first because discard() changes the tree, and stepping to the next
    // sibling of a node just taken out would end or misdirect the loop.
    std::vector<pugi::xml_node> old;
    for (pugi::xml_node c : to.children()) old.push_back(c);
    for (pugi::xml_node c : old) discard(c);
    // Fallbacks are refilled before save() takes the added empty paragraphs out, so they are still
    // among the source's children here and have to be left out of the copy one by one.
    for (pugi::xml_node c : from.children())
        if (!droppedOnSave(c)) to.append_copy(c);
}

// Stories are held by pointer, so the Story* given to the selection, to partStories_ and to shapes
// stays valid while the list grows. The document owns them; callers do not delete them.
Story* DocumentImpl::makeStory(int type, const std::string& part, pugi::xml_node root) {
    stories_.push_back(std::make_unique<Story>(this, type, part, root));
    return stories_.back().get();
}

// Created once and then reused. Code elsewhere compares stories by address, as with
// selection.story_ == main(), so a second object for the same body would break those tests.
Story* DocumentImpl::main() {
    if (!main_) {
        pugi::xml_node body = pkg.xml(mainPart)->document_element().child("w:body");
        main_ = makeStory(wdMainTextStory, mainPart, body);
    }
    return main_;
}

namespace {
using SectionRefs = DocumentImpl::Section;

// Section breaks are read from the block level only (paragraphs, and the tables, content controls
// and custom XML holding them): a run's content, where most of a letter's nodes are, holds none.
// The run asks for the sections at every change of view, so this walk is kept short.
void collectSections(pugi::xml_node container, pugi::xml_node body, std::vector<SectionRefs>& out) {
    for (pugi::xml_node c = container.first_child(); c; c = c.next_sibling()) {
        if (c.type() != pugi::node_element) continue;
        const char* name = c.name();
        if (strcmp(name, "w:p") == 0) {
            // A break kept in a paragraph's properties closes the section that this paragraph
            // ends. The paragraph is stored with it so that storyForSeek can ask where the section
            // stops.
            if (pugi::xml_node s = c.child("w:pPr").child("w:sectPr")) out.push_back({s, c});
        } else if (strcmp(name, "w:sectPr") == 0) {
            // Only a sectPr directly under the body describes the last section. Its paragraph
            // stays null, and sectionsOf tells it from the others by that.
            if (container == body) out.push_back({c, {}});
        } else if (strcmp(name, "w:r") != 0) {
            collectSections(c, body, out);
        }
    }
}

// Two paragraphs with breaks and the body's own sectPr give three sections: entries 0 and 1 carry
// a paragraph, entry 2 does not. The partition is stable, so the breaks keep their document order
// and an index in the list is the section's number counted from zero.
std::vector<SectionRefs> sectionsOf(pugi::xml_node body) {
    std::vector<SectionRefs> out;
    collectSections(body, body, out);
    // The body's own sectPr is the last section even if it was collected first.
    std::stable_partition(out.begin(), out.end(), [](const SectionRefs& r) { return !r.paragraph.empty(); });
    return out;
}
}  // namespace

// Turns a seek value into the story to edit, and fails when the document has no such story. It may
// create the story object but does not move the selection; SetSeekView does that with the result.
Story* DocumentImpl::storyForSeek(int k) {
    if (k == wdSeekMainDocument) return main();
    if (k == wdSeekFootnotes || k == wdSeekEndnotes) {
        Story* s = k == wdSeekFootnotes ? footnotes() : endnotes();
        if (!s) fail(kErrViewNotAvailable, QStringLiteral("This document has no %1.").arg(k == wdSeekFootnotes ? "footnotes" : "endnotes"));
        return s;
    }
    if (k < 1 || k > 10) fail(kErrBadArgument, QStringLiteral("The view value %1 is out of range.").arg(k));
    pugi::xml_node body = main()->root();
    auto sections = sectionsOf(body);
    if (sections.empty()) fail(kErrViewNotAvailable, QStringLiteral("This document has no headers or footers."));
    int section = 0;
    const bool header = k <= 3 || k == 9;
    int kind = wdHeaderFooterPrimary;
    if (k == 9 || k == 10) {
        // The two current page views are answered from the first section: its first page header or
        // footer when it asks for a different first page, else the primary one. No page is worked
        // out from the selection.
        kind = onOff(sections[0].sectPr.child("w:titlePg")) ? wdHeaderFooterFirstPage : wdHeaderFooterPrimary;
    } else {
        // Values 1 to 3 are the header kinds and 4 to 6 the same kinds for footers, so subtracting
        // 3 maps them over. A value of 5 is not a header and gives kind 2, the first page footer.
        kind = header ? k : k - 3;
        // The section holding the selection when it lies in the main text.
        if (selection.story_ == main()) {
            const int pos = selection.start_;
            // The last break lying before the selection decides. With breaks at positions 40 and
            // 90 and the selection at 60, the test passes for the first break only, so section
            // becomes 1. The last entry is not tested, as no break follows it. A negative position
            // means the paragraph was not found, and that break is passed over.
            for (size_t i = 0; i + 1 < sections.size(); ++i) {
                const int end = main()->positionOfNode(sections[i].paragraph);
                if (end >= 0 && pos > end) section = static_cast<int>(i) + 1;
            }
        }
    }
    if (Story* story = headerFooter(sections, section, header, kind, true)) return story;
    fail(kErrViewNotAvailable, QStringLiteral("The requested view is not available: this document has no such %1.")
                                   .arg(header ? "header" : "footer"));
}

// A body without any sectPr still counts as one section. headerFooter works on the real list, so
// for such a document it returns null even for section 0.
int DocumentImpl::sectionCount() { return std::max<int>(1, static_cast<int>(sectionsOf(main()->root()).size())); }

Story* DocumentImpl::headerFooter(int section, bool header, int kind, bool inherit, bool* own) {
    return headerFooter(sectionsOf(main()->root()), section, header, kind, inherit, own);
}

Story* DocumentImpl::headerFooter(const std::vector<Section>& sections, int section, bool header, int kind,
                                  bool inherit, bool* own) {
    // Cleared before the range check, so a caller that passes own reads false whenever nothing is
    // found.
    if (own) *own = false;
    if (section < 0 || section >= static_cast<int>(sections.size())) return nullptr;
    const char* refName = header ? "w:headerReference" : "w:footerReference";
    const char* type = kind == wdHeaderFooterFirstPage ? "first" : kind == wdHeaderFooterEvenPages ? "even" : "default";
    // With inherit set, the search goes back through earlier sections until one has a usable
    // reference, as a section without its own header shows the previous one's. Without it the loop
    // runs once. Section 2 with no header of its own thus tries 2, then 1, then 0.
    for (int s = section; s >= 0 && (s == section || inherit); --s) {
        for (auto ref : sections[s].sectPr.children(refName)) {
            // A reference without a type is the default one.
            const char* refType = ref.attribute("w:type") ? ref.attribute("w:type").value() : "default";
            if (strcmp(refType, type) != 0) continue;
            const std::string part = pkg.relTarget(mainPart, ref.attribute("r:id").value());
            // A reference whose relationship or part is absent is treated as if it were not there,
            // and the search goes on.
            if (part.empty() || !pkg.part(part)) continue;
            if (own) *own = s == section;
            // Stories are kept by part, so sections that refer to the same part share one Story
            // and an edit through either is seen by both. The story type is set by whichever
            // lookup came first.
            auto it = partStories_.find(part);
            if (it != partStories_.end()) return it->second;
            const int storyType = header ? (kind == wdHeaderFooterFirstPage ? wdFirstPageHeaderStory
                                            : kind == wdHeaderFooterEvenPages ? wdEvenPagesHeaderStory : wdPrimaryHeaderStory)
                                         : (kind == wdHeaderFooterFirstPage ? wdFirstPageFooterStory
                                            : kind == wdHeaderFooterEvenPages ? wdEvenPagesFooterStory : wdPrimaryFooterStory);
            Story* story = makeStory(storyType, part, pkg.xml(part)->document_element());
            partStories_[part] = story;
            return story;
        }
    }
    return nullptr;
}

// Inheritance is off so that each section offers only what it refers to itself. Parts can still be
// shared between sections, hence the check for a story already listed.
std::vector<Story*> DocumentImpl::headerFooterStories() {
    std::vector<Story*> out;
    const auto sections = sectionsOf(main()->root());
    for (int section = 0; section < static_cast<int>(sections.size()); ++section)
        for (bool header : {true, false})
            for (int kind : {wdHeaderFooterPrimary, wdHeaderFooterFirstPage, wdHeaderFooterEvenPages})
                if (Story* s = headerFooter(sections, section, header, kind, false))
                    if (std::find(out.begin(), out.end(), s) == out.end()) out.push_back(s);
    return out;
}

// Footnote parts commonly hold separator entries even when the text has no notes. The story is
// made only if there is an entry with no type or of type normal; otherwise the result is null,
// which storyForSeek reports as having no footnotes. An existing story is returned without looking
// at the entries again.
Story* DocumentImpl::footnotes() {
    for (const auto& r : pkg.rels(mainPart)) {
        if (r.external || !endsWith(r.type, "/footnotes")) continue;
        auto it = partStories_.find(r.target);
        if (it != partStories_.end()) return it->second;
        pugi::xml_document* x = pkg.xml(r.target);
        if (!x) return nullptr;
        bool any = false;
        for (auto f : x->document_element().children("w:footnote")) {
            const std::string t = f.attribute("w:type").value();
            if (t.empty() || t == "normal") any = true;
        }
        if (!any) return nullptr;
        Story* s = makeStory(wdFootnotesStory, r.target, x->document_element());
        partStories_[r.target] = s;
        return s;
    }
    return nullptr;
}

// Works as footnotes() does, on the endnotes part: separators alone give null, and a story once
// made is found again through partStories_.
Story* DocumentImpl::endnotes() {
    for (const auto& r : pkg.rels(mainPart)) {
        if (r.external || !endsWith(r.type, "/endnotes")) continue;
        auto it = partStories_.find(r.target);
        if (it != partStories_.end()) return it->second;
        pugi::xml_document* x = pkg.xml(r.target);
        if (!x) return nullptr;
        bool any = false;
        for (auto f : x->document_element().children("w:endnote")) {
            const std::string t = f.attribute("w:type").value();
            if (t.empty() || t == "normal") any = true;
        }
        if (!any) return nullptr;
        Story* s = makeStory(wdEndnotesStory, r.target, x->document_element());
        partStories_[r.target] = s;
        return s;
    }
    return nullptr;
}

void DocumentImpl::collectShapes(Story* story) {
    pugi::xml_node root = story->root();
    // Shapes in document order: one walk of the tree.
    std::vector<pugi::xml_node> ordered;
    // Visits a node before its children, so a shape comes ahead of shapes inside its own text box.
    // Anchored drawings and VML pictures are gathered; inline drawings are not.
    std::function<void(pugi::xml_node)> walk = [&](pugi::xml_node n) {
        for (auto c : n.children()) {
            if (c.type() != pugi::node_element) continue;
            if (strcmp(c.name(), "wp:anchor") == 0 || strcmp(c.name(), "w:pict") == 0) ordered.push_back(c);
            walk(c);
        }
    };
    walk(root);
    for (auto a : ordered) {
        // The fallback repeats the drawing of the choice beside it. Counting it would list one
        // shape twice and shift the index of those that follow.
        if (insideFallback(a, root)) continue;
        pugi::xml_node txbx = findDescendant(a, "w:txbxContent");
        const bool vml = strcmp(a.name(), "w:pict") == 0;
        if (vml && !txbx) continue;  // a VML picture, not a shape of interest
        ShapeInfo info;
        if (vml) {
            pugi::xml_node shape = a.first_child();
            info.name = QString::fromUtf8(shape.attribute("id").value());
        } else {
            info.name = QString::fromUtf8(a.child("wp:docPr").attribute("name").value());
        }
        if (txbx) {
            info.story = makeStory(wdTextFrameStory, story->partName(), txbx);
            // The VML copy a word processor without DrawingML support would show.
            for (pugi::xml_node n = a; n && n != root; n = n.parent()) {
                if (strcmp(n.name(), "mc:AlternateContent") == 0) {
                    if (auto fb = n.child("mc:Fallback")) info.story->fallback = findDescendant(fb, "w:txbxContent");
                    break;
                }
            }
        }
        shapes_.push_back(info);
    }
}

// Gathered at first use and then kept, because collecting again would make second stories for the
// same text boxes. Shapes of the main text come first, then those of headers and footers, and
// Shapes::Item indexes this order.
std::vector<ShapeInfo>& DocumentImpl::shapes() {
    if (!shapesLoaded_) {
        shapesLoaded_ = true;
        collectShapes(main());
        for (Story* s : headerFooterStories()) collectShapes(s);
    }
    return shapes_;
}

// Finds the story whose root is the node or one of its ancestors. Null means that no story made so
// far holds the node, which can also be the case for a header whose story nobody has asked for
// yet.
Story* DocumentImpl::storyOfNode(pugi::xml_node node) {
    for (auto& s : stories_)
        for (pugi::xml_node n = node; n; n = n.parent())
            if (n == s->root()) {
                // The innermost story wins (text boxes live inside other stories' parts).
                Story* best = s.get();
                // Climbs from the node but stops below the root already found, so only stories
                // nested inside it can replace it. A later match overwrites an earlier one, and
                // collectShapes makes an outer box's story before those of the boxes within it.
                for (auto& t : stories_)
                    for (pugi::xml_node m = node; m && m != s->root(); m = m.parent())
                        if (m == t->root()) best = t.get();
                return best;
            }
    return nullptr;
}

// ---------------------------------------------------------------- selection upkeep

void DocumentImpl::adjust(Story* story, int at, int delta) {
    if (selection.story_ != story || delta == 0) return;
    auto move = [&](int& pos) {
        // A negative delta removes -delta characters from at on. With at 10 and delta -4, a
        // position of 15 becomes 11, one of 12 lies in the removed stretch and becomes 10, and one
        // of 10 stays. For an insertion, a position exactly at the spot stays in front of the new
        // text.
        if (delta < 0) {
            if (pos >= at - delta) pos += delta;
            else if (pos > at) pos = at;
        } else if (pos > at) {
            pos += delta;
        }
    };
    move(selection.start_);
    move(selection.end_);
}

// ---------------------------------------------------------------- saving

void DocumentImpl::save(const QString& target) {
    const QString ext = QFileInfo(target).suffix().toLower();
    // Local copies hold the kind of file to be written. The members change after the package is
    // out, so a failed save leaves the document with the kind it had. An extension other than the
    // four known ones keeps the present kind.
    bool tmpl = isTemplate, macro = macroEnabled;
    if (ext == "docx" || ext == "docm" || ext == "dotx" || ext == "dotm") {
        tmpl = ext.startsWith('t', Qt::CaseInsensitive) || ext == "dotx" || ext == "dotm";
        if (ext == "docx" || ext == "dotx") {
            // Refused before anything in the package is touched. The other way round is allowed: a
            // document without macros may be saved as .docm or .dotm and gets the macro content
            // type.
            if (macroEnabled)
                fail(kErrCannotSave, QStringLiteral("This document holds macros, which a .%1 file cannot keep; save it as .docm or .dotm.").arg(ext));
        } else {
            macro = true;
        }
    }
    const char* wanted = tmpl ? (macro ? kCtTemplateMacro : kCtTemplate) : (macro ? kCtDocumentMacro : kCtDocument);
    if (pugi::xml_document* ct = pkg.xml("[Content_Types].xml")) {
        const QString partName = QStringLiteral("/") + QString::fromStdString(mainPart);
        for (auto o : ct->document_element().children("Override")) {
            if (QString::fromUtf8(o.attribute("PartName").value()).compare(partName, Qt::CaseInsensitive) != 0) continue;
            if (strcmp(o.attribute("ContentType").value(), wanted) != 0) {
                o.attribute("ContentType") = wanted;
                pkg.markEdited("[Content_Types].xml");
            }
        }
    }
    // Alternate content around paragraphs or text: the fallback repeats the choice where the
    // choice changed since it was read, and only there. A drawing's alternate content (a run's
    // object, and whatever it holds, down to a position only some readers take) is never read
    // through, so it is never rewritten.
    for (auto& [key, note] : alternates) {
        Part* part = pkg.part(note.part);
        pugi::xml_node ac = node(const_cast<void*>(key));
        // A part without a parsed tree cannot have been edited here. The other two tests make sure
        // that the noted element is still in use and still belongs to the tree this part will be
        // written from.
        if (!part || !part->xml || !isLive(ac) || ac.root() != part->xml->root()) continue;
        pugi::xml_node choice = ac.child("mc:Choice"), fb = ac.child("mc:Fallback");
        if (!choice || !fb) continue;
        const quint64 now = digestOf(choice);
        // An unchanged choice leaves the fallback as it was read, including content that differs
        // from the choice on purpose. An element made here is filled at its first save even though
        // it has no earlier digest to compare with.
        if (!note.made && now == note.digest) continue;
        replaceContent(fb, choice);
        // Brings the note up to date with what the fallback now repeats, so a second save without
        // further edits leaves it alone.
        note.digest = now;
        note.made = false;
        pkg.markEdited(note.part);
    }
    // A text box whose fallback could not be edited in step with it (a table made in it, a
    // file inserted) and whose text changed: the fallback's box takes the box's content.
    for (auto& s : stories_) {
        if (!s->fallbackNeedsContent()) continue;
        replaceContent(s->fallback, s->root());
        s->fallbackRefilled();
        pkg.markEdited(s->partName());
    }
    // The paragraphs the stories were given to end with are not written while they are still
    // empty after a table: the parts did not hold them. They go back once the package is out.
    struct Held {
        pugi::xml_node p, parent, before;
    };
    std::vector<Held> held;
    for (pugi::xml_node p : addedMarks)
        if (droppedOnSave(p)) {
            // The place is recorded before discard() takes the paragraph out of it; afterwards its
            // parent and next sibling could no longer be read from the node.
            held.push_back({p, p.parent(), p.next_sibling()});
            discard(p);
        }
    // Goes backwards because a held paragraph may be the recorded neighbour of the one held before
    // it: the later one has to be in place first. Moving the same nodes back, instead of making
    // new ones, keeps pointers to them good. It runs on failure too, so the open document is the
    // same after a save that threw.
    auto putBack = [&held] {
        for (auto it = held.rbegin(); it != held.rend(); ++it)
            if (it->before) it->parent.insert_move_before(it->p, it->before);
            else it->parent.append_move(it->p);
    };
    try {
        pkg.save(target);
    } catch (...) {
        putBack();
        throw;
    }
    putBack();
    // Reached only when the package was written. After an error the path, the kind and the dirty
    // flag are as before, and the document still counts as unsaved.
    path = QFileInfo(target).absoluteFilePath();
    isTemplate = tmpl;
    macroEnabled = macro;
    dirty = false;
}

int DocumentImpl::tocCount() {
    // Fields whose code starts with TOC, simple or complex, found in one walk of the body: a
    // simple field counts wherever it is; a complex one is read from its characters and code
    // outside deleted text.
    int count = 0;
    // State of the complex field being read, carried along the walk because its pieces lie in
    // separate runs and often in separate paragraphs. A depth of 1 is an outermost field, and
    // inCode holds from its begin mark to its separate or end mark.
    QString code;
    bool inCode = false;
    int depth = 0;
    std::function<void(pugi::xml_node, bool)> walk = [&](pugi::xml_node n, bool complex) {
        for (auto c : n.children()) {
            if (c.type() != pugi::node_element) continue;
            const char* name = c.name();
            bool inside = complex;
            if (strcmp(name, "w:fldSimple") == 0) {
                if (QString::fromUtf8(c.attribute("w:instr").value()).trimmed().startsWith(QLatin1String("TOC"), Qt::CaseInsensitive))
                    ++count;
            } else if (strcmp(name, "w:fldChar") == 0) {
                inside = false;
                if (complex) {
                    const std::string t = c.attribute("w:fldCharType").value();
                    if (t == "begin") {
                        ++depth;
                        // Only an outermost field starts a new code. Page number fields inside a
                        // table of contents' result sit at depth 2 and leave the outer state
                        // alone.
                        if (depth == 1) { code.clear(); inCode = true; }
                    } else if (t == "separate" || t == "end") {
                        // A code ends at separate, or at end when the field has no result.
                        // Clearing inCode makes a field count once: begin, TOC code, separate, end
                        // adds 1 at separate, and end just lowers the depth.
                        if (depth == 1 && inCode) {
                            if (code.trimmed().startsWith(QLatin1String("TOC"), Qt::CaseInsensitive)) ++count;
                            inCode = false;
                        }
                        if (t == "end" && depth > 0) --depth;
                    }
                }
            } else if (strcmp(name, "w:instrText") == 0) {
                inside = false;
                // Code text may be split over several runs, so it is joined before it is tested.
                // Text of a field nested in the code is at depth 2 and is left out.
                if (complex && inCode && depth == 1) code += nodeText(c);
            } else if (strcmp(name, "w:del") == 0) {
                // Passed down to the whole deleted part: marks and code in it are neither counted
                // nor allowed to change the depth. Simple fields are still counted there, as that
                // branch does not look at the flag.
                inside = false;
            }
            walk(c, inside);
        }
    };
    walk(main()->root(), true);
    return count;
}

// Page numbers are not computed here. The setting asks the word processor that opens the file to
// update its fields, which concerns all fields and not just a table of contents. A document
// without a settings part is left as it is and does not become dirty.
void DocumentImpl::markFieldsForUpdate() {
    if (settingsPart.empty()) return;
    pugi::xml_document* x = pkg.xml(settingsPart);
    if (!x) return;
    pugi::xml_node settings = x->document_element();
    pugi::xml_node u = settings.child("w:updateFields");
    if (!u) {
        // The elements that the schema places after w:updateFields. The order of settings is
        // fixed, and a strict reader may reject a file that breaks it, so the new element goes in
        // front of the first of these found, or at the end if there is none.
        static const char* const after[] = {
            "w:hdrShapeDefaults", "w:footnotePr", "w:endnotePr", "w:compat", "w:docVars", "w:rsids",
            "m:mathPr", "w:attachedSchema", "w:themeFontLang", "w:clrSchemeMapping",
            "w:doNotIncludeSubdocsInStats", "w:doNotAutoCompressPictures", "w:forceUpgrade",
            "w:captions", "w:readModeInkLockDown", "w:smartTagType", "sl:schemaLibrary",
            "w:shapeDefaults", "w:doNotEmbedSmartTags", "w:decimalSymbol", "w:listSeparator", nullptr};
        pugi::xml_node before;
        for (auto c : settings.children()) {
            for (int i = 0; after[i] && !before; ++i)
                if (strcmp(c.name(), after[i]) == 0) before = c;
            if (before) break;
        }
        u = before ? settings.insert_child_before("w:updateFields", before) : settings.append_child("w:updateFields");
    }
    if (!u.attribute("w:val")) u.append_attribute("w:val");
    u.attribute("w:val") = "true";
    pkg.markEdited(settingsPart);
    dirty = true;
}

}  // namespace wordproc::detail

// ====================================================================== public objects

namespace wordproc {

using namespace detail;

// The implementation points back to its public object, while the public object owns the
// implementation. Document::Close ends both together.
Document::Document(std::unique_ptr<DocumentImpl> impl) : impl_(std::move(impl)) { impl_->owner = this; }
Document::~Document() = default;

QString Document::Name() const {
    return impl_->path.isEmpty() ? impl_->newName : QFileInfo(impl_->path).fileName();
}
QString Document::Path() const {
    return impl_->path.isEmpty() ? QString() : QDir::toNativeSeparators(QFileInfo(impl_->path).absolutePath());
}
QString Document::FullName() const {
    return impl_->path.isEmpty() ? impl_->newName : QDir::toNativeSeparators(impl_->path);
}

int Document::ProtectionType() const { return impl_->protectionType(); }
void Document::Unprotect(const QString& password) { impl_->unprotect(password); }

Range Document::Content() {
    Story* s = impl_->main();
    // The type is written with its namespace because the member function Range hides it inside
    // Document. The same holds for Tables, Shapes, Sections and TablesOfContents below.
    return wordproc::Range(impl_.get(), s, 0, s->length());
}

Range Document::Range(int start, int end) {
    Story* s = impl_->main();
    const int len = s->length();
    // Out of range values are pulled in and do not fail. End is clamped against the corrected
    // start, so the range never runs backwards: in a text of length 20, (-3, 50) gives 0 to 20 and
    // (15, 5) gives the empty range at 15.
    start = std::clamp(start, 0, len);
    end = std::clamp(end, start, len);
    return wordproc::Range(impl_.get(), s, start, end);
}

Tables Document::Tables() {
    std::vector<void*> out;
    for (auto b : blocksOf(impl_->main()->root())) {
        if (strcmp(b.name(), "w:tbl") == 0) out.push_back(handle(b));
    }
    // Tables inside content controls at the top level too.
    std::function<void(pugi::xml_node)> walk = [&](pugi::xml_node n) {
        for (auto c : n.children()) {
            if (strcmp(c.name(), "w:sdt") == 0) {
                for (auto b : blocksOf(c.child("w:sdtContent")))
                    if (strcmp(b.name(), "w:tbl") == 0) out.push_back(handle(b));
            }
        }
    };
    walk(impl_->main()->root());
    return wordproc::Tables(impl_.get(), out);
}

Shapes Document::Shapes() { return wordproc::Shapes(impl_.get()); }

std::vector<Range> Document::StoryRanges() {
    std::vector<Story*> stories{impl_->main()};
    // Drops nulls, which come from shapes without a text box and from absent notes, and stories
    // already listed. The list starts with the main text, then headers and footers, text boxes,
    // footnotes and endnotes.
    auto add = [&](Story* s) {
        if (s && std::find(stories.begin(), stories.end(), s) == stories.end()) stories.push_back(s);
    };
    for (Story* s : impl_->headerFooterStories()) add(s);
    for (const ShapeInfo& shape : impl_->shapes()) add(shape.story);
    add(impl_->footnotes());
    add(impl_->endnotes());
    std::vector<wordproc::Range> out;
    for (Story* s : stories) out.push_back(wordproc::Range(impl_.get(), s, 0, s->length()));
    return out;
}

Sections Document::Sections() { return wordproc::Sections(impl_.get()); }

int Sections::Count() const { return doc_->sectionCount(); }

// Indexes are 1-based outside and 0-based within: Item(1) gives section 0, the number that
// headerFooter expects.
Section Sections::Item(int index) const {
    if (index < 1 || index > Count())
        fail(kErrNoSuchMember, QStringLiteral("The requested member of the collection does not exist."));
    return Section(doc_, index - 1);
}

HeaderFooter HeadersFooters::Item(int index) const {
    if (index < wdHeaderFooterPrimary || index > wdHeaderFooterEvenPages)
        fail(kErrNoSuchMember, QStringLiteral("The requested member of the collection does not exist."));
    return HeaderFooter(doc_, section_, header_, index);
}

// Counts an inherited header or footer too, so it agrees with Range(), which finds its story by
// the same lookup.
bool HeaderFooter::Exists() const { return doc_->headerFooter(section_, header_, index_, true) != nullptr; }

// The first section has nothing before it to follow. For a later one the answer is whether the
// lookup found a reference in that section itself, so it is also true when no earlier section has
// such a header or footer.
bool HeaderFooter::LinkToPrevious() const {
    if (section_ == 0) return false;
    bool own = false;
    doc_->headerFooter(section_, header_, index_, true, &own);
    return !own;
}

Range HeaderFooter::Range() const {
    Story* story = doc_->headerFooter(section_, header_, index_, true);
    if (!story)
        fail(kErrViewNotAvailable, QStringLiteral("Section %1 has no such %2.").arg(section_ + 1).arg(header_ ? "header" : "footer"));
    return wordproc::Range(doc_, story, 0, story->length());
}

TablesOfContents Document::TablesOfContents() { return wordproc::TablesOfContents(impl_.get()); }
Window Document::ActiveWindow() { return Window(impl_.get()); }
Selection& Document::Selection() { return impl_->selection; }
Application& Document::Application() { return *impl_->app; }

// A document from Documents::Add has no path until SaveAs succeeds, so a call before that fails
// and does not make up a file name.
void Document::Save() {
    if (impl_->path.isEmpty())
        fail(kErrCannotSave, QStringLiteral("%1 has never been saved; use SaveAs with a file name.").arg(impl_->newName));
    impl_->save(impl_->path);
}

void Document::SaveAs(const QString& path) {
    if (path.isEmpty()) fail(kErrCannotSave, QStringLiteral("A file name is needed to save the document."));
    // Made absolute before saving, so that a later change of the working directory does not move
    // the place where Save() writes.
    impl_->save(QFileInfo(path).absoluteFilePath());
}

void Document::Close(bool saveChanges) {
    // Save comes first, and if it fails the error leaves this function before the document is
    // dropped, so unsaved work stays open. Without saveChanges the edits are given up.
    if (saveChanges && impl_->dirty) Save();
    // The application's list owns this object, so no member may be used after this call, and
    // references held by callers end with it too.
    impl_->app->forget(this);  // destroys this object
}

bool Document::Saved() const { return !impl_->dirty; }

int Shapes::Count() const { return static_cast<int>(doc_->shapes().size()); }

Shape Shapes::Item(int index) const {
    auto& all = doc_->shapes();
    if (index < 1 || index > static_cast<int>(all.size()))
        fail(kErrNoSuchMember, QStringLiteral("The requested member of the collection does not exist."));
    return Shape(doc_, all[index - 1].story, all[index - 1].name);
}

// Paragraph marks and cell marks do not count as text. A box holding only empty paragraphs or an
// empty table therefore reports false, although its range is not empty.
bool TextFrame::HasText() const {
    if (!story_) return false;
    const QString t = story_->text(0, story_->length());
    for (QChar c : t)
        if (c != u'\r' && c != u'\a') return true;
    return false;
}

Range TextFrame::TextRange() const {
    if (!story_) fail(kErrNotAvailable, QStringLiteral("This shape has no text frame."));
    return Range(doc_, story_, 0, story_->length());
}

int TablesOfContents::Count() const { return doc_->tocCount(); }

// The index is checked against the count but not kept. UpdatePageNumbers acts on the document's
// settings, so the items do not differ in what they do.
TableOfContents TablesOfContents::Item(int index) const {
    if (index < 1 || index > Count())
        fail(kErrNoSuchMember, QStringLiteral("The requested member of the collection does not exist."));
    return TableOfContents(doc_);
}

void TableOfContents::UpdatePageNumbers() { doc_->markFieldsForUpdate(); }

int View::SeekView() const { return doc_->seekView; }

void View::SetSeekView(int k) {
    // Must come before the selection is changed, for two reasons: the lookup uses the present
    // selection to choose the section, and if it fails the selection and the view stay as they
    // were.
    Story* s = doc_->storyForSeek(k);
    doc_->selection.story_ = s;
    doc_->selection.start_ = doc_->selection.end_ = 0;
    doc_->seekView = k;
}

int View::Type() const { return doc_->viewType; }
void View::SetType(int type) {
    if (type == wdNormalView || type == wdOutlineView) doc_->seekView = 0;
    doc_->viewType = type;
}

// The model has exactly one pane per window, so this always fails; Panes::Item accepts index 1 and
// nothing else for the same reason.
void Pane::Close() {
    fail(kErrNotAvailable, QStringLiteral("The window is not split, so its only pane cannot be closed."));
}

Pane Panes::Item(int index) const {
    if (index != 1) fail(kErrNoSuchMember, QStringLiteral("The requested member of the collection does not exist."));
    return Pane(doc_);
}

// ---------------------------------------------------------------- documents and application

namespace {
// Builds the smallest package the DocumentImpl constructor accepts: content types, the
// relationship to the main part, a body, and settings. The names in the overrides and
// relationships have to match the part names given here. The settings part is there so that
// markFieldsForUpdate has somewhere to write.
Package emptyPackage() {
    auto add = [](Package& p, const char* name, const char* text) {
        auto part = std::make_unique<Part>();
        part->name = name;
        part->data = text;
        p.parts.push_back(std::move(part));
    };
    Package p;
    add(p, "[Content_Types].xml",
        R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
        R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
        R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
        R"(<Default Extension="xml" ContentType="application/xml"/>)"
        R"(<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>)"
        R"(<Override PartName="/word/settings.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.settings+xml"/>)"
        R"(</Types>)");
    add(p, "_rels/.rels",
        R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
        R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
        R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/>)"
        R"(</Relationships>)");
    // One empty paragraph followed by the section's page setup. Sizes are in twentieths of a
    // point, so 1440 is a margin of one inch and 11906 by 16838 is an A4 page.
    add(p, "word/document.xml",
        R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
        R"(<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main" )"
        R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
        R"(<w:body><w:p/><w:sectPr><w:pgSz w:w="11906" w:h="16838"/>)"
        R"(<w:pgMar w:top="1440" w:right="1440" w:bottom="1440" w:left="1440" w:header="708" w:footer="708" w:gutter="0"/>)"
        R"(</w:sectPr></w:body></w:document>)");
    add(p, "word/_rels/document.xml.rels",
        R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
        R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
        R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/settings" Target="settings.xml"/>)"
        R"(</Relationships>)");
    add(p, "word/settings.xml",
        R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
        R"(<w:settings xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"/>)");
    return p;
}
}  // namespace

Document& Documents::Open(const QString& path) {
    const QString full = QFileInfo(path).absoluteFilePath();
    // Reading and checking happen before the list is touched, so a file that cannot be opened
    // leaves the collection and the active document unchanged.
    auto impl = std::make_unique<DocumentImpl>(app_, loadForOpening(full), full, false, QString());
    std::unique_ptr<Document> doc(new Document(std::move(impl)));
    Document* raw = doc.get();
    // The list owns the document through a pointer, so the reference returned stays good while
    // other documents are added, until this one is closed.
    app_->documents_.push_back(std::move(doc));
    app_->activate(raw);
    return *raw;
}

Document& Documents::Add(const QString& templatePath) {
    // The number is taken before the template is loaded, so a template that fails to load still
    // uses one up and the next new document gets a higher number.
    const QString name = QStringLiteral("Document%1").arg(++app_->newDocumentCounter_);
    Package pkg = templatePath.isEmpty() ? emptyPackage() : Package::load(QFileInfo(templatePath).absoluteFilePath());
    // The path is empty and the name stands in for it. Leaving out the template's path keeps
    // Save() from writing over the template.
    auto impl = std::make_unique<DocumentImpl>(app_, std::move(pkg), QString(), true, name);
    // A new document has never been written, so Close with saveChanges tries to save it even when
    // nothing was typed.
    impl->dirty = true;
    std::unique_ptr<Document> doc(new Document(std::move(impl)));
    Document* raw = doc.get();
    app_->documents_.push_back(std::move(doc));
    app_->activate(raw);
    return *raw;
}

int Documents::Count() const { return static_cast<int>(app_->documents_.size()); }

Document& Documents::Item(int index) const {
    if (index < 1 || index > Count())
        fail(kErrNoSuchMember, QStringLiteral("The requested member of the collection does not exist."));
    return *app_->documents_[index - 1];
}

Application::Application() : find_(this) {
    // The reported version can be set through the environment; an unset variable and an empty one
    // both give the default.
    const QByteArray v = qgetenv("QUILLMARKS_WORDPROC_VERSION");
    version_ = v.isEmpty() ? QStringLiteral("16.0") : QString::fromUtf8(v);
}

Application::~Application() = default;

Document& Application::ActiveDocument() {
    if (!active_) fail(kErrNotAvailable, QStringLiteral("This command is not available because no document is open."));
    return *active_;
}

Window Application::ActiveWindow() { return Window(&ActiveDocument().impl()); }

Selection& Application::Selection() { return ActiveDocument().impl().selection; }

// No macro code is run. Two built-in command names are recognised, without regard to case, and
// carried out directly; both return to the main text and leave an empty selection there. Any other
// name fails.
void Application::Run(const QString& macroName) {
    DocumentImpl& d = ActiveDocument().impl();
    if (macroName.compare(QLatin1String("StartOfDocument"), Qt::CaseInsensitive) == 0) {
        d.seekView = 0;
        d.selection.story_ = d.main();
        d.selection.start_ = d.selection.end_ = 0;
    } else if (macroName.compare(QLatin1String("EndOfDocument"), Qt::CaseInsensitive) == 0) {
        d.seekView = 0;
        d.selection.story_ = d.main();
        // One short of the length, so the selection stands in front of the story's last character
        // and not after it.
        d.selection.start_ = d.selection.end_ = d.main()->length() - 1;
    } else {
        fail(platform::kGeneralFailure, QStringLiteral("Unable to run the specified macro: %1").arg(macroName));
    }
}

void Application::activate(Document* doc) { active_ = doc; }

void Application::forget(Document* doc) {
    for (auto it = documents_.begin(); it != documents_.end(); ++it) {
        if (it->get() == doc) {
            // Erasing the entry destroys the document, and the iterator is no longer valid, so the
            // loop has to stop here.
            documents_.erase(it);
            break;
        }
    }
    // The pointer is compared but not followed, as the document may already be gone. When the
    // active one was closed, the last document in the list takes its place; with none left,
    // active_ is null and ActiveDocument() fails.
    if (active_ == doc) active_ = documents_.empty() ? nullptr : documents_.back().get();
}

}  // namespace wordproc
