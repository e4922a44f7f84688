#pragma once
// The check of a whole template: every Quillmark the run's scan finds (text boxes, headers and
// footers, the main text; and any in footnotes or endnotes, which a run never fills) judged at
// once, without filling anything or changing the document. A Quillmark is judged by the
// grammar, by the builder window's checks of each segment against the host's catalogue, and,
// for If and Count constructs, by the engine's own construct and condition checks with every
// term of every condition judged as a Quillmark.
#include "platform/ado/ado.h"
#include "platform/ui/message_box.h"
#include "platform/wordproc/wordproc.h"
#include "server/check/quillmark_place.h"

#include <QString>
#include <memory>
#include <vector>

namespace qm {

// Kinds of problem, as the output names them.
inline const QString kProblemGrammar = QStringLiteral("grammar");      // the parser would misread it
inline const QString kProblemName = QStringLiteral("name");            // no data area or special name
inline const QString kProblemSegment = QStringLiteral("segment");      // a part the area does not take
inline const QString kProblemConstruct = QStringLiteral("construct");  // a malformed If or Count
inline const QString kProblemCondition = QStringLiteral("condition");  // a condition or one of its terms
inline const QString kProblemStory = QStringLiteral("story");          // in a story a run never fills
inline const QString kProblemScan = QStringLiteral("scan");            // the scan itself failed

struct CheckProblem {
    QuillmarkPlace place;
    QString quillmark;       // as written
    QString kind;
    QString message;
    wordproc::Range range;   // the faulty Quillmark (or condition), valid while the document is unchanged
};

// The grammar's faults in one Quillmark's text (its NTP. and COUNT. prefixes already taken off):
// what would make the parser stop early or read it otherwise than written. Empty when none.
struct GrammarFault {
    int segment = -1;  // the builder's segment at fault (builder::Segment), -1 for the whole text
    QString message;
};
std::vector<GrammarFault> GrammarFaults(const QString& quillmark);

// Checks every Quillmark of `document` against the host on `connection` (an open connection).
// The document's text is not changed; the selection is left at the start of the main text.
// Boxes the builder's checks might show go to `boxes`.
std::vector<CheckProblem> CheckTemplate(wordproc::Document& document, std::shared_ptr<ado::Connection>& connection,
                                        ui::MessageBoxes& boxes);

// The same on a connection of its own to the host the registry names, closed afterwards. A host
// that cannot be used, or a check that fails, leaves the reason in `failure` (prefixed as the
// command says it) and no problems.
std::vector<CheckProblem> CheckTemplateOnHost(wordproc::Document& document, QString& failure);

// One problem as the check command prints it: place, excerpt, description.
QString ProblemLine(const CheckProblem& problem);

}  // namespace qm
