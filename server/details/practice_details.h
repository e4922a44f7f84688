#pragma once
// PracticeDetails: the practice's main-site name, address, telephone and fax, read once per
// run (before the patient is known) into PracticeDetail, and shown on the progress window.
//
// PracticeDetail entries: 0 practice name, 1 house name, 2 house number + " ", 3 house number
// and road, 4 locality, 5 town, 6 county, 7 postcode, 8 whole address (every line ending
// with a line break), 9 telephone, 13 fax.
#include "server/details/details_context.h"

namespace qm {

// Failures go to the run's reporter under "PracticeDetails".
void PracticeDetails(DetailsContext& ctx);

}  // namespace qm
