#pragma once
// quillmarks3 list TEMPLATE: every Quillmark of a template, in the order a run visits them.
#include "platform/wordproc/wordproc.h"
#include "server/common/error_reporter.h"

#include <QString>
#include <QStringList>
#include <vector>

namespace qm {

struct ListedQuillmark {
    QString story;  // "textbox N", "header primary" ... "footer even" (", section N" after the
                    // first section), "main"
    int start = 0;  // story positions of the Quillmark, end exclusive
    int end = 0;
    QString text;
    wordproc::Range range;  // the Quillmark in its story, while the document is unchanged
    int textBox = 0;  // its text box, from 1; 0 in any other story
    int section = 0;  // a header's or footer's section after the first, from 2; else 0
};

// Scans the document as a run does - text boxes, then the headers and footers of seek views
// 1-6, 9 and 10, then those of later sections, then the main text - with MoveToColour,
// collapsing the selection to the end of each Quillmark. Changes nothing in the document. A
// story reached again (through the current-page header or footer, or a section's header that
// is an earlier one's) is scanned once.
std::vector<ListedQuillmark> ListQuillmarks(wordproc::Document& document, ErrorReporter& reporter);

// The headers and footers of the sections after the first that have their own (one taken from
// an earlier section is that same story), section by section, headers first; none of the stories
// in `reached`, which the run visited through its seek views, and each once: it is added to
// `reached`. A run visits them after the seek views, as the word processor shows each section's
// header as a story of its own.
struct SectionStory {
    wordproc::Range range;  // the whole story
    int section = 0;        // from 2
};
std::vector<SectionStory> LaterSectionStories(wordproc::Document& document, std::vector<wordproc::Range>& reached);

// The command: prints one line per Quillmark, tab-separated: story, start, end, text.
// Exit 0; 1 for bad arguments or a file that cannot be opened; 3 when the scan had failures
// (reported on stderr and passed over).
int ListCommand(const QStringList& args);

}  // namespace qm
