// Writing a zip: every size is known before its entry is written (the data is in memory,
// compressed already), so no entry needs a data descriptor.
#include "platform/zip/archive.h"
#include "platform/zip/format.h"

namespace platform::zip {

namespace {

constexpr std::uint64_t kMost32 = 0xFFFFFFFF;  // a 32-bit field this high would mean Zip64
constexpr std::uint16_t kUtf8Name = 0x800;
constexpr std::uint16_t kMadeByUnix = (3 << 8) | 20;
constexpr std::uint32_t kRegularFile = 0100644u << 16;  // rw-r--r--, as unzip restores it

// The lowest byte goes first: put(out, 0x800, 2) appends 00, then 08. Bits above the given width
// are dropped silently, so sizes are checked before they are written.
void put(std::string& out, std::uint64_t value, int width) {
    for (int i = 0; i < width; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

}  // namespace

void Writer::addCompressed(std::string_view name, std::uint16_t method, std::string_view data, std::uint64_t size,
                           std::uint32_t crc, const DosTime* time) {
    // Counted from start_, so bytes that out_ held before the archive do not shift the offsets.
    const std::uint64_t offset = out_.size() - start_;
    // A refused entry leaves out_ untouched, but tooLarge_ stays set: later entries are skipped
    // too and finish() returns false.
    if (tooLarge_ || offset >= kMost32 || data.size() >= kMost32 || size >= kMost32 || name.size() > 0xFFFF) {
        tooLarge_ = true;
        return;
    }
    const DosTime when = time ? *time : when_;
    const std::uint16_t flags = plainAscii(name) ? 0 : kUtf8Name;
    const std::uint16_t needed = method == kDeflated ? 20 : 10;
    put(out_, format::kLocalHeader, 4);
    put(out_, needed, 2);
    put(out_, flags, 2);
    put(out_, method, 2);
    put(out_, when.time, 2);
    put(out_, when.date, 2);
    put(out_, crc, 4);
    put(out_, data.size(), 4);
    put(out_, size, 4);
    put(out_, name.size(), 2);
    put(out_, 0, 2);
    out_ += name;
    out_ += data;
    // finish() repeats these values in the directory, so the name is copied here and the offset is
    // the one taken before the local header was appended.
    central_.push_back({std::string(name), method, when.time, when.date, flags, crc, data.size(), size, offset});
}

void Writer::addStored(std::string_view name, std::string_view data) {
    addCompressed(name, kStored, data, data.size(), crc32(data));
}

bool Writer::addDeflated(std::string_view name, std::string_view data, int level) {
    // The compressed bytes live in d until this function returns; addCompressed copies them into
    // out_ before that. A failed deflate adds no entry.
    const Deflated d = deflate(data, level);
    if (!d.bytes) return false;
    addCompressed(name, kDeflated, d.view(), d.size, d.crc);
    return true;
}

bool Writer::finish() {
    const std::uint64_t directory = out_.size() - start_;
    // The entry count field is two bytes wide, hence at most 65535 entries. At this point no
    // directory record has been appended yet.
    if (tooLarge_ || central_.size() > 0xFFFF || directory >= kMost32) return false;
    for (const Central& c : central_) {
        put(out_, format::kCentralHeader, 4);
        put(out_, kMadeByUnix, 2);
        put(out_, c.method == kDeflated ? 20 : 10, 2);
        put(out_, c.flags, 2);
        put(out_, c.method, 2);
        put(out_, c.time, 2);
        put(out_, c.date, 2);
        put(out_, c.crc, 4);
        put(out_, c.compressedSize, 4);
        put(out_, c.size, 4);
        put(out_, c.name.size(), 2);
        put(out_, 0, 2);  // extra fields
        put(out_, 0, 2);  // comment
        put(out_, 0, 2);  // disk
        put(out_, 0, 2);  // internal attributes
        put(out_, kRegularFile, 4);
        put(out_, c.offset, 4);
        out_ += c.name;
    }
    // With start_ at 0 and one stored entry "a.txt" of 10 bytes, the local part takes 30 + 5 + 10
    // = 45 bytes and the directory 46 + 5 = 51, so directory is 45 and length is 51.
    const std::uint64_t length = out_.size() - start_ - directory;
    if (length >= kMost32) return false;
    put(out_, format::kEndRecord, 4);
    put(out_, 0, 2);
    put(out_, 0, 2);
    put(out_, central_.size(), 2);
    put(out_, central_.size(), 2);
    put(out_, length, 4);
    put(out_, directory, 4);
    put(out_, 0, 2);  // comment
    return true;
}

}  // namespace platform::zip
