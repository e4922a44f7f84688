// Host format strings come from the host's database: converting and walking any of them
// must not crash.
#include "platform/core/error.h"
#include "server/records/field_list.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t flags = data[0];
    const QString format = QString::fromUtf8(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
    QString list = qm::ConvertFieldList(format, (flags & 4) ? QStringLiteral("TEST") : QStringLiteral("CLINICAL"),
                                        flags & 1, flags & 2);
    try {
        QString prefix;
        (void)qm::FieldListToColumns(list, prefix);
    } catch (const platform::Error&) {
    }
    int state = 0;
    for (int guard = 0; !list.isEmpty(); ++guard) {
        if (guard > 100000) __builtin_trap();  // a token walk that never empties the list
        QString token = qm::NextFieldToken(list);
        qm::GroupMarks(state, token);
        for (QChar c : token) (void)qm::ColumnOf(c);
        if (state & qm::kGroupCloses) state = 0;
    }
    return 0;
}
