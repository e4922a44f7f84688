#pragma once
// ReportError: the one place every engine procedure's failure ends. It fills the progress
// window's problem panel and the error window with where the run failed (label), on which
// Quillmark, with which error and SQL, and returns the user's choice. Abort's duties (drop
// the connection, pointer back to normal, close the document without saving) are done here,
// before the run unwinds.
#include "server/automation/run_state.h"
#include "server/common/error_reporter.h"

#include <QByteArray>
#include <QString>
#include <cstdint>

namespace qm {

// The error number as the error window shows it: a 32-bit automation code reads as a signed
// number (0x80040400 -> -2147220480).
QString ErrorNumberText(std::int64_t number);

// Shows the failure of procedure `label` and returns 3 (Abort), 4 (Retry) or 5 (Ignore).
int ReportError(RunState& state, const QString& label, const ErrorInfo& error);

// True only when a development build runs under a debugger; a release build is never inside
// the development environment.
bool InDevelopmentEnvironment();
// Whether a process's /proc/PID/status text names a tracer (a debugger attached).
bool TracedByDebugger(const QByteArray& procStatus);

// What Abort leaves behind: no connection, the normal pointer, the document closed unsaved (or,
// with KeepDocumentOnAbort, open as the run left it, for its owner to take back).
void AbandonRun(RunState& state);

}  // namespace qm
