#include "server/automation/letter_fill.h"

#include "platform/wordproc/wordproc.h"
#include "server/automation/quillmarks3.h"
#include "server/place/quillmark_place.h"
#include "server/details/patient_details.h"
#include "server/document/list_command.h"

#include <QDateTime>
#include <QFileInfo>
#include <new>

namespace qm {

namespace {

// The scan of the saved letter has nobody to ask: a failure there only shortens the list.
class QuietReporter : public ErrorReporter {
public:
    ErrorChoice ReportError(const QString&, const ErrorInfo&) override { return ErrorChoice::Ignore; }
};

TemplateJudge g_judge = nullptr;

// The judgement of a template file, made once for each version of the file a process meets
// (a batch worker or the service fills one template many times).
const TemplateJudgement* JudgementOf(const QString& templatePath) {
    if (!g_judge) return nullptr;
    struct Entry {
        QString path;
        qint64 size = -1;
        QDateTime modified;
        TemplateJudgement judgement;
    };
    static std::vector<Entry> kept;
    const QFileInfo info(templatePath);
    const QString path = info.absoluteFilePath();
    for (const Entry& e : kept)
        if (e.path == path && e.size == info.size() && e.modified == info.lastModified()) return &e.judgement;
    if (kept.size() >= 8) kept.erase(kept.begin());
    kept.push_back({path, info.size(), info.lastModified(), g_judge(path)});
    return &kept.back().judgement;
}

}  // namespace

void InstallTemplateJudge(TemplateJudge judge) { g_judge = judge; }

std::vector<QString> TemplateWarnings(const QString& templatePath) {
    const TemplateJudgement* judgement = JudgementOf(templatePath);
    return judgement ? judgement->problems : std::vector<QString>{};
}

LetterResult FillLetter(const QString& templatePath, std::int32_t patient, const QString& outPath, ui::RunUI& ui,
                        const Clock& clock, const RunSettings& settings, std::shared_ptr<ado::Connection> host) {
    return FillLetter(templatePath, patient, [&outPath](std::int32_t) { return outPath; }, ui, clock, settings,
                      std::move(host));
}

LetterResult FillLetter(const QString& templatePath, std::int32_t patient,
                        const std::function<QString(std::int32_t filledFor)>& outPathFor, ui::RunUI& ui,
                        const Clock& clock, const RunSettings& settings, std::shared_ptr<ado::Connection> host) {
    LetterResult result;
    const TemplateJudgement* judgement = JudgementOf(templatePath);
    if (judgement) result.warnings = judgement->problems;
    wordproc::Application app;
    wordproc::Document* doc = nullptr;
    try {
        doc = &app.Documents().Open(QFileInfo(templatePath).absoluteFilePath());
    } catch (const platform::Error& e) {
        result.ended = LetterResult::Ended::CannotOpen;
        result.error = {e.number(), e.description()};
        result.message = QStringLiteral("cannot open the template %1: %2").arg(templatePath, e.description());
        return result;
    }

    // A Help Quillmark is noted; whoever filled the letter may open the builder on the template.
    Quillmarks3::Handlers handlers;
    handlers.showHelper = [&result](RunState&) { result.helpAsked = true; };
    Quillmarks3 object(ui, clock, settings, handlers);
    object.state().HostConnection = std::move(host);
    try {
        object.QuillmarksRun(doc, patient);
    } catch (const platform::Error& e) {
        result.error = {e.number(), e.description()};
        result.message = QStringLiteral("the run failed: %1").arg(e.description());
        return result;
    } catch (const std::bad_alloc&) {
        result.error = {kOutOfMemoryNumber, QStringLiteral("out of memory")};
        result.message = QStringLiteral("out of memory; nothing was written");
        return result;
    }
    result.errorsIgnored = object.state().windows.errorsIgnored();
    result.patientName = PatientName(object.state().PatientDetail);
    result.patient = object.state().FilledPatId;
    switch (object.lastOutcome()) {
    case RunOutcome::Aborted:
        result.ended = LetterResult::Ended::Aborted;
        result.error = object.state().LastError;
        result.errorLabel = object.state().LastErrorLabel;
        result.message = QStringLiteral("aborted; nothing was written");
        return result;
    case RunOutcome::NoPatient:
        result.ended = LetterResult::Ended::NoPatient;
        result.message = QStringLiteral("no patient selected in Nelvia; nothing was written");
        return result;
    case RunOutcome::Completed:
        break;
    }

    // The word processor's save puts the letter in place whole or not at all, and leaves no
    // partial copy behind even when the process is killed.
    const QString outPath = outPathFor(result.patient);
    try {
        doc->SaveAs(QFileInfo(outPath).absoluteFilePath());
    } catch (const platform::Error& e) {
        result.ended = LetterResult::Ended::CannotSave;
        result.error = {e.number(), e.description()};
        result.message = QStringLiteral("cannot save %1: %2").arg(outPath, e.description());
        return result;
    }
    result.ended = LetterResult::Ended::Saved;
    result.letter = outPath;
    QuietReporter quiet;
    try {
        // A Quillmark left is named by its place in the template where the template's scan has
        // it (the next of its story with its text), so the check and the run speak of one place.
        std::size_t next = 0;
        for (const ListedQuillmark& q : ListQuillmarks(*doc, quiet)) {
            QString described;
            if (judgement) {
                for (std::size_t i = next; i < judgement->quillmarks.size(); ++i) {
                    const TemplateJudgement::Placed& t = judgement->quillmarks[i];
                    if (t.story == q.story && t.text == q.text) {
                        described = t.place;
                        next = i + 1;
                        break;
                    }
                }
            }
            if (described.isEmpty()) {
                described = DescribePlace(PlaceOf(q.range, StoryName(q.range.StoryType(), q.textBox, q.section)));
            }
            result.unanswered.push_back({described, q.text});
        }
    } catch (const platform::Error&) {
        // The letter is saved; what is left in it is only a report.
    }
    doc->Close(false);
    return result;
}

QString WarningLines(const std::vector<QString>& warnings) {
    if (warnings.empty()) return {};
    QString text = QStringLiteral("%1 warning%2 (quillmarks3 check finds %3 in the template):\n")
                       .arg(warnings.size())
                       .arg(warnings.size() == 1 ? QString() : QStringLiteral("s"))
                       .arg(warnings.size() == 1 ? QStringLiteral("this") : QStringLiteral("these"));
    for (const QString& w : warnings) text += QStringLiteral("  ") + w + u'\n';
    return text;
}

QString UnansweredLine(const std::vector<LeftQuillmark>& left, int shown) {
    if (left.empty()) return {};
    QStringList places;
    for (std::size_t i = 0; i < left.size() && static_cast<int>(i) < shown; ++i)
        places << QStringLiteral("%1 \"%2\"").arg(left[i].place, left[i].text);
    QString line = QStringLiteral("%1 Quillmark%2 left as written: %3")
                       .arg(left.size())
                       .arg(left.size() == 1 ? QString() : QStringLiteral("s"))
                       .arg(places.join(QStringLiteral("; ")));
    if (static_cast<int>(left.size()) > shown) line += QStringLiteral("; and %1 more").arg(static_cast<int>(left.size()) - shown);
    return line;
}

}  // namespace qm
