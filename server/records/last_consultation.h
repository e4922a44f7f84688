#pragma once
// Consultations: the patient's latest consultations of chosen categories, each with the entries
// filed in it, as text or as a two-column table (date, type and clinician on the left, the
// entries on the right). Every consultation and entry is written in the host's own output format
// for its data area.
#include "server/records/records_context.h"
#include "server/tags/parsed_tag.h"

#include <QString>
#include <QVariant>

namespace qm {

// Writes the consultations at the selection. Reads RecordCount, SinceDate, IncludeCodes,
// ExcludeCodes (category numbers), Title, NoThirdParty, TableOutput and the "!" and "0" of
// ColumnLetters; RecordCount counts down as consultations are written.
void LastConsultation(RecordsContext& ctx, ParsedTag& tag);

// The entries of one consultation as CRLF-separated lines; " - no further details" when it has
// none. An entry dated other than the consultation carries its date in brackets, as exactly as
// the host knows it.
QString ShowConsultationDetails(RecordsContext& ctx, const QString& consultationId, bool tableOutput,
                                const QVariant& consultationDate, bool noThirdParty, const QString& columnLetters);

// The default consultation table at the selection: title row, "Date" / "Consultation Details",
// and an empty row.
void ConsultationHeader(RecordsContext& ctx);

// The bracketed date in front of an entry from another day, by the precision in _eventdate.
QString EntryDatePrefix(const QVariant& eventDate, const QVariant& precision);

}  // namespace qm
