// Entry names a package gives twice. Beside its plain name a zip entry may carry an Info-ZIP
// Unicode Path extra field (0x7075) naming it again in UTF-8. libzip takes that second name
// whenever the field's check of the plain name holds; readers that do not know the field take
// the plain name. Where the two disagree the package is two packages: the engine would fill one
// document while every other reader shows another. A conservative reader refuses it.
//
// libzip keeps the field to itself, so the central directory is read here from the package's
// bytes, which libzip has already accepted as a zip; anything out of bounds ends the reading.
#include "platform/wordproc/model.h"

#include <zlib.h>

#include <cstring>
#include <string_view>

namespace wordproc::detail {

namespace {

quint64 little(std::string_view bytes, size_t at, int width) {
    quint64 v = 0;
    for (int i = width - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
    return v;
}

// A name as a message may show it: control characters become '?'.
QString shown(std::string_view name) {
    QString s = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
    for (QChar& c : s)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F) c = u'?';
    return s;
}

bool ascii(std::string_view s) {
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

// Where the central directory starts and how many entries it holds; false when not found.
bool centralDirectory(std::string_view zip, quint64* offset, quint64* entries) {
    constexpr size_t kEnd = 22;  // the end record without its comment
    if (zip.size() < kEnd) return false;
    const size_t lowest = zip.size() > kEnd + 65535 ? zip.size() - kEnd - 65535 : 0;
    for (size_t at = zip.size() - kEnd + 1; at-- > lowest;) {
        if (little(zip, at, 4) != 0x06054b50) continue;
        *entries = little(zip, at + 10, 2);
        *offset = little(zip, at + 16, 4);
        // Zip64: the locator just before the end record names the zip64 end record.
        if ((*entries == 0xFFFF || *offset == 0xFFFFFFFF) && at >= 20 && little(zip, at - 20, 4) == 0x07064b50) {
            const quint64 end64 = little(zip, at - 20 + 8, 8);
            if (end64 > zip.size() || zip.size() - end64 < 56 || little(zip, end64, 4) != 0x06064b50) return false;
            *entries = little(zip, end64 + 32, 8);
            *offset = little(zip, end64 + 48, 8);
        }
        return *offset < zip.size();
    }
    return false;
}

}  // namespace

void refuseTwoNamedEntries(const std::string& bytes, const QString& path) {
    const std::string_view zip(bytes);
    quint64 at = 0, entries = 0;
    if (!centralDirectory(zip, &at, &entries)) return;
    for (quint64 i = 0; i < entries; ++i) {
        if (at > zip.size() || zip.size() - at < 46 || little(zip, at, 4) != 0x02014b50) return;
        const bool utf8 = little(zip, at + 8, 2) & 0x0800;
        const size_t nameLength = little(zip, at + 28, 2), extraLength = little(zip, at + 30, 2),
                     commentLength = little(zip, at + 32, 2);
        if (zip.size() - at - 46 < nameLength + extraLength + commentLength) return;
        const std::string_view plain = zip.substr(at + 46, nameLength);
        std::string_view extra = zip.substr(at + 46 + nameLength, extraLength);
        while (extra.size() >= 4) {
            const size_t id = little(extra, 0, 2), size = little(extra, 2, 2);
            if (extra.size() - 4 < size) break;
            const std::string_view field = extra.substr(4, size);
            // Version 1, the CRC-32 of the plain name, the name in UTF-8. A plain name in a legacy
            // code page (not UTF-8, not ASCII) reads differently in every reader anyway; there
            // the field is the only sure name, and it is left to stand.
            if (id == 0x7075 && field.size() >= 5 && field[0] == 1 && (utf8 || ascii(plain))) {
                const uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(plain.data()), static_cast<uInt>(plain.size()));
                const std::string_view unicode = field.substr(5);
                if (little(field, 1, 4) == crc && unicode != plain)
                    fail(kErrBadFile,
                         QStringLiteral("The package %1 names one entry twice, as %2 and as %3: readers would not agree on "
                                        "what it holds, so it is not opened.")
                             .arg(path, shown(plain), shown(unicode)));
            }
            extra.remove_prefix(4 + size);
        }
        at += 46 + nameLength + extraLength + commentLength;
    }
}

}  // namespace wordproc::detail
