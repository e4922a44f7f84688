// Range, Selection, Find and the formatting objects: the object model's verbs, translated into
// story edits.
#include "platform/wordproc/model.h"

#include <QRegularExpression>
#include <algorithm>
#include <cstring>

namespace wordproc {

using namespace detail;

namespace {

// Identity is decided by address, not by equal bounds: a separate Range over the same positions is
// not the selection. The cast brings the document's selection to its Range base so that the two
// pointers can be compared.
bool isSelection(const Range* r, DocumentImpl* doc) { return static_cast<const Range*>(&doc->selection) == r; }

// Checks the document pointer alone. The callers use story_ straight afterwards, so a Range that
// has a document must have its story set too.
void requireValid(const Range* r, DocumentImpl* doc) {
    if (!doc) fail(kErrNotAvailable, QStringLiteral("The range does not belong to a document."));
    (void)r;
}

// Climbs from n towards stop and gives the nearest enclosing cell, so inside a nested table it
// yields the inner cell. stop itself is not tested, and a node outside a cell gives an empty node.
pugi::xml_node cellOf(pugi::xml_node n, pugi::xml_node stop) {
    for (; n && n != stop; n = n.parent())
        if (strcmp(n.name(), "w:tc") == 0) return n;
    return {};
}

}  // namespace

// ---------------------------------------------------------------- Range

void Range::SetStart(int position) {
    // Moving the start past the end drags the end along, which keeps start_ <= end_. With 5..8 in
    // a story of length 12, SetStart(20) clamps to 12 and leaves 12..12.
    requireValid(this, doc_);
    start_ = std::clamp(position, 0, story_->length());
    if (end_ < start_) end_ = start_;
}

void Range::SetEnd(int position) {
    requireValid(this, doc_);
    end_ = std::clamp(position, 0, story_->length());
    if (start_ > end_) start_ = end_;
}

// Reversed arguments are swapped before clamping, so the order holds afterwards: SetRange(9, -2)
// in a story of length 6 becomes -2..9 and then 0..6.
void Range::SetRange(int start, int end) {
    requireValid(this, doc_);
    if (start > end) std::swap(start, end);
    const int len = story_->length();
    start_ = std::clamp(start, 0, len);
    end_ = std::clamp(end, 0, len);
}

// A direction other than wdCollapseStart collapses to the end.
void Range::Collapse(int direction) {
    if (direction == wdCollapseStart) end_ = start_;
    else start_ = end_;
}

int Range::StoryLength() const {
    requireValid(this, doc_);
    return story_->length();
}

int Range::StoryType() const {
    requireValid(this, doc_);
    return story_->type();
}

// Walks the units that overlap the range and clips each segment to it, turning unit offsets into
// story positions. Touching segments of one colour merge within a unit, but spans of different
// units stay apart. For the range 3..10 and a unit at 0 with red segments 0..5 and 5..7, the
// result starts with one red span 3..7.
std::vector<ColourSpan> Range::ColourSpans() const {
    requireValid(this, doc_);
    std::vector<ColourSpan> out;
    const int units = story_->unitCount();
    for (int i = story_->unitAt(start_); i < units; ++i) {
        const int base = story_->unitStart(i);
        if (base >= end_) break;
        const detail::Unit& u = story_->unit(i);
        bool joinable = false;  // a mark lies between the last span and what follows
        for (const detail::Seg& seg : u.segs) {
            const int a = std::max(base + seg.off, start_), b = std::min(base + seg.off + seg.len, end_);
            if (a >= b) continue;
            // joinable is set once this unit has added to the list, so out.back() is not read
            // while the list is empty and cannot be a span of an earlier unit.
            if (joinable && out.back().end == a && out.back().color == seg.color) out.back().end = b;
            else out.push_back({a, b, seg.color});
            joinable = true;
        }
    }
    return out;
}

QString Range::Text() const {
    requireValid(this, doc_);
    return story_->text(start_, end_);
}

int Range::IndexOf(QChar c) const {
    requireValid(this, doc_);
    return story_->indexOf(c, start_, end_);
}

// Replaces the text by a deletion followed by an insertion at the same place. The anchor filled by
// the deletion carries the old formatting to the insertion, so the two must stay in this order.
// Afterwards the range covers the new text.
void Range::SetText(const QString& text) {
    requireValid(this, doc_);
    EditStep step(doc_);
    const int s = start_;
    // The new text takes the place and formatting of the old text's first character.
    detail::Anchor anchor;
    if (end_ > start_) {
        const int removed = story_->deleteRange(start_, end_, &anchor);
        // The shift is the count that deleteRange reports, not end_ - start_. The document's own
        // selection skips adjust here and in the other edits, since these methods set its bounds
        // themselves.
        if (!isSelection(this, doc_)) doc_->adjust(story_, s, -removed);
    }
    int at = s;
    // insertText receives the address of at and may hand back another position, so the shift and
    // the new bounds are taken from at rather than from s.
    const int n = story_->insertText(s, text, &at, &anchor);
    if (!isSelection(this, doc_)) doc_->adjust(story_, at, n);
    start_ = at;
    end_ = at + n;
}

// Removes the range's text and leaves the range collapsed at its old start. A non-empty selection
// also leaves a record for the next typing; a collapsed one, or a plain range, leaves none.
void Range::Delete() {
    requireValid(this, doc_);
    int s = start_, e = end_;
    const bool collapsed = s == e;
    if (collapsed) e = s + 1;  // a collapsed range deletes the character after it
    if (isSelection(this, doc_) && !collapsed) {
        // Typing next at the caret puts text where the selection's text was, formatted alike.
        detail::Anchor anchor;
        story_->deleteRange(s, e, &anchor);
        // doc_->edits is read after the deletion, so the record holds the value that the deletion
        // left behind.
        doc_->pendingTyping = {story_, s, doc_->edits, std::move(anchor)};
    } else {
        const int removed = story_->deleteRange(s, e);
        if (!isSelection(this, doc_)) doc_->adjust(story_, s, -removed);
    }
    start_ = end_ = s;
}

namespace {
// Gives an anchor only to a collapsed selection, the state that Delete leaves behind. Plain ranges
// and non-empty selections get null and insert without one.
const detail::Anchor* typingAnchor(const Range* r, DocumentImpl* doc, detail::Story* story, int start, int end) {
    return isSelection(r, doc) && start == end ? doc->typingAnchor(story, start) : nullptr;
}
}  // namespace

// The range grows to take in the new text: 2..5 with two characters inserted at 5 becomes 2..7.
// The minimum keeps start_ from lying after the text if insertText reports an earlier position.
void Range::InsertAfter(const QString& text) {
    requireValid(this, doc_);
    int at = end_;
    const int n = story_->insertText(end_, text, &at, typingAnchor(this, doc_, story_, start_, end_));
    if (!isSelection(this, doc_)) doc_->adjust(story_, at, n);
    start_ = std::min(start_, at);
    end_ = at + n;
}

// The old end moves right by the inserted length: 2..5 with two characters inserted at 2 becomes
// 2..7. The maximum covers an insertion position reported beyond the old end, so that the new text
// still lies inside the range.
void Range::InsertBefore(const QString& text) {
    requireValid(this, doc_);
    int at = start_;
    const int n = story_->insertText(start_, text, &at, typingAnchor(this, doc_, story_, start_, end_));
    if (!isSelection(this, doc_)) doc_->adjust(story_, at, n);
    end_ = std::max(end_, at) + n;
    start_ = at;
}

// Looks at the unit holding the start of the range, so a range that begins before a table and runs
// into it reports false.
bool Range::Information(int type) const {
    requireValid(this, doc_);
    if (type != wdWithInTable) fail(kErrBadArgument, QStringLiteral("Information type %1 is not available.").arg(type));
    const detail::Unit& u = story_->unit(story_->unitAt(start_));
    for (pugi::xml_node n = u.node; n && n != story_->root(); n = n.parent())
        if (strcmp(n.name(), "w:tbl") == 0) return true;
    return false;
}

// Has two modes. If the start lies in a table, the result is that table and those around it,
// innermost first. Otherwise a non-empty range yields the outermost tables it reaches, in story
// order.
Tables Range::Tables() const {
    requireValid(this, doc_);
    std::vector<void*> out;
    const detail::Unit& u = story_->unit(story_->unitAt(start_));
    for (pugi::xml_node n = u.node; n && n != story_->root(); n = n.parent())
        if (strcmp(n.name(), "w:tbl") == 0) out.push_back(handle(n));
    if (out.empty() && end_ > start_) {
        // Tables that begin inside the range.
        for (int i = story_->unitAt(start_); i < story_->unitCount() && story_->unitStart(i) < end_; ++i) {
            // Each table met on the way up overwrites the last, so outer ends as the outermost one
            // and nested tables are not listed separately.
            pugi::xml_node outer;
            for (pugi::xml_node n = story_->unit(i).node; n && n != story_->root(); n = n.parent())
                if (strcmp(n.name(), "w:tbl") == 0) outer = n;
            // Units of one table follow each other, so comparing with the last entry is enough to
            // list the table once.
            if (outer && (out.empty() || out.back() != handle(outer))) out.push_back(handle(outer));
        }
    }
    return wordproc::Tables(doc_, out);
}

// Lists the cells of the table in which the range starts, in story order. A start outside a cell
// gives an empty list, even if the range reaches a table later.
Cells Range::Cells() const {
    requireValid(this, doc_);
    std::vector<void*> out;
    const int first = story_->unitAt(start_);
    // The end is exclusive, so the last character is at end_ - 1: a range 4..9 that stops where
    // the next cell begins does not include that cell. The maximum makes a collapsed range use its
    // start.
    const int last = story_->unitAt(std::max(start_, end_ - 1));
    pugi::xml_node startCell = cellOf(story_->unit(first).node, story_->root());
    if (!startCell) return wordproc::Cells(doc_, out);
    out.push_back(handle(startCell));
    for (int i = first + 1; i <= last; ++i) {
        pugi::xml_node c = cellOf(story_->unit(i).node, story_->root());
        // Cells of other tables, such as one nested in a listed cell, are skipped and leave
        // out.back() unchanged. When the outer cell's text resumes after the nested table, it is
        // therefore recognised and not added twice.
        if (c && tableOf(c) == tableOf(startCell) && handle(c) != out.back()) out.push_back(handle(c));
    }
    return wordproc::Cells(doc_, out);
}

void Range::Select() const {
    requireValid(this, doc_);
    doc_->selection.story_ = story_;
    doc_->selection.start_ = start_;
    doc_->selection.end_ = end_;
    // The view must follow the story so that it agrees with the new selection. Story types not
    // named here leave seekView as it was.
    switch (story_->type()) {
    case wdMainTextStory: doc_->seekView = wdSeekMainDocument; break;
    case wdPrimaryHeaderStory: doc_->seekView = wdSeekPrimaryHeader; break;
    case wdFirstPageHeaderStory: doc_->seekView = wdSeekFirstPageHeader; break;
    case wdEvenPagesHeaderStory: doc_->seekView = wdSeekEvenPagesHeader; break;
    case wdPrimaryFooterStory: doc_->seekView = wdSeekPrimaryFooter; break;
    case wdFirstPageFooterStory: doc_->seekView = wdSeekFirstPageFooter; break;
    case wdEvenPagesFooterStory: doc_->seekView = wdSeekEvenPagesFooter; break;
    default: break;
    }
}

Document& Range::Document() const {
    requireValid(this, doc_);
    return *doc_->owner;
}

// ---------------------------------------------------------------- Font, ParagraphFormat

int Font::Color() const {
    // A collapsed range reports the character before it, or the one at 0 when it stands at the
    // story's start: 5..5 reads position 4. A longer range is compared character by character, and
    // mixed colours give kUndefined.
    const Range& r = *range_;
    requireValid(&r, r.doc_);
    Story* s = r.story_;
    if (r.start_ == r.end_) {
        const int pos = r.start_ > 0 ? r.start_ - 1 : r.start_;
        return s->colorAt(pos);
    }
    const int first = s->colorAt(r.start_);
    for (int p = r.start_ + 1; p < r.end_; ++p)
        if (s->colorAt(p) != first) return kUndefined;
    return first;
}

void Font::SetColor(int color) {
    const Range& r = *range_;
    requireValid(&r, r.doc_);
    r.story_->setColor(r.start_, r.end_, color);
}

int Font::Bold() const {
    // Follows the same rules as Color, but has three results: -1 for bold, 0 for not bold and
    // kUndefined for a mixture.
    const Range& r = *range_;
    requireValid(&r, r.doc_);
    Story* s = r.story_;
    if (r.start_ == r.end_) return s->boldAt(r.start_ > 0 ? r.start_ - 1 : r.start_) ? -1 : 0;
    const bool first = s->boldAt(r.start_);
    for (int p = r.start_ + 1; p < r.end_; ++p)
        if (s->boldAt(p) != first) return kUndefined;
    return first ? -1 : 0;
}

void Font::SetBold(bool bold) {
    const Range& r = *range_;
    requireValid(&r, r.doc_);
    r.story_->setBold(r.start_, r.end_, bold);
}

int ParagraphFormat::Alignment() const {
    const Range& r = *range_;
    requireValid(&r, r.doc_);
    const detail::Unit& u = r.story_->unit(r.story_->unitAt(r.start_));
    // Reads the first paragraph of the range only. A missing element or attribute yields an empty
    // string through pugixml's null handles, so a paragraph without its own setting ends in the
    // left-aligned default, as do values not listed below.
    const std::string v = u.node.child("w:pPr").child("w:jc").attribute("w:val").value();
    if (v == "center") return wdAlignParagraphCenter;
    if (v == "right" || v == "end") return wdAlignParagraphRight;
    if (v == "both" || v == "distribute") return wdAlignParagraphJustify;
    return wdAlignParagraphLeft;
}

void ParagraphFormat::SetAlignment(int alignment) {
    const Range& r = *range_;
    requireValid(&r, r.doc_);
    r.story_->setAlignment(r.start_, r.end_, alignment);
}

// Combines the paragraphs touched by the range: -1 if they are all kept with the next, 0 if none
// is, kUndefined if they differ.
int ParagraphFormat::KeepWithNext() const {
    const Range& r = *range_;
    requireValid(&r, r.doc_);
    // While the loop runs, kUndefined means that no paragraph has been seen yet.
    int seen = kUndefined;
    for (int ui = r.story_->unitAt(r.start_); ui < r.story_->unitCount(); ++ui) {
        // The second condition lets a collapsed range at a paragraph's start see that paragraph.
        // At 10..10 the unit starting at 10 passes, while the next one, say at 15, ends the loop.
        if (const int us = r.story_->unitStart(ui); us >= r.end_ && us > r.start_) break;
        const detail::Unit& u = r.story_->unit(ui);
        if (u.rowEnd) continue;
        const int keep = onOff(u.node.child("w:pPr").child("w:keepNext")) ? -1 : 0;
        if (seen != kUndefined && seen != keep) return kUndefined;
        seen = keep;
    }
    // If the loop met nothing but row ends, there is no setting to report and the answer is 0.
    return seen == kUndefined ? 0 : seen;
}

void ParagraphFormat::SetKeepWithNext(bool keep) {
    const Range& r = *range_;
    requireValid(&r, r.doc_);
    r.story_->setKeepWithNext(r.start_, r.end_, keep);
}

// ---------------------------------------------------------------- Find

void Find::ClearFormatting() {
    // Both steps matter: the font's criteria are emptied, and with format_ off Execute ignores
    // formatting altogether.
    font_.Clear();
    format_ = false;
}

void Find::SetWrap(int v) {
    if (v != 0) fail(kErrBadArgument, QStringLiteral("Only a find that stops at the end of the story (Wrap 0) is supported."));
    wrap_ = v;
}

namespace {

// Finds, in [from, limit), the first contiguous run of characters whose formatting matches.
bool findFormatted(Story* story, int from, int limit, int color, int bold, int* outStart, int* outEnd) {
    // kUndefined switches a criterion off, so a search can ask for colour alone, bold alone or
    // both.
    auto matches = [&](int c, bool b) {
        if (color != kUndefined && c != color) return false;
        if (bold != kUndefined && b != (bold != 0)) return false;
        return true;
    };
    // The start of the open run, or -1 while there is none. It is kept from unit to unit, so a
    // match can span several paragraphs.
    int start = -1;
    const int n = story->unitCount();
    for (int ui = story->unitAt(from); ui < n; ++ui) {
        const int us = story->unitStart(ui);
        if (us >= limit) break;
        const detail::Unit& u = story->unit(ui);
        // Takes one evenly formatted piece in unit offsets and clips it to [from, limit): with
        // from at 12, a piece 0..5 of a unit at 10 becomes 12..15. A matching piece opens a run if
        // none is open; the first piece that fails closes it at its own start.
        auto visit = [&](int lo, int hi, int c, bool b) -> bool {  // true: finished
            lo = std::max(lo + us, from);
            hi = std::min(hi + us, limit);
            if (lo >= hi) return false;
            const bool m = matches(c, b);
            if (start < 0 && m) start = lo;
            else if (start >= 0 && !m) { *outStart = start; *outEnd = lo; return true; }
            return false;
        };
        if (u.rowEnd) {
            // A row end counts as one character, automatic in colour and not bold. It therefore
            // breaks a run that asks for anything else.
            if (visit(0, 1, kColorAutomatic, false)) return true;
            continue;
        }
        bool done = false;
        // Segments that end before from are skipped. In units after the first, from - us is
        // negative, hence the maximum with 0.
        for (size_t k = detail::firstSegEndingAfter(u, std::max(0, from - us)); k < u.segs.size() && !done; ++k) {
            const Seg& s = u.segs[k];
            done = visit(s.off, s.off + s.len, s.color, s.bold);
        }
        if (done) return true;
        // The mark after the content has its own colour and weight, so it can extend or end a run
        // separately from the text before it.
        if (visit(u.contentLen, u.len, u.markColor, u.markBold)) return true;
        // A match never runs on past the end of a table cell.
        if (u.cellEnd && start >= 0) {
            *outStart = start;
            *outEnd = std::min(us + u.len, limit);
            return true;
        }
    }
    // A run still open when the units or the limit run out is a match that reaches up to limit.
    if (start >= 0) {
        *outStart = start;
        *outEnd = limit;
        return true;
    }
    return false;
}

bool wordChar(QChar c) { return c.isLetterOrNumber() || c == u'_'; }

// Translates the pattern into a regular expression one character at a time. For example,
// <b[!0-9]@> becomes \b(?=\w)b[^0-9]+\b(?<=\w). Parentheses pass through as groups, other
// characters are escaped, and a result that does not compile is reported as a bad argument.
QRegularExpression wildcardPattern(const QString& text, bool matchCase) {
    // The word processor's wildcards: ? one character, * any run, [abc] [a-z] [!x], {n,m},
    // @ one or more of the previous, < > word edges, \ escapes.
    QString rx;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'?') rx += QStringLiteral(".");
        else if (c == u'*') rx += QStringLiteral(".*?");
        else if (c == u'@') rx += QStringLiteral("+");
        else if (c == u'<') rx += QStringLiteral("\\b(?=\\w)");
        else if (c == u'>') rx += QStringLiteral("\\b(?<=\\w)");
        else if (c == u'[') {
            const int close = text.indexOf(u']', i + 1);
            // A bracket without its partner is searched for literally; an open brace below is
            // treated the same way.
            if (close < 0) { rx += QStringLiteral("\\["); continue; }
            QString set = text.mid(i + 1, close - i - 1);
            if (set.startsWith(u'!')) set[0] = u'^';
            // Backslashes inside a set are doubled so that they stand for themselves and cannot
            // escape the closing bracket.
            rx += u'[' + set.replace(QStringLiteral("\\"), QStringLiteral("\\\\")) + u']';
            i = close;
        } else if (c == u'{') {
            const int close = text.indexOf(u'}', i + 1);
            if (close < 0) { rx += QStringLiteral("\\{"); continue; }
            // A semicolon is accepted as the separator too: {2;4} becomes {2,4}.
            rx += u'{' + text.mid(i + 1, close - i - 1).replace(u';', u',') + u'}';
            i = close;
        } else if (c == u'\\' && i + 1 < text.size()) {
            // The increment consumes the escaped character, so \* finds a star. A backslash at the
            // very end of the pattern has nothing to escape and falls through to the last branch,
            // which matches it literally.
            rx += QRegularExpression::escape(QString(text[++i]));
        } else if (c == u'(' || c == u')') {
            rx += c;
        } else {
            rx += QRegularExpression::escape(QString(c));
        }
    }
    QRegularExpression re(rx, matchCase ? QRegularExpression::NoPatternOption : QRegularExpression::CaseInsensitiveOption);
    if (!re.isValid()) fail(kErrBadArgument, QStringLiteral("The wildcard pattern %1 is not valid.").arg(text));
    return re;
}

}  // namespace

// Searches from the selection and moves the selection onto the match. If nothing is found, the
// selection stays where it was and found_ is false. A non-empty selection confines the search to
// itself, so a caller looping over matches must collapse the selection to its end before searching
// again.
bool Find::Execute() {
    found_ = false;
    Selection& sel = app_->Selection();
    DocumentImpl* doc = sel.doc_;
    Story* story = sel.story_;
    if (!forward_) fail(kErrBadArgument, QStringLiteral("Only forward searches are supported."));
    const int len = story->length();
    const int from = sel.start_;
    const int limit = sel.end_ > sel.start_ ? sel.end_ : len;
    // With format_ off both criteria are kUndefined, and the formatting checks below accept every
    // character.
    const int color = format_ ? font_.Color() : kUndefined;
    const int bold = format_ ? font_.Bold() : kUndefined;
    (void)doc;
    // Without text the formatting itself is what is searched for; without a formatting criterion
    // either, there is nothing to find.
    if (text_.isEmpty()) {
        if (color == kUndefined && bold == kUndefined) return false;
        int s = 0, e = 0;
        if (!findFormatted(story, from, limit, color, bold, &s, &e)) return false;
        sel.start_ = s;
        sel.end_ = e;
        found_ = true;
        return true;
    }
    auto formatOk = [&](int s, int e) {
        for (int p = s; p < e; ++p) {
            if (color != kUndefined && story->colorAt(p) != color) return false;
            if (bold != kUndefined && story->boldAt(p) != (bold != 0)) return false;
        }
        return true;
    };
    QRegularExpression re;
    if (wildcards_) re = wildcardPattern(text_, matchCase_);
    // Search a growing window so that a near match costs little on a long story.
    int window = 4096;
    for (;;) {
        // Each round starts again at from with a window four times as large, 4096 and then 16384
        // characters, until a match is accepted or the limit is reached.
        const int to = std::min(limit, from + window);
        const QString hay = story->text(from, to);
        int at = 0;
        while (at <= hay.size()) {
            int idx = -1, mlen = 0;
            if (wildcards_) {
                const auto m = re.match(hay, at);
                if (m.hasMatch()) { idx = static_cast<int>(m.capturedStart()); mlen = static_cast<int>(m.capturedLength()); }
            } else {
                idx = static_cast<int>(hay.indexOf(text_, at, matchCase_ ? Qt::CaseSensitive : Qt::CaseInsensitive));
                mlen = static_cast<int>(text_.size());
            }
            if (idx < 0) break;
            // A match touching the window's end might continue past it: widen first.
            if (to < limit && idx + mlen >= hay.size()) break;
            // A wildcard pattern can match nothing at all. Such a match is refused, and the search
            // moves on by one character.
            bool ok = mlen > 0;
            if (ok && wholeWord_) {
                // The neighbours are read from the story, not from the window, so letters just
                // outside the searched part still count as belonging to the word. At either end of
                // the story a space stands in.
                const QChar before = from + idx > 0 ? story->text(from + idx - 1, from + idx).at(0) : QChar(u' ');
                const QChar after = from + idx + mlen < len ? story->text(from + idx + mlen, from + idx + mlen + 1).at(0) : QChar(u' ');
                ok = !wordChar(before) && !wordChar(after);
            }
            if (ok) ok = formatOk(from + idx, from + idx + mlen);
            if (ok) {
                sel.start_ = from + idx;
                sel.end_ = from + idx + mlen;
                found_ = true;
                return true;
            }
            // Advances by one character rather than by the length of the refused match, so
            // overlapping candidates are tried too.
            at = idx + 1;
        }
        if (to >= limit) return false;
        window *= 4;
    }
}

// ---------------------------------------------------------------- Selection

Find& Selection::Find() { return app_->FindSettings(); }

// Replaces the selected text, if there is some, and leaves the caret after the new text, so
// successive calls append: typing two characters at 5 leaves the caret at 7.
void Selection::TypeText(const QString& text) {
    EditStep step(doc_);
    // Typing over a selection takes its first character's place and formatting.
    detail::Anchor anchor;
    // This anchor serves typing at a bare caret, for instance after Delete. If there is selected
    // text, the anchor from its deletion takes precedence.
    const detail::Anchor* use = doc_->typingAnchor(story_, start_);
    if (end_ > start_) {
        story_->deleteRange(start_, end_, &anchor);
        use = &anchor;
    }
    end_ = start_;
    int at = start_;
    const int n = story_->insertText(start_, text, &at, end_ == start_ ? use : nullptr);
    start_ = end_ = at + n;
}

// Returns how many units were moved, which may be fewer than asked for. Moving by cell adds a row
// to the table when it runs past the last cell.
int Selection::MoveRight(int unit, int count, bool extend) {
    if (count <= 0) return 0;
    if (unit == wdCharacter) {
        const int len = story_->length();
        if (extend) {
            const int old = end_;
            end_ = std::min(len, end_ + count);
            return end_ - old;
        }
        int pos = end_;
        int moved = 0;
        // Leaving a non-empty selection uses up one step, which just collapses it to its end. From
        // 3..7 with a count of 3, the caret goes to 9 and the result is 3.
        if (end_ > start_) { moved = 1; --count; }
        // The caret stops before the story's last character, whereas an extended selection above
        // may include it.
        const int target = std::min(len - 1, pos + count);
        moved += target - pos;
        start_ = end_ = target;
        return moved;
    }
    if (unit == wdCell) {
        int moved = 0;
        for (int k = 0; k < count; ++k) {
            // The unit is looked up afresh on every pass, because the previous one moved start_
            // and may have added a row.
            const detail::Unit& u = story_->unit(story_->unitAt(start_));
            pugi::xml_node tc = cellOf(u.node, story_->root());
            pugi::xml_node tr = u.rowEnd ? u.node : tc.parent();
            if (!tc && !u.rowEnd) return moved;
            while (tr && strcmp(tr.name(), "w:tr") != 0) tr = tr.parent();
            pugi::xml_node tbl = tableOf(tr);
            std::vector<pugi::xml_node> rows = rowsOf(tbl);
            pugi::xml_node next;
            // At a row end outside a cell, next stays empty and the search continues with the
            // first cell of the following row.
            if (tc) {
                auto cells = cellsOf(tr);
                auto it = std::find(cells.begin(), cells.end(), tc);
                if (it != cells.end() && it + 1 != cells.end()) next = *(it + 1);
            }
            if (!next) {
                auto rit = std::find(rows.begin(), rows.end(), tr);
                if (rit != rows.end() && rit + 1 != rows.end()) next = cellsOf(*(rit + 1)).front();
                else next = cellsOf(addRow(doc_, tbl)).front();
            }
            const int first = story_->firstUnitOf(next, start_);
            const int last = story_->lastUnitOf(next, start_);
            start_ = story_->unitStart(first);
            // Using contentLen leaves the mark of the cell's last paragraph outside the selection,
            // so typing over it replaces the content but not the mark.
            end_ = story_->unitStart(last) + story_->unit(last).contentLen;
            ++moved;
        }
        return moved;
    }
    // The function ends without a return value here, so it relies on fail not returning.
    fail(kErrBadArgument, QStringLiteral("Moving by unit %1 is not supported.").arg(unit));
}

int Selection::MoveLeft(int unit, int count, bool extend) {
    if (count <= 0) return 0;
    if (unit != wdCharacter) fail(kErrBadArgument, QStringLiteral("Moving left by unit %1 is not supported.").arg(unit));
    if (extend) {
        const int old = end_;
        // Extending to the left shrinks the selection from its end and stops at the start: 3..7
        // with a count of 10 becomes 3..3 and returns 4.
        end_ = std::max(start_, end_ - count);
        return old - end_;
    }
    int moved = 0;
    // As in MoveRight, collapsing takes one step, here to the start: 3..7 with a count of 2 puts
    // the caret at 2 and returns 2.
    if (end_ > start_) { moved = 1; --count; }
    const int target = std::max(0, start_ - count);
    moved += start_ - target;
    start_ = end_ = target;
    return moved;
}

// The target is worked out from the unit at start_, while the result is the signed distance from
// the old end_. It is negative when the target lies before that end.
int Selection::EndKey(int unit, bool extend) {
    int pos = end_;
    const int ui = story_->unitAt(start_);
    const detail::Unit& u = story_->unit(ui);
    if (unit == wdStory) {
        pos = story_->length() - 1;
    } else if (unit == wdRow) {
        pugi::xml_node tc = cellOf(u.node, story_->root());
        pugi::xml_node tr = u.rowEnd ? u.node : tc.parent();
        while (tr && strcmp(tr.name(), "w:tr") != 0) tr = tr.parent();
        // Outside a table there is no row to go to, so the selection stays unchanged and the
        // result is 0.
        if (!tr) return 0;
        auto cells = cellsOf(tr);
        const int last = story_->lastUnitOf(cells.back(), start_);
        pos = story_->unitStart(last) + story_->unit(last).contentLen;
    } else if (unit == wdLine || unit == wdParagraph) {
        // A line is treated as the whole paragraph. A row end has no content to pass over, so its
        // target is its own position.
        pos = story_->unitStart(ui) + (u.rowEnd ? 0 : u.contentLen);
    } else {
        fail(kErrBadArgument, QStringLiteral("EndKey by unit %1 is not supported.").arg(unit));
    }
    const int moved = pos - end_;
    // The maximum keeps the end from falling before the start when the selection is extended.
    if (extend) end_ = std::max(pos, start_);
    else start_ = end_ = pos;
    return moved;
}

// Mirrors EndKey, but counts a backward move as positive: from 9 to a paragraph start at 4 returns
// 5. Extending moves the start and leaves the end where it is.
int Selection::HomeKey(int unit, bool extend) {
    int pos = start_;
    const int ui = story_->unitAt(start_);
    const detail::Unit& u = story_->unit(ui);
    if (unit == wdStory) {
        pos = 0;
    } else if (unit == wdRow) {
        pugi::xml_node tc = cellOf(u.node, story_->root());
        pugi::xml_node tr = u.rowEnd ? u.node : tc.parent();
        while (tr && strcmp(tr.name(), "w:tr") != 0) tr = tr.parent();
        if (!tr) return 0;
        pos = story_->positionOfNode(cellsOf(tr).front(), start_);
    } else if (unit == wdLine || unit == wdParagraph) {
        pos = story_->unitStart(ui);
    } else {
        fail(kErrBadArgument, QStringLiteral("HomeKey by unit %1 is not supported.").arg(unit));
    }
    const int moved = start_ - pos;
    if (extend) start_ = pos;
    else start_ = end_ = pos;
    return moved;
}

}  // namespace wordproc
