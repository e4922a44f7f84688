// Any text a template author could colour red reaches GetEntityETC: it must parse or give
// up quietly, never crash, hang or grow without bound.
#include "server/common/error_reporter.h"
#include "server/tags/tag_parser.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // The first byte picks the run data: with or without a date of birth, and a "today"
    // near either end of the date range.
    const std::uint8_t mode = data[0];
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
    const QDate today = (mode & 2) ? QDate(9999, 12, 31) : QDate(2026, 3, 15);
    const QDate dob = (mode & 1) ? QDate(100, 1, 1) : QDate();
    qm::FixedChoiceReporter reporter(qm::ErrorChoice::Ignore);
    qm::ParsedTag tag;
    tag.ResetForTerm();
    qm::GetEntityETC(text, tag, qm::TagParseContext{today, dob, reporter});
    // The same text as a bracket on its own.
    qm::ParsedTag other;
    qm::ParseCodeList(text, other.IncludeCodes, other.ExcludeCodes);
    qm::ParseRecordsInterval(text, other.RecordCount, other.UntilDate, other.SinceDate, other.TableOutput,
                             qm::TagParseContext{today, dob, reporter});
    return 0;
}
