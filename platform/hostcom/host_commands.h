#pragma once
// The quillmarks-host subcommands that change the host's window state, as a person at the host
// would: select a patient (and consultation) in a Consultation Manager, close them all, and
// say how the host's filer answers the next filings.
#include <QStringList>
#include <cstdint>
#include <functional>

namespace hostcom {

extern const char kSelectUsage[];
extern const char kCloseAllUsage[];
extern const char kFilerUsage[];
extern const char kLoginUsage[];
extern const char kLogoutUsage[];

// Why patient ID cannot be selected in the host in DIR (no such patient ...), or empty.
using PatientCheck = std::function<QString(const QString& dir, std::int32_t patient)>;

// quillmarks-host select DIR --patient ID [--consultation ID] [--window N]; a patient other
// than 0 must pass patientProblem when one is given.
int SelectCommand(const QStringList& args, const PatientCheck& patientProblem = {});
// quillmarks-host close-all DIR
int CloseAllCommand(const QStringList& args);
// quillmarks-host filer DIR [--answer ok|cancel|error] [--response TEXT] [--times N] [--staff ID]
int FilerCommand(const QStringList& args);
// quillmarks-host login DIR [TITLE]...: the host's top-level windows are shown (its own three, or
// windows of the titles given).
int LoginCommand(const QStringList& args);
// quillmarks-host logout DIR: the host's top-level windows close.
int LogoutCommand(const QStringList& args);

}  // namespace hostcom
