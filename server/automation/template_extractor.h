#pragma once
// TemplateExtractor: turns every Quillmark of the story that holds the selection into output.
// Each Quillmark is found by colour, its prefixes taken off, parsed, resolved to a data area or a
// special name and handed to the source that writes it. A Quillmark nothing answers stays red.
#include "server/automation/run_state.h"
#include "server/tags/parsed_tag.h"

namespace qm {

// One pass over the current story, from the selection to the story's end.
void TemplateExtractor(RunState& state, ado::RecordsetPtr& patientRecordset);

// The prefixes a term may carry, in the only order they are recognised: "NTP." then "COUNT.".
// Takes them off `term` and sets the flags; in an If condition CountMode is set only by COUNT.
struct TermPrefixes {
    bool NoThirdParty = false;
    bool CountMode = false;
};
TermPrefixes StripTermPrefixes(QString& term, bool ifMode, bool countMode);

// Whether a Quillmark's text is the head of an If or Count construct.
bool IsIfHead(const QString& tagText);
bool IsCountHead(const QString& tagText);

}  // namespace qm
