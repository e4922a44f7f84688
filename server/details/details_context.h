#pragma once
// What the details procedures work with during a run, and the small text helpers they share.
// The run driver builds a DetailsContext from its run state.
#include "platform/ado/ado.h"
#include "platform/ui/run_windows.h"
#include "server/common/clock.h"
#include "server/common/error_reporter.h"
#include "server/common/query.h"
#include "server/details/detail_store.h"

#include <QString>
#include <QVariant>
#include <cstdint>

namespace qm {

struct DetailsContext {
    ado::ConnectionPtr& HostConnection;
    std::int32_t PatId;
    DetailStore& PatientDetail;
    DetailStore& PracticeDetail;
    ui::RunWindows& windows;
    ErrorReporter& reporter;
    const Clock& clock;
};

// Line break of the details' multi-line texts (addresses).
inline const QString kLineBreak = QStringLiteral("\r\n");

// Adds one line to an address: the line and a line break after it (before it, with breakBefore,
// when the address is not empty), nothing at all for a line that is empty or only spaces. An
// address never holds an empty line: a patient without a locality or county, or a practice row
// with an empty text in one, would otherwise show a gap in the letter's address block.
void AddAddressLine(QString& address, const QString& line, bool breakBefore);

// The first letter of every word upper case, the rest lower case ("ann o'NEIL" -> "Ann O'neil").
QString ProperCase(const QString& text);
// The default when the value is Null, else the value as text.
QString NullToText(const QVariant& value, const QString& defaultText = QString());
// A date as the details keep it, in the short date form dd/mm/yyyy (dates the host keeps as
// ISO text too); anything else as its text.
QString DateText(const QVariant& value);
// Digits laid out by a mask of 0 (digit or zero), # (digit or nothing) and literals, filled
// from the right as number formats are ("1234567890", "### ### ####" -> "123 456 7890").
// Text that is not all digits is returned as it is.
QString FormatDigits(const QString& text, const QString& mask);

// Runs one host query on the run's connection, forward-only and read-only, showing it first.
ado::RecordsetPtr RunQuery(DetailsContext& ctx, const QString& sql, const QString& sqlPrefix = QString());

}  // namespace qm
