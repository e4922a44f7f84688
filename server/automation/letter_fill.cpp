#include "server/automation/letter_fill.h"

#include "platform/wordproc/wordproc.h"
#include "server/automation/quillmarks3.h"
#include "server/check/quillmark_place.h"
#include "server/details/patient_details.h"
#include "server/document/list_command.h"

#include <QFileInfo>
#include <new>

namespace qm {

namespace {

// The scan of the saved letter has nobody to ask: a failure there only shortens the list.
class QuietReporter : public ErrorReporter {
public:
    ErrorChoice ReportError(const QString&, const ErrorInfo&) override { return ErrorChoice::Ignore; }
};

}  // namespace

LetterResult FillLetter(const QString& templatePath, std::int32_t patient, const QString& outPath, ui::RunUI& ui,
                        const Clock& clock, const RunSettings& settings, std::shared_ptr<ado::Connection> host) {
    return FillLetter(templatePath, patient, [&outPath](std::int32_t) { return outPath; }, ui, clock, settings,
                      std::move(host));
}

LetterResult FillLetter(const QString& templatePath, std::int32_t patient,
                        const std::function<QString(std::int32_t filledFor)>& outPathFor, ui::RunUI& ui,
                        const Clock& clock, const RunSettings& settings, std::shared_ptr<ado::Connection> host) {
    LetterResult result;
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
    QuietReporter quiet;
    try {
        for (const ListedQuillmark& q : ListQuillmarks(*doc, quiet)) {
            const int textBox = q.story.startsWith(QLatin1String("textbox ")) ? q.story.mid(8).toInt() : 0;
            const QuillmarkPlace place = PlaceOf(q.range, StoryName(q.range.StoryType(), textBox));
            result.unanswered.push_back({DescribePlace(place), q.text});
        }
    } catch (const platform::Error&) {
        // The letter is saved; what is left in it is only a report.
    }
    doc->Close(false);
    return result;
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
