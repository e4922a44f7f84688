#pragma once
// quillmarks3 list TEMPLATE: every Quillmark of a template, in the order a run visits them.
#include "platform/wordproc/wordproc.h"
#include "server/common/error_reporter.h"

#include <QString>
#include <QStringList>
#include <vector>

namespace qm {

struct ListedQuillmark {
    QString story;  // "textbox N", "header primary" ... "footer even", "main"
    int start = 0;  // story positions of the Quillmark, end exclusive
    int end = 0;
    QString text;
    wordproc::Range range;  // the Quillmark in its story, while the document is unchanged
};

// Scans the document as a run does - text boxes, then the headers and footers of seek views
// 1-6, 9 and 10, then the main text - with MoveToColour, collapsing the selection to the end of
// each Quillmark. Changes nothing in the document. A story reached again through the
// current-page header or footer is scanned once.
std::vector<ListedQuillmark> ListQuillmarks(wordproc::Document& document, ErrorReporter& reporter);

// The command: prints one line per Quillmark, tab-separated: story, start, end, text.
// Exit 0; 1 for bad arguments or a file that cannot be opened; 3 when the scan had failures
// (reported on stderr and passed over).
int ListCommand(const QStringList& args);

}  // namespace qm
