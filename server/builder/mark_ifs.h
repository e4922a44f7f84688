#pragma once
// Mark Ifs: the next If construct after the document's selection shaded part by part, so that
// the author sees its conditions and clauses: conditions yellow, clauses with a condition in
// greens, else clauses in pinks and purples, a condition without its ")" olive at its "(", a
// clause without its "}" purple at its "{", and a term that is no Quillmark olive. Each shading is
// one undo step, so the next marking first takes back the previous one's.
#include "platform/ui/message_box.h"
#include "platform/wordproc/wordproc.h"

#include <QString>
#include <functional>

namespace qm::builder {

// Background pattern colours (the word processor's values: red in the low byte).
constexpr int kShadeCondition = 65535;   // yellow
constexpr int kShadeFault = 32896;       // olive: a condition without ")", a term that fails
constexpr int kShadeOpenClause = 8388736;  // purple: a clause without "}"
constexpr int kShadeThen[3] = {65280, 32768, 6723891};
constexpr int kShadeElse[3] = {13408767, 16711935, 16751052};

// A condition's term that is no Quillmark: a number, or the patient.sex words "female" and
// "male".
bool IsPlainTerm(const QString& term);

struct IfMarking {
    int shadings = 0;     // shadings the last marking made (undone by the next one)
    bool faulty = false;  // a faulty marking stays for the author to see
};

// Marks the next If construct at or after the selection's start. `checkTerm` answers whether a
// condition term is an acceptable Quillmark; a fault of the construct shows its trace in a box
// titled with the fault. Answers false when no If construct follows.
bool MarkNextIf(wordproc::Document& doc, IfMarking& marking, ui::MessageBoxes& boxes,
                const std::function<bool(const QString& term)>& checkTerm);

}  // namespace qm::builder
