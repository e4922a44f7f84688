// Document.FormFields and Document.Bookmarks of the main text (text boxes anchored in it
// included). A legacy form field is a complex field whose start carries form data (w:ffData);
// deleting it removes the field's runs (code and result) and the bookmark of its name that the
// word processor keeps around it. A bookmark is a start and an end paired by id; deleting it
// leaves its text.
#include "platform/wordproc/model.h"

#include <algorithm>
#include <cstring>

namespace wordproc {

using namespace detail;

namespace {

bool named(pugi::xml_node n, const char* name) { return n.type() == pugi::node_element && strcmp(n.name(), name) == 0; }

// Returns matches in document order, without root itself. The list is complete before the caller
// loops over it, so a loop may take nodes out of the tree.
std::vector<pugi::xml_node> descendants(pugi::xml_node root, const char* name) {
    std::vector<pugi::xml_node> out;
    struct Walker : pugi::xml_tree_walker {
        const char* name;
        std::vector<pugi::xml_node>* out;
        bool for_each(pugi::xml_node& n) override {
            if (named(n, name)) out->push_back(n);
            return true;
        }
    } walker;
    walker.name = name;
    walker.out = &out;
    root.traverse(walker);
    return out;
}

pugi::xml_node body(DocumentImpl* doc) { return doc->main()->root(); }

// Complex fields without w:ffData are passed over. The order found here is the order
// FormFields::Item counts in, and a form field nested in another is an entry of its own.
std::vector<pugi::xml_node> formFieldStarts(DocumentImpl* doc) {
    std::vector<pugi::xml_node> out;
    for (pugi::xml_node f : descendants(body(doc), "w:fldChar"))
        if (strcmp(f.attribute("w:fldCharType").value(), "begin") == 0 && f.child("w:ffData")) out.push_back(f);
    return out;
}

// Visible bookmarks sorted by name, as the word processor lists them.
std::vector<pugi::xml_node> bookmarkStarts(DocumentImpl* doc) {
    std::vector<pugi::xml_node> out;
    // A leading underscore marks a hidden bookmark, so one named _Toc1 is neither counted nor
    // found through Bookmarks. A start without a name reads as empty and stays in.
    for (pugi::xml_node b : descendants(body(doc), "w:bookmarkStart"))
        if (b.attribute("w:name").value()[0] != '_') out.push_back(b);
    // Case is ignored, and names equal under that rule keep their document order. With "Zip"
    // placed before "address" in the text, address still comes first.
    std::stable_sort(out.begin(), out.end(), [](pugi::xml_node a, pugi::xml_node b) {
        return QString::fromUtf8(a.attribute("w:name").value())
                   .compare(QString::fromUtf8(b.attribute("w:name").value()), Qt::CaseInsensitive) < 0;
    });
    return out;
}

// The public objects hold a node handle, not an index, so each use must check that the node is
// still in the tree. Deleting a field twice therefore fails here the second time.
pugi::xml_node liveNode(void* handle, const char* what) {
    pugi::xml_node n = node(handle);
    if (!isLive(n)) fail(kErrNoSuchMember, QStringLiteral("The %1 no longer exists.").arg(QLatin1String(what)));
    return n;
}

// The story index after runs or marks were taken out of the main text (and its text boxes).
void reindexMain(DocumentImpl* doc) {
    doc->main()->rebuild();
    // Text boxes whose root went away with the removed runs are skipped, as are stories that
    // belong to other parts.
    for (ShapeInfo& s : doc->shapes())
        if (s.story && s.story->partName() == doc->mainPart && isLive(s.story->root())) s.story->rebuild();
    doc->main()->touch();
}

void removeBookmark(pugi::xml_node start, pugi::xml_node within) {
    // Copied out first, because the id is still needed to find the end after the start is
    // discarded.
    const std::string id = start.attribute("w:id").value();
    discard(start);
    // Only the first live end with this id goes. If there is none, just the start is removed.
    for (pugi::xml_node e : descendants(within, "w:bookmarkEnd"))
        if (id == e.attribute("w:id").value() && isLive(e)) {
            discard(e);
            break;
        }
}

}  // namespace

// ---------------------------------------------------------------- form fields

QString FormField::Name() const {
    return QString::fromUtf8(liveNode(begin_, "form field").child("w:ffData").child("w:name").attribute("w:val").value());
}

// The kind follows from which child the form data has; with neither a check box nor a list it
// counts as text input.
int FormField::Type() const {
    pugi::xml_node data = liveNode(begin_, "form field").child("w:ffData");
    if (data.child("w:checkBox")) return wdFieldFormCheckBox;
    if (data.child("w:ddList")) return wdFieldFormDropDown;
    return wdFieldFormTextInput;
}

namespace {
// The runs of the field that begins at `begin`, through its matching end.
std::vector<pugi::xml_node> fieldRuns(DocumentImpl* doc, pugi::xml_node begin, std::vector<pugi::xml_node>* result) {
    // For the runs begin, code, separate, "Ann", end, all five are returned, while result gets the
    // separate run and "Ann". The separate run adds no text unless it holds some itself.
    std::vector<pugi::xml_node> runs;
    bool inside = false, separated = false;
    int depth = 0;
    for (pugi::xml_node r : descendants(body(doc), "w:r")) {
        if (!inside) {
            if (r != begin.parent()) continue;
            inside = true;
        }
        runs.push_back(r);
        bool ended = false;
        for (pugi::xml_node c : r.children()) {
            if (!named(c, "w:fldChar")) continue;
            const std::string t = c.attribute("w:fldCharType").value();
            // Depth counts nested fields: an inner begin raises it to 2, so an inner separate or
            // end cannot be taken for the outer one's.
            if (t == "begin") ++depth;
            else if (t == "separate" && depth == 1) separated = true;
            else if (t == "end" && --depth == 0) ended = true;
        }
        // Leaving before the push below keeps the run with the closing end out of result.
        if (ended) break;
        if (result && separated && depth == 1) result->push_back(r);
    }
    return runs;
}
}  // namespace

QString FormField::Result() const {
    std::vector<pugi::xml_node> result;
    fieldRuns(doc_, liveNode(begin_, "form field"), &result);
    QString text;
    for (pugi::xml_node r : result)
        for (pugi::xml_node t : r.children("w:t")) text += nodeText(t);
    return text;
}

void FormField::Delete() {
    pugi::xml_node begin = liveNode(begin_, "form field");
    EditStep step(doc_);
    doc_->requireEditable();
    // Name and runs must be read before anything is discarded, since the begin mark that leads to
    // them goes too.
    const std::string name = begin.child("w:ffData").child("w:name").attribute("w:val").value();
    std::vector<pugi::xml_node> runs = fieldRuns(doc_, begin, nullptr);
    // Where the field's text began, so the selection after it moves back with the text.
    Story* story = doc_->main();
    const int before = story->length();
    // Stays -1 when no segment of the main story belongs to the field, and then no position is
    // shifted.
    int at = -1;
    // The search needs the index as it was before the runs go. A first matching segment at offset
    // 5 in a unit starting at 120 gives 125.
    for (int i = 0; i < story->unitCount() && at < 0; ++i)
        for (const Seg& seg : story->unit(i).segs)
            if (std::find(runs.begin(), runs.end(), seg.run) != runs.end()) {
                at = story->unitStart(i) + seg.off;
                break;
            }
    for (pugi::xml_node r : runs) discard(r);
    // An unnamed field must not match a bookmark that has no name. The search covers all starts,
    // hidden ones included, and compares names exactly.
    if (!name.empty())
        for (pugi::xml_node b : descendants(body(doc_), "w:bookmarkStart"))
            if (name == b.attribute("w:name").value()) {
                removeBookmark(b, body(doc_));
                break;
            }
    // Has to come before the length is read again: if the story shrinks from 400 to 390, positions
    // are adjusted by -10 from at.
    reindexMain(doc_);
    if (at >= 0) doc_->adjust(story, at, story->length() - before);
    doc_->dirty = true;
}

int FormFields::Count() const { return static_cast<int>(formFieldStarts(doc_).size()); }

// Indexes start at 1 and are worked out afresh on each call, so after Item(1) is deleted the
// former Item(2) becomes Item(1).
FormField FormFields::Item(int index) const {
    const auto all = formFieldStarts(doc_);
    if (index < 1 || index > static_cast<int>(all.size()))
        fail(kErrNoSuchMember, QStringLiteral("The requested member of the collection does not exist."));
    return FormField(doc_, handle(all[index - 1]));
}

// ---------------------------------------------------------------- bookmarks

QString Bookmark::Name() const { return QString::fromUtf8(liveNode(start_, "bookmark").attribute("w:name").value()); }

// Unlike FormField::Delete, no positions are adjusted, because the marks take no characters with
// them.
void Bookmark::Delete() {
    pugi::xml_node start = liveNode(start_, "bookmark");
    EditStep step(doc_);
    doc_->requireEditable();
    removeBookmark(start, body(doc_));
    reindexMain(doc_);
    doc_->dirty = true;
}

int Bookmarks::Count() const { return static_cast<int>(bookmarkStarts(doc_).size()); }

// The index follows the sorted names, not the place in the text, and shifts when a bookmark is
// deleted.
Bookmark Bookmarks::Item(int index) const {
    const auto all = bookmarkStarts(doc_);
    if (index < 1 || index > static_cast<int>(all.size()))
        fail(kErrNoSuchMember, QStringLiteral("The requested member of the collection does not exist."));
    return Bookmark(doc_, handle(all[index - 1]));
}

// Ignores case and takes the first match in sorted order. A hidden name fails like an unknown one.
Bookmark Bookmarks::Item(const QString& name) const {
    for (pugi::xml_node b : bookmarkStarts(doc_))
        if (QString::fromUtf8(b.attribute("w:name").value()).compare(name, Qt::CaseInsensitive) == 0)
            return Bookmark(doc_, handle(b));
    fail(kErrNoSuchMember, QStringLiteral("The requested member of the collection does not exist."));
}

// Uses the same match as Item by name, so true means that call finds a bookmark.
bool Bookmarks::Exists(const QString& name) const {
    for (pugi::xml_node b : bookmarkStarts(doc_))
        if (QString::fromUtf8(b.attribute("w:name").value()).compare(name, Qt::CaseInsensitive) == 0) return true;
    return false;
}

// The return type is qualified because inside Document the plain name means this method. The
// returned object gets a bare pointer and must not outlive the document.
wordproc::FormFields Document::FormFields() { return wordproc::FormFields(impl_.get()); }
wordproc::Bookmarks Document::Bookmarks() { return wordproc::Bookmarks(impl_.get()); }

}  // namespace wordproc
