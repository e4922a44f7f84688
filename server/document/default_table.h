#pragma once
// The house table every source makes when the author drew none: double outer borders, single
// inner lines, no shading or style bands, every row but the last repeated as a heading row.
#include "platform/wordproc/wordproc.h"

namespace qm {

// Inserts the table at the selection and returns it.
wordproc::Table AddDefaultTable(wordproc::Application& app, int columns, int rows);

// Lays out a default table once its rows are written, as the word processor lays out a table
// whose widths and page breaks are left to it:
//  - widths: the word processor keeps a fit-to-contents table fitted as text is typed; this one
//    fits when asked: every column as wide as its longest word, growing towards its typical line,
//    together the width of the text (text_metrics.h);
//  - page breaks: the heading rows stay with the first record and the last record with the one
//    before it, so that no page ends with headings alone or begins with a lone last row.
void LayOutDefaultTable(wordproc::Table& table);

}  // namespace qm
