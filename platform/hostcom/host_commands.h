#pragma once
// The quillmarks-host subcommands that change the host's window state, as a person at the host
// would: select a patient (and consultation) in a Consultation Manager, close them all.
#include <QStringList>

namespace hostcom {

extern const char kSelectUsage[];
extern const char kCloseAllUsage[];

// quillmarks-host select DIR --patient ID [--consultation ID] [--window N]
int SelectCommand(const QStringList& args);
// quillmarks-host close-all DIR
int CloseAllCommand(const QStringList& args);

}  // namespace hostcom
