/*
 * Creates a bordered table and, in a second step, settles its widths and page breaks.
 * AddDefaultTable comes first and marks the heading rows; LayOutDefaultTable must run after the
 * text is in, since it fits the columns to their content and reads those marks.
 */
#include "server/document/default_table.h"

namespace qm {

wordproc::Table AddDefaultTable(wordproc::Application& app, int columns, int rows) {
    wordproc::Selection& sel = app.Selection();
    wordproc::Table t = sel.Document().Tables().Add(sel, rows, columns, 0, wordproc::wdAutoFitContent);
    t.SetApplyStyleHeadingRows(false);
    t.SetApplyStyleLastRow(false);
    t.SetApplyStyleFirstColumn(false);
    t.SetApplyStyleLastColumn(false);
    for (int b : {wordproc::wdBorderLeft, wordproc::wdBorderRight, wordproc::wdBorderTop, wordproc::wdBorderBottom})
        t.Borders(b).SetLineStyle(wordproc::wdLineStyleDouble);
    for (int b : {wordproc::wdBorderVertical, wordproc::wdBorderHorizontal}) t.Borders(b).SetLineStyle(wordproc::wdLineStyleSingle);
    for (int b : {wordproc::wdBorderDiagonalDown, wordproc::wdBorderDiagonalUp}) t.Borders(b).SetLineStyle(wordproc::wdLineStyleNone);
    t.Borders().SetShadow(false);
    t.SetAllowPageBreaks(true);
    t.SetAllowAutoFit(false);
    t.AutoFitBehavior(wordproc::wdAutoFitContent);
    // The last row is left out, so of 3 rows 1 and 2 become headings, and a single-row table has
    // none.
    for (int i = 1; i < t.Rows().Count(); ++i) t.Rows(i).SetHeadingFormat(true);
    app.Options().SetDefaultBorderLineStyle(wordproc::wdLineStyleSingle);
    app.Options().SetDefaultBorderLineWidth(4);
    return t;
}

void LayOutDefaultTable(wordproc::Table& table) {
    table.AutoFitBehavior(wordproc::wdAutoFitContent);
    const int rows = table.Rows().Count();
    for (int r = 1; r < rows; ++r)
        if (table.Rows(r).HeadingFormat()) table.Rows(r).Range().ParagraphFormat().SetKeepWithNext(true);
    // With 5 rows and one heading, the loop holds row 1 to row 2, and this line ties row 4 to row
    // 5.
    if (rows >= 2 && !table.Rows(rows - 1).HeadingFormat()) table.Rows(rows - 1).Range().ParagraphFormat().SetKeepWithNext(true);
}

}  // namespace qm
