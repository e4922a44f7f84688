#pragma once
// Where a Quillmark stands, told so that an author can find it in a word processor: the story
// (main text, a header or footer, a text box ...), the paragraph counted from the story's start,
// the table cell (row and column) when it is in a table, and a short excerpt of the text around
// it. Reads the document only.
//
//   const QuillmarkPlace place = PlaceOf(app.Selection(), StoryName(app.Selection().StoryType()));
//   std::fprintf(stderr, "%s: %s\n", qPrintable(DescribePlace(place)), qPrintable(place.excerpt));
#include "platform/wordproc/wordproc.h"

#include <QString>

namespace qm {

struct QuillmarkPlace {
    QString story;       // as StoryName gives it
    int paragraph = 0;   // from 1, every paragraph of the story counted (those in tables too)
    int table = 0;       // the main text's table, from 1; 0 outside the main text or a table
    int row = 0;         // the innermost cell's row and column, from 1; 0 outside a table
    int column = 0;
    QString excerpt;     // the Quillmark with a little of its paragraph either side, on one line
};

// "main text", "primary header", "first-page footer", "even-page header", "text box 2"
// (`number` counts text boxes from 1; 0 leaves it out), "footnotes", "endnotes"; a header or
// footer of a later section says which: "primary footer of section 2" (`section` from 2; 0 for
// the first section's).
QString StoryName(int storyType, int number = 0, int section = 0);

// The place of `quillmark` (a range of its story), whose story the caller names.
QuillmarkPlace PlaceOf(const wordproc::Range& quillmark, const QString& story);

// The Quillmark and up to `around` characters of its paragraph before and after it. Tabs, line
// breaks and objects become spaces, runs of spaces one; "..." marks where the paragraph goes on.
QString QuillmarkExcerpt(const wordproc::Range& quillmark, int around = 25);

// "main text, paragraph 12" or "main text, table 1, row 2, column 3 (paragraph 14)".
QString DescribePlace(const QuillmarkPlace& place);

}  // namespace qm
