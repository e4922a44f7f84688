#pragma once
// FieldTagPass: a tag pass over the story that holds the selection which fills the Patient.
// and Practice. field Quillmarks and leaves every other Quillmark as it is. It serves the
// command line until the full template extractor is wired in as RunState::TemplateExtractor.
#include "server/automation/run_state.h"

namespace qm {

void FieldTagPass(RunState& state, ado::RecordsetPtr& recordset);

}  // namespace qm
