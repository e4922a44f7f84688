#pragma once
// Inside the word processor: the package (zip entries, parsed parts), the stories and their
// position index, and the document that ties them to the object model.
#include "platform/wordproc/wordproc.h"

#include <pugixml.hpp>

#include <QHash>
#include <QString>
#include <map>
#include <set>
#include <optional>
#include <memory>
#include <string>
#include <string_view>
#include <algorithm>
#include <iterator>
#include <vector>

namespace platform::zip {
class Archive;
}

namespace wordproc::detail {

// ---------------------------------------------------------------- package

struct Part {
    std::string name;              // entry name inside the zip, no leading slash
    // The entry's bytes, read from the package when first asked for (Package::bytes): a letter
    // never reads most of its template's parts, and a large part is let go again once parsed.
    std::string data;
    bool inflated = true;          // false while data is still only in the source package
    size_t readSize = 0;           // the size of data when read (kept when data is let go)
    bool stored = false;           // kept uncompressed in the source
    std::unique_ptr<pugi::xml_document> xml;  // parsed on demand
    bool edited = false;           // re-serialised on save only when true
    // Elements appended to the root of an otherwise unchanged part, in order: the part is saved
    // as its own bytes with these written in before the root's end tag (Package::markAppended).
    std::vector<pugi::xml_node> appended;
    // A part never parsed that gained root children (Package::appendRoot): its root element
    // alone, holding them. Parsing the part copies them into its tree, which then holds them.
    std::unique_ptr<pugi::xml_document> shell;
    long long sourceIndex = -1;    // the entry in the package it was read from; -1 when added
    // The same entry's bytes as another package read them (stored bytes known equal): taken
    // instead of inflating the entry when they are first needed.
    std::shared_ptr<const std::string> readAs;
    // Read to its end once and found whole (its size and CRC as the package declares them), so
    // a save may copy it still compressed (Package::save checks the others first).
    bool verified = false;
};

// Limits against hostile packages.
constexpr qint64 kMaxEntryBytes = 256LL * 1024 * 1024;
constexpr qint64 kMaxTotalBytes = 1024LL * 1024 * 1024;
constexpr int kMaxXmlDepth = 1000;
// What the parsed parts may grow to in the document model: a few kilobytes of zipped,
// repetitive XML can otherwise expand to gigabytes of nodes. Real letters stay far below.
constexpr qint64 kMaxXmlBytes = 64LL * 1024 * 1024;
constexpr qint64 kMaxXmlTags = 2000000;  // start and end tags: about a million elements
// Parsed parts at least this large let their bytes go (see Package::xml).
constexpr size_t kKeepParsedBytesBelow = 512 * 1024;

class Package {
public:
    static Package load(const QString& path);  // throws Error
    Part* part(const std::string& name);
    pugi::xml_document& xml(Part& part);       // parses once; throws on malformed XML
    pugi::xml_document* xml(const std::string& name);  // null when there is no such part
    // The part's bytes as read; inflated from the package on first use. Throws on a damaged entry.
    const std::string& bytes(Part& part);
    // The same without copying bytes another package read: for a part only looked at, whose
    // bytes a template's earlier letters already hold.
    std::string_view asRead(Part& part);
    // Where root children are appended to a part (see markAppended): its parsed root, or a
    // stand-in root of its own start tag, so that a large part gaining a few elements (styles
    // an inserted letter brings) need not be parsed at all. `rootName` is the element the
    // part's root must be for the stand-in.
    pugi::xml_node appendRoot(Part& part, const char* rootName);
    void markEdited(const std::string& name);
    // The part changed only by gaining these root children, appended last (styles a file brought
    // in): saving writes them into the part's own bytes instead of re-serialising it all.
    void markAppended(const std::string& name, const std::vector<pugi::xml_node>& children);
    unsigned editCount = 0;        // grows with every markEdited: tells an undo step whether it changed anything
    // Writes every entry (edited parts re-serialised) as the file at path, which is complete or
    // not there (see save_file.cpp). Throws Error and leaves nothing behind on failure.
    void save(const QString& path);
    // The part's new content when it changed since it was read; nothing when its bytes as read
    // still stand.
    std::optional<std::string> changedBytes(Part& part);
    std::string wholeBytes(Part& part);  // the part's tree serialised
    // The entry's bytes exactly as the package file stores them (compressed or not), after its
    // method, CRC and size as the package declares them: equal for two entries only when their
    // contents and what is said of them are. Empty for a part that is not in the package file.
    std::string storedBytes(const Part& part);
    // A part that only gained root children, as its bytes with them spliced in (into out);
    // false when the part or its bytes do not allow it.
    bool joinSplice(Part& part, std::string& out);
    // Lets this package's parts be read from the package file `from` was read from.
    void shareSource(const Package& from) {
        source = from.source;
        archive_ = from.archive_;
    }

    // Relationship helpers: the targets of a part's relationships, resolved to part names.
    struct Rel { std::string id, type, target; bool external = false; };
    std::vector<Rel> rels(const std::string& partName);
    std::string relTarget(const std::string& partName, const std::string& relId);

    std::vector<std::unique_ptr<Part>> parts;
    // The package file as read: parts nobody changed are copied from it still compressed.
    std::shared_ptr<const std::string> source;

private:
    std::shared_ptr<const platform::zip::Archive> archive_;  // over source, for parts inflated on demand
    qint64 inflatedBytes_ = 0;        // against kMaxTotalBytes
    qint64 parsedBytes_ = 0;  // of the parts parsed so far, against kMaxXmlBytes
    qint64 parsedTags_ = 0;   // against kMaxXmlTags
};

// Fails with kErrBadFile when an entry of the archive has a Unicode Path name other than its plain
// name (zip_names.cpp): readers would not agree on which entry is which.
void refuseTwoNamedEntries(const platform::zip::Archive& archive, const QString& path);

// ---------------------------------------------------------------- stories

// One run of characters inside a paragraph: a w:t (len = its text length) or a one-character
// element (tab, break, symbol, inline object).
struct Seg {
    pugi::xml_node node;
    pugi::xml_node run;
    int off = 0;
    int len = 0;
    int color = kColorAutomatic;
    bool bold = false;
    pugi::xml_node top;  // the paragraph's child that holds the run (the run itself, a hyperlink, ...)
};

// A paragraph's pieces and text are held with a gap at the place of the last edit. A fill
// edits a paragraph from its start towards its end, so each edit moves the gap only as far as
// from the edit before, and a piece after the gap learns how far the edits shifted it only when
// the gap passes it. A paragraph of thousands of Quillmarks, or one red run of them, therefore
// fills in time in proportion to its length, not to the square of it.

// The pieces of a paragraph in order. Pieces are handed out by value, with their offsets as they
// are now.
class SegList {
public:
    class const_iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = Seg;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = Seg;
        const_iterator() = default;
        const_iterator(const SegList* list, size_t i) : list_(list), i_(i) {}
        Seg operator*() const { return (*list_)[i_]; }
        const_iterator& operator++() { ++i_; return *this; }
        const_iterator& operator--() { --i_; return *this; }
        const_iterator& operator+=(difference_type d) { i_ = static_cast<size_t>(static_cast<difference_type>(i_) + d); return *this; }
        const_iterator operator+(difference_type d) const { const_iterator c = *this; return c += d; }
        difference_type operator-(const const_iterator& o) const { return static_cast<difference_type>(i_) - static_cast<difference_type>(o.i_); }
        bool operator==(const const_iterator& o) const { return i_ == o.i_; }
        bool operator!=(const const_iterator& o) const { return i_ != o.i_; }

    private:
        const SegList* list_ = nullptr;
        size_t i_ = 0;
    };

    size_t size() const { return before_ + (buf_.size() - after_); }
    bool empty() const { return size() == 0; }
    Seg operator[](size_t k) const {
        if (k < before_) return buf_[k];
        Seg s = buf_[k - before_ + after_];
        s.off += shift_;
        return s;
    }
    int offAt(size_t k) const { return k < before_ ? buf_[k].off : buf_[k - before_ + after_].off + shift_; }
    int endAt(size_t k) const { return offAt(k) + (k < before_ ? buf_[k] : buf_[k - before_ + after_]).len; }
    Seg front() const { return (*this)[0]; }
    Seg back() const { return (*this)[size() - 1]; }
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }

    // The first piece ending after `off` (ending at or after it), or size().
    size_t firstEndingAfter(int off) const { return partition([&](size_t k) { return endAt(k) <= off; }); }
    size_t firstEndingAtOrAfter(int off) const { return partition([&](size_t k) { return endAt(k) < off; }); }
    // The first piece starting after `off` (starting at or after it), or size().
    size_t firstStartingAfter(int off) const { return partition([&](size_t k) { return offAt(k) <= off; }); }
    size_t firstStartingAtOrAfter(int off) const { return partition([&](size_t k) { return offAt(k) < off; }); }

    void push_back(const Seg& s) {
        moveGapTo(size());
        makeRoom(1);
        buf_[before_++] = s;
    }
    // The pieces in a vector of their own (for a list just built).
    std::vector<Seg> take() {
        std::vector<Seg> out(begin(), end());
        *this = SegList();
        return out;
    }
    // Replaces the pieces [i0, i1) with `fresh` (offsets as they are to be) and moves every piece
    // after them on by `delta` characters.
    void replace(size_t i0, size_t i1, const std::vector<Seg>& fresh, int delta) {
        moveGapTo(i1);
        before_ = i0;
        makeRoom(fresh.size());
        for (const Seg& s : fresh) buf_[before_++] = s;
        shift_ += delta;
    }

private:
    // The first k in [0, size()) for which `before(k)` is false; `before` holds for a prefix.
    template <typename Before>
    size_t partition(Before before) const {
        size_t lo = 0, hi = size();
        while (lo < hi) {
            const size_t mid = lo + (hi - lo) / 2;
            if (before(mid)) lo = mid + 1;
            else hi = mid;
        }
        return lo;
    }
    void moveGapTo(size_t k) {
        while (before_ > k) {
            Seg s = buf_[--before_];
            s.off -= shift_;
            buf_[--after_] = s;
        }
        while (before_ < k) {
            Seg s = buf_[after_++];
            s.off += shift_;
            buf_[before_++] = s;
        }
    }
    void makeRoom(size_t n) {
        if (after_ - before_ >= n) return;
        const size_t tail = buf_.size() - after_;
        std::vector<Seg> grown(std::max<size_t>(2 * buf_.size(), before_ + tail + n + 8));
        std::copy(buf_.begin(), buf_.begin() + static_cast<std::ptrdiff_t>(before_), grown.begin());
        std::copy(buf_.begin() + static_cast<std::ptrdiff_t>(after_), buf_.end(), grown.end() - static_cast<std::ptrdiff_t>(tail));
        after_ = grown.size() - tail;
        buf_ = std::move(grown);
    }

    std::vector<Seg> buf_;
    size_t before_ = 0;  // pieces before the gap: buf_[0, before_)
    size_t after_ = 0;   // the pieces after the gap: buf_[after_, end)
    int shift_ = 0;      // what the edits since added to the offsets of the pieces after the gap
};

// A paragraph's characters, with a gap at the place of the last edit (see SegList).
class GapText {
public:
    int size() const { return static_cast<int>(buf_.size() - (after_ - before_)); }
    QChar at(int i) const { return QChar(buf_[static_cast<size_t>(i) < before_ ? i : i - before_ + after_]); }
    void append(QStringView text) { replace(size(), 0, text); }
    // Puts `with` in place of the `length` characters from `from`.
    void replace(int from, int length, QStringView with) {
        moveGapTo(static_cast<size_t>(from + length));
        before_ = static_cast<size_t>(from);
        const size_t n = static_cast<size_t>(with.size());
        if (after_ - before_ < n) {
            const size_t tail = buf_.size() - after_;
            std::u16string grown(std::max<size_t>(2 * buf_.size(), before_ + tail + n + 16), u'\0');
            std::copy(buf_.begin(), buf_.begin() + static_cast<std::ptrdiff_t>(before_), grown.begin());
            std::copy(buf_.begin() + static_cast<std::ptrdiff_t>(after_), buf_.end(), grown.end() - static_cast<std::ptrdiff_t>(tail));
            after_ = grown.size() - tail;
            buf_ = std::move(grown);
        }
        std::copy(with.utf16(), with.utf16() + n, buf_.begin() + static_cast<std::ptrdiff_t>(before_));
        before_ += n;
    }
    // The characters [from, from + length) added to `out`.
    void appendTo(QString& out, int from, int length) const {
        const size_t a = static_cast<size_t>(from), b = static_cast<size_t>(from + length);
        if (a < before_) out += QStringView(buf_.data() + a, static_cast<qsizetype>(std::min(b, before_) - a));
        if (b > before_) {
            const size_t lo = std::max(a, before_);
            out += QStringView(buf_.data() + lo - before_ + after_, static_cast<qsizetype>(b - lo));
        }
    }
    // The first `c` in [from, to), or -1.
    int indexOf(QChar c, int from, int to) const {
        const size_t a = static_cast<size_t>(from), b = static_cast<size_t>(to);
        if (a < before_) {
            const QStringView head(buf_.data() + a, static_cast<qsizetype>(std::min(b, before_) - a));
            if (const qsizetype at = head.indexOf(c); at >= 0) return from + static_cast<int>(at);
        }
        if (b > before_) {
            const size_t lo = std::max(a, before_);
            const QStringView tail(buf_.data() + lo - before_ + after_, static_cast<qsizetype>(b - lo));
            if (const qsizetype at = tail.indexOf(c); at >= 0) return static_cast<int>(lo + static_cast<size_t>(at));
        }
        return -1;
    }
    // How many characters [from, to) and `other` have in common at their ends.
    int commonSuffix(int from, int to, QStringView other) const {
        int n = 0;
        const int most = std::min(to - from, static_cast<int>(other.size()));
        while (n < most && at(to - 1 - n) == other[other.size() - 1 - n]) ++n;
        return n;
    }
    QString toString() const {
        QString out;
        appendTo(out, 0, size());
        return out;
    }

private:
    void moveGapTo(size_t k) {
        if (k < before_) {
            const size_t n = before_ - k;
            std::copy_backward(buf_.begin() + static_cast<std::ptrdiff_t>(k), buf_.begin() + static_cast<std::ptrdiff_t>(before_),
                               buf_.begin() + static_cast<std::ptrdiff_t>(after_));
            before_ = k;
            after_ -= n;
        } else if (k > before_) {
            const size_t n = k - before_;
            std::copy(buf_.begin() + static_cast<std::ptrdiff_t>(after_), buf_.begin() + static_cast<std::ptrdiff_t>(after_ + n),
                      buf_.begin() + static_cast<std::ptrdiff_t>(before_));
            before_ = k;
            after_ += n;
        }
    }

    std::u16string buf_;
    size_t before_ = 0;  // characters before the gap: buf_[0, before_)
    size_t after_ = 0;   // the characters after it: buf_[after_, end)
};

// A unit of the flattened story: a paragraph (its content, its mark, and the end-of-cell mark
// when it is the last paragraph of a cell) or the end-of-row mark of a table row.
struct Unit {
    pugi::xml_node node;  // w:p or w:tr
    bool rowEnd = false;
    bool cellEnd = false;
    int contentLen = 0;   // characters before the paragraph mark
    int len = 0;          // contentLen + mark (+ cell mark); 1 for a row end
    GapText text;         // exactly len characters
    SegList segs;
    int markColor = kColorAutomatic;
    bool markBold = false;
    std::vector<char> fieldsIn;   // field state at the start: 1 = inside a field code
    std::vector<char> fieldsOut;  // field state after the paragraph
    int styleColor = kColorAutomatic;  // the paragraph style's colour and bold, which runs inherit
    bool styleBold = false;
    bool fieldChars = false;  // holds a field's begin, separate or end
};

// The index of the first piece of u that ends after content offset off (u.segs.size() if none):
// where a walk over the pieces from off begins.
inline int firstSegEndingAfter(const Unit& u, int off) { return static_cast<int>(u.segs.firstEndingAfter(off)); }

class DocumentImpl;

// Where deleted text stood: the formatting of its first character and the place of that
// character's run among its container's children (a paragraph, hyperlink, content control, field,
// smart tag, custom XML element, revision mark; after a bookmark's start). Text typed there takes
// both, as the word processor's typing over a selection does.
struct Anchor {
    bool valid = false;
    pugi::xml_node container;
    pugi::xml_node after;  // the sibling the run followed; null when it was the first content
    std::shared_ptr<pugi::xml_document> rPr;  // holds a copy of the run's w:rPr, if it had one
    // The deleted run itself when it held nothing but the deleted text: set aside, not freed, so
    // that typing there puts it back with the new text instead of building a run anew. A fill
    // replaces thousands of Quillmarks this way without growing the document's memory.
    pugi::xml_node spare;
};

class Story {
public:
    Story(DocumentImpl* doc, int type, std::string part, pugi::xml_node root)
        : doc_(doc), type_(type), part_(std::move(part)), root_(root) {}

    int type() const { return type_; }
    const std::string& partName() const { return part_; }
    pugi::xml_node root() const { return root_; }
    DocumentImpl* doc() const { return doc_; }
    bool edited() const { return edited_; }

    int length();
    QString text(int start, int end);
    // The first `c` in [from, to), or -1. What a query learns (no `c` from here to there, the
    // next one there) is kept by distance from the story's end, which an edit before it does not
    // change, so a scan that asks from further on each time reads each character about once.
    int indexOf(QChar c, int from, int to);
    int unitCount();
    Unit& unit(int i) { ensureBuilt(); return units_[i]; }
    int unitAt(int pos);      // the unit holding pos; the last unit for pos >= length
    int unitStart(int i);     // position of unit i's first character
    int unitIndexOf(pugi::xml_node node);  // the unit of a w:p / w:tr node, -1 if none
    int positionOfNode(pugi::xml_node node, int hintPos = -1);  // start of the first unit at or inside node
    int firstUnitOf(pugi::xml_node node, int hintPos = -1);     // index of that unit, -1 if none
    int lastUnitOf(pugi::xml_node node, int hintPos = -1);      // index of the last unit inside node

    // Colour / bold of one character (kColorAutomatic for a row end).
    int colorAt(int pos);
    bool boldAt(int pos);

    // Edits. Positions are story positions; each returns what the caller needs to move ranges.
    // Returns the characters removed; *anchor (when given) receives where the first one stood.
    int deleteRange(int start, int end, Anchor* anchor = nullptr);
    // Returns the characters inserted; *at receives where they went (an end-of-cell position
    // moves to before the cell's paragraph mark). With an anchor from a delete at pos, the text
    // goes where the deleted text stood, formatted as its first character was.
    int insertText(int pos, const QString& text, int* at = nullptr, const Anchor* anchor = nullptr);
    // The units of one table row, inserted after the row before it (or removed).
    void insertRowUnits(pugi::xml_node tr, int hint = -1);
    void removeUnits(int first, int count) { reindexUnits(first, count, {}); }
    int unitIndexOf(pugi::xml_node node, int hint);
    void setColor(int start, int end, int color);
    void setBold(int start, int end, bool bold);
    void setShading(int start, int end, int color);  // shading.cpp reads it back
    void setAlignment(int start, int end, int alignment);
    void setKeepWithNext(int start, int end, bool keep);
    // Makes a run begin at pos (cutting the run that holds it), so that marks can be put between
    // runs there (comments.cpp).
    void splitRunAt(int pos);
    // Splits the paragraph at pos; the new paragraph follows. Returns the new paragraph.
    pugi::xml_node splitParagraph(int pos);

    // Rebuilds the units of [first, first+count) from the XML nodes now in their place.
    void reindexUnits(int first, int count, const std::vector<pugi::xml_node>& blocks);
    void reindexUnit(int i);
    // Re-reads only the part of paragraph i around content offsets [a, b), where an edit changed
    // the XML; the rest of its index is shifted. Keeps editing a long paragraph linear.
    void reindexUnit(int i, int a, int b);
    void rebuild();  // the whole index, after structural edits
    // Deleting the whole story: every block goes but the last paragraph, emptied, whose mark
    // stays (story_clip.cpp).
    void clearAll();
    void touch();    // the story's part is edited

    // A text box's fallback copy: the w:txbxContent of the VML its alternate content falls back
    // on. While it reads as the story does, every edit call below (deleteRange, insertText,
    // splitParagraph, the formatting setters) is made on it too, at the same positions, so a
    // Quillmark filled in the box is filled in the fallback in place and nothing else of it
    // changes. Edits it cannot follow (tables, inserted files) leave it apart: see
    // fallbackNeedsContent.
    pugi::xml_node fallback;
    // On save: the fallback no longer reads as the story and the story's text changed since it
    // was read, so the fallback takes the story's content whole.
    bool fallbackNeedsContent();
    // The fallback was given the story's content whole: it reads alike from here.
    void fallbackRefilled();

private:
    void ensureBuilt();
    void buildBlocks(pugi::xml_node container, std::vector<Unit>& out, std::vector<char>& fields);
    void buildTable(pugi::xml_node tbl, std::vector<Unit>& out, std::vector<char>& fields);
    void buildRow(pugi::xml_node tr, std::vector<Unit>& out, std::vector<char>& fields);
    Unit buildParagraph(pugi::xml_node p, const std::vector<char>& fieldsIn);
    void addRunContent(Unit& u, pugi::xml_node run, std::vector<char>& fields, int pStyleColor,
                       bool pStyleBold);
    void walkInline(Unit& u, pugi::xml_node parent, std::vector<char>& fields, int pColor, bool pBold);
    void walkChild(Unit& u, pugi::xml_node c, std::vector<char>& fields, int pColor, bool pBold);
    pugi::xml_node walkTop_;  // the paragraph child being read
    void setLen(int i, int newLen);
    void extendStarts(int upto);
    void ensureBoundary(int ui, int off);
    void setRunProp(int start, int end, const char* prop, const char* val, int color, bool bold);
    // The edit calls' own work, on this story only; the public calls add the twin's.
    int deleteRangeHere(int start, int end, Anchor* anchor);
    int insertTextHere(int pos, const QString& text, int* at, const Anchor* anchor);
    pugi::xml_node splitParagraphHere(int pos);
    void setAlignmentHere(int start, int end, int alignment);
    // The fallback's own story, made when first needed; twinReady says whether it reads as this
    // story (checked again after any change not made in step).
    bool twinReady();
    template <class Edit> auto inStep(Edit edit);
    std::unique_ptr<Story> twin_;
    bool twinChecked_ = false;
    bool twinMatches_ = false;
    int inStep_ = 0;          // an edit call is being made on both
    Anchor twinAnchor_;       // where the twin's last deleted text stood, for the typing after it
    int twinAnchorAt_ = -1;   // its position; -1 when none waits
    QString readText_;        // a story with a fallback: its text as first read
    void deleteInParagraph(int ui, int a, int b, Anchor* anchor = nullptr);
    // The characters [from, to) of paragraph i's content (offsets as they were) were replaced:
    // what indexOf knew of them and before them is forgotten.
    void textEdited(int i, int from, int to, const QString& now);
    // Splits a w:t of more than kLongText characters into runs of kTextChunk, so that an edit
    // inside it copies a chunk rather than the whole text (see story.cpp).
    bool chunkLongText(int ui, int off);
    void insertInParagraph(int ui, int off, const QString& piece);
    bool insertAtAnchor(int ui, int off, const Anchor& anchor, const QString& piece);
    void captureAnchor(int pos, Anchor* anchor);

    DocumentImpl* doc_;
    int type_;
    std::string part_;
    pugi::xml_node root_;
    bool built_ = false;
    bool edited_ = false;
    std::vector<Unit> units_;
    std::vector<int> starts_;  // starts_[i] valid for i <= valid_
    int valid_ = 0;
    int total_ = 0;
    // What indexOf has learnt of one character: none in [end - clearFrom, end - clearTo), and
    // one at end - clearTo when found (positions counted back from the story's end). A few
    // stretches are kept, the least recently used forgotten first.
    struct KnownText {
        char16_t c = 0;
        int clearFrom = 0, clearTo = 0;
        bool found = false;
        quint64 used = 0;
    };
    std::vector<KnownText> known_;
    quint64 knownUses_ = 0;
};

// ---------------------------------------------------------------- document

struct ShapeInfo {
    Story* story = nullptr;
    QString name;
};

// A style's own colour and bold with what it inherits along its basedOn chain (kUndefined / -1
// when nothing on the chain says).
struct StyleInfo {
    int color = kUndefined;
    int bold = -1;
    bool resolved = false;
};

// What colour and bold resolution needs of a document's styles and theme parts (styles.cpp). It is
// made once per distinct pair of parts in a process and shared: a batch or the service fills
// letter after letter from one template, whose styles part alone is often a third of a megabyte
// of XML, and the colour search needs nothing else from it.
struct StyleSheet {
    std::map<std::string, StyleInfo> styles;  // every style of the part, resolved
    std::map<std::string, uint> themeColors;  // a:dk1 ... a:folHlink -> 0xRRGGBB
    std::set<std::string> missingBases;  // ids styles are based on that the part does not define
    std::shared_ptr<const std::string> stylesBytes;  // the styles part as read, if still held
    std::string defaultParaStyle;
    int defaultColor = kColorAutomatic;
    bool defaultBold = false;
};

struct UndoHistory;   // undo.cpp
struct UndoSnapshot;

class DocumentImpl {
public:
    DocumentImpl(Application* app, Package pkg, QString path, bool fromTemplate, QString newName);

    Application* app;
    wordproc::Document* owner = nullptr;
    Package pkg;
    QString path;       // full path, empty for a new document never saved
    QString newName;    // "DocumentN" before the first save
    bool isTemplate = false;  // saved form keeps a template's content type
    bool macroEnabled = false;
    std::string mainPart;
    std::string settingsPart;
    std::string stylesPart;
    bool dirty = false;

    Selection selection;
    // What the selection's last Delete took away: typing at that spot next puts the text back in
    // the deleted text's place and formatting. Any other edit in between voids it.
    struct PendingTyping {
        Story* story = nullptr;
        int pos = -1;
        quint64 edits = 0;
        Anchor anchor;
    } pendingTyping;
    quint64 edits = 0;  // counts edits of any story
    // The id the last comment added was given, while nothing else has changed the package since
    // (its edit count then): the next takes the one after it without looking through every part.
    struct LastComment {
        int id = -1;
        unsigned packageEdits = 0;
    } lastComment;
    const Anchor* typingAnchor(Story* story, int pos) const {
        const auto& p = pendingTyping;
        return p.story == story && p.pos == pos && p.edits == edits && p.anchor.valid ? &p.anchor : nullptr;
    }
    int seekView = 0;
    int viewType = wdPrintView;

    Story* main();
    Story* storyForSeek(int seekView);  // throws kErrViewNotAvailable
    int sectionCount();
    // The header or footer story of a section (from 0) of a kind (HeaderFooterIndex): the
    // section's own, else with `inherit` the nearest earlier section's; null when none. *own
    // tells whether it is the section's own.
    Story* headerFooter(int section, bool header, int kind, bool inherit, bool* own = nullptr);
    // The same for a caller that has the sections already: finding them walks the whole body.
    struct Section {
        pugi::xml_node sectPr;
        pugi::xml_node paragraph;  // null for the body's last section
    };
    Story* headerFooter(const std::vector<Section>& sections, int section, bool header, int kind, bool inherit,
                        bool* own = nullptr);
    std::vector<Story*> headerFooterStories();  // every section's own, each once
    std::vector<ShapeInfo>& shapes();
    Story* footnotes();
    Story* endnotes();

    // Style-driven colour / bold of runs and paragraph marks.
    int paragraphStyleColor(pugi::xml_node p, bool* bold);
    int runColor(pugi::xml_node run, int paragraphColor, bool paragraphBold, bool* bold);
    int markColor(pugi::xml_node p, bool* bold);
    // The colour a w:color element displays: its theme colour (tinted or shaded) when it names
    // one the document's theme defines, else its w:val.
    int colorOf(pugi::xml_node color);
    pugi::xml_node styleNode(const std::string& id);  // the w:style of that id, or null

    // Keeps the document's selection in place across an edit of `story`: characters at and after
    // `at` move by delta; a removed span [at, at - delta) collapses to at.
    void adjust(Story* story, int at, int delta);
    int hintFor(Story* story) const { return selection.story_ == story ? selection.start_ : -1; }

    void save(const QString& target);
    // Alternate content the stories read through (around paragraphs or text, not a run's object,
    // which goes whole): the part holding it and a digest of its choice as first read, or made
    // when an edit made it. A save rewrites its fallback only where the choice changed.
    struct AlternateNote {
        std::string part;
        quint64 digest = 0;
        bool made = false;
    };
    std::map<const void*, AlternateNote> alternates;
    void noteAlternate(pugi::xml_node ac, const std::string& part, bool made = false);
    // The empty paragraphs the stories were given to end with (Story::ensureBuilt): one still
    // empty after a table is left out of the saved part, which did not hold it.
    std::vector<pugi::xml_node> addedMarks;
    bool droppedOnSave(pugi::xml_node p) const;
    void replaceContent(pugi::xml_node to, pugi::xml_node from);
    int protectionType();
    // Fails with kErrProtected while a protection that forbids editing is enforced.
    void requireEditable();
    void unprotect(const QString& password);
    int tocCount();
    void markFieldsForUpdate();
    Story* storyOfNode(pugi::xml_node node);
    // Styles were appended to the styles part: colours and bold take them in.
    void stylesChanged(const std::vector<pugi::xml_node>& added);
    std::set<std::string> styleIds();  // of every style the styles part defines

    // Undo (undo.cpp). Each edit entry point holds an EditStep; the outermost one records the
    // document as it was, and keeps the record as one undo step when something changed. Steps
    // taken while an undo group is open count as one.
    std::shared_ptr<UndoHistory> undo;
    void beginEdit();
    void endEdit();
    void beginUndoGroup();
    void endUndoGroup();
    int undoSteps(int times);  // how many were undone
    void clearUndo();
    int undoCount() const;
    bool undoEachEdit = false;

private:
    void restoreSnapshot(UndoSnapshot& snapshot, UndoHistory& history);

    StyleInfo resolveStyle(const std::string& id, int depth);
    // Colour and bold of the styles: from the process's sheet of the same parts when there is
    // one, else read from the styles part (which then makes the sheet for the next document).
    void loadStyles();
    // The styles part's elements by id, for what needs more of a style than colour and bold.
    void loadStyleNodes();
    // The exact stored bytes of the styles and theme parts, naming the sheet they make; empty when
    // either part changed since it was read.
    std::string styleSheetKey(std::vector<Part*>& parts);
    void useSheet(std::shared_ptr<const StyleSheet> sheet);
    StyleSheet makeSheet();
    void forgetStyles();  // read afresh when next needed
    Story* makeStory(int type, const std::string& part, pugi::xml_node root);
    void collectShapes(Story* story);

    void loadTheme();
    bool themeLoaded_ = false;
    std::map<std::string, uint> themeColors_;  // a:dk1 ... a:folHlink -> 0xRRGGBB
    bool stylesLoaded_ = false;
    bool styleNodesLoaded_ = false;
    // The shared sheet styleCache_ started from; styleNodes_ then holds only styles appended since.
    std::shared_ptr<const StyleSheet> sheet_;
    std::map<std::string, pugi::xml_node> styleNodes_;
    std::map<std::string, StyleInfo> styleCache_;
    std::string defaultParaStyle_;
    int defaultColor_ = kColorAutomatic;
    bool defaultBold_ = false;

    std::vector<std::unique_ptr<Story>> stories_;
    std::map<std::string, Story*> partStories_;
    Story* main_ = nullptr;
    bool shapesLoaded_ = false;
    std::vector<ShapeInfo> shapes_;
};

// Held for the duration of one edit of the object model (see DocumentImpl::beginEdit).
class EditStep {
public:
    explicit EditStep(DocumentImpl* doc) : doc_(doc) { doc_->beginEdit(); }
    ~EditStep() { doc_->endEdit(); }
    EditStep(const EditStep&) = delete;
    EditStep& operator=(const EditStep&) = delete;

private:
    DocumentImpl* doc_;
};

// Helpers shared by the implementation files.
[[noreturn]] void fail(int number, const QString& description);
inline bool endsWith(std::string_view s, std::string_view tail) {
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}
int parseColor(const char* hex);        // "FF0000" -> 255; "auto" -> kColorAutomatic
std::string colorHex(int color);        // 255 -> "FF0000"
bool onOff(pugi::xml_node element);     // w:b, w:titlePg ...: present and not false
QString nodeText(pugi::xml_node t);     // a w:t's text as UTF-16
void setNodeText(pugi::xml_node t, const QString& text);
pugi::xml_node ensureChild(pugi::xml_node parent, const char* name, bool first = false);
pugi::xml_node tableOf(pugi::xml_node node);   // innermost w:tbl containing node (or node)
std::vector<pugi::xml_node> rowsOf(pugi::xml_node tbl);
std::vector<pugi::xml_node> cellsOf(pugi::xml_node tr);
std::vector<pugi::xml_node> blocksOf(pugi::xml_node container);  // top-level w:p / w:tbl

// Text widths and fonts (text_metrics.cpp). fitColumnsToContent gives the table's columns widths
// from what its cells hold, adding up to `available` twips; a table with no text keeps its own.
void fitColumnsToContent(DocumentImpl* doc, pugi::xml_node tbl, int available);
// The face a paragraph's text is set in where its runs name none (its style, the defaults, the theme).
QString paragraphFamily(DocumentImpl* doc, pugi::xml_node paragraph);
// The width of the text column a block (paragraph or table) stands in, in twips: its cell's, or
// its section's page less the margins.
int textWidthAt(DocumentImpl* doc, pugi::xml_node block);

// Appends a row shaped like the table's last one, with empty cells; returns it.
pugi::xml_node addRow(DocumentImpl* doc, pugi::xml_node tbl);
Story* storyOfTable(DocumentImpl* doc, pugi::xml_node tbl);

// Removing a node the object model may have handed out: see lifetime.cpp.
void discard(pugi::xml_node n);      // takes n out of the document without freeing it
bool isLive(pugi::xml_node n);       // n is still part of its document (not discarded)
void serialise(const pugi::xml_document& doc, pugi::xml_writer& writer);  // without discards

// ---------------------------------------------------------------- new parts and unique ids
// For every feature that adds parts (inserted files, embedded objects, charts): names, ids and
// content types that never clash with what the package already holds.
std::string relsPartOf(const std::string& partName);  // "word/document.xml" -> "word/_rels/document.xml.rels"
// The target of a relationship from fromPart to partName (relative when in the same folder).
std::string relativeTarget(const std::string& fromPart, const std::string& partName);
Part& addPart(Package& pkg, const std::string& name, std::string bytes);  // fails if the name is taken
// folder + stem + N (+ "." + ext) with the smallest N from 1 that no part uses.
std::string freshPartName(Package& pkg, const std::string& folder, const std::string& stem, const std::string& ext);
// A new relationship of partName (its .rels part made when missing); returns its fresh id.
std::string addRelationship(Package& pkg, const std::string& partName, const std::string& type,
                            const std::string& target, bool external = false);
std::string contentTypeOf(Package& pkg, const std::string& partName);  // empty when unknown
// Makes partName read as type: a Default for a new extension, else an Override.
void setPartContentType(Package& pkg, const std::string& partName, const std::string& type);
// A drawing id (wp:docPr/@id) above every one in the document's parts.
unsigned nextDrawingId(Package& pkg);
unsigned nextDrawingId(DocumentImpl& doc);
// Copies the xmlns: declarations of `from` that `to` lacks (content moved between parts).
void declareNamespaces(pugi::xml_node from, pugi::xml_node to);
// Also for charts (parts.cpp): an XML part with its root element, the first free name of a
// "%d" pattern and content-type entries.
Part& addXmlPart(Package& pkg, const std::string& name, const char* rootName, const char* rootNs);
std::string uniquePartName(Package& pkg, const char* pattern);  // first free "%d" from 1
void addContentTypeOverride(Package& pkg, const std::string& partName, const std::string& type);
void addContentTypeDefault(Package& pkg, const std::string& extension, const std::string& type);

// ---------------------------------------------------------------- copying content between packages
// A package's body placed at pos of story (insert_file.cpp); with keepSections the section breaks
// inside the body come along. Returns the characters added; *at receives where they begin.
int insertPackageBody(DocumentImpl* doc, Story* story, int pos, Package& src, int* at, bool keepSections);
// A legacy binary document or rich text converted to a package with LibreOffice, in a private
// folder (insert_file.cpp); fails with kErrFileNotFound naming the file.
Package convertLegacyDocument(const QString& fileName);
// The settings part's root element, the part made first when create is set (mail_merge.cpp);
// null without one.
pugi::xml_node settingsRoot(DocumentImpl* doc, bool create);
// The package of a file being opened: a legacy binary document is converted first (save_as2.cpp).
Package loadForOpening(const QString& path);

inline pugi::xml_node node(void* p) { return pugi::xml_node(static_cast<pugi::xml_node_struct*>(p)); }
inline void* handle(pugi::xml_node n) { return n.internal_object(); }

}  // namespace wordproc::detail
