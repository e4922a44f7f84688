/*
 * Shows a failed step to the user and carries the answer back. WindowErrorReporter first stores
 * the label and error in the run state, so a caller can still learn why the run stopped;
 * ReportError then fills both windows from the same texts and waits for the choice. On Abort the
 * run is torn down before the choice is returned, so code that unwinds afterwards finds Quilly and
 * HostConnection null.
 */
#include "server/automation/report_error.h"

#include "platform/ado/ado.h"
#include "platform/wordproc/wordproc.h"

#include <QFile>
#include <csignal>

namespace qm {

QString ErrorNumberText(std::int64_t number) {
    // Folds just the upper half of the unsigned 32-bit range: 0xFFFFFFFF gives -1, while
    // 0x7FFFFFFF and numbers already negative print unchanged.
    if (number >= 0x80000000LL && number <= 0xFFFFFFFFLL)
        return QString::number(static_cast<std::int32_t>(static_cast<std::uint32_t>(number)));
    return QString::number(number);
}

int ReportError(RunState& state, const QString& label, const ErrorInfo& error) {
    auto& windows = state.windows;
    const QString title = QStringLiteral("Quillmarks3: error in: ") + label + QStringLiteral(" caused by:");
    ui::ProgressWindow& progress = windows.Progress();
    const QString details = progress.lblQuillmark + QStringLiteral("\r\n") + QStringLiteral("Error No:") +
                            ErrorNumberText(error.number) + QStringLiteral(":") + error.description;
    progress.ErrTitle = title;
    progress.ErrDetails = details;
    windows.SetProblemVisible(true);

    ui::ErrorWindow& w = windows.Error();
    w.left = progress.left;
    w.top = progress.top + progress.height - 460;
    w.problemVisible = true;
    w.ErrTitle = title;
    w.ErrDetails = details;
    w.errSQL = progress.lblSQL;

    const int choice = windows.ShowErrorModal();
    windows.SetProblemVisible(false);

    if (choice == ui::Abort) AbandonRun(state);
    // Stops in the debugger after any teardown, so following an Abort the document may already be
    // closed here.
    if (InDevelopmentEnvironment()) std::raise(SIGTRAP);
    return choice;
}

// Skips the ten characters of the field name: "TracerPid:\t0" gives false, "TracerPid:\t4321"
// true. A missing line or unreadable number counts as no tracer.
bool TracedByDebugger(const QByteArray& procStatus) {
    for (const QByteArray& line : procStatus.split('\n'))
        if (line.startsWith("TracerPid:")) return line.mid(10).trimmed().toInt() != 0;
    return false;
}

bool InDevelopmentEnvironment() {
#ifdef NDEBUG
    return false;
#else
    // A development build counts as inside the development environment while a debugger
    // is attached to it.
    QFile status(QStringLiteral("/proc/self/status"));
    return status.open(QIODevice::ReadOnly) && TracedByDebugger(status.readAll());
#endif
}

ErrorChoice WindowErrorReporter::ReportError(const QString& label, const ErrorInfo& error) {
    state_.LastErrorLabel = label;
    state_.LastError = error;
    return static_cast<ErrorChoice>(qm::ReportError(state_, label, error));
}

}  // namespace qm

namespace qm {

void AbandonRun(RunState& state) {
    // Others may still hold the connection: its read transaction ends here, not when they let go.
    if (state.HostConnection) state.HostConnection->EndReadSnapshot();
    state.HostConnection.reset();
    // With Quilly null this part is skipped, so a second call does nothing more.
    if (wordproc::Document* doc = state.Quilly) {
        // Closing destroys the document object: nothing may reach it afterwards.
        state.Quilly = nullptr;
        doc->Application().System().SetCursor(wordproc::wdCursorNormal);
        if (!state.KeepDocumentOnAbort) doc->Close(false);
    }
}

}  // namespace qm
