// Comments: the comments part, its relationship and content type, and the marks that anchor a
// comment on the runs of a range.
#include "platform/wordproc/model.h"

#include <QDateTime>
#include <QStringList>

namespace wordproc {

namespace detail {

void Story::splitRunAt(int pos) {
    ensureBuilt();
    if (pos <= 0 || pos >= total_) return;
    const int ui = unitAt(pos);
    ensureBoundary(ui, pos - unitStart(ui));
}

}  // namespace detail

namespace {

using detail::DocumentImpl;
using detail::Story;
using detail::fail;

constexpr const char* kCommentsRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/comments";
constexpr const char* kCommentsType = "application/vnd.openxmlformats-officedocument.wordprocessingml.comments+xml";
constexpr const char* kCommentsXml =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<w:comments xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"/>";

// The comments part of the main part, made with its relationship and content type when asked.
pugi::xml_node commentsRoot(DocumentImpl* doc, bool create, std::string* partName = nullptr) {
    detail::Package& pkg = doc->pkg;
    for (const auto& rel : pkg.rels(doc->mainPart))
        if (rel.type == kCommentsRel && !rel.external)
            if (pugi::xml_document* xml = pkg.xml(rel.target)) {
                if (partName) *partName = rel.target;
                return xml->document_element();
            }
    if (!create) return {};
    const std::string name = pkg.part("word/comments.xml") ? detail::uniquePartName(pkg, "word/comments%d.xml")
                                                            : std::string("word/comments.xml");
    detail::Part& part = detail::addPart(pkg, name, kCommentsXml);
    detail::addRelationship(pkg, doc->mainPart, kCommentsRel, detail::relativeTarget(doc->mainPart, name));
    detail::addContentTypeOverride(pkg, name, kCommentsType);
    pugi::xml_node root = pkg.xml(part).document_element();
    pkg.markEdited(name);
    if (partName) *partName = name;
    return root;
}

// The highest comment id in use, over the comments and the marks of the main part.
int highestId(DocumentImpl* doc, pugi::xml_node comments) {
    int most = -1;
    for (pugi::xml_node c : comments.children("w:comment")) most = std::max(most, c.attribute("w:id").as_int(-1));
    struct Walker : pugi::xml_tree_walker {
        int most = -1;
        bool for_each(pugi::xml_node& n) override {
            const char* name = n.name();
            if (strcmp(name, "w:commentRangeStart") == 0 || strcmp(name, "w:commentReference") == 0)
                most = std::max(most, n.attribute("w:id").as_int(-1));
            return true;
        }
    } walker;
    if (pugi::xml_document* main = doc->pkg.xml(doc->mainPart)) main->traverse(walker);
    return std::max(most, walker.most);
}

QString initialsOf(const QString& author) {
    QString out;
    for (const QString& word : author.split(u' ', Qt::SkipEmptyParts)) out += word.front().toUpper();
    return out;
}

void setText(pugi::xml_node t, const QString& text) {
    t.append_attribute("xml:space") = "preserve";
    t.text().set(text.toUtf8().constData());
}

// The paragraph child that holds the piece at content offset off of unit u, or null past the last.
pugi::xml_node topAt(const detail::Unit& u, int off) {
    for (size_t k = detail::firstSegEndingAfter(u, off); k < u.segs.size(); ++k)
        if (u.segs[k].off + u.segs[k].len > off) return u.segs[k].top;
    return {};
}

}  // namespace

bool Comments::CanHold(const Range& range) {
    if (!range.doc_) return false;
    const int type = range.story_->type();
    return range.story_->partName() == range.doc_->mainPart &&
           (type == wdMainTextStory || type == wdTextFrameStory);
}

int Comments::Count() const {
    pugi::xml_node root = commentsRoot(doc_, false);
    int n = 0;
    for (pugi::xml_node c : root.children("w:comment")) (void)c, ++n;
    return n;
}

int Comments::Add(const Range& range, const QString& text, const QString& author) {
    if (!range.doc_ || range.doc_ != doc_) fail(kErrBadArgument, QStringLiteral("The range is not in this document."));
    if (!CanHold(range)) fail(kErrBadArgument, QStringLiteral("Comments cannot be added in this story."));
    doc_->requireEditable();
    Story* story = range.story_;
    const int length = story->length();
    const int start = std::clamp(range.start_, 0, length);
    const int end = std::clamp(range.end_, start, length);

    std::string commentsPart;
    pugi::xml_node root = commentsRoot(doc_, true, &commentsPart);
    const DocumentImpl::LastComment& previous = doc_->lastComment;
    const int id =
        (previous.id >= 0 && previous.packageEdits == doc_->pkg.editCount ? previous.id : highestId(doc_, root)) + 1;
    const std::string idText = std::to_string(id);

    pugi::xml_node comment = root.append_child("w:comment");
    comment.append_attribute("w:id") = idText.c_str();
    comment.append_attribute("w:author") = author.toUtf8().constData();
    comment.append_attribute("w:date") =
        QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toUtf8().constData();
    comment.append_attribute("w:initials") = initialsOf(author).toUtf8().constData();
    bool first = true;
    for (const QString& line : text.split(u'\n')) {
        pugi::xml_node p = comment.append_child("w:p");
        if (first) {
            // The mark that ties the comment's text to its reference in the document.
            p.append_child("w:r").append_child("w:annotationRef");
            first = false;
        }
        setText(p.append_child("w:r").append_child("w:t"), line);
    }
    doc_->pkg.markEdited(commentsPart);

    // The runs of the range begin and end at its edges; the marks go between them.
    story->splitRunAt(start);
    story->splitRunAt(end);
    const int firstUnit = story->unitAt(start);
    detail::Unit& su = story->unit(firstUnit);
    const int startOff = start - story->unitStart(firstUnit);
    // Marks put beside the pieces at the range's edges need only those pieces read again; marks
    // put anywhere else need their paragraph read again whole.
    bool nearStart = false, nearEnd = false;
    pugi::xml_node startMark;
    if (pugi::xml_node top = topAt(su, startOff); top && top.parent() == su.node) {
        startMark = su.node.insert_child_before("w:commentRangeStart", top);
        nearStart = true;
    } else if (!su.rowEnd) {
        startMark = su.node.append_child("w:commentRangeStart");
    }
    const int lastPos = std::max(start, end - 1);
    const int last = story->unitAt(lastPos);
    detail::Unit& eu = story->unit(last);
    const int endOff = end - story->unitStart(last);
    pugi::xml_node endMark;
    pugi::xml_node endTop = topAt(eu, lastPos - story->unitStart(last));
    if (endTop && endTop.parent() == eu.node && end > start) {
        endMark = eu.node.insert_child_after("w:commentRangeEnd", endTop);
        nearEnd = true;
    } else if (startMark) {
        endMark = startMark.parent().insert_child_after("w:commentRangeEnd", startMark);
        nearEnd = nearStart;
    }
    if (!startMark || !endMark) fail(kErrBadArgument, QStringLiteral("The range cannot hold a comment."));
    startMark.append_attribute("w:id") = idText.c_str();
    endMark.append_attribute("w:id") = idText.c_str();
    pugi::xml_node ref = endMark.parent().insert_child_after("w:r", endMark);
    ref.append_child("w:commentReference").append_attribute("w:id") = idText.c_str();

    // A paragraph holding thousands of commented Quillmarks is not read again whole for each.
    if (nearStart && nearEnd && last == firstUnit) {
        story->reindexUnit(firstUnit, startOff, endOff);
    } else if (nearStart && nearEnd) {
        story->reindexUnit(firstUnit, startOff, startOff);
        story->reindexUnit(last, endOff, endOff);
    } else {
        story->reindexUnit(firstUnit);
        if (last != firstUnit) story->reindexUnit(last);
    }
    story->touch();
    doc_->lastComment = {id, doc_->pkg.editCount};
    return id;
}

Comments Document::Comments() { return wordproc::Comments(impl_.get()); }

}  // namespace wordproc
