#pragma once
// One letter: a template filled for one patient and saved, with what the run left behind. The
// single run and each worker of a many-patient run go through it.
#include "platform/ui/run_windows.h"
#include "server/automation/fill_template.h"
#include "server/automation/run_state.h"
#include "server/common/clock.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

namespace qm {

// The automation code for running out of memory.
inline constexpr std::int64_t kOutOfMemoryNumber = 0x8007000E;

// A Quillmark a run left as written: where it stands and what it says.
struct LeftQuillmark {
    QString place;  // the story, and the paragraph or table cell when known
    QString text;
};

// What the template check says of one template: its problems, each on one line as the check
// prints it, and where each Quillmark of the run's scan stands in the template, so that a run
// names the Quillmarks it left by the same places as the check.
struct TemplateJudgement {
    std::vector<QString> problems;
    struct Placed {
        QString story;  // as ListQuillmarks names it
        QString text;
        QString place;  // as the check describes it
    };
    std::vector<Placed> quillmarks;  // in the order a run visits them
};
// The check sits above this layer (it judges with the builder's segment checks), so a program
// that has it installs it here once (quillmarks3's main); every FillLetter of the process then
// asks it once per template file and reports its problems as warnings. Without one, a run warns
// of nothing and places what it left in the filled letter.
using TemplateJudge = TemplateJudgement (*)(const QString& templatePath);
void InstallTemplateJudge(TemplateJudge judge);

struct LetterResult {
    enum class Ended {
        Saved,       // the letter was written
        CannotOpen,  // the template could not be opened: nothing written
        RunFailed,   // the run itself failed (or ran out of memory): nothing written
        CannotSave,  // the letter could not be saved: nothing written
        Aborted,     // Abort was chosen: nothing written
        NoPatient,   // no patient given or selected: nothing written
    };
    Ended ended = Ended::RunFailed;
    QString message;        // why, when not Saved
    int errorsIgnored = 0;  // errors passed over (Ignore) while filling
    QString patientName;    // forename and surname as the run found them
    std::int32_t patient = 0;  // whom it was filled for: the host's choice when 0 was asked
    // When not Saved: the number and description of what failed (for an aborted run, the last
    // error it reported, in the procedure `errorLabel`).
    ErrorInfo error;
    QString errorLabel;
    QString letter;  // the saved letter's path, when Saved
    // The Quillmarks still in the saved letter, in the order a run visits them.
    std::vector<LeftQuillmark> unanswered;
    // What the template check finds in the template, in its words (see InstallTemplateJudge).
    std::vector<QString> warnings;
    // A Help Quillmark asked for the tag builder window (the letter's run cannot show it).
    bool helpAsked = false;
};

// Opens `templatePath`, fills it for `patient` (0: the host's selected patient) and saves the copy
// as `outPath` (whole or not at all). Never throws for the run's own failures. An open `host`
// connection is the run's (it closes it); without one the run connects itself.
LetterResult FillLetter(const QString& templatePath, std::int32_t patient, const QString& outPath, ui::RunUI& ui,
                        const Clock& clock, const RunSettings& settings,
                        std::shared_ptr<ado::Connection> host = nullptr);
// The same, the copy's path named once the run knows whom it filled the letter for.
LetterResult FillLetter(const QString& templatePath, std::int32_t patient,
                        const std::function<QString(std::int32_t filledFor)>& outPathFor, ui::RunUI& ui,
                        const Clock& clock, const RunSettings& settings,
                        std::shared_ptr<ado::Connection> host = nullptr);

// One line about the Quillmarks left as written: how many and where (story, paragraph or cell,
// text), the first few of them; empty when there are none.
QString UnansweredLine(const std::vector<LeftQuillmark>& left, int shown = 5);
// What the installed judge finds in a template (see InstallTemplateJudge), as a run warns of it;
// a many-patient run tells it once for all its letters.
std::vector<QString> TemplateWarnings(const QString& templatePath);
// The warnings after a run: a heading line and one line each; empty when there are none.
QString WarningLines(const std::vector<QString>& warnings);

}  // namespace qm
