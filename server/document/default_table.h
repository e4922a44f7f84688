#pragma once
// The house table every source makes when the author drew none: double outer borders, single
// inner lines, no shading or style bands, every row but the last repeated as a heading row.
#include "platform/wordproc/wordproc.h"

namespace qm {

// Inserts the table at the selection and returns it.
wordproc::Table AddDefaultTable(wordproc::Application& app, int columns, int rows);

}  // namespace qm
