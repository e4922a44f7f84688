#pragma once
// FindSelectedPatient: asks the host which patient is selected in its Consultation Manager
// (up to two windows; their answers count when they agree or only one names a patient).
#include "server/automation/run_state.h"

namespace qm {

// Sets state.PatId to the selected patient, or leaves it 0 when the user gives up.
void FindSelectedPatient(RunState& state);

}  // namespace qm
