// A story's characters and their index. The story is flattened into units (paragraphs and
// end-of-row marks), each with its own cached text and length; unit start positions are prefix
// sums kept valid only up to the first unit edited since, and extended lazily as positions further
// on are asked for. A scan that moves forward through the story while editing behind itself (the
// engine's find-and-replace loop) therefore costs time in proportion to the story, not to the
// square of it.
#include "platform/wordproc/model.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <type_traits>

namespace wordproc::detail {

// ---------------------------------------------------------------- helpers

int parseColor(const char* hex) {
    if (!hex || !*hex) return kUndefined;
    if (strcmp(hex, "auto") == 0) return kColorAutomatic;
    bool ok = false;
    const uint v = QString::fromLatin1(hex).toUInt(&ok, 16);
    if (!ok) return kColorAutomatic;
    const int r = (v >> 16) & 0xFF, g = (v >> 8) & 0xFF, b = v & 0xFF;
    return r | (g << 8) | (b << 16);
}

std::string colorHex(int color) {
    if (color == kColorAutomatic) return "auto";
    char buf[8];
    snprintf(buf, sizeof buf, "%02X%02X%02X", color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
    return buf;
}

bool onOff(pugi::xml_node e) {
    if (!e) return false;
    const char* v = e.attribute("w:val").value();
    return !(strcmp(v, "0") == 0 || strcmp(v, "false") == 0 || strcmp(v, "off") == 0);
}

QString nodeText(pugi::xml_node t) { return QString::fromUtf8(t.text().get()); }

void setNodeText(pugi::xml_node t, const QString& text) {
    const QByteArray u = text.toUtf8();
    if (!t.first_child()) t.append_child(pugi::node_pcdata);
    t.first_child().set_value(u.constData());
    for (pugi::xml_node extra = t.first_child().next_sibling(); extra;) {
        pugi::xml_node next = extra.next_sibling();
        t.remove_child(extra);
        extra = next;
    }
    const bool needsPreserve = !text.isEmpty() && (text.front().isSpace() || text.back().isSpace());
    if (needsPreserve && !t.attribute("xml:space"))
        t.append_attribute("xml:space") = "preserve";
}

namespace {

// Text without the characters that become elements of their own (tab, line, page, column break).
bool isPlainText(const QString& text) {
    for (QChar c : text)
        if (c == u'\t' || c == u'\x0b' || c == u'\x0c' || c == u'\x0e') return false;
    return true;
}

// Revision marks in a run's properties: text typed in the run's place does not take them.
const char* const kRevisionMarks[] = {"w:ins", "w:del", "w:moveFrom", "w:moveTo", "w:rPrChange"};

// Child orders of the property elements we write into, so that edited XML stays schema-valid.
const char* const kRPrOrder[] = {
    "w:rStyle", "w:rFonts", "w:b", "w:bCs", "w:i", "w:iCs", "w:caps", "w:smallCaps", "w:strike",
    "w:dstrike", "w:outline", "w:shadow", "w:emboss", "w:imprint", "w:noProof", "w:snapToGrid",
    "w:vanish", "w:webHidden", "w:color", "w:spacing", "w:w", "w:kern", "w:position", "w:sz",
    "w:szCs", "w:highlight", "w:u", "w:effect", "w:bdr", "w:shd", "w:fitText", "w:vertAlign",
    "w:rtl", "w:cs", "w:em", "w:lang", "w:eastAsianLayout", "w:specVanish", "w:oMath",
    "w:ins", "w:del", "w:moveFrom", "w:moveTo", "w:rPrChange", nullptr};
const char* const kPPrOrder[] = {
    "w:pStyle", "w:keepNext", "w:keepLines", "w:pageBreakBefore", "w:framePr", "w:widowControl",
    "w:numPr", "w:suppressLineNumbers", "w:pBdr", "w:shd", "w:tabs", "w:suppressAutoHyphens",
    "w:kinsoku", "w:wordWrap", "w:overflowPunct", "w:topLinePunct", "w:autoSpaceDE",
    "w:autoSpaceDN", "w:bidi", "w:adjustRightInd", "w:snapToGrid", "w:spacing", "w:ind",
    "w:contextualSpacing", "w:mirrorIndents", "w:suppressOverlap", "w:jc", "w:textDirection",
    "w:textAlignment", "w:textboxTightWrap", "w:outlineLvl", "w:divId", "w:cnfStyle", "w:rPr",
    "w:sectPr", "w:pPrChange", nullptr};

int orderOf(const char* const* order, const char* name) {
    for (int i = 0; order[i]; ++i)
        if (strcmp(order[i], name) == 0) return i;
    return 1000;
}

pugi::xml_node orderedChild(pugi::xml_node parent, const char* name, const char* const* order) {
    if (auto c = parent.child(name)) return c;
    const int mine = orderOf(order, name);
    for (auto c : parent.children()) {
        if (c.type() == pugi::node_element && orderOf(order, c.name()) > mine)
            return parent.insert_child_before(name, c);
    }
    return parent.append_child(name);
}

pugi::xml_node runProps(pugi::xml_node run) {
    if (auto r = run.child("w:rPr")) return r;
    return run.prepend_child("w:rPr");
}

pugi::xml_node paraProps(pugi::xml_node p) {
    if (auto r = p.child("w:pPr")) return r;
    return p.prepend_child("w:pPr");
}

void applyProp(pugi::xml_node rPr, const char* prop, int color, bool bold) {
    if (strcmp(prop, "color") == 0) {
        auto c = orderedChild(rPr, "w:color", kRPrOrder);
        c.remove_attribute("w:themeColor");
        c.remove_attribute("w:themeShade");
        c.remove_attribute("w:themeTint");
        const std::string hex = colorHex(color);
        if (!c.attribute("w:val")) c.append_attribute("w:val");
        c.attribute("w:val") = hex.c_str();
    } else if (strcmp(prop, "shd") == 0) {
        // Character shading: a clear pattern whose background is the colour.
        auto shd = orderedChild(rPr, "w:shd", kRPrOrder);
        for (const char* a : {"w:val", "w:color", "w:fill", "w:themeFill", "w:themeFillShade", "w:themeFillTint"})
            shd.remove_attribute(a);
        shd.append_attribute("w:val") = "clear";
        shd.append_attribute("w:color") = "auto";
        shd.append_attribute("w:fill") = color == kColorAutomatic ? "auto" : colorHex(color).c_str();
    } else if (strcmp(prop, "bold") == 0) {
        auto b = orderedChild(rPr, "w:b", kRPrOrder);
        b.remove_attribute("w:val");
        if (!bold) b.append_attribute("w:val") = "0";
    }
}

bool isName(pugi::xml_node n, const char* name) { return strcmp(n.name(), name) == 0; }

bool visible(const std::vector<char>& fields) {
    for (char c : fields)
        if (c) return false;
    return true;
}

// True when p is the last block of a table cell (through content controls).
bool lastInCell(pugi::xml_node p) {
    pugi::xml_node n = p;
    for (;;) {
        for (auto s = n.next_sibling(); s; s = s.next_sibling()) {
            if (isName(s, "w:p") || isName(s, "w:tbl") || isName(s, "w:sdt") || isName(s, "w:customXml"))
                return false;
        }
        pugi::xml_node parent = n.parent();
        if (!parent) return false;
        if (isName(parent, "w:tc")) return true;
        if (isName(parent, "w:sdtContent")) { n = parent.parent(); continue; }
        if (isName(parent, "w:customXml")) { n = parent; continue; }
        return false;
    }
}

void splitRunBefore(pugi::xml_node run, pugi::xml_node child) {
    pugi::xml_node r2 = run.parent().insert_child_after(run.name(), run);
    for (auto a : run.attributes()) r2.append_attribute(a.name()) = a.value();
    if (auto rPr = run.child("w:rPr")) r2.append_copy(rPr);
    std::vector<pugi::xml_node> moving;
    for (auto c = child; c; c = c.next_sibling()) moving.push_back(c);
    for (auto c : moving) r2.append_move(c);
}

// The direct child of run that holds n (a drawing may sit inside mc:AlternateContent/mc:Choice).
pugi::xml_node runChild(pugi::xml_node run, pugi::xml_node n) {
    while (n && n.parent() != run) n = n.parent();
    return n;
}

// Property children (w:pPr, w:sdtPr, w:smartTagPr, w:customXmlPr ...) come before content.
bool isProps(pugi::xml_node n) {
    const size_t len = strlen(n.name());
    return (len > 2 && strcmp(n.name() + len - 2, "Pr") == 0) || isName(n, "w:fldData");
}

bool firstContent(pugi::xml_node n) {
    for (auto s = n.previous_sibling(); s; s = s.previous_sibling())
        if (s.type() == pugi::node_element && !isProps(s)) return false;
    return true;
}

void moveFrom(pugi::xml_node first, pugi::xml_node into) {
    std::vector<pugi::xml_node> moving;
    for (auto c = first; c; c = c.next_sibling()) moving.push_back(c);
    for (auto c : moving) into.append_move(c);
}

// Makes n a direct child of paragraph p by splitting the inline containers between them
// (hyperlink, content control, smart tag, custom XML, revision mark) in two: n and what follows
// it go into a copy of each container placed right after the original. What follows n inside a
// simple field leaves the field, which cannot hold a paragraph mark. Returns the child of p
// where the second part begins; the alternate content made on the way goes into `made`.
pugi::xml_node liftToParagraph(pugi::xml_node p, pugi::xml_node n, std::vector<pugi::xml_node>& made) {
    while (n && n.parent() && n.parent() != p) {
        pugi::xml_node parent = n.parent();
        // A content control's and an alternate content's text lies one level further in.
        const bool inner = isName(parent, "w:sdtContent") || isName(parent, "mc:Choice");
        pugi::xml_node container = inner ? parent.parent() : parent;
        if (firstContent(n)) {
            n = container;
            continue;
        }
        if (isName(container, "w:fldSimple")) {
            pugi::xml_node at = container;
            std::vector<pugi::xml_node> moving;
            for (auto c = n; c; c = c.next_sibling()) moving.push_back(c);
            for (auto c : moving) at = container.parent().insert_move_after(c, at);
            n = moving.front();
            continue;
        }
        pugi::xml_node copy = container.parent().insert_child_after(container.name(), container);
        for (auto a : container.attributes()) copy.append_attribute(a.name()) = a.value();
        for (auto c : container.children())
            if (c.type() == pugi::node_element && isProps(c)) {
                pugi::xml_node pr = copy.append_copy(c);
                if (auto id = pr.child("w:id")) pr.remove_child(id);  // a content control's id is its own
            }
        if (inner) {
            pugi::xml_node content = copy.append_child(parent.name());
            for (auto a : parent.attributes()) content.append_attribute(a.name()) = a.value();
            moveFrom(n, content);
            if (isName(parent, "mc:Choice")) {
                copy.append_child("mc:Fallback");  // filled on save
                made.push_back(copy);
            }
        } else {
            moveFrom(n, copy);
        }
        n = copy;
    }
    return n;
}

// Fills a run with text, tabs and breaks, after `after` (or before `before`, or at its end).
void fillRun(pugi::xml_node run, pugi::xml_node after, pugi::xml_node before, const QString& piece) {
    auto place = [&](const char* name) {
        pugi::xml_node n;
        if (after) n = run.insert_child_after(name, after);
        else if (before) n = run.insert_child_before(name, before);
        else n = run.append_child(name);
        after = n;
        before = pugi::xml_node();
        return n;
    };
    QString chunk;
    auto flush = [&] {
        if (!chunk.isEmpty()) setNodeText(place("w:t"), chunk);
        chunk.clear();
    };
    for (QChar c : piece) {
        if (c == u'\t') { flush(); place("w:tab"); }
        else if (c == u'\x0b') { flush(); place("w:br"); }
        else if (c == u'\x0c') { flush(); place("w:br").append_attribute("w:type") = "page"; }
        else if (c == u'\x0e') { flush(); place("w:br").append_attribute("w:type") = "column"; }
        else chunk += c;
    }
    flush();
}

}  // namespace

pugi::xml_node ensureChild(pugi::xml_node parent, const char* name, bool first) {
    if (auto c = parent.child(name)) return c;
    return first ? parent.prepend_child(name) : parent.append_child(name);
}

// ---------------------------------------------------------------- building

void Story::ensureBuilt() {
    if (built_) return;
    units_.clear();
    known_.clear();
    std::vector<char> fields;
    buildBlocks(root_, units_, fields);
    if (units_.empty() || units_.back().rowEnd) {
        // A story always ends with a paragraph mark, as the word processor gives one to a story
        // that is empty or ends in a table; the body's section properties stay last.
        pugi::xml_node sectPr = root_.last_child();
        pugi::xml_node p = isName(sectPr, "w:sectPr") ? root_.insert_child_before("w:p", sectPr)
                                                       : root_.append_child("w:p");
        units_.push_back(buildParagraph(p, fields));
        doc_->addedMarks.push_back(p);  // not saved while it stays empty after a table
    }
    starts_.assign(units_.size() + 1, 0);
    valid_ = 0;
    total_ = 0;
    for (const auto& u : units_) total_ += u.len;
    built_ = true;
    if (fallback && readText_.isEmpty()) readText_ = text(0, total_);
}

void Story::buildBlocks(pugi::xml_node container, std::vector<Unit>& out, std::vector<char>& fields) {
    for (auto c : container.children()) {
        if (c.type() != pugi::node_element) continue;
        const char* n = c.name();
        if (strcmp(n, "w:p") == 0) {
            out.push_back(buildParagraph(c, fields));
            fields = out.back().fieldsOut;
        } else if (strcmp(n, "w:tbl") == 0) {
            buildTable(c, out, fields);
        } else if (strcmp(n, "w:sdt") == 0) {
            if (auto content = c.child("w:sdtContent")) buildBlocks(content, out, fields);
        } else if (strcmp(n, "mc:AlternateContent") == 0) {
            doc_->noteAlternate(c, part_);
            if (auto choice = c.child("mc:Choice")) buildBlocks(choice, out, fields);
        } else if (strcmp(n, "w:customXml") == 0 || strcmp(n, "w:ins") == 0 || strcmp(n, "w:moveTo") == 0 ||
                   strcmp(n, "w:smartTag") == 0) {
            buildBlocks(c, out, fields);
        } else if (strcmp(n, "w:footnote") == 0 || strcmp(n, "w:endnote") == 0) {
            const std::string type = c.attribute("w:type").value();
            if (type.empty() || type == "normal") buildBlocks(c, out, fields);
        }
    }
}

void Story::buildTable(pugi::xml_node tbl, std::vector<Unit>& out, std::vector<char>& fields) {
    for (auto tr : rowsOf(tbl)) buildRow(tr, out, fields);
}

// A row's cells, then its end-of-row mark.
void Story::buildRow(pugi::xml_node tr, std::vector<Unit>& out, std::vector<char>& fields) {
    for (auto tc : cellsOf(tr)) {
        const size_t before = out.size();
        buildBlocks(tc, out, fields);
        if (out.size() == before || out.back().rowEnd) {
            // A cell ends with a paragraph (its mark carries the end-of-cell mark); one that
            // lost it is given an empty one, as the word processor repairs it on opening.
            out.push_back(buildParagraph(tc.append_child("w:p"), fields));
            fields = out.back().fieldsOut;
        }
    }
    Unit u;
    u.node = tr;
    u.rowEnd = true;
    u.len = 1;
    u.text.append(u"\a");
    u.fieldsIn = fields;
    u.fieldsOut = fields;
    out.push_back(std::move(u));
}

Unit Story::buildParagraph(pugi::xml_node p, const std::vector<char>& fieldsIn) {
    Unit u;
    u.node = p;
    u.fieldsIn = fieldsIn;
    std::vector<char> fields = fieldsIn;
    bool pBold = false;
    const int pColor = doc_->paragraphStyleColor(p, &pBold);
    u.styleColor = pColor;
    u.styleBold = pBold;
    walkInline(u, p, fields, pColor, pBold);
    u.contentLen = u.text.size();
    u.markColor = doc_->markColor(p, &u.markBold);
    u.text.append(u"\r");
    u.cellEnd = lastInCell(p);
    if (u.cellEnd) u.text.append(u"\a");
    u.len = u.text.size();
    u.fieldsOut = fields;
    return u;
}

void Story::walkInline(Unit& u, pugi::xml_node parent, std::vector<char>& fields, int pColor, bool pBold) {
    const bool top = parent == u.node;
    for (auto c : parent.children()) {
        if (top) walkTop_ = c;
        walkChild(u, c, fields, pColor, pBold);
    }
}

void Story::walkChild(Unit& u, pugi::xml_node c, std::vector<char>& fields, int pColor, bool pBold) {
    if (c.type() != pugi::node_element) return;
    const char* n = c.name();
    if (strcmp(n, "w:r") == 0) {
        addRunContent(u, c, fields, pColor, pBold);
    } else if (strcmp(n, "w:hyperlink") == 0 || strcmp(n, "w:fldSimple") == 0 || strcmp(n, "w:ins") == 0 ||
               strcmp(n, "w:moveTo") == 0 || strcmp(n, "w:smartTag") == 0 || strcmp(n, "w:customXml") == 0 ||
               strcmp(n, "w:sdtContent") == 0 || strcmp(n, "w:dir") == 0 || strcmp(n, "w:bdo") == 0) {
        walkInline(u, c, fields, pColor, pBold);
    } else if (strcmp(n, "w:sdt") == 0) {
        if (auto content = c.child("w:sdtContent")) walkInline(u, content, fields, pColor, pBold);
    } else if (strcmp(n, "mc:AlternateContent") == 0) {
        // The choice is what a current word processor shows; the fallback follows it on save.
        doc_->noteAlternate(c, part_);
        if (auto choice = c.child("mc:Choice")) walkInline(u, choice, fields, pColor, pBold);
    }
    // w:del, w:moveFrom (deleted text), w:pPr, bookmarks, math: no characters.
}

void Story::addRunContent(Unit& u, pugi::xml_node run, std::vector<char>& fields, int pColor, bool pBold) {
    bool bold = false;
    const int color = doc_->runColor(run, pColor, pBold, &bold);
    auto add = [&](pugi::xml_node node, const QString& text) {
        Seg s;
        s.node = node;
        s.run = run;
        s.off = u.text.size();
        s.len = static_cast<int>(text.size());
        s.color = color;
        s.bold = bold;
        s.top = walkTop_;
        u.text.append(text);
        u.segs.push_back(s);
    };
    auto one = [&](pugi::xml_node node, char16_t ch) { add(node, QString(QChar(ch))); };
    std::vector<pugi::xml_node> children;
    for (auto c : run.children()) children.push_back(c);
    for (size_t i = 0; i < children.size(); ++i) {
        pugi::xml_node c = children[i];
        if (c.type() != pugi::node_element) continue;
        const char* n = c.name();
        if (strcmp(n, "w:fldChar") == 0) {
            u.fieldChars = true;
            const std::string t = c.attribute("w:fldCharType").value();
            if (t == "begin") fields.push_back(1);
            else if (t == "separate") { if (!fields.empty()) fields.back() = 0; }
            else if (t == "end") { if (!fields.empty()) fields.pop_back(); }
            continue;
        }
        if (strcmp(n, "mc:AlternateContent") == 0) {
            // The choice holds what a current word processor shows; the fallback is a copy.
            if (auto choice = c.child("mc:Choice"))
                for (auto cc : choice.children()) children.insert(children.begin() + i + 1, cc);
            continue;
        }
        if (!visible(fields)) continue;
        if (strcmp(n, "w:t") == 0) {
            const QString text = nodeText(c);
            if (!text.isEmpty()) add(c, text);
        } else if (strcmp(n, "w:tab") == 0 || strcmp(n, "w:ptab") == 0) {
            one(c, u'\t');
        } else if (strcmp(n, "w:br") == 0) {
            const std::string t = c.attribute("w:type").value();
            one(c, t == "page" ? u'\x0c' : t == "column" ? u'\x0e' : u'\x0b');
        } else if (strcmp(n, "w:cr") == 0) {
            one(c, u'\x0b');
        } else if (strcmp(n, "w:noBreakHyphen") == 0) {
            one(c, u'\x1e');
        } else if (strcmp(n, "w:softHyphen") == 0) {
            one(c, u'\x1f');
        } else if (strcmp(n, "w:sym") == 0) {
            bool ok = false;
            const uint ch = QString::fromLatin1(c.attribute("w:char").value()).toUInt(&ok, 16);
            one(c, ok && ch > 0 && ch < 0xFFFF ? char16_t(ch) : u'(');
        } else if (strcmp(n, "w:drawing") == 0) {
            if (c.child("wp:inline")) one(c, u'\x01');
        } else if (strcmp(n, "w:object") == 0) {
            one(c, u'\x01');
        } else if (strcmp(n, "w:pict") == 0) {
            bool floating = false;
            for (auto s : c.children())
                if (std::string(s.attribute("style").value()).find("position:absolute") != std::string::npos) floating = true;
            if (!floating) one(c, u'\x01');
        } else if (strcmp(n, "w:footnoteReference") == 0 || strcmp(n, "w:endnoteReference") == 0) {
            one(c, u'\x02');
        }
    }
}

int Story::length() {
    ensureBuilt();
    return total_;
}

int Story::unitCount() {
    ensureBuilt();
    return static_cast<int>(units_.size());
}

void Story::extendStarts(int upto) {
    while (valid_ < upto) {
        starts_[valid_ + 1] = starts_[valid_] + units_[valid_].len;
        ++valid_;
    }
}

int Story::unitStart(int i) {
    ensureBuilt();
    extendStarts(i);
    return starts_[i];
}

int Story::unitAt(int pos) {
    ensureBuilt();
    const int n = static_cast<int>(units_.size());
    if (pos >= total_) return n - 1;
    if (pos < 0) pos = 0;
    while (valid_ < n && starts_[valid_] <= pos) {
        if (starts_[valid_] + units_[valid_].len > pos) return valid_;
        starts_[valid_ + 1] = starts_[valid_] + units_[valid_].len;
        ++valid_;
    }
    auto it = std::upper_bound(starts_.begin(), starts_.begin() + valid_ + 1, pos);
    return static_cast<int>(it - starts_.begin()) - 1;
}

int Story::unitIndexOf(pugi::xml_node node) { return unitIndexOf(node, -1); }

int Story::unitIndexOf(pugi::xml_node node, int hint) {
    ensureBuilt();
    const int n = static_cast<int>(units_.size());
    const int from = hint >= 0 ? std::max(0, unitAt(hint) - 1) : 0;
    for (int d = 0; from + d < n || from - d - 1 >= 0; ++d)
        for (int i : {from + d, from - d - 1})
            if (i >= 0 && i < n && units_[i].node == node) return i;
    return -1;
}

namespace {
bool within(pugi::xml_node n, pugi::xml_node ancestor, pugi::xml_node stop) {
    for (; n; n = n.parent()) {
        if (n == ancestor) return true;
        if (n == stop) return false;
    }
    return false;
}
}  // namespace

int Story::firstUnitOf(pugi::xml_node node, int hint) {
    ensureBuilt();
    const int n = static_cast<int>(units_.size());
    const int from = hint >= 0 ? std::max(0, unitAt(hint) - 1) : 0;
    // Look outward from the hint, nearest first: the node is nearly always close to the
    // selection, and a whole-story scan per lookup makes long letters quadratic. Then step back
    // to the node's first unit.
    for (int d = 0; from + d < n || from - d - 1 >= 0; ++d) {
        for (int i : {from + d, from - d - 1}) {
            if (i < 0 || i >= n || !within(units_[i].node, node, root_)) continue;
            while (i > 0 && within(units_[i - 1].node, node, root_)) --i;
            return i;
        }
    }
    return -1;
}

int Story::lastUnitOf(pugi::xml_node node, int hint) {
    int i = firstUnitOf(node, hint);
    if (i < 0) return -1;
    const int n = static_cast<int>(units_.size());
    while (i + 1 < n && within(units_[i + 1].node, node, root_)) ++i;
    return i;
}

int Story::positionOfNode(pugi::xml_node node, int hint) {
    const int i = firstUnitOf(node, hint);
    return i < 0 ? -1 : unitStart(i);
}

void Story::insertRowUnits(pugi::xml_node tr, int hint) {
    ensureBuilt();
    // After the end-of-row unit of the row before, or before the first unit of the row after.
    int at = -1;
    for (auto prev = tr.previous_sibling("w:tr"); prev && at < 0; prev = prev.previous_sibling("w:tr")) {
        const int i = unitIndexOf(prev, hint);
        if (i >= 0) at = i + 1;
    }
    if (at < 0) {
        for (auto next = tr.next_sibling("w:tr"); next && at < 0; next = next.next_sibling("w:tr"))
            at = firstUnitOf(next, hint);
    }
    if (at < 0) { rebuild(); return; }
    reindexUnits(at, 0, {tr});
}

QString Story::text(int start, int end) {
    ensureBuilt();
    start = std::clamp(start, 0, total_);
    end = std::clamp(end, start, total_);
    QString out;
    out.reserve(end - start);
    int pos = start;
    int i = unitAt(pos);
    while (pos < end && i < static_cast<int>(units_.size())) {
        const int us = unitStart(i);
        const Unit& u = units_[i];
        const int a = pos - us;
        const int b = std::min(u.len, end - us);
        u.text.appendTo(out, a, b - a);
        pos = us + b;
        ++i;
    }
    return out;
}

int Story::indexOf(QChar c, int from, int to) {
    ensureBuilt();
    from = std::clamp(from, 0, total_);
    to = std::clamp(to, from, total_);
    const auto scan = [this](QChar ch, int a, int b) {
        for (int i = unitAt(a); a < b && i < static_cast<int>(units_.size()); ++i) {
            const int us = unitStart(i);
            const Unit& u = units_[i];
            const int end = std::min(u.len, b - us);
            if (const int at = u.text.indexOf(ch, a - us, end); at >= 0) return us + at;
            a = us + end;
        }
        return -1;
    };
    // The stretch known for c that holds `from`, if any.
    for (KnownText& known : known_) {
        const int clearFrom = total_ - known.clearFrom, clearTo = total_ - known.clearTo;
        if (known.c != c.unicode() || from < clearFrom || from > clearTo) continue;
        known.used = ++knownUses_;
        if (known.found) return clearTo < to ? clearTo : -1;
        if (to <= clearTo) return -1;
        // Clear up to clearTo: only what lies beyond is read.
        const int at = scan(c, clearTo, to);
        known.clearTo = total_ - (at >= 0 ? at : to);
        known.found = at >= 0;
        return at;
    }
    const int at = scan(c, from, to);
    constexpr size_t kKnownStretches = 16;
    KnownText fresh{c.unicode(), total_ - from, total_ - (at >= 0 ? at : to), at >= 0, ++knownUses_};
    if (known_.size() < kKnownStretches) {
        known_.push_back(fresh);
    } else {
        *std::min_element(known_.begin(), known_.end(),
                          [](const KnownText& x, const KnownText& y) { return x.used < y.used; }) = fresh;
    }
    return at;
}

void Story::textEdited(int i, int from, int to, const QString& now) {
    if (known_.empty()) return;
    // Only what really changed counts: the paragraph's children around an edit are read again
    // whole, and the text after the edit is as it was.
    const int sameEnd = units_[i].text.commonSuffix(from, to, now);
    const int us = unitStart(i);
    const int editEnd = us + to - static_cast<int>(sameEnd);
    // Positions from the edit's end on keep their distance from the story's end; what was known
    // of text before there is forgotten.
    std::erase_if(known_, [&](KnownText& k) {
        const int clearFrom = total_ - k.clearFrom, clearTo = total_ - k.clearTo;
        if (clearTo < editEnd || (!k.found && clearTo == editEnd)) return true;
        if (clearFrom < editEnd) k.clearFrom = total_ - editEnd;
        return false;
    });
}

namespace {
// The piece holding content offset off, if any.
std::optional<Seg> segAt(const Unit& u, int off) {
    const size_t k = u.segs.firstStartingAfter(off);
    if (k == 0) return std::nullopt;
    Seg s = u.segs[k - 1];
    if (off < s.off + s.len) return s;
    return std::nullopt;
}
}  // namespace

int Story::colorAt(int pos) {
    const int i = unitAt(pos);
    const Unit& u = units_[i];
    if (u.rowEnd) return kColorAutomatic;
    const int off = pos - unitStart(i);
    if (off >= u.contentLen) return u.markColor;
    const std::optional<Seg> s = segAt(u, off);
    return s ? s->color : kColorAutomatic;
}

bool Story::boldAt(int pos) {
    const int i = unitAt(pos);
    const Unit& u = units_[i];
    if (u.rowEnd) return false;
    const int off = pos - unitStart(i);
    if (off >= u.contentLen) return u.markBold;
    const std::optional<Seg> s = segAt(u, off);
    return s && s->bold;
}

// ---------------------------------------------------------------- re-indexing

void Story::setLen(int i, int newLen) {
    total_ += newLen - units_[i].len;
    units_[i].len = newLen;
    valid_ = std::min(valid_, i);
}

void Story::reindexUnit(int i) {
    ensureBuilt();
    Unit& old = units_[i];
    if (old.rowEnd) return;
    Unit u = buildParagraph(old.node, old.fieldsIn);
    known_.clear();
    const int newLen = u.len;
    u.len = old.len;
    units_[i] = std::move(u);
    setLen(i, newLen);
    touch();
}

void Story::reindexUnit(int i, int a, int b) {
    ensureBuilt();
    Unit& u = units_[i];
    if (u.rowEnd) return;
    // Field codes hide text up to their separator, so an edit there can change what is visible
    // anywhere after it: those paragraphs are read again whole.
    if (!u.fieldsIn.empty() || u.fieldChars || u.segs.empty()) return reindexUnit(i);
    const SegList& segs = u.segs;
    const int n = static_cast<int>(segs.size());
    // The pieces the edit may have touched: from the one ending at a to the one starting after b
    // (so the pieces on both sides of an edit at a boundary), widened to whole paragraph children.
    int i0 = static_cast<int>(segs.firstEndingAtOrAfter(a));
    i0 = std::max(0, std::min(i0, n - 1));
    while (i0 > 0 && segs[i0 - 1].top == segs[i0].top) --i0;
    int i1 = static_cast<int>(segs.firstStartingAfter(b));
    i1 = std::min(n, i1);
    while (i1 < n && segs[i1].top == segs[i1 - 1].top) ++i1;
    const pugi::xml_node prevTop = i0 > 0 ? segs[i0 - 1].top : pugi::xml_node();
    const pugi::xml_node nextTop = i1 < n ? segs[i1].top : pugi::xml_node();
    if ((prevTop && prevTop.parent() != u.node) || (nextTop && nextTop.parent() != u.node)) return reindexUnit(i);
    const int from = segs.offAt(i0);
    const int to = i1 < n ? segs.offAt(i1) : u.contentLen;

    Unit part;
    part.node = u.node;
    std::vector<char> fields;
    for (pugi::xml_node c = prevTop ? prevTop.next_sibling() : u.node.first_child(); c && c != nextTop; c = c.next_sibling()) {
        walkTop_ = c;
        walkChild(part, c, fields, u.styleColor, u.styleBold);
    }
    if (part.fieldChars) return reindexUnit(i);
    const int added = part.text.size();
    const int delta = added - (to - from);
    const QString added_text = part.text.toString();
    textEdited(i, from, to, added_text);
    std::vector<Seg> fresh = part.segs.take();
    for (Seg& s : fresh) s.off += from;
    u.segs.replace(static_cast<size_t>(i0), static_cast<size_t>(i1), fresh, delta);
    u.text.replace(from, to - from, added_text);
    u.contentLen += delta;
    setLen(i, u.len + delta);
    touch();
}

void Story::reindexUnits(int first, int count, const std::vector<pugi::xml_node>& blocks) {
    ensureBuilt();
    known_.clear();
    std::vector<char> fields = first < static_cast<int>(units_.size()) ? units_[first].fieldsIn : std::vector<char>{};
    std::vector<Unit> fresh;
    for (auto b : blocks) {
        if (isName(b, "w:p")) {
            fresh.push_back(buildParagraph(b, fields));
            fields = fresh.back().fieldsOut;
        } else if (isName(b, "w:tbl")) {
            buildTable(b, fresh, fields);
        } else if (isName(b, "w:tr")) {
            buildRow(b, fresh, fields);
        } else {
            buildBlocks(b, fresh, fields);
        }
    }
    int removed = 0;
    for (int k = first; k < first + count; ++k) removed += units_[k].len;
    int added = 0;
    for (const auto& u : fresh) added += u.len;
    units_.erase(units_.begin() + first, units_.begin() + first + count);
    units_.insert(units_.begin() + first, std::make_move_iterator(fresh.begin()), std::make_move_iterator(fresh.end()));
    starts_.resize(units_.size() + 1);
    valid_ = std::min(valid_, first);
    total_ += added - removed;
    touch();
}

void Story::rebuild() {
    built_ = false;
    ensureBuilt();
    touch();
}

void Story::touch() {
    if (inStep_ == 0) {
        // A change the fallback did not share: whether it still reads alike is asked again.
        twinChecked_ = false;
        twinAnchorAt_ = -1;
    }
    ++doc_->edits;
    edited_ = true;
    doc_->pkg.markEdited(part_);
    doc_->dirty = true;
}

// ---------------------------------------------------------------- editing

namespace {
// A text element longer than this is cut into runs before an edit inside it: an edit copies the
// text element it falls in, and one red run of thousands of Quillmarks edited once per Quillmark
// would otherwise be copied whole each time. The run is cut where the edit falls, into pieces
// that double in length from there (kFirstPiece, kFirstPiece, twice that, ...): the edits that
// follow it on through the run find short pieces near them, and a long piece is cut again only
// when they reach it, so each character is copied a few times however long the run, and a find
// walks past a few pieces, not thousands.
constexpr int kLongText = 128;
constexpr int kFirstPiece = 64;
}  // namespace

bool Story::chunkLongText(int ui, int off) {
    const Unit& u = units_[ui];
    if (u.rowEnd || off < 0 || off >= u.contentLen) return false;
    const size_t k = u.segs.firstEndingAfter(off);
    if (k >= u.segs.size()) return false;
    const Seg s = u.segs[k];
    if (s.len <= kLongText || s.off > off || !isName(s.node, "w:t")) return false;
    const QString text = nodeText(s.node);
    std::vector<qsizetype> cuts;  // where each piece after the first begins
    qsizetype at = off - s.off, piece = kFirstPiece;
    if (at == 0) {
        at = piece;
    } else {
        cuts.push_back(at);
        at += piece;
    }
    for (int n = 0; at < text.size(); ++n) {
        const qsizetype cut = text[at].isLowSurrogate() ? at + 1 : at;  // a pair stays whole
        if (cut >= text.size()) break;
        cuts.push_back(cut);
        if (n > 0) piece *= 2;
        at = cut + piece;
    }
    if (cuts.empty()) return false;
    cuts.push_back(text.size());
    // Each piece after the first in a run of its own, with the run's properties.
    setNodeText(s.node, text.left(cuts[0]));
    pugi::xml_node run = s.run, t = s.node;
    for (size_t j = 0; j + 1 < cuts.size(); ++j) {
        pugi::xml_node next = run.insert_child_after("w:t", t);
        setNodeText(next, text.mid(cuts[j], cuts[j + 1] - cuts[j]));
        splitRunBefore(run, next);
        run = run.next_sibling();
        t = next;
    }
    reindexUnit(ui, s.off, s.off + s.len);
    return true;
}

void Story::ensureBoundary(int ui, int off) {
    if (units_[ui].rowEnd || off <= 0 || off >= units_[ui].contentLen) return;
    chunkLongText(ui, off);
    Unit& u = units_[ui];
    for (size_t k = firstSegEndingAfter(u, off); k < u.segs.size(); ++k) {
        const Seg& s = u.segs[k];
        if (s.off < off && off < s.off + s.len) {
            // Inside a w:t: cut its text in two and the run between them.
            const QString text = nodeText(s.node);
            const int cut = off - s.off;
            setNodeText(s.node, text.left(cut));
            pugi::xml_node run = s.run;
            pugi::xml_node t2 = run.insert_child_after("w:t", s.node);
            setNodeText(t2, text.mid(cut));
            splitRunBefore(run, t2);
            reindexUnit(ui, off, off);
            return;
        }
        if (s.off == off) {
            if (k > 0 && u.segs[k - 1].run == s.run) {
                splitRunBefore(s.run, runChild(s.run, s.node));
                reindexUnit(ui, off, off);
            }
            return;
        }
    }
}

namespace {

// A run the anchor at its first character may keep for typing: nothing in it but its properties
// (without revision marks, which typed text does not take) and the one text element going.
bool canBeSpare(const Seg& s, const Anchor& anchor) {
    if (!anchor.valid || !isName(s.node, "w:t") || s.run.parent() != anchor.container ||
        s.run.previous_sibling() != anchor.after)
        return false;
    for (pugi::xml_node c : s.run.children()) {
        if (c == s.node) continue;
        if (!isName(c, "w:rPr")) return false;
        for (const char* mark : kRevisionMarks)
            if (c.child(mark)) return false;
    }
    return true;
}

}  // namespace

void Story::deleteInParagraph(int ui, int a, int b, Anchor* anchor) {
    chunkLongText(ui, a);
    if (b - 1 > a) chunkLongText(ui, b - 1);
    Unit& u = units_[ui];
    std::vector<pugi::xml_node> runs;
    const int first = firstSegEndingAfter(u, a);
    const int last = static_cast<int>(u.segs.firstStartingAtOrAfter(b));
    for (int k = last - 1; k >= first; --k) {
        const Seg& s = u.segs[k];
        const int lo = std::max(a, s.off), hi = std::min(b, s.off + s.len);
        if (lo >= hi) continue;
        if (isName(s.node, "w:t") && !(lo == s.off && hi == s.off + s.len)) {
            QString text = nodeText(s.node);
            text.remove(lo - s.off, hi - lo);
            setNodeText(s.node, text);
        } else if (k == first && anchor && s.off == a && canBeSpare(s, *anchor)) {
            discard(s.run);
            anchor->spare = s.run;
            continue;
        } else {
            // An mc:AlternateContent goes whole; it may hold a text box's story.
            if (pugi::xml_node whole = runChild(s.run, s.node)) discard(whole);
        }
        runs.push_back(s.run);
    }
    for (auto r : runs) {
        bool empty = true;
        for (auto c : r.children())
            if (!(c.type() == pugi::node_element && isName(c, "w:rPr"))) { empty = false; break; }
        if (empty && r.parent()) r.parent().remove_child(r);
    }
    reindexUnit(ui, a, b);
}

void Story::captureAnchor(int pos, Anchor* anchor) {
    *anchor = Anchor{};
    const int ui = unitAt(pos);
    if (units_[ui].rowEnd) return;
    const int off = pos - unitStart(ui);
    if (off >= units_[ui].contentLen) return;
    ensureBoundary(ui, off);
    const std::optional<Seg> s = segAt(units_[ui], off);
    if (!s || !s->run.parent()) return;
    anchor->container = s->run.parent();
    anchor->after = s->run.previous_sibling();
    anchor->rPr = std::make_shared<pugi::xml_document>();
    if (auto rPr = s->run.child("w:rPr")) anchor->rPr->append_copy(rPr);
    anchor->valid = true;
}

int Story::deleteRangeHere(int start, int end, Anchor* anchor) {
    EditStep step(doc_);
    ensureBuilt();
    doc_->requireEditable();
    // The story's final paragraph mark stays.
    end = std::min(end, total_ - 1);
    start = std::max(start, 0);
    if (anchor) *anchor = Anchor{};
    if (start >= end) return 0;
    const int before = total_;
    if (start == 0 && end == total_ - 1 && units_[0].node.parent() != root_) {
        clearAll();  // the whole story beginning in a table: the table goes too
        return before - total_;
    }
    if (anchor) captureAnchor(start, anchor);
    const int i = unitAt(start);
    const int j = unitAt(end - 1);
    // The paragraph whose mark survives: the one holding `end`, or the cell's last paragraph
    // when the range runs over a cell's end mark (which cannot be deleted).
    int m = unitAt(end);
    if (j != i && !units_[j].rowEnd && units_[j].cellEnd) m = j;
    const bool markOfFirstGoes = !units_[i].rowEnd && !units_[i].cellEnd &&
                                 end > unitStart(i) + units_[i].contentLen;
    struct Cut { int unit, a, b; };
    std::vector<Cut> cuts;
    for (int k = i; k <= j; ++k) {
        const Unit& u = units_[k];
        if (u.rowEnd) continue;
        const int us = unitStart(k);
        const int a = std::max(0, start - us), b = std::min(u.contentLen, end - us);
        if (a < b) cuts.push_back({k, a, b});
    }
    for (auto it = cuts.rbegin(); it != cuts.rend(); ++it)
        deleteInParagraph(it->unit, it->a, it->b, it->unit == i ? anchor : nullptr);

    if (markOfFirstGoes && m != i && !units_[m].rowEnd) {
        pugi::xml_node p1 = units_[i].node, p2 = units_[m].node;
        if (p1.parent() == p2.parent()) {
            // Everything between the two paragraphs lay wholly inside the range.
            for (pugi::xml_node n = p1.next_sibling(); n && n != p2;) {
                pugi::xml_node next = n.next_sibling();
                discard(n);  // may be a table still referred to
                n = next;
            }
            // The first paragraph's mark went, so the merged paragraph ends with (and is
            // formatted by) the second one's mark.
            std::vector<pugi::xml_node> moving;
            for (auto c : p2.children())
                if (!isName(c, "w:pPr")) moving.push_back(c);
            for (auto c : moving) p1.append_move(c);
            if (auto old = p1.child("w:pPr")) p1.remove_child(old);
            if (auto pPr = p2.child("w:pPr")) p1.prepend_move(pPr);
            p2.parent().remove_child(p2);
            reindexUnits(i, m - i + 1, {p1});
        }
    }
    return before - total_;
}

void Story::insertInParagraph(int ui, int off, const QString& piece) {
    if (off > 0) chunkLongText(ui, off - 1);
    Unit& u = units_[ui];
    const bool plain = isPlainText(piece);

    pugi::xml_node run, after, before;  // insert after `after` or before `before` inside run
    const std::optional<Seg> prev = off > 0 ? segAt(u, off - 1) : std::nullopt;
    if (prev) {
        run = prev->run;
        const int k = off - prev->off;
        if (isName(prev->node, "w:t")) {
            const QString text = nodeText(prev->node);
            if (plain) {
                setNodeText(prev->node, text.left(k) + piece + text.mid(k));
                reindexUnit(ui, off, off);
                return;
            }
            if (k < text.size()) {
                setNodeText(prev->node, text.left(k));
                pugi::xml_node t2 = run.insert_child_after("w:t", pugi::xml_node(prev->node));
                setNodeText(t2, text.mid(k));
            }
        }
        after = runChild(run, prev->node);
    } else if (!u.segs.empty()) {
        const Seg first = u.segs.front();
        run = first.run;
        if (plain && isName(first.node, "w:t")) {
            setNodeText(first.node, piece + nodeText(first.node));
            reindexUnit(ui, off, off);
            return;
        }
        before = runChild(run, first.node);
    } else {
        // An empty paragraph: a new run formatted like the paragraph mark.
        pugi::xml_node p = u.node;
        run = p.append_child("w:r");
        if (auto markRPr = p.child("w:pPr").child("w:rPr")) {
            pugi::xml_node rPr = run.append_copy(markRPr);
            for (const char* drop : {"w:ins", "w:del", "w:moveFrom", "w:moveTo", "w:rPrChange"})
                if (auto d = rPr.child(drop)) rPr.remove_child(d);
        }
    }
    fillRun(run, after, before, piece);
    reindexUnit(ui, off, off);
}

bool Story::insertAtAnchor(int ui, int off, const Anchor& anchor, const QString& piece) {
    // The place must still be in this paragraph, as it is right after the delete.
    if (!anchor.container || !within(anchor.container, units_[ui].node, root_)) return false;
    if (anchor.after && anchor.after.parent() != anchor.container) return false;
    pugi::xml_node container = anchor.container;
    // The deleted run comes back when it is still set aside (not taken back by an earlier typing),
    // its properties the anchor's already.
    const bool reuse = isPlainText(piece) && anchor.spare && anchor.spare.parent() && !isLive(anchor.spare);
    pugi::xml_node run;
    if (anchor.after) {
        run = reuse ? container.insert_move_after(anchor.spare, anchor.after) : container.insert_child_after("w:r", anchor.after);
    } else {
        pugi::xml_node first;
        for (auto c : container.children())
            if (c.type() == pugi::node_element && !isProps(c)) { first = c; break; }
        if (reuse) run = first ? container.insert_move_before(anchor.spare, first) : container.append_move(anchor.spare);
        else run = first ? container.insert_child_before("w:r", first) : container.append_child("w:r");
    }
    if (pugi::xml_node rPr = !reuse && anchor.rPr ? anchor.rPr->child("w:rPr") : pugi::xml_node()) {
        pugi::xml_node copy = run.append_copy(rPr);
        for (const char* drop : kRevisionMarks)
            if (auto d = copy.child(drop)) copy.remove_child(d);
    }
    // A content control that showed its placeholder now shows this text, in its own style.
    for (pugi::xml_node n = anchor.container; n && n != root_; n = n.parent()) {
        if (!isName(n, "w:sdt")) continue;
        pugi::xml_node pr = n.child("w:sdtPr");
        if (auto shown = pr.child("w:showingPlcHdr")) {
            pr.remove_child(shown);
            pugi::xml_node style = run.child("w:rPr").child("w:rStyle");
            if (style && strcmp(style.attribute("w:val").value(), "PlaceholderText") == 0)
                run.child("w:rPr").remove_child(style);
        }
    }
    if (reuse) setNodeText(run.child("w:t"), piece);
    else fillRun(run, {}, {}, piece);
    reindexUnit(ui, off, off);
    return true;
}

pugi::xml_node Story::splitParagraphHere(int pos) {
    EditStep step(doc_);
    ensureBuilt();
    doc_->requireEditable();
    const int ui = unitAt(pos);
    if (units_[ui].rowEnd) fail(kErrBadArgument, QStringLiteral("A paragraph cannot start at the end of a table row."));
    const int off = std::min(pos - unitStart(ui), units_[ui].contentLen);
    ensureBoundary(ui, off);
    Unit& u = units_[ui];
    pugi::xml_node p = u.node;
    pugi::xml_node firstMoving;
    std::vector<pugi::xml_node> made;
    for (const Seg& s : u.segs)
        if (s.off >= off) { firstMoving = liftToParagraph(p, s.run, made); break; }
    for (pugi::xml_node ac : made) doc_->noteAlternate(ac, part_, true);
    pugi::xml_node p2 = p.parent().insert_child_after("w:p", p);
    if (auto pPr = p.child("w:pPr")) {
        p2.append_copy(pPr);
        if (auto sect = pPr.child("w:sectPr")) pPr.remove_child(sect);
    }
    if (firstMoving) {
        std::vector<pugi::xml_node> moving;
        for (auto c = firstMoving; c; c = c.next_sibling())
            if (!isName(c, "w:pPr")) moving.push_back(c);
        for (auto c : moving) p2.append_move(c);
    }
    reindexUnits(ui, 1, {p, p2});
    return p2;
}

namespace {
// Characters XML 1.0 cannot carry (most control characters, U+FFFE, U+FFFF, halves of surrogate
// pairs) are dropped, as the word processor drops them when it saves: host data holding one
// would otherwise make a letter nobody can open. Tab, line, page and column breaks and
// paragraph marks become their own elements.
QString withoutForbiddenCharacters(const QString& raw) {
    QString out;
    out.reserve(raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const char16_t c = raw[i].unicode();
        if (c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r' && c != u'\x0b' && c != u'\x0c' && c != u'\x0e')
            continue;
        if (c == 0xFFFE || c == 0xFFFF) continue;
        if (QChar::isHighSurrogate(c) && i + 1 < raw.size() && raw[i + 1].isLowSurrogate()) {
            out += raw[i];
            out += raw[++i];
            continue;
        }
        if (QChar::isSurrogate(c)) continue;
        out += raw[i];
    }
    return out;
}
}  // namespace

int Story::insertTextHere(int pos, const QString& raw, int* at, const Anchor* anchor) {
    EditStep step(doc_);
    ensureBuilt();
    doc_->requireEditable();
    QString text = withoutForbiddenCharacters(raw);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\r"));
    text.replace(QLatin1Char('\n'), QLatin1Char('\r'));
    pos = std::clamp(pos, 0, total_ - 1);
    if (at) *at = pos;
    if (text.isEmpty()) return 0;
    const int ui = unitAt(pos);
    if (units_[ui].rowEnd) fail(kErrBadArgument, QStringLiteral("Text cannot be inserted at the end of a table row."));
    // At an end-of-cell mark the text goes before the cell's paragraph mark.
    const int us = unitStart(ui);
    const int begin = us + std::min(pos - us, units_[ui].contentLen);
    if (at) *at = begin;
    // The text goes in as one piece, then its paragraph marks split it, so that every line sits
    // in the same runs and containers as the place it was typed into.
    const QStringList lines = text.split(QLatin1Char('\r'));
    const QString flat = lines.join(QString());
    if (!flat.isEmpty() && !(anchor && anchor->valid && insertAtAnchor(ui, begin - us, *anchor, flat)))
        insertInParagraph(ui, begin - us, flat);
    int cur = begin;
    for (int k = 0; k + 1 < lines.size(); ++k) {
        cur += static_cast<int>(lines[k].size());
        splitParagraphHere(cur);
        cur += 1;
    }
    cur += static_cast<int>(lines.back().size());
    return cur - begin;
}

void Story::setRunProp(int start, int end, const char* prop, const char*, int color, bool bold) {
    EditStep step(doc_);
    ensureBuilt();
    doc_->requireEditable();
    start = std::clamp(start, 0, total_);
    end = std::clamp(end, start, total_);
    if (start == end) return;
    for (int ui = unitAt(start); ui < static_cast<int>(units_.size()); ++ui) {
        const int us = unitStart(ui);
        if (us >= end) break;
        if (units_[ui].rowEnd) continue;
        const int a = std::max(0, start - us);
        const int b = std::min(units_[ui].len, end - us);
        const int ca = std::min(a, units_[ui].contentLen), cb = std::min(b, units_[ui].contentLen);
        if (ca < cb) {
            ensureBoundary(ui, ca);
            ensureBoundary(ui, cb);
            std::vector<pugi::xml_node> runs;
            const auto& segs = units_[ui].segs;
            for (size_t k = firstSegEndingAfter(units_[ui], ca); k < segs.size() && segs[k].off < cb; ++k) {
                const Seg& s = segs[k];
                if (s.off >= ca && s.off + s.len <= cb && (runs.empty() || runs.back() != s.run)) runs.push_back(s.run);
            }
            for (auto r : runs) applyProp(runProps(r), prop, color, bold);
        }
        if (b > units_[ui].contentLen) {
            pugi::xml_node pPr = paraProps(units_[ui].node);
            applyProp(orderedChild(pPr, "w:rPr", kPPrOrder), prop, color, bold);
            reindexUnit(ui);  // the mark's formatting too
        } else {
            reindexUnit(ui, ca, cb);
        }
    }
}


void Story::setAlignmentHere(int start, int end, int alignment) {
    EditStep step(doc_);
    ensureBuilt();
    doc_->requireEditable();
    static const char* const names[] = {"left", "center", "right", "both"};
    if (alignment < 0 || alignment > 3) fail(kErrBadArgument, QStringLiteral("The alignment value is out of range."));
    int ui = unitAt(start);
    for (; ui < static_cast<int>(units_.size()); ++ui) {
        const int us = unitStart(ui);
        if (us >= end && us > start) break;
        if (units_[ui].rowEnd) continue;
        pugi::xml_node jc = orderedChild(paraProps(units_[ui].node), "w:jc", kPPrOrder);
        if (!jc.attribute("w:val")) jc.append_attribute("w:val");
        jc.attribute("w:val") = names[alignment];
        touch();
    }
}

void Story::setKeepWithNext(int start, int end, bool keep) {
    EditStep step(doc_);
    ensureBuilt();
    doc_->requireEditable();
    for (int ui = unitAt(start); ui < static_cast<int>(units_.size()); ++ui) {
        if (const int us = unitStart(ui); us >= end && us > start) break;
        if (units_[ui].rowEnd) continue;
        pugi::xml_node pPr = paraProps(units_[ui].node);
        if (keep) orderedChild(pPr, "w:keepNext", kPPrOrder);
        else if (pugi::xml_node k = pPr.child("w:keepNext")) discard(k);
        touch();
    }
}

// ---------------------------------------------------------------- the fallback's twin
// A text box is stored twice by word processors: DrawingML in the alternate content's choice,
// VML in its fallback, each with its own w:txbxContent. The story is the choice's; its twin is a
// story over the fallback's box. While the two read alike, each edit call is made on both at the
// same positions, which fills a Quillmark in the fallback where it stands and touches nothing
// else of it (the fallback keeps its own markup: its shape, its position, its runs).

bool Story::twinReady() {
    if (!fallback) return false;
    if (!isLive(fallback)) {
        fallback = pugi::xml_node();
        twin_.reset();
        return false;
    }
    if (!twin_) {
        twin_ = std::make_unique<Story>(doc_, type_, part_, fallback);
        twinChecked_ = false;
    }
    if (!twinChecked_) {
        twinMatches_ = twin_->text(0, twin_->length()) == text(0, length());
        twinChecked_ = true;
    }
    return twinMatches_;
}

// Makes the edit on this story, then on the twin when it read alike before. A failure of the
// story's edit is the caller's; one of the twin's only parts the two (asked again on save).
template <class Edit>
auto Story::inStep(Edit edit) {
    const bool twin = twinReady();
    struct Held {
        int& n;
        explicit Held(int& k) : n(k) { ++n; }
        ~Held() { --n; }
    };
    auto onTwin = [&] {
        if (!twin) return;
        Held held(twin_->inStep_);
        try {
            edit(*twin_);
        } catch (const std::bad_alloc&) {
            throw;
        } catch (const std::exception&) {
            twinChecked_ = false;
        }
    };
    try {
        if constexpr (std::is_void_v<decltype(edit(*this))>) {
            {
                Held held(inStep_);
                edit(*this);
            }
            onTwin();
        } else {
            decltype(edit(*this)) result;
            {
                Held held(inStep_);
                result = edit(*this);
            }
            onTwin();
            return result;
        }
    } catch (...) {
        twinChecked_ = false;
        throw;
    }
}

int Story::deleteRange(int start, int end, Anchor* anchor) {
    twinAnchorAt_ = -1;
    return inStep([&](Story& s) {
        if (&s == this) return deleteRangeHere(start, end, anchor);
        const int removed = s.deleteRangeHere(start, end, anchor ? &twinAnchor_ : nullptr);
        if (anchor) twinAnchorAt_ = start;
        return removed;
    });
}

int Story::insertText(int pos, const QString& text, int* at, const Anchor* anchor) {
    // Typing where a delete just took text goes where the twin's text stood too.
    const Anchor* there = anchor && anchor->valid && twinAnchorAt_ == pos ? &twinAnchor_ : nullptr;
    twinAnchorAt_ = -1;
    return inStep([&](Story& s) { return s.insertTextHere(pos, text, &s == this ? at : nullptr, &s == this ? anchor : there); });
}

pugi::xml_node Story::splitParagraph(int pos) {
    twinAnchorAt_ = -1;
    return inStep([&](Story& s) { return s.splitParagraphHere(pos); });
}

void Story::setColor(int start, int end, int color) {
    inStep([&](Story& s) { s.setRunProp(start, end, "color", nullptr, color, false); });
}
void Story::setBold(int start, int end, bool bold) {
    inStep([&](Story& s) { s.setRunProp(start, end, "bold", nullptr, 0, bold); });
}
void Story::setShading(int start, int end, int color) {
    inStep([&](Story& s) { s.setRunProp(start, end, "shd", nullptr, color, false); });
}
void Story::setAlignment(int start, int end, int alignment) {
    inStep([&](Story& s) { s.setAlignmentHere(start, end, alignment); });
}

void Story::fallbackRefilled() {
    twin_.reset();
    twinChecked_ = false;
    readText_ = text(0, length());
}

bool Story::fallbackNeedsContent() {
    if (!edited_ || !fallback || !isLive(fallback)) return false;
    if (twin_) return !twinReady();
    // Never edited in step: only a change of text needs the fallback changed (comments and
    // shading an annotated copy adds stay in the choice).
    return text(0, length()) != readText_;
}

}  // namespace wordproc::detail
