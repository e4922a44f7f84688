// Reading a zip that came from outside. Every number in it is a claim: offsets and sizes are
// checked against the bytes (and, added up, against overflow) before anything is read through
// them, and an entry's data is trusted only once it has inflated to exactly its declared size
// with its declared CRC.
#include "platform/zip/archive.h"
#include "platform/zip/format.h"

#include <libdeflate.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <new>
#include <utility>

namespace platform::zip {

namespace {

using format::kCentralHeader;
using format::kEndRecord;
using format::kLocalHeader;
constexpr std::uint32_t kZip64EndRecord = 0x06064b50;
constexpr std::uint32_t kZip64Locator = 0x07064b50;
constexpr std::size_t kEndRecordSize = 22;
constexpr std::size_t kCentralHeaderSize = 46;
constexpr std::size_t kLocalHeaderSize = 30;
constexpr std::uint16_t kZip64Field = 0x0001;
constexpr std::uint16_t kUnicodePathField = 0x7075;

// Callers check that width bytes from at lie inside bytes.
std::uint64_t little(std::string_view bytes, std::size_t at, int width) {
    std::uint64_t v = 0;
    for (int i = width - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
    return v;
}

// True when [at, at + length) lies inside a buffer of size bytes, without overflowing.
bool inside(std::uint64_t at, std::uint64_t length, std::uint64_t size) { return at <= size && length <= size - at; }

// The test libzip and most readers apply: lead bytes followed by the right number of
// continuation bytes.
bool looksLikeUtf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) continue;
        std::size_t more;
        if ((c & 0xE0) == 0xC0) more = 1;
        else if ((c & 0xF0) == 0xE0) more = 2;
        else if ((c & 0xF8) == 0xF0) more = 3;
        else return false;
        if (s.size() - i - 1 < more) return false;
        for (std::size_t j = 1; j <= more; ++j)
            if ((static_cast<unsigned char>(s[i + j]) & 0xC0) != 0x80) return false;
        i += more;
    }
    return true;
}

// Names written by old DOS and Windows tools without the UTF-8 flag.
std::string fromCodePage437(std::string_view s) {
    static const char16_t upper[128] = {
        0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
        0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
        0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
        0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
        0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
        0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
        0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
        0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
        0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
        0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};
    std::string out;
    out.reserve(s.size() * 3);
    for (char ch : s) {
        const unsigned char c = static_cast<unsigned char>(ch);
        const char16_t u = c < 0x80 ? c : upper[c - 0x80];
        if (u < 0x80) {
            out += static_cast<char>(u);
        } else if (u < 0x800) {
            out += static_cast<char>(0xC0 | (u >> 6));
            out += static_cast<char>(0x80 | (u & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (u >> 12));
            out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (u & 0x3F));
        }
    }
    return out;
}

// Reads the extra fields of a central entry into it; false when a Zip64 field it needs is short.
bool readExtraFields(std::string_view extra, Entry& e) {
    bool needSize = e.size == 0xFFFFFFFF, needCompressed = e.compressedSize == 0xFFFFFFFF,
         needOffset = e.headerOffset == 0xFFFFFFFF;
    while (extra.size() >= 4) {
        const std::uint16_t id = static_cast<std::uint16_t>(little(extra, 0, 2));
        const std::size_t length = little(extra, 2, 2);
        if (extra.size() - 4 < length) break;
        const std::string_view field = extra.substr(4, length);
        if (id == kZip64Field) {
            // Only the values whose 32-bit fields are saturated are here, in this order.
            std::size_t at = 0;
            for (auto [need, value] : {std::pair{&needSize, &e.size}, std::pair{&needCompressed, &e.compressedSize},
                                       std::pair{&needOffset, &e.headerOffset}}) {
                if (!*need) continue;
                if (field.size() - at < 8) return false;
                *value = little(field, at, 8);
                *need = false;
                at += 8;
            }
        } else if (id == kUnicodePathField && field.size() >= 5 && field[0] == 1 &&
                   little(field, 1, 4) == crc32(e.plainName)) {
            e.unicodeName = field.substr(5);
        }
        extra.remove_prefix(4 + length);
    }
    return !needSize && !needCompressed && !needOffset;
}

bool readDirectory(std::string_view zip, std::uint64_t at, std::uint64_t length, std::uint64_t count,
                   std::vector<Entry>& entries) {
    const std::string_view directory = zip.substr(at, length);
    entries.reserve(std::min<std::uint64_t>(count, directory.size() / kCentralHeaderSize));
    std::size_t p = 0;
    for (std::uint64_t i = 0; i < count; ++i) {
        if (directory.size() - p < kCentralHeaderSize || little(directory, p, 4) != kCentralHeader) return false;
        const std::size_t nameLength = little(directory, p + 28, 2), extraLength = little(directory, p + 30, 2),
                          commentLength = little(directory, p + 32, 2);
        if (directory.size() - p - kCentralHeaderSize < nameLength + extraLength + commentLength) return false;
        Entry e;
        e.flags = static_cast<std::uint16_t>(little(directory, p + 8, 2));
        e.method = static_cast<std::uint16_t>(little(directory, p + 10, 2));
        e.dosTime = static_cast<std::uint16_t>(little(directory, p + 12, 2));
        e.dosDate = static_cast<std::uint16_t>(little(directory, p + 14, 2));
        e.crc = static_cast<std::uint32_t>(little(directory, p + 16, 4));
        e.compressedSize = little(directory, p + 20, 4);
        e.size = little(directory, p + 24, 4);
        e.headerOffset = little(directory, p + 42, 4);
        e.plainName = directory.substr(p + kCentralHeaderSize, nameLength);
        if (!readExtraFields(directory.substr(p + kCentralHeaderSize + nameLength, extraLength), e)) return false;
        if (e.utf8() && !looksLikeUtf8(e.plainName)) return false;
        if (e.unicodeName && looksLikeUtf8(*e.unicodeName)) e.name = *e.unicodeName;
        else if (e.utf8() || looksLikeUtf8(e.plainName)) e.name = e.plainName;
        else e.name = fromCodePage437(e.plainName);
        entries.push_back(std::move(e));
        p += kCentralHeaderSize + nameLength + extraLength + commentLength;
    }
    return true;
}

// Finds the end record (a comment may follow it) and reads the directory it points to.
bool readArchive(std::string_view zip, std::vector<Entry>& entries) {
    if (zip.size() < kEndRecordSize) return false;
    const std::size_t lowest = zip.size() > kEndRecordSize + 0xFFFF ? zip.size() - kEndRecordSize - 0xFFFF : 0;
    for (std::size_t at = zip.size() - kEndRecordSize + 1; at-- > lowest;) {
        if (little(zip, at, 4) != kEndRecord) continue;
        std::uint64_t disk = little(zip, at + 4, 2), directoryDisk = little(zip, at + 6, 2),
                      here = little(zip, at + 8, 2), count = little(zip, at + 10, 2),
                      length = little(zip, at + 12, 4), offset = little(zip, at + 16, 4);
        std::uint64_t end = at;  // where the directory must have ended
        if (at >= 20 && little(zip, at - 20, 4) == kZip64Locator) {
            const std::uint64_t record = little(zip, at - 20 + 8, 8);
            if (!inside(record, 56, at - 20) || little(zip, record, 4) != kZip64EndRecord) return false;
            disk = little(zip, record + 16, 4);
            directoryDisk = little(zip, record + 20, 4);
            here = little(zip, record + 24, 8);
            count = little(zip, record + 32, 8);
            length = little(zip, record + 40, 8);
            offset = little(zip, record + 48, 8);
            end = record;
        }
        // A stray signature (in a comment, say) points nowhere sensible; the next one down may.
        if (disk != 0 || directoryDisk != 0 || here != count || !inside(offset, length, end)) continue;
        return readDirectory(zip, offset, length, count, entries);
    }
    return false;
}

libdeflate_decompressor* decompressor() {
    // One per thread: a decompressor is not to be shared.
    static thread_local const std::unique_ptr<libdeflate_decompressor, void (*)(libdeflate_decompressor*)> d(
        libdeflate_alloc_decompressor(), libdeflate_free_decompressor);
    return d.get();
}

// Inflates (or copies) data, as stored for entry, into out of room entry.size.
Read inflateInto(const Entry& entry, std::string_view data, char* out) {
    if (entry.method == kStored) {
        if (data.size() > entry.size) return Read::TooLong;
        if (data.size() < entry.size) return Read::Damaged;
        if (data.size()) std::memcpy(out, data.data(), data.size());
    } else {
        libdeflate_decompressor* d = decompressor();
        if (!d) return Read::Unreadable;
        std::size_t in = 0, got = 0;
        switch (libdeflate_deflate_decompress_ex(d, data.data(), data.size(), out, entry.size, &in, &got)) {
        case LIBDEFLATE_SUCCESS: break;
        case LIBDEFLATE_INSUFFICIENT_SPACE: return Read::TooLong;
        default: return Read::Damaged;
        }
        if (got != entry.size) return Read::Damaged;
    }
    return crc32({out, entry.size}) == entry.crc ? Read::Ok : Read::Damaged;
}

}  // namespace

bool plainAscii(std::string_view s) {
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

std::uint32_t crc32(std::string_view data, std::uint32_t crc) {
    return libdeflate_crc32(crc, data.data(), data.size());
}

std::shared_ptr<const Archive> Archive::open(std::shared_ptr<const std::string> bytes) {
    auto archive = std::make_shared<Archive>();
    if (!bytes || !readArchive(*bytes, archive->entries_)) return nullptr;
    archive->bytes_ = std::move(bytes);
    return archive;
}

Read Archive::storedData(const Entry& e, std::string_view* data) const {
    const std::string_view zip = *bytes_;
    if (e.encrypted() || (e.method != kStored && e.method != kDeflated)) return Read::Unreadable;
    if (!inside(e.headerOffset, kLocalHeaderSize, zip.size()) || little(zip, e.headerOffset, 4) != kLocalHeader)
        return Read::Unreadable;
    const std::size_t at = e.headerOffset;
    const std::uint16_t flags = static_cast<std::uint16_t>(little(zip, at + 6, 2));
    const std::size_t nameLength = little(zip, at + 26, 2), extraLength = little(zip, at + 28, 2);
    // The local header names the same entry, compressed the same way: a reader that walks the
    // local headers must find what this one finds through the directory.
    if (little(zip, at + 8, 2) != e.method || (flags & 1) != (e.flags & 1) || nameLength != e.plainName.size() ||
        !inside(at + kLocalHeaderSize, nameLength, zip.size()) ||
        zip.compare(at + kLocalHeaderSize, nameLength, e.plainName) != 0)
        return Read::Unreadable;
    // With a data descriptor (flag 3) the local sizes may be naught: the directory's count.
    const std::uint64_t start = at + kLocalHeaderSize + nameLength + extraLength;
    if (!inside(start, e.compressedSize, zip.size())) return Read::Unreadable;
    *data = zip.substr(start, e.compressedSize);
    return Read::Ok;
}

Read Archive::read(const Entry& e, char* out) const {
    std::string_view data;
    const Read found = storedData(e, &data);
    return found == Read::Ok ? inflateInto(e, data, out) : found;
}

Read Archive::check(const Entry& e) const {
    std::string_view data;
    if (const Read found = storedData(e, &data); found != Read::Ok) return found;
    if (e.method == kStored) {
        if (data.size() != e.size) return data.size() > e.size ? Read::TooLong : Read::Damaged;
        return crc32(data) == e.crc ? Read::Ok : Read::Damaged;
    }
    // Scratch kept from entry to entry while it stays small.
    constexpr std::uint64_t kKeep = 4 * 1024 * 1024;
    static thread_local std::unique_ptr<char[]> kept;
    if (e.size > kKeep) {
        const std::unique_ptr<char[]> scratch(new char[e.size]);
        return inflateInto(e, data, scratch.get());
    }
    if (!kept) kept.reset(new char[kKeep]);
    return inflateInto(e, data, kept.get());
}

Deflated deflate(std::string_view data, int level) {
    // One per thread and level in use: a compressor is not to be shared.
    struct Free {
        void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
    };
    static thread_local std::unique_ptr<libdeflate_compressor, Free> compressor;
    static thread_local int compressorLevel = -1;
    if (compressorLevel != level) {
        compressor.reset(libdeflate_alloc_compressor(level));
        compressorLevel = compressor ? level : -1;
    }
    Deflated d;
    if (!compressor) return d;
    d.size = data.size();
    d.crc = crc32(data);
    const std::size_t bound = libdeflate_deflate_compress_bound(compressor.get(), data.size());
    d.bytes.reset(new (std::nothrow) char[bound]);
    if (!d.bytes) return d;
    d.length = libdeflate_deflate_compress(compressor.get(), data.data(), data.size(), d.bytes.get(), bound);
    if (d.length == 0) d.bytes.reset();  // cannot happen within the bound
    return d;
}

DosTime DosTime::now() {
    const std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    DosTime d;
    if (local.tm_year < 80) {
        d.date = (1 << 5) | 1;  // 1980-01-01, the earliest a zip can say
        return d;
    }
    d.time = static_cast<std::uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
    d.date = static_cast<std::uint16_t>(((local.tm_year - 80) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
    return d;
}

}  // namespace platform::zip
