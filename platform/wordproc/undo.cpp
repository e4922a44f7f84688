// Undo steps. A step is a record of the package as it was before an edit: a copy of the XML of
// every part that had been changed by then (an unedited part is its bytes as read, so the bytes
// alone bring it back) and the list of parts, so that parts added later go again. Taking a step
// back puts those parts in place and rebuilds the stories from them.
//
// Stories and XML trees that a step replaces are kept until the document closes, so that a Range
// taken before the Undo still points at memory that exists (its text is no longer the document's).
#include "platform/wordproc/model.h"

#include <algorithm>
#include <deque>

namespace wordproc::detail {

namespace {
// Older steps are forgotten beyond this many.
constexpr std::size_t kMaxUndoSteps = 200;
}  // namespace

struct UndoSnapshot {
    struct PartCopy {
        std::string name;
        bool edited = false;
        std::unique_ptr<pugi::xml_document> xml;  // only for a part edited by then
    };
    std::vector<PartCopy> parts;
    bool dirty = false;
    int seekView = 0;
    // Where the selection was: 0 main text, 1 the story of seekView, 2 a text box (shapeIndex).
    int selectionKind = 0;
    int shapeIndex = -1;
    int selectionStart = 0, selectionEnd = 0;
};

struct UndoHistory {
    std::deque<UndoSnapshot> steps;
    int depth = 0;           // nesting of EditSteps
    int groups = 0;          // nesting of undo groups
    bool stepOpen = false;   // the last step is still being filled (an edit or a group is open)
    unsigned editsAtStart = 0;
    // Replaced trees and stories, kept alive for ranges taken before an Undo.
    std::vector<std::unique_ptr<pugi::xml_document>> retiredXml;
    std::vector<std::unique_ptr<Story>> retiredStories;
};

void DocumentImpl::beginEdit() {
    if (!undo) undo = std::make_shared<UndoHistory>();
    UndoHistory& h = *undo;
    if (h.depth++ > 0 || h.stepOpen) return;
    if (h.groups == 0 && !undoEachEdit) return;  // joins the step before
    UndoSnapshot s;
    for (const auto& p : pkg.parts) {
        UndoSnapshot::PartCopy c;
        c.name = p->name;
        // A part that only gained elements is as changed as an edited one: its bytes as read
        // would not bring it back.
        c.edited = p->edited || !p->appended.empty();
        if (c.edited && !p->xml && p->shell) pkg.xml(*p);  // the step keeps the whole tree
        if (c.edited && p->xml) {
            c.xml = std::make_unique<pugi::xml_document>();
            c.xml->reset(*p->xml);
        }
        s.parts.push_back(std::move(c));
    }
    s.dirty = dirty;
    s.seekView = seekView;
    s.selectionStart = selection.start_;
    s.selectionEnd = selection.end_;
    if (selection.story_ == main_ || !selection.story_) {
        s.selectionKind = 0;
    } else {
        s.selectionKind = 1;
        if (shapesLoaded_)
            for (size_t i = 0; i < shapes_.size(); ++i)
                if (shapes_[i].story == selection.story_) {
                    s.selectionKind = 2;
                    s.shapeIndex = static_cast<int>(i);
                }
    }
    h.steps.push_back(std::move(s));
    if (h.steps.size() > kMaxUndoSteps) h.steps.pop_front();
    h.stepOpen = true;
    h.editsAtStart = pkg.editCount;
}

void DocumentImpl::endEdit() {
    UndoHistory& h = *undo;
    if (--h.depth > 0 || h.groups > 0 || !h.stepOpen) return;
    h.stepOpen = false;
    // A call that changed nothing (it failed, or had nothing to do) leaves no step behind.
    if (pkg.editCount == h.editsAtStart && !h.steps.empty()) h.steps.pop_back();
}

void DocumentImpl::beginUndoGroup() {
    if (!undo) undo = std::make_shared<UndoHistory>();
    ++undo->groups;
}

void DocumentImpl::endUndoGroup() {
    if (!undo || undo->groups == 0) return;
    if (--undo->groups > 0 || undo->depth > 0 || !undo->stepOpen) return;
    undo->stepOpen = false;
    if (pkg.editCount == undo->editsAtStart && !undo->steps.empty()) undo->steps.pop_back();
}

int DocumentImpl::undoCount() const { return undo ? static_cast<int>(undo->steps.size()) : 0; }

void DocumentImpl::clearUndo() {
    if (!undo) return;
    undo->steps.clear();
    undo->stepOpen = false;
}

int DocumentImpl::undoSteps(int times) {
    if (!undo) return 0;
    UndoHistory& h = *undo;
    // An Undo inside an edit or a group would take back what is still being done.
    if (h.depth > 0) fail(kErrNotAvailable, QStringLiteral("Undo is not available while an edit is in progress."));
    h.groups = 0;
    h.stepOpen = false;
    int done = 0;
    while (done < times && !h.steps.empty()) {
        UndoSnapshot s = std::move(h.steps.back());
        h.steps.pop_back();
        restoreSnapshot(s, h);
        ++done;
    }
    return done;
}

void DocumentImpl::restoreSnapshot(UndoSnapshot& s, UndoHistory& h) {
    // The parts as they were: those added since go, the others take back their XML.
    std::vector<std::unique_ptr<Part>> kept;
    for (auto& c : s.parts) {
        for (auto& p : pkg.parts) {
            if (!p || p->name != c.name) continue;
            if (p->xml) h.retiredXml.push_back(std::move(p->xml));
            if (p->shell) h.retiredXml.push_back(std::move(p->shell));
            p->xml = std::move(c.xml);  // null: parsed again from the bytes as read
            p->edited = c.edited;
            p->appended.clear();  // they belong to the tree just retired
            kept.push_back(std::move(p));
            break;
        }
    }
    for (auto& p : pkg.parts) {
        if (p && p->xml) h.retiredXml.push_back(std::move(p->xml));
        if (p && p->shell) h.retiredXml.push_back(std::move(p->shell));
    }
    pkg.parts = std::move(kept);
    ++pkg.editCount;

    // Everything derived from the trees is built again on demand.
    for (auto& story : stories_) h.retiredStories.push_back(std::move(story));
    addedMarks.clear();
    alternates.clear();
    stories_.clear();
    partStories_.clear();
    main_ = nullptr;
    shapesLoaded_ = false;
    shapes_.clear();
    forgetStyles();

    // Back to the story the selection was in; the main text when that story is gone.
    dirty = true;
    seekView = 0;
    Story* story = main();
    try {
        if (s.selectionKind == 1 && s.seekView != 0) {
            story = storyForSeek(s.seekView);
            seekView = s.seekView;
        } else if (s.selectionKind == 2 && s.shapeIndex >= 0 && s.shapeIndex < static_cast<int>(shapes().size()) &&
                   shapes()[s.shapeIndex].story) {
            story = shapes()[s.shapeIndex].story;
            seekView = s.seekView;
        }
    } catch (const Error&) {
        story = main();
        seekView = 0;
    }
    const int length = story->length();
    selection.story_ = story;
    selection.start_ = std::clamp(s.selectionStart, 0, length);
    selection.end_ = std::clamp(s.selectionEnd, selection.start_, length);
}

}  // namespace wordproc::detail

namespace wordproc {

using namespace detail;

bool Document::Undo(int times) { return impl_->undoSteps(times) > 0; }
void Document::UndoClear() { impl_->clearUndo(); }
int Document::UndoCount() const { return impl_->undoCount(); }
void Document::BeginUndoGroup() { impl_->beginUndoGroup(); }
void Document::EndUndoGroup() { impl_->endUndoGroup(); }
bool Document::UndoEachEdit() const { return impl_->undoEachEdit; }
void Document::SetUndoEachEdit(bool on) { impl_->undoEachEdit = on; }

UndoGroup::UndoGroup(Document& doc) : app_(&doc.Application()), doc_(&doc) { doc.BeginUndoGroup(); }

UndoGroup::~UndoGroup() {
    // The run may have closed the document (Abort closes it unsaved).
    auto docs = app_->Documents();
    for (int i = 1; i <= docs.Count(); ++i)
        if (&docs.Item(i) == doc_) {
            doc_->EndUndoGroup();
            return;
        }
}

}  // namespace wordproc
