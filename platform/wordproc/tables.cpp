// Tables: adding, rows, columns, cells, merging, borders and the table-wide switches.
#include "platform/wordproc/model.h"

#include <cstring>

namespace wordproc {

using namespace detail;

namespace {

// The sequences in which the format wants the children of each properties element. ordered()
// relies on them, so a name must stand at its proper place here before it is inserted that way.
const char* const kTblPrOrder[] = {
    "w:tblStyle", "w:tblpPr", "w:tblOverlap", "w:bidiVisual", "w:tblStyleRowBandSize",
    "w:tblStyleColBandSize", "w:tblW", "w:jc", "w:tblCellSpacing", "w:tblInd", "w:tblBorders",
    "w:shd", "w:tblLayout", "w:tblCellMar", "w:tblLook", "w:tblCaption", "w:tblDescription",
    "w:tblPrChange", nullptr};
const char* const kTrPrOrder[] = {
    "w:cnfStyle", "w:divId", "w:gridBefore", "w:gridAfter", "w:wBefore", "w:wAfter", "w:cantSplit",
    "w:trHeight", "w:tblHeader", "w:tblCellSpacing", "w:jc", "w:hidden", "w:ins", "w:del",
    "w:trPrChange", nullptr};
const char* const kTcPrOrder[] = {
    "w:cnfStyle", "w:tcW", "w:gridSpan", "w:hMerge", "w:vMerge", "w:tcBorders", "w:shd",
    "w:noWrap", "w:tcMar", "w:textDirection", "w:tcFitText", "w:vAlign", "w:hideMark",
    "w:headers", "w:cellIns", "w:cellDel", "w:cellMerge", "w:tcPrChange", nullptr};
const char* const kBorderOrder[] = {"w:top", "w:left", "w:start", "w:bottom", "w:right", "w:end",
                                    "w:insideH", "w:insideV", "w:tl2br", "w:tr2bl", nullptr};

// A name missing from the list ranks 1000, after all the listed ones, so ordered() puts a listed
// element in front of an unlisted one.
int orderIndex(const char* const* order, const char* name) {
    for (int i = 0; order[i]; ++i)
        if (strcmp(order[i], name) == 0) return i;
    return 1000;
}

// Returns the existing child or inserts it before the first element that ranks later. With w:tblW
// (6) and w:tblLook (14) present, a new w:tblLayout (12) goes between them. The children already
// there are not sorted.
pugi::xml_node ordered(pugi::xml_node parent, const char* name, const char* const* order) {
    if (auto c = parent.child(name)) return c;
    const int mine = orderIndex(order, name);
    for (auto c : parent.children())
        if (c.type() == pugi::node_element && orderIndex(order, c.name()) > mine) return parent.insert_child_before(name, c);
    return parent.append_child(name);
}

void setVal(pugi::xml_node n, const char* attr, const char* v) {
    if (!n.attribute(attr)) n.append_attribute(attr);
    n.attribute(attr) = v;
}

// Table properties must come first in the table, hence the prepend.
pugi::xml_node tblPr(pugi::xml_node tbl) {
    if (auto p = tbl.child("w:tblPr")) return p;
    return tbl.prepend_child("w:tblPr");
}

pugi::xml_node trPr(pugi::xml_node tr) {
    if (auto p = tr.child("w:trPr")) return p;
    // Row exceptions, when present, must stay ahead of the row properties.
    if (auto ex = tr.child("w:tblPrEx")) return tr.insert_child_after("w:trPr", ex);
    return tr.prepend_child("w:trPr");
}

pugi::xml_node tcPr(pugi::xml_node tc) {
    if (auto p = tc.child("w:tcPr")) return p;
    return tc.prepend_child("w:tcPr");
}

[[noreturn]] void noMember() {
    fail(kErrNoSuchMember, QStringLiteral("The requested member of the collection does not exist."));
}

// A Table, Row or Cell object may outlive its node (an earlier edit removed it): it then fails
// cleanly, whatever the engine does with the error.
pugi::xml_node checkedTable(void* tbl) {
    pugi::xml_node t = node(tbl);
    if (!isLive(t)) fail(kErrNotAvailable, QStringLiteral("The table no longer exists."));
    return t;
}

pugi::xml_node checkedRow(void* tr) {
    pugi::xml_node r = node(tr);
    if (!isLive(r)) fail(kErrNotAvailable, QStringLiteral("The row no longer exists."));
    return r;
}

pugi::xml_node checkedCell(void* tc) {
    pugi::xml_node c = node(tc);
    if (!isLive(c)) fail(kErrNotAvailable, QStringLiteral("The cell no longer exists."));
    return c;
}

// The row a Border stands for, or none for a table's border.
pugi::xml_node borderRow(void* tr) { return tr ? checkedRow(tr) : pugi::xml_node(); }

// A table about to change: it must exist and the document must allow editing.
pugi::xml_node editableTable(DocumentImpl* doc, void* tbl) {
    pugi::xml_node t = checkedTable(tbl);
    doc->requireEditable();
    return t;
}

// At least 1 whatever the attribute says, so sums of spans over a row grow with each cell.
int gridSpan(pugi::xml_node tc) {
    const int v = tc.child("w:tcPr").child("w:gridSpan").attribute("w:val").as_int(1);
    return v < 1 ? 1 : v;
}

// Re-reads the units of a whole table after its structure changed.
void reindexTable(DocumentImpl* doc, pugi::xml_node tbl, int firstUnitBefore, int unitCountBefore) {
    // firstUnitBefore and unitCountBefore describe the units before the edit, as spanOf() gave
    // them, because the story still holds those. A negative first means the table had no units to
    // replace, so the whole story is read again.
    Story* story = storyOfTable(doc, tbl);
    if (firstUnitBefore < 0) { story->rebuild(); return; }
    story->reindexUnits(firstUnitBefore, unitCountBefore, {tbl});
}

// A table's run of units in its story. The numbers hold only until the story is re-indexed, so
// callers take them before they change the tree and use them for the update afterwards.
struct TableSpan { Story* story; int first; int count; };

TableSpan spanOf(DocumentImpl* doc, pugi::xml_node tbl) {
    Story* story = storyOfTable(doc, tbl);
    const int first = story->firstUnitOf(tbl, doc->hintFor(story));
    // A table without units gives first -1 and count 0; callers test first before using it.
    const int last = first < 0 ? -1 : story->lastUnitOf(tbl, story->unitStart(first));
    return {story, first, first < 0 ? 0 : last - first + 1};
}

void emptyCell(pugi::xml_node tc) {
    // One empty paragraph keeping the first paragraph's formatting.
    pugi::xml_node firstP = tc.child("w:p");
    pugi::xml_node keepPPr = firstP ? firstP.child("w:pPr") : pugi::xml_node();
    // Collected first, as removing children while walking them would break the walk.
    std::vector<pugi::xml_node> drop;
    for (auto c : tc.children())
        if (strcmp(c.name(), "w:tcPr") != 0) drop.push_back(c);
    // The new paragraph and its copy of the formatting are made before the old content goes, since
    // keepPPr belongs to a paragraph in the drop list.
    pugi::xml_node p = tc.append_child("w:p");
    if (keepPPr) p.append_copy(keepPPr);
    for (auto d : drop) discard(d);
}

// The width text runs over at a block, in twips: its cell's, less the cell margins, inside a
// table; otherwise its section's page width between the margins.
int textWidth(DocumentImpl* doc, pugi::xml_node block) {
    // Only the innermost cell counts. A width of 4675 gives 4675 - 216 = 4459; one that is not in
    // twips, or is 432 or less, falls through to the section's width.
    for (pugi::xml_node n = block.parent(); n; n = n.parent()) {
        if (strcmp(n.name(), "w:tc") != 0) continue;
        pugi::xml_node w = n.child("w:tcPr").child("w:tcW");
        if (strcmp(w.attribute("w:type").value(), "dxa") == 0 && w.attribute("w:w").as_int() > 432)
            return w.attribute("w:w").as_int() - 216;
        break;
    }
    // A section's properties close its last paragraph; the body's own close the last section.
    pugi::xml_node body = doc->main()->root();
    pugi::xml_node top = block;
    while (top && top.parent() != body) top = top.parent();
    pugi::xml_node sect;
    // The first following paragraph that carries section properties ends the section this block is
    // in, so the search runs forward from the block itself.
    for (pugi::xml_node n = top; n && !sect; n = n.next_sibling())
        if (strcmp(n.name(), "w:p") == 0) sect = n.child("w:pPr").child("w:sectPr");
    if (!sect) sect = body.child("w:sectPr");
    // Letter paper with one-inch margins stands in for missing values: 12240 - 1440 - 1440 = 9360
    // twips. A result of 720 or less is taken as unusable and replaced by 9000.
    const int page = sect.child("w:pgSz").attribute("w:w").as_int(12240);
    pugi::xml_node mar = sect.child("w:pgMar");
    const int width = page - mar.attribute("w:left").as_int(1440) - mar.attribute("w:right").as_int(1440) -
                      mar.attribute("w:gutter").as_int(0);
    return width > 720 ? width : 9000;
}

}  // namespace

namespace detail {

int textWidthAt(DocumentImpl* doc, pugi::xml_node block) { return textWidth(doc, block); }

// Fails rather than returning null, so callers use the result without a test.
Story* storyOfTable(DocumentImpl* doc, pugi::xml_node tbl) {
    Story* s = doc->storyOfNode(tbl);
    if (!s) fail(kErrNotAvailable, QStringLiteral("The table is not part of an open story."));
    return s;
}

// Adds a row at the end by copying the last one, which keeps its cell widths, spans and shading,
// and then clears what must not be repeated. Only the new row's units are entered in the story.
pugi::xml_node addRow(DocumentImpl* doc, pugi::xml_node tbl) {
    doc->requireEditable();
    auto rows = rowsOf(tbl);
    if (rows.empty()) fail(kErrNotAvailable, QStringLiteral("The table has no rows."));
    pugi::xml_node last = rows.back();
    // Inserted through the row's own parent, which need not be the table element itself.
    pugi::xml_node tr = last.parent().insert_copy_after(last, last);
    // Paragraph ids must be unique in a document, so the copy may not keep the row's id.
    tr.remove_attribute("w14:paraId");
    if (auto pr = tr.child("w:trPr"))
        if (auto h = pr.child("w:tblHeader")) pr.remove_child(h);
    for (auto tc : cellsOf(tr)) {
        emptyCell(tc);
        // A copied vertical merge would join the new cell to the one above it, so it is taken off.
        if (auto vm = tc.child("w:tcPr").child("w:vMerge")) tc.child("w:tcPr").remove_child(vm);
    }
    Story* story = storyOfTable(doc, tbl);
    story->insertRowUnits(tr, doc->hintFor(story));
    return tr;
}

}  // namespace detail

// ---------------------------------------------------------------- Tables

Table Tables::Item(int index) const {
    if (index < 1 || index > Count()) noMember();
    return Table(doc_, tables_[index - 1]);
}

// Works in a fixed order: delete the range's text, split the paragraph if the position is inside
// it, build the table in front of the paragraph that follows, then re-index and move positions.
// The document's positions are adjusted after each change of length, so the next step starts from
// valid ones.
Table Tables::Add(const wordproc::Range& range, int rows, int columns, int defaultBehavior, int autoFitBehavior) {
    if (!range.doc_) fail(kErrNotAvailable, QStringLiteral("The range does not belong to a document."));
    EditStep step(range.doc_);
    if (rows < 1 || columns < 1 || rows > 32767 || columns > 63)
        fail(kErrBadArgument, QStringLiteral("A table needs 1 to 32767 rows and 1 to 63 columns."));
    DocumentImpl* doc = range.doc_;
    doc->requireEditable();
    Story* story = range.story_;
    // Settled before anything is edited, because the comparison of positions means nothing once
    // adjust() has moved them. A separate range with the same start and end as the selection
    // counts as the selection.
    const bool isSel = static_cast<const wordproc::Range*>(&doc->selection) == &range ||
                       (doc->selection.story_ == story && doc->selection.start_ == range.start_ && doc->selection.end_ == range.end_);
    int pos = range.start_;
    if (range.end_ > range.start_) {
        const int removed = story->deleteRange(range.start_, range.end_);
        doc->adjust(story, pos, -removed);
    }
    int ui = story->unitAt(pos);
    if (story->unit(ui).rowEnd) fail(kErrBadArgument, QStringLiteral("A table cannot be added at the end of a table row."));
    const int us = story->unitStart(ui);
    pugi::xml_node target = story->unit(ui).node;
    // At a paragraph's start the table simply goes before it. Further in, the paragraph is split
    // and the table goes before its second half; the new paragraph mark adds one position, hence
    // the adjustment by 1.
    if (pos > us) {
        target = story->splitParagraph(pos);
        doc->adjust(story, pos, 1);
        pos += 1;
    }
    // Measured after the deletion and the split, which have been adjusted for already, so that the
    // later difference is the table's length alone.
    const int before = story->length();
    pugi::xml_node tbl = target.parent().insert_child_before("w:tbl", target);
    pugi::xml_node pr = tbl.append_child("w:tblPr");
    // With behaviour 1 the lines come from the named table style; otherwise they are written on
    // the table itself from the application's default border options.
    if (defaultBehavior == 1) setVal(pr.append_child("w:tblStyle"), "w:val", "TableGrid");
    pugi::xml_node w = pr.append_child("w:tblW");
    // Percent widths count in fiftieths of a percent, so 5000 is the full width. Zero with "auto"
    // leaves the width to the layout.
    setVal(w, "w:w", autoFitBehavior == wdAutoFitWindow ? "5000" : "0");
    setVal(w, "w:type", autoFitBehavior == wdAutoFitWindow ? "pct" : "auto");
    if (defaultBehavior != 1) {
        pugi::xml_node borders = pr.append_child("w:tblBorders");
        const int style = doc->app->Options().DefaultBorderLineStyle();
        const std::string sz = std::to_string(doc->app->Options().DefaultBorderLineWidth());
        for (const char* side : {"w:top", "w:left", "w:bottom", "w:right", "w:insideH", "w:insideV"}) {
            pugi::xml_node b = borders.append_child(side);
            setVal(b, "w:val", style == 0 ? "nil" : style == 7 ? "double" : "single");
            setVal(b, "w:sz", sz.c_str());
            setVal(b, "w:space", "0");
            setVal(b, "w:color", "auto");
        }
    }
    setVal(pr.append_child("w:tblLayout"), "w:type", autoFitBehavior == wdAutoFitFixed ? "fixed" : "autofit");
    pugi::xml_node look = pr.append_child("w:tblLook");
    // The hex value and the attributes below say the same thing: 04A0 is 0x20 (first row) + 0x80
    // (first column) + 0x400 (no vertical bands). setLook() and getLook() use the same bits.
    setVal(look, "w:val", "04A0");
    setVal(look, "w:firstRow", "1");
    setVal(look, "w:lastRow", "0");
    setVal(look, "w:firstColumn", "1");
    setVal(look, "w:lastColumn", "0");
    setVal(look, "w:noHBand", "0");
    setVal(look, "w:noVBand", "1");
    // Equal columns that together fill the text width, as the word processor's plain table.
    const int total = textWidth(doc, target);
    std::vector<std::string> widths;
    // The remainder goes to the first columns, one twip each: 9360 over 7 columns is 1338 once and
    // 1337 six times, which adds up to 9360 again.
    for (int c = 0; c < columns; ++c) widths.push_back(std::to_string(total / columns + (c < total % columns ? 1 : 0)));
    pugi::xml_node grid = tbl.append_child("w:tblGrid");
    for (int c = 0; c < columns; ++c) setVal(grid.append_child("w:gridCol"), "w:w", widths[c].c_str());
    for (int r = 0; r < rows; ++r) {
        pugi::xml_node tr = tbl.append_child("w:tr");
        for (int c = 0; c < columns; ++c) {
            pugi::xml_node tc = tr.append_child("w:tc");
            pugi::xml_node tw = tc.append_child("w:tcPr").append_child("w:tcW");
            setVal(tw, "w:w", autoFitBehavior == wdAutoFitWindow ? "0" : widths[c].c_str());
            setVal(tw, "w:type", autoFitBehavior == wdAutoFitWindow ? "auto" : "dxa");
            // A cell must hold at least one paragraph, even when it has no text.
            tc.append_child("w:p");
        }
    }
    const int ti = story->unitIndexOf(target, pos);
    // The story still knows only the target paragraph at ti. That one unit is replaced by the
    // table's units followed by the paragraph, so ti then points at the first cell.
    story->reindexUnits(ti, 1, {tbl, target});
    const int added = story->length() - before;
    doc->adjust(story, pos, added);
    if (isSel) {
        doc->selection.story_ = story;
        doc->selection.start_ = doc->selection.end_ = story->unitStart(ti);
    }
    return Table(doc, handle(tbl));
}

// ---------------------------------------------------------------- Table

Rows Table::Rows() const { return wordproc::Rows(doc_, handle(checkedTable(tbl_))); }
Columns Table::Columns() const { return wordproc::Columns(doc_, handle(checkedTable(tbl_))); }

Cell Table::Cell(int row, int column) const {
    auto rows = rowsOf(checkedTable(tbl_));
    if (row < 1 || row > static_cast<int>(rows.size())) noMember();
    auto cells = cellsOf(rows[row - 1]);
    if (column < 1 || column > static_cast<int>(cells.size())) noMember();
    return wordproc::Cell(doc_, handle(cells[column - 1]));
}

// Runs from the start of the table's first unit to the end of its last, counting that unit's whole
// length.
Range Table::Range() const {
    pugi::xml_node t = checkedTable(tbl_);
    TableSpan sp = spanOf(doc_, t);
    if (sp.first < 0) fail(kErrNotAvailable, QStringLiteral("The table is empty."));
    const int last = sp.first + sp.count - 1;
    return wordproc::Range(doc_, sp.story, sp.story->unitStart(sp.first), sp.story->unitStart(last) + sp.story->unit(last).len);
}

void Table::Select() const { Range().Select(); }

// Also serves Row::Delete() and Column::Delete() when nothing of the table would be left.
void Table::Delete() {
    EditStep step(doc_);
    pugi::xml_node t = editableTable(doc_, tbl_);
    TableSpan sp = spanOf(doc_, t);
    const int start = sp.first >= 0 ? sp.story->unitStart(sp.first) : 0;
    const int before = sp.story->length();
    // Kept now, because the parent cannot be asked for once the table is taken out.
    pugi::xml_node parent = t.parent();
    discard(t);
    // A nested table may have been all its cell held. The cell then gets an empty paragraph, and
    // the story is rebuilt because units were added as well as removed.
    if (strcmp(parent.name(), "w:tc") == 0 && !parent.child("w:p") && !parent.child("w:tbl")) {
        parent.append_child("w:p");
        sp.story->rebuild();
    } else if (sp.first >= 0) {
        sp.story->removeUnits(sp.first, sp.count);
    } else {
        sp.story->rebuild();
    }
    doc_->adjust(sp.story, start, sp.story->length() - before);
    // This object no longer stands for a table.
    tbl_ = nullptr;
}

namespace {
// Keeps the named attribute and the hex bits in step, since readers may look at either. Turning
// the heading row off in 04A0 clears 0x20 and writes 0480.
void setLook(pugi::xml_node tbl, const char* attr, int bit, bool v) {
    pugi::xml_node look = ordered(tblPr(tbl), "w:tblLook", kTblPrOrder);
    setVal(look, attr, v ? "1" : "0");
    bool ok = false;
    uint val = QString::fromLatin1(look.attribute("w:val").value()).toUInt(&ok, 16);
    if (!ok) val = 0;
    val = v ? (val | bit) : (val & ~uint(bit));
    const std::string hex = QStringLiteral("%1").arg(val, 4, 16, QLatin1Char('0')).toUpper().toStdString();
    setVal(look, "w:val", hex.c_str());
}
// The named attribute decides when present, and the hex bits only when it is not.
bool getLook(pugi::xml_node tbl, const char* attr, int bit) {
    pugi::xml_node look = tbl.child("w:tblPr").child("w:tblLook");
    if (!look) return bit == 0x20 || bit == 0x80;  // the word processor's default look
    if (look.attribute(attr)) return strcmp(look.attribute(attr).value(), "1") == 0 ||
                                     strcmp(look.attribute(attr).value(), "true") == 0;
    bool ok = false;
    const uint val = QString::fromLatin1(look.attribute("w:val").value()).toUInt(&ok, 16);
    return ok && (val & bit);
}
// For changes to properties that leave the paragraphs and their positions alone, so no re-indexing
// is needed.
void touchTable(DocumentImpl* doc, pugi::xml_node tbl) { storyOfTable(doc, tbl)->touch(); }
}  // namespace

void Table::SetApplyStyleHeadingRows(bool v) { setLook(editableTable(doc_, tbl_), "w:firstRow", 0x20, v); touchTable(doc_, node(tbl_)); }
void Table::SetApplyStyleLastRow(bool v) { setLook(editableTable(doc_, tbl_), "w:lastRow", 0x40, v); touchTable(doc_, node(tbl_)); }
void Table::SetApplyStyleFirstColumn(bool v) { setLook(editableTable(doc_, tbl_), "w:firstColumn", 0x80, v); touchTable(doc_, node(tbl_)); }
void Table::SetApplyStyleLastColumn(bool v) { setLook(editableTable(doc_, tbl_), "w:lastColumn", 0x100, v); touchTable(doc_, node(tbl_)); }
bool Table::ApplyStyleHeadingRows() const { return getLook(checkedTable(tbl_), "w:firstRow", 0x20); }
bool Table::ApplyStyleLastRow() const { return getLook(checkedTable(tbl_), "w:lastRow", 0x40); }
bool Table::ApplyStyleFirstColumn() const { return getLook(checkedTable(tbl_), "w:firstColumn", 0x80); }
bool Table::ApplyStyleLastColumn() const { return getLook(checkedTable(tbl_), "w:lastColumn", 0x100); }

// One row that may not split is enough to answer false.
bool Table::AllowPageBreaks() const {
    for (auto tr : rowsOf(checkedTable(tbl_)))
        if (onOff(tr.child("w:trPr").child("w:cantSplit"))) return false;
    return true;
}

void Table::SetAllowPageBreaks(bool v) {
    for (auto tr : rowsOf(editableTable(doc_, tbl_))) {
        if (v) {
            // Without the element a row may break across pages, so removing it is all that is
            // needed.
            if (auto c = tr.child("w:trPr").child("w:cantSplit")) tr.child("w:trPr").remove_child(c);
        } else {
            ordered(trPr(tr), "w:cantSplit", kTrPrOrder);
        }
    }
    touchTable(doc_, node(tbl_));
}

// A table that names no layout counts as fitting itself; only "fixed" turns that off.
bool Table::AllowAutoFit() const {
    return strcmp(checkedTable(tbl_).child("w:tblPr").child("w:tblLayout").attribute("w:type").value(), "fixed") != 0;
}

void Table::SetAllowAutoFit(bool v) {
    setVal(ordered(tblPr(editableTable(doc_, tbl_)), "w:tblLayout", kTblPrOrder), "w:type", v ? "autofit" : "fixed");
    touchTable(doc_, node(tbl_));
}

// Sets the preferred width and the layout together: window gives full width with autofit, content
// gives auto width with autofit, and fixed gives auto width with a fixed layout.
void Table::AutoFitBehavior(int behavior) {
    pugi::xml_node t = editableTable(doc_, tbl_);
    pugi::xml_node pr = tblPr(t);
    pugi::xml_node w = ordered(pr, "w:tblW", kTblPrOrder);
    if (behavior == wdAutoFitWindow) {
        setVal(w, "w:w", "5000");
        setVal(w, "w:type", "pct");
    } else {
        setVal(w, "w:w", "0");
        setVal(w, "w:type", "auto");
    }
    setVal(ordered(pr, "w:tblLayout", kTblPrOrder), "w:type", behavior == wdAutoFitFixed ? "fixed" : "autofit");
    if (behavior == wdAutoFitContent) {
        for (auto tr : rowsOf(t))
            for (auto tc : cellsOf(tr)) {
                // The cells' own widths are cleared first, so that no old preferred width stands
                // against the fitting below.
                pugi::xml_node tw = ordered(tcPr(tc), "w:tcW", kTcPrOrder);
                setVal(tw, "w:w", "0");
                setVal(tw, "w:type", "auto");
            }
        // The word processor sizes such a table to what it holds; a table with text is fitted now.
        fitColumnsToContent(doc_, t, textWidth(doc_, t));
    }
    touchTable(doc_, t);
}

// ---------------------------------------------------------------- Borders

namespace {
// Null marks an index that is no border; Borders::Item() uses that as its range check, so the code
// below can rely on a name.
const char* borderName(int index) {
    switch (index) {
    case wdBorderTop: return "w:top";
    case wdBorderLeft: return "w:left";
    case wdBorderBottom: return "w:bottom";
    case wdBorderRight: return "w:right";
    case wdBorderHorizontal: return "w:insideH";
    case wdBorderVertical: return "w:insideV";
    case wdBorderDiagonalDown: return "w:tl2br";
    case wdBorderDiagonalUp: return "w:tr2bl";
    default: return nullptr;
    }
}
// Null marks a style that cannot be written, and SetLineStyle() rejects it before touching the
// table.
const char* styleName(int style) {
    switch (style) {
    case wdLineStyleNone: return "nil";
    case wdLineStyleSingle: return "single";
    case wdLineStyleDot: return "dotted";
    case wdLineStyleDashSmallGap: return "dashSmallGap";
    case wdLineStyleDashLargeGap: return "dashed";
    case wdLineStyleDashDot: return "dotDash";
    case wdLineStyleDashDotDot: return "dotDotDash";
    case wdLineStyleDouble: return "double";
    case wdLineStyleTriple: return "triple";
    default: return nullptr;
    }
}
int styleValue(const std::string& v) {
    if (v.empty() || v == "nil" || v == "none") return wdLineStyleNone;
    // Every value from 1 to 8 must have a name in styleName(), as a string may not be compared
    // with null. A kind of line not in that list, such as "thick", is reported as single.
    for (int s = 1; s <= 8; ++s)
        if (v == styleName(s)) return s;
    return wdLineStyleSingle;
}
bool diagonal(int index) { return index == wdBorderDiagonalDown || index == wdBorderDiagonalUp; }

// The border a table shows on one side: one that every cell along that side sets itself (the
// way many word processors save a table's frame), else the table's own, else its style's.
pugi::xml_node shownTableBorder(DocumentImpl* doc, pugi::xml_node tbl, int index) {
    const char* name = borderName(index);
    const auto rows = rowsOf(tbl);
    // Stays empty for the inside borders, which therefore go straight to the table's own setting.
    std::vector<pugi::xml_node> edge;
    if (!rows.empty() && (index == wdBorderTop || index == wdBorderBottom)) {
        edge = cellsOf(index == wdBorderTop ? rows.front() : rows.back());
    } else if (index == wdBorderLeft || index == wdBorderRight) {
        for (auto tr : rows) {
            auto cells = cellsOf(tr);
            if (!cells.empty()) edge.push_back(index == wdBorderLeft ? cells.front() : cells.back());
        }
    }
    pugi::xml_node own;
    for (auto tc : edge) {
        pugi::xml_node b = tc.child("w:tcPr").child("w:tcBorders").child(name);
        // One cell on the side without the border is enough to discard what was found. The cells
        // need not agree on the kind of line: the first cell's element stands for the side.
        if (!b) { own = pugi::xml_node(); break; }
        if (!own) own = b;
    }
    if (own) return own;
    if (auto b = tbl.child("w:tblPr").child("w:tblBorders").child(name)) return b;
    std::string style = tbl.child("w:tblPr").child("w:tblStyle").attribute("w:val").value();
    // Follows the chain of base styles. An unknown style gives an empty node and so an empty base,
    // which ends the loop; the limit of 20 ends a chain that refers back to itself.
    for (int depth = 0; !style.empty() && depth < 20; ++depth) {
        pugi::xml_node st = doc->styleNode(style);
        if (auto b = st.child("w:tblPr").child("w:tblBorders").child(name)) return b;
        style = st.child("w:basedOn").attribute("w:val").value();
    }
    return {};
}

// The cell of a row that covers grid column `column` (1-based), or none when the row is shorter.
pugi::xml_node cellAtGridColumn(pugi::xml_node tr, int column) {
    int at = 0;
    for (auto tc : cellsOf(tr)) {
        at += gridSpan(tc);
        if (at >= column) return tc;
    }
    return {};
}

// The border elements a setting applies to: the table's, every cell's for the diagonals, or
// the cells of one row for a row's border (its left and right sides on its end cells).
std::vector<pugi::xml_node> borderElements(DocumentImpl* doc, pugi::xml_node tbl, int index, bool create,
                                           pugi::xml_node tr = {}, int column = 0) {
    std::vector<pugi::xml_node> out;
    const char* name = borderName(index);
    // Rows that do not reach the column are passed over, so the result may be shorter than the
    // number of rows.
    if (column > 0) {
        for (auto row : rowsOf(tbl)) {
            if (pugi::xml_node tc = cellAtGridColumn(row, column)) {
                if (create) out.push_back(ordered(ordered(tcPr(tc), "w:tcBorders", kTcPrOrder), name, kBorderOrder));
                else if (auto b = tc.child("w:tcPr").child("w:tcBorders").child(name)) out.push_back(b);
            }
        }
        return out;
    }
    if (tr) {
        auto cells = cellsOf(tr);
        // A row's left side belongs to its first cell alone and its right side to its last; for
        // the other borders all its cells stay in the list.
        if (index == wdBorderLeft && !cells.empty()) cells.erase(cells.begin() + 1, cells.end());
        if (index == wdBorderRight && !cells.empty()) cells.erase(cells.begin(), cells.end() - 1);
        for (auto tc : cells) {
            if (create) out.push_back(ordered(ordered(tcPr(tc), "w:tcBorders", kTcPrOrder), name, kBorderOrder));
            else if (auto b = tc.child("w:tcPr").child("w:tcBorders").child(name)) out.push_back(b);
        }
        if (!create && out.empty() && !diagonal(index)) {
            // Nothing on the row itself: the table's border on that side shows.
            const auto rows = rowsOf(tbl);
            int tableSide = index;
            // Between two rows the table's inside horizontal line shows, not its outer one. For
            // the second of three rows both top and bottom therefore become the inside line, while
            // the first row's top stays the table's top.
            if (index == wdBorderTop && rows.front() != tr) tableSide = wdBorderHorizontal;
            if (index == wdBorderBottom && rows.back() != tr) tableSide = wdBorderHorizontal;
            return borderElements(doc, tbl, tableSide, false);
        }
        return out;
    }
    // Diagonals are set on cells and have no table-wide element, so reading and writing both go
    // through the cells.
    if (diagonal(index)) {
        for (auto tr : rowsOf(tbl))
            for (auto tc : cellsOf(tr)) {
                if (create) out.push_back(ordered(ordered(tcPr(tc), "w:tcBorders", kTcPrOrder), name, kBorderOrder));
                else if (auto b = tc.child("w:tcPr").child("w:tcBorders").child(name)) out.push_back(b);
            }
    } else if (create) {
        out.push_back(ordered(ordered(tblPr(tbl), "w:tblBorders", kTblPrOrder), name, kBorderOrder));
    } else if (auto b = shownTableBorder(doc, tbl, index)) {
        out.push_back(b);
    }
    return out;
}
}  // namespace

Border Borders::Item(int index) const {
    if (!borderName(index)) fail(kErrBadArgument, QStringLiteral("Border index %1 is out of range.").arg(index));
    return Border(doc_, tbl_, index, tr_, column_);
}

// One shadowed border is enough for true. Only borders set on the table itself are looked at, not
// those of cells or of the style.
bool Borders::Shadow() const {
    for (auto b : checkedTable(tbl_).child("w:tblPr").child("w:tblBorders").children())
        if (strcmp(b.attribute("w:shadow").value(), "1") == 0 ||
            strcmp(b.attribute("w:shadow").value(), "true") == 0)
            return true;
    return false;
}

void Borders::SetShadow(bool shadow) {
    pugi::xml_node t = editableTable(doc_, tbl_);
    // Changes only the borders the table already has; a table without its own border list is left
    // as it was.
    for (auto b : t.child("w:tblPr").child("w:tblBorders").children()) {
        if (shadow) setVal(b, "w:shadow", "1");
        else b.remove_attribute("w:shadow");
    }
    touchTable(doc_, t);
}

int Border::LineStyle() const {
    // When several cells carry the border, the first one answers for all of them.
    auto els = borderElements(doc_, checkedTable(tbl_), index_, false, borderRow(tr_), column_);
    return els.empty() ? wdLineStyleNone : styleValue(els.front().attribute("w:val").value());
}

void Border::SetLineStyle(int style) {
    const char* name = styleName(style);
    if (!name) fail(kErrBadArgument, QStringLiteral("Line style %1 is out of range.").arg(style));
    pugi::xml_node t = editableTable(doc_, tbl_);
    if (style == wdLineStyleNone && diagonal(index_)) {
        // A diagonal is removed outright, and the elements are fetched without creating them so
        // that none is made just to be deleted. The other borders are set to "nil" instead, which
        // also hides a line the table style would show.
        for (auto b : borderElements(doc_, t, index_, false, borderRow(tr_), column_)) b.parent().remove_child(b);
    } else {
        const std::string sz = std::to_string(doc_->app->Options().DefaultBorderLineWidth());
        for (auto b : borderElements(doc_, t, index_, true, borderRow(tr_), column_)) {
            setVal(b, "w:val", name);
            // Width, spacing and colour are filled in only where absent, so changing the style
            // keeps a width set earlier.
            if (!b.attribute("w:sz")) setVal(b, "w:sz", sz.c_str());
            if (!b.attribute("w:space")) setVal(b, "w:space", "0");
            if (!b.attribute("w:color")) setVal(b, "w:color", "auto");
        }
    }
    touchTable(doc_, t);
}

int Border::LineWidth() const {
    auto els = borderElements(doc_, checkedTable(tbl_), index_, false, borderRow(tr_), column_);
    // Widths are in eighths of a point: 4, used when a border gives no width, is half a point.
    // Where no border shows, the application's default is reported.
    return els.empty() ? doc_->app->Options().DefaultBorderLineWidth() : els.front().attribute("w:sz").as_int(4);
}

void Border::SetLineWidth(int width) {
    // From a quarter of a point (2) to twelve points (96).
    if (width < 2 || width > 96) fail(kErrBadArgument, QStringLiteral("Line width %1 is out of range.").arg(width));
    pugi::xml_node t = editableTable(doc_, tbl_);
    const std::string sz = std::to_string(width);
    for (auto b : borderElements(doc_, t, index_, true, borderRow(tr_), column_)) {
        // A border needs a kind of line to be complete. One just created here gets the
        // application's default style, or a single line if that style has no name.
        if (!b.attribute("w:val")) setVal(b, "w:val", styleName(doc_->app->Options().DefaultBorderLineStyle()) ? styleName(doc_->app->Options().DefaultBorderLineStyle()) : "single");
        setVal(b, "w:sz", sz.c_str());
    }
    touchTable(doc_, t);
}

// ---------------------------------------------------------------- Rows, Row

int Rows::Count() const { return static_cast<int>(rowsOf(checkedTable(tbl_)).size()); }

// Indexes count from 1, as in the other collections here.
Row Rows::Item(int index) const {
    auto rows = rowsOf(checkedTable(tbl_));
    if (index < 1 || index > static_cast<int>(rows.size())) noMember();
    return Row(doc_, handle(rows[index - 1]));
}

Row Rows::Add() {
    EditStep step(doc_);
    // addRow() checks that the document may be edited; the step is opened before it so that the
    // whole addition falls inside.
    return Row(doc_, handle(addRow(doc_, checkedTable(tbl_))));
}

// The list is fixed when it is made: cells added to the row later do not appear in it.
Cells Row::Cells() const {
    std::vector<void*> out;
    for (auto tc : cellsOf(checkedRow(tr_))) out.push_back(handle(tc));
    return wordproc::Cells(doc_, out);
}

int Row::Index() const {
    pugi::xml_node tr = checkedRow(tr_);
    auto rows = rowsOf(tableOf(tr));
    return static_cast<int>(std::find(rows.begin(), rows.end(), tr) - rows.begin()) + 1;
}

void Row::Delete() {
    doc_->requireEditable();
    EditStep step(doc_);
    pugi::xml_node tr = checkedRow(tr_);
    pugi::xml_node tbl = tableOf(tr);
    // A table cannot be left without rows, so deleting its last one deletes the table.
    if (rowsOf(tbl).size() == 1) {
        Table(doc_, handle(tbl)).Delete();
        return;
    }
    Story* story = storyOfTable(doc_, tbl);
    const int hint = doc_->hintFor(story);
    // The units are looked up while the row is still in the tree; after discard() there is nothing
    // left to find them by.
    const int first = story->firstUnitOf(tr, hint);
    const int last = story->lastUnitOf(tr, hint);
    const int start = first >= 0 ? story->unitStart(first) : 0;
    const int before = story->length();
    discard(tr);
    if (first >= 0) story->removeUnits(first, last - first + 1);
    else story->rebuild();
    doc_->adjust(story, start, story->length() - before);
    tr_ = nullptr;
}

bool Row::HeadingFormat() const { return onOff(checkedRow(tr_).child("w:trPr").child("w:tblHeader")); }

void Row::SetHeadingFormat(bool heading) {
    doc_->requireEditable();
    pugi::xml_node tr = checkedRow(tr_);
    if (heading) {
        pugi::xml_node h = ordered(trPr(tr), "w:tblHeader", kTrPrOrder);
        // A bare element means on. An existing one might say w:val="0", which would keep the
        // heading off.
        h.remove_attribute("w:val");
    } else if (auto h = tr.child("w:trPr").child("w:tblHeader")) {
        tr.child("w:trPr").remove_child(h);
    }
    touchTable(doc_, tableOf(tr));
}

Range Row::Range() const {
    pugi::xml_node tr = checkedRow(tr_);
    Story* story = storyOfTable(doc_, tableOf(tr));
    const int hint = doc_->hintFor(story);
    const int first = story->firstUnitOf(tr, hint);
    const int last = story->lastUnitOf(tr, hint);
    return wordproc::Range(doc_, story, story->unitStart(first), story->unitStart(last) + story->unit(last).len);
}

void Row::Select() const { Range().Select(); }

Borders Row::Borders() const {
    pugi::xml_node tr = checkedRow(tr_);
    // Passing the row along makes the borders apply to its cells rather than to the table.
    return wordproc::Borders(doc_, handle(tableOf(tr)), tr_);
}

// ---------------------------------------------------------------- Columns

int Columns::Count() const {
    pugi::xml_node t = checkedTable(tbl_);
    int grid = 0;
    for (auto g : t.child("w:tblGrid").children("w:gridCol")) { (void)g; ++grid; }
    if (grid > 0) return grid;
    int most = 0;
    for (auto tr : rowsOf(t)) {
        int n = 0;
        for (auto tc : cellsOf(tr)) n += gridSpan(tc);
        most = std::max(most, n);
    }
    return most;
}

Column Columns::Item(int index) const {
    if (index < 1 || index > Count()) noMember();
    return Column(doc_, tbl_, index);
}

Borders Column::Borders() const {
    // Called for its check alone, to fail here if the table is gone.
    checkedTable(tbl_);
    // No row and a column number: borderElements() then works on the cells that cover that grid
    // column.
    return wordproc::Borders(doc_, tbl_, nullptr, index_);
}

Border Column::Borders(int index) const { return Borders().Item(index); }

// All checks come before the first change, so a table with mixed cells is refused untouched.
void Column::Delete() {
    EditStep step(doc_);
    pugi::xml_node t = editableTable(doc_, tbl_);
    auto rows = rowsOf(t);
    // Single columns exist only when every row has the same plain cells.
    size_t cells = 0;
    bool uniform = true;
    for (size_t r = 0; r < rows.size() && uniform; ++r) {
        auto cs = cellsOf(rows[r]);
        if (r == 0) cells = cs.size();
        if (cs.size() != cells) uniform = false;
        for (auto tc : cs)
            if (gridSpan(tc) != 1 || tc.child("w:tcPr").child("w:hMerge")) uniform = false;
        if (auto pr = rows[r].child("w:trPr"))
            if (pr.child("w:gridBefore") || pr.child("w:gridAfter")) uniform = false;
    }
    if (!uniform)
        fail(kErrMixedCellWidths,
             QStringLiteral("Cannot access individual columns in this collection because the table has mixed cell widths."));
    if (index_ < 1 || index_ > static_cast<int>(cells)) noMember();
    TableSpan sp = spanOf(doc_, t);
    const int start = sp.first >= 0 ? sp.story->unitStart(sp.first) : 0;
    const int before = sp.story->length();
    // The only column takes the whole table with it, since rows may not be left without cells.
    if (cells == 1) {
        Table(doc_, tbl_).Delete();
        return;
    }
    for (auto tr : rows) {
        auto cs = cellsOf(tr);
        discard(cs[index_ - 1]);
    }
    int k = 0;
    for (auto g : t.child("w:tblGrid").children("w:gridCol")) {
        // Stops straight after the removal, because the loop cannot go on from a removed node. The
        // grid must lose the same column as the rows, or Columns::Count() would still count it.
        if (++k == index_) { t.child("w:tblGrid").remove_child(g); break; }
    }
    reindexTable(doc_, t, sp.first, sp.count);
    doc_->adjust(sp.story, start, sp.story->length() - before);
}

// ---------------------------------------------------------------- Cells, Cell

Cell Cells::Item(int index) const {
    if (index < 1 || index > Count()) noMember();
    return Cell(doc_, cells_[index - 1]);
}

// Joins the cells into the first one of the list. Content moves over in list order, empty cells
// add nothing, and the first cell's span grows to cover the others.
void Cells::Merge() {
    EditStep step(doc_);
    if (cells_.size() < 2) return;
    doc_->requireEditable();
    pugi::xml_node first = checkedCell(cells_.front());
    pugi::xml_node tr = first.parent();
    // Checked for the whole list before anything moves, so a refused merge changes nothing.
    for (void* c : cells_)
        if (checkedCell(c).parent() != tr)
            fail(kErrNotAvailable, QStringLiteral("Only cells of one row can be merged."));
    pugi::xml_node tbl = tableOf(tr);
    TableSpan sp = spanOf(doc_, tbl);
    const int start = sp.first >= 0 ? sp.story->unitStart(sp.first) : 0;
    const int before = sp.story->length();
    auto isEmpty = [](pugi::xml_node tc) {
        // A nested table counts as content even without text.
        for (auto p : tc.children())
            if (strcmp(p.name(), "w:tbl") == 0 || (strcmp(p.name(), "w:p") == 0 && !QString::fromUtf8(p.text().get()).isEmpty()))
                return false;
        for (auto t : tc.select_nodes(".//w:t"))
            if (*t.node().text().get()) return false;
        return true;
    };
    int span = gridSpan(first);
    // Asked once, before content starts moving in, as the answer would change after the first
    // move.
    const bool firstEmpty = isEmpty(first);
    bool replaced = false;
    for (size_t i = 1; i < cells_.size(); ++i) {
        pugi::xml_node tc = node(cells_[i]);
        span += gridSpan(tc);
        if (!isEmpty(tc)) {
            // Done once only. With cells "", "A", "B" the blank paragraph goes when A arrives, and
            // B is then added after A.
            if (firstEmpty && !replaced) {
                // The first non-empty cell's content replaces the empty first cell's paragraph.
                std::vector<pugi::xml_node> old;
                for (auto c : first.children())
                    if (strcmp(c.name(), "w:tcPr") != 0) old.push_back(c);
                for (auto c : old) discard(c);
                replaced = true;
            }
            // Listed before moving, because a node that has moved no longer leads to its old
            // siblings.
            std::vector<pugi::xml_node> moving;
            for (auto c : tc.children())
                if (strcmp(c.name(), "w:tcPr") != 0) moving.push_back(c);
            for (auto c : moving) first.append_move(c);
        }
        discard(tc);
    }
    pugi::xml_node pr = tcPr(first);
    // Taken out and written again with the sum: spans of 1, 2 and 1 give 4.
    if (auto gs = pr.child("w:gridSpan")) pr.remove_child(gs);
    if (span > 1) setVal(ordered(pr, "w:gridSpan", kTcPrOrder), "w:val", std::to_string(span).c_str());
    if (auto tw = pr.child("w:tcW")) {
        // Widths add up; an auto width stays auto.
        if (strcmp(tw.attribute("w:type").value(), "dxa") == 0) {
            int total = 0;
            int col = 0;
            for (auto g : tbl.child("w:tblGrid").children("w:gridCol")) { (void)g; ++col; }
            (void)col;
            total = tw.attribute("w:w").as_int() * span;
            setVal(tw, "w:w", std::to_string(total).c_str());
        }
    }
    // The other cells are gone from the tree, so their handles must not be used again.
    cells_.resize(1);
    reindexTable(doc_, tbl, sp.first, sp.count);
    doc_->adjust(sp.story, start, sp.story->length() - before);
}

int Cell::RowIndex() const {
    pugi::xml_node tc = checkedCell(tc_);
    pugi::xml_node tr = tc.parent();
    while (tr && strcmp(tr.name(), "w:tr") != 0) tr = tr.parent();
    auto rows = rowsOf(tableOf(tr));
    return static_cast<int>(std::find(rows.begin(), rows.end(), tr) - rows.begin()) + 1;
}

// Counts cells, not grid columns: after a cell spanning two columns the next one has index 2.
// Table::Cell() counts the same way, so the two fit together.
int Cell::ColumnIndex() const {
    pugi::xml_node tc = checkedCell(tc_);
    pugi::xml_node tr = tc.parent();
    while (tr && strcmp(tr.name(), "w:tr") != 0) tr = tr.parent();
    auto cells = cellsOf(tr);
    return static_cast<int>(std::find(cells.begin(), cells.end(), tc) - cells.begin()) + 1;
}

Range Cell::Range() const {
    pugi::xml_node tc = checkedCell(tc_);
    Story* story = storyOfTable(doc_, tableOf(tc));
    const int hint = doc_->hintFor(story);
    const int first = story->firstUnitOf(tc, hint);
    const int last = story->lastUnitOf(tc, hint);
    if (first < 0) fail(kErrNotAvailable, QStringLiteral("The cell no longer exists."));
    return wordproc::Range(doc_, story, story->unitStart(first), story->unitStart(last) + story->unit(last).len);
}

void Cell::Select() const { Range().Select(); }

// Removes the cell, then its row if that was the last cell, then the table if that was the last
// row. The remaining cells of the row move left; their spans and the grid stay as they are.
void Cell::Delete() {
    doc_->requireEditable();
    EditStep step(doc_);
    pugi::xml_node tc = checkedCell(tc_);
    pugi::xml_node tbl = tableOf(tc);
    // The span covers the whole table, taken before the edit, because the deletion may grow from
    // one cell to all of it.
    TableSpan sp = spanOf(doc_, tbl);
    const int start = sp.first >= 0 ? sp.story->unitStart(sp.first) : 0;
    const int before = sp.story->length();
    pugi::xml_node tr = tc.parent();
    discard(tc);
    if (cellsOf(tr).empty()) discard(tr);
    if (rowsOf(tbl).empty()) {
        discard(tbl);
        // The table is gone, so its units are only removed; in the other case they are read again
        // from what remains.
        if (sp.first >= 0) sp.story->removeUnits(sp.first, sp.count);
        else sp.story->rebuild();
    } else {
        reindexTable(doc_, tbl, sp.first, sp.count);
    }
    doc_->adjust(sp.story, start, sp.story->length() - before);
}

}  // namespace wordproc
