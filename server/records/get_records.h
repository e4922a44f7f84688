#pragma once
// GetRecords: one parsed Quillmark for an ordinary data area as one query on the host database.
// Which rows are the patient's, from which period, with which codes, and in which order: the
// record output takes the rows as they come and stops after RecordCount, so "last", "first",
// "highest" are only an ORDER BY and a date window. Every value taken from Quillmark text enters
// the query as a string literal with its single quotes doubled.
#include "platform/ado/ado.h"
#include "server/records/records_context.h"
#include "server/tags/parsed_tag.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <cstdint>

namespace qm {

// The query text GetRecords runs: select part, where part, order part. `today` sets the
// quarter window of the sort word "q".
QString RecordsQuery(const ParsedTag& tag, std::int32_t patId, const QDate& today);

// The consultation-category condition for CONSULT.DBF: each item's leading number as "COTnnn";
// include items joined by " or", exclude items as "<>" joined by " and". Empty without items.
QString ConsultCategoryFilter(const QStringList& includeCodes, const QStringList& excludeCodes);

// Runs RecordsQuery on the run's connection into `recordset`. True when there is a row that may
// be shown; with NoThirdParty rows of the excluded consultations are passed over and the
// recordset is left on the first row that is not. Faults go to the reporter as "GetRecords".
bool GetRecords(RecordsContext& ctx, const ParsedTag& tag, ado::RecordsetPtr& recordset);

// True when "*" + id + "*" is in the "*"-separated list.
bool IsExcludedConsultation(const QString& excludedConsultations, const QString& id);

}  // namespace qm
