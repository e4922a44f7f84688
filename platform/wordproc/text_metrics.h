#pragma once
// How wide text and table columns come out on the page, without a layout engine.
//
// A table that fits its contents (Table::AutoFitBehavior(wdAutoFitContent) on a table holding
// text) takes its column widths from what its cells hold, the way the word processor sizes such a
// table as text is typed: no column is narrower than its longest word (so a word shorter than the
// text width is never broken), each grows towards its typical length, and together they fill the
// width the table stands in. Widths are twips (1/20 point).
//
// Text is measured with the advance widths of the face it is set in where we know them (Carlito,
// and Calibri, whose metrics it has), else with a broad sans serif's (DejaVu Sans, the face a
// reader's machine most often puts in for one it lacks), so that an estimate errs wide rather
// than narrow.
#include <QString>
#include <vector>

namespace wordproc {

// The width of text set in `family` at `points`, bold or not, in twips.
int TextTwips(const QString& text, const QString& family, double points, bool bold);

// What one column's cells need, padding included: the longest word of any cell (the narrowest
// width that breaks no word), and the typical length of a cell's line set without breaks.
struct ColumnNeed {
    int word = 0;
    int typical = 0;
};

// Column widths that add up to `available`: every column first gets its longest word; what is
// left goes to the columns whose typical line is longer than that, in proportion to what they
// lack, and any width still left to every column in proportion to its typical length. When the
// longest words alone are wider than `available`, the narrow columns keep theirs and only the
// widest are cut, all to one width, so that as few words as possible break.
std::vector<int> ColumnWidths(const std::vector<ColumnNeed>& columns, int available);

}  // namespace wordproc
