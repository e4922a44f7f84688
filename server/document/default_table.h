#pragma once
// The house table every source makes when the author drew none: double outer borders, single
// inner lines, no shading or style bands, every row but the last repeated as a heading row.
#include "platform/wordproc/wordproc.h"

namespace qm {

// Inserts the table at the selection and returns it.
wordproc::Table AddDefaultTable(wordproc::Application& app, int columns, int rows);

// A default table once its rows are written. Its widths are left to the word processor, which
// keeps a fit-to-contents table fitted as text is typed; this one fits when asked, so the source
// that wrote the table asks once it is full: every column as wide as its longest word, growing
// towards its typical line, together the width of the text (text_metrics.h).
void FitToContents(wordproc::Table& table);

}  // namespace qm
