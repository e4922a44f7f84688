#pragma once
// Everything one run works on, in one object owned by Quillmarks3 and passed by reference.
// A run lasts one QuillmarksRun call; tests build their own RunState.
#include "platform/hostcom/host_messenger.h"
#include "platform/ui/run_windows.h"
#include "server/common/clock.h"
#include "server/common/error_reporter.h"
#include "server/details/details_context.h"
#include "server/details/detail_store.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

namespace wordproc {
class Document;
}
namespace qm {

class RunState;

// The run's ErrorReporter: lets qm::RunStep report through the run's windows (ReportError).
class WindowErrorReporter : public ErrorReporter {
public:
    explicit WindowErrorReporter(RunState& state) : state_(state) {}
    ErrorChoice ReportError(const QString& label, const ErrorInfo& error) override;

private:
    RunState& state_;
};

struct RunSettings {
    // The password templates are protected with.
    QString protectionPassword = QStringLiteral("rivon");
    // The developer's machine (user domain and user name); with either empty no machine is one.
    QString developerDomain;
    QString developerUser;
};

class RunState {
public:
    RunState(ui::RunUI& ui, const Clock& clock, RunSettings settings = {})
        : ui(ui), windows(ui), clock(clock), settings(std::move(settings)), reporter(*this) {}
    RunState(const RunState&) = delete;
    RunState& operator=(const RunState&) = delete;

    ui::RunUI& ui;
    ui::RunWindows windows;
    const Clock& clock;
    RunSettings settings;
    WindowErrorReporter reporter;

    // The document being filled; owned by the caller, never by the run.
    wordproc::Document* Quilly = nullptr;
    // Abort closes Quilly unsaved, unless its owner takes the run's edits back itself: the
    // builder's Test does, so that the author's template stays open as it was.
    bool KeepDocumentOnAbort = false;
    // Host patient id; 0 = not yet known.
    std::int32_t PatId = 0;
    // Whom the last run filled the document for: PatId is cleared when a run ends, and a caller
    // that let the host choose still needs to know.
    std::int32_t FilledPatId = 0;
    // The last failure the run reported, with its label (number 0: none); what a caller learns
    // when the run was aborted.
    QString LastErrorLabel;
    ErrorInfo LastError;
    std::shared_ptr<ado::Connection> HostConnection;
    DetailStore PatientDetail{};
    DetailStore PracticeDetail{};
    // The patient's third-party consultations as *id*id*; "*" when none.
    QString ExcludedConsultations;

    // Creates the host's messaging component; a new one for each question asked.
    std::function<std::unique_ptr<hostcom::IHostMessenger>()> CreateHostMessenger;
    // The tag pass over the story that holds the selection, with the patient details recordset.
    std::function<void(RunState&, ado::RecordsetPtr&)> TemplateExtractor;
    // The builder window, when the object has one: shows it (the Help Quillmark) and repaints
    // it while the extractor works. Either may be empty.
    std::function<void()> ShowHelper;
    std::function<void()> RepaintHelper;

    // What the details procedures work with.
    DetailsContext Details() { return {HostConnection, PatId, PatientDetail, PracticeDetail, windows, reporter, clock}; }

    // The status lines of the progress window.
    void ShowStatus(const QString& text) { windows.ShowStatus(text); }
    void ShowSql(const QString& text) { windows.ShowSql(text); }
    void ShowCurrentQuillmark(const QString& text) { windows.ShowCurrentQuillmark(text); }
};

}  // namespace qm
