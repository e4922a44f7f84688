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
#include "server/automation/letter_fill.h"
#include "server/place/quillmark_place.h"

#include <QString>
#include <QStringList>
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
inline const QString kProblemColour = QStringLiteral("colour");        // a Quillmark not in the marker red

struct CheckProblem {
    QuillmarkPlace place;
    QString quillmark;       // as written
    QString kind;
    // What is wrong, as a stable word for tools ("unknown-name", "order-word", "near-red" ...).
    QString code;
    QString message;         // what is wrong and what would be right, in an author's words
    QStringList suggestions; // up to three things to write instead, best first
    wordproc::Range range;   // the faulty Quillmark (or condition), valid while the document is unchanged
    int color = -1;          // for near-red text: the colour it has (the word processor's value)
};

// The colour of text that is meant as a Quillmark but is not the marker red: every channel
// within 0x40 of pure red (C00000, C9211E "Dark Red 2", E00000, FE0000, FF0101 ...). A run
// never fills such text; it prints as written.
bool IsNearMarkerRed(int color);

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

// Turns every near-red Quillmark the check found (kProblemColour) into the marker red; the
// number recoloured. For a copy of the template that the author asked to have mended.
int FixQuillmarkColours(const std::vector<CheckProblem>& problems);

// One problem on one line: the place, the excerpt, the message and the suggestions.
QString DescribeProblem(const CheckProblem& problem);

// The check of a template file for a run (see InstallTemplateJudge): opened on its own, checked
// against the configured host, its problems described and its Quillmarks placed. A template or
// host that cannot be read gives an empty judgement: the run itself then says why.
TemplateJudgement JudgeTemplateFile(const QString& templatePath);

// For quillmarks3 explain: what is wrong with a Quillmark's name against the configured host (in
// the check's words, with suggestions); empty when the name is known or no host is configured.
QString ExplainNameProblem(const QString& quillmark);

// The same on a connection of its own to the host the registry names, closed afterwards. A host
// that cannot be used, or a check that fails, leaves the reason in `failure` (prefixed as the
// command says it) and no problems.
std::vector<CheckProblem> CheckTemplateOnHost(wordproc::Document& document, QString& failure);

// The annotated copy's comments: one per faulty Quillmark of the main text or its text boxes,
// holding every problem found on it. `annotated` tells, per problem, whether a comment holds it.
struct Annotation {
    std::vector<bool> annotated;
    int comments = 0;
};
Annotation AnnotateProblems(wordproc::Document& document, const std::vector<CheckProblem>& problems);

}  // namespace qm
