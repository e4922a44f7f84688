#pragma once
// Finding Quillmarks by their colour, and the two primitives that put output in their place.
//
//   TagPosition pos;                                   // one per scan of a story
//   MoveToColour(app, pos, tag, /*reset=*/true, 255, reporter);
//   while (MoveToColour(app, pos, tag, false, 0, reporter)) {
//       ... the selection is exactly the Quillmark `tag` ...
//       app.Selection().Collapse(wordproc::wdCollapseEnd);
//   }
//
// Everything works on the application's selection, in the story that holds it.
#include "platform/wordproc/wordproc.h"
#include "server/common/error_reporter.h"

#include <QString>
#include <QVariant>

namespace qm {

// The marker colour of Quillmarks (pure red, FF0000).
constexpr int kQuillmarkColour = 255;

// Where the last search of one story scan ended. The caller owns it; a reset starts it afresh.
struct TagPosition {
    int lastStart = 0;    // Selection.Start of the last run handed out
    QString lastText;     // Selection.Text of the last run handed out
    int colour = kQuillmarkColour;  // the colour searched for (red in the low byte)
};

// With `reset`: forgets the last run, stores `colour`, collapses the selection to its start and
// returns false. Otherwise searches forward from the selection for the next run in the stored
// colour, selects exactly one Quillmark of it and returns true with its text in `tagText`
// (which may be empty for a coloured run of only spaces or marks); returns false when there is
// no further run or the search comes back to the run handed out last. A failure of the word
// processor goes to `reporter` as "MoveToColour: @<checkpoint>"; Retry repeats the step, Ignore
// goes on with the next one, Abort throws RunAborted.
bool MoveToColour(wordproc::Application& app, TagPosition& position, QString& tagText, bool reset,
                  int colour, ErrorReporter& reporter);

// Replaces the selected Quillmark by `text` (a single space when empty), in black; the new text
// is left selected.
void ReplaceSelectionText(wordproc::Application& app, const QString& text);

// Types one value in black at the selection (a null value as a single space). `newRow` first
// moves to a new row (at the end of the current row, then one cell on, which adds a row after
// the last); `nextCell` moves one cell on afterwards.
void TypeCellValue(wordproc::Application& app, const QVariant& value, bool nextCell, bool newRow);

}  // namespace qm
