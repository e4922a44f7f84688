#pragma once
// The patient's and the practice's details as the engine keeps them for one run: 29 texts
// each, entries 0 to 28, empty at the start of a run (see patient_details.h and
// practice_details.h for what each entry holds).
#include <QString>
#include <array>

namespace qm {

using DetailStore = std::array<QString, 29>;

}  // namespace qm
