#pragma once
// The pass that follows the records of a letters source: every file name written between the
// markers "<[{" and "}]>" in the fresh output is unmarked, coloured, and its stored letter or
// attachment brought into the document (a letter's pages in text output, an icon otherwise).
#include "server/records/records_context.h"
#include "server/tags/parsed_tag.h"

#include <QString>

namespace qm {

// Colour of a file name the pass has processed (red 255, green 204, blue 0).
constexpr int kEmbeddedNameColour = 52479;

// Runs over the output from outputStart to the selection's end; the selection ends after it.
// Each file is brought in as its own step, reported with `label` (Retry tries that file again,
// Ignore goes on with the next name). A name holding a path, a missing file and an empty letter
// leave the coloured name in place.
void EmbedStoredFiles(RecordsContext& ctx, const ParsedTag& tag, int outputStart, const QString& label);

// Why a file name read from the host cannot be opened as a file in its folder, or empty when it
// can: a name is a name, never a path.
QString UnsafeFileNameReason(const QString& name);

}  // namespace qm
