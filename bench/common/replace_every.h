#pragma once
// A fill's document work without the host: open, find every Quillmark by colour, replace each
// with a word, save. What the scan benchmarks time, and the floor a whole fill is held against.
#include "server/document/move_to_colour.h"
#include "platform/wordproc/wordproc.h"

#include <QString>

namespace qm::bench {

// Returns how many Quillmarks were replaced; saves as *out when given.
inline int ReplaceEveryQuillmark(const QString& in, const QString* out) {
    qm::FixedChoiceReporter reporter;
    wordproc::Application app;
    wordproc::Document& doc = app.Documents().Open(in);
    qm::TagPosition position;
    QString tag;
    int replaced = 0;
    qm::MoveToColour(app, position, tag, true, qm::kQuillmarkColour, reporter);
    while (qm::MoveToColour(app, position, tag, false, 0, reporter)) {
        if (!tag.isEmpty()) {
            qm::ReplaceSelectionText(app, QStringLiteral("word"));
            ++replaced;
        }
        app.Selection().Collapse(wordproc::wdCollapseEnd);
    }
    if (out) doc.SaveAs(*out);
    doc.Close(false);
    return replaced;
}

}  // namespace qm::bench
