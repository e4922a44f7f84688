#pragma once
// The data-area side of the template extractor: what a Quillmark whose name resolved to a host
// data area does (consultations, problems, fit notes, any other clinical area), and the special
// names that map onto data areas (significant, clinical, activerepeats, allproblems,
// activeproblems, oldproblems, rxacute, rptissued, priority names, numbered names, contacts).
#include "platform/ado/ado.h"
#include "server/records/records_context.h"
#include "server/records/entity_lookup.h"
#include "server/tags/parsed_tag.h"

#include <QString>

namespace qm {

enum class AreaOutcome {
    NotMine,       // no data area: the extractor tries its other sources, or leaves the Quillmark
    Done,          // the source ran; `result` holds its answer
    PatientField,  // the name asks for the patient field output (contacts with a sort word)
    ShowHelper,    // the name asks for the builder window (help)
};

// A Quillmark whose name FindEntity resolved (tag.EntityName is the mnemonic). "patient" and
// "practice" are the extractor's own; every other area is served here.
AreaOutcome FoundDataArea(RecordsContext& ctx, ParsedTag& tag, bool isClinical, const ado::RecordsetPtr& patientRecordset,
                          QString& result);

// Inside an If or Count construct (tag.IfMode / tag.CountMode) a source writes nothing and puts
// its answer in `result`; one that has nothing to answer there (lastconsultation, tableoftests,
// graphresults in an If) leaves `result` empty, so the term stays in the condition as written.
//
// A name the lookup did not resolve, matched against the special names in their fixed order.
// Consultations, tables of tests, reminders, carers and appointments are served here too; help
// comes back ShowHelper; graphresults comes back NotMine and stays in the document.
AreaOutcome SpecialDataArea(RecordsContext& ctx, EntityLookupContext& lookup, ParsedTag& tag,
                            const ado::RecordsetPtr& patientRecordset, QString& result);

// The patient's contact details from the run's patient recordset.
QString PatientContacts(RecordsContext& ctx, ParsedTag& tag, const ado::RecordsetPtr& patientRecordset);

}  // namespace qm
