#pragma once
// Zip archives in memory: reading the entries of a package that came from outside, and writing
// one. Only what .docx packages use: stored and deflated entries, one disk, Zip64 read but never
// written. Inflating, deflating and the CRCs are libdeflate's.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::zip {

constexpr std::uint16_t kStored = 0;
constexpr std::uint16_t kDeflated = 8;

struct Entry {
    // The name as readers show it, in UTF-8: the Info-ZIP Unicode Path name where that field's
    // check of the plain name holds, else the plain name, taken as code page 437 when it is
    // neither flagged nor valid UTF-8.
    std::string name;
    std::string_view plainName;    // the name as stored in the central directory
    // The Unicode Path field's name whenever its check of the plain name holds (even when it is
    // no valid UTF-8 and so not taken as the name).
    std::optional<std::string_view> unicodeName;
    std::uint16_t flags = 0;
    std::uint16_t method = 0;
    std::uint16_t dosTime = 0, dosDate = 0;
    std::uint32_t crc = 0;
    std::uint64_t compressedSize = 0;
    std::uint64_t size = 0;  // inflated, as declared
    std::uint64_t headerOffset = 0;
    bool encrypted() const { return flags & 1; }
    bool utf8() const { return flags & 0x800; }
};

// What reading an entry's data came to.
enum class Read {
    Ok,          // exactly the declared size, with the declared CRC
    Unreadable,  // a method other than stored or deflated, encrypted, or a local header that does
                 // not agree with the central directory or lies outside the archive
    TooLong,     // the data goes on past the declared size
    Damaged,     // bad deflate data, fewer bytes than declared, or a CRC that does not match
};

// A zip over bytes it shares. Nothing is trusted: every size and offset is checked against the
// bytes before it is used.
class Archive {
public:
    // Null when the bytes are no zip this reader follows: no end record, a central directory
    // outside the bytes or not as long as it says, several disks, a name flagged UTF-8 that is not.
    static std::shared_ptr<const Archive> open(std::shared_ptr<const std::string> bytes);

    const std::vector<Entry>& entries() const { return entries_; }
    std::string_view bytes() const { return *bytes_; }

    // The entry's data as stored, found through its local header.
    Read storedData(const Entry& entry, std::string_view* data) const;
    // Inflates the entry into out, which has room for entry.size bytes, and checks its CRC.
    Read read(const Entry& entry, char* out) const;
    // Reads the entry to its end without keeping it, to learn whether it is whole.
    Read check(const Entry& entry) const;

private:
    std::shared_ptr<const std::string> bytes_;
    std::vector<Entry> entries_;
};

// A whole deflated buffer.
struct Deflated {
    std::unique_ptr<char[]> bytes;  // left uninitialised past length
    std::size_t length = 0;
    std::uint64_t size = 0;  // inflated
    std::uint32_t crc = 0;
    std::string_view view() const { return {bytes.get(), length}; }
};
// Deflates data (raw deflate, no header) at the given level; bytes is null only when out of memory.
Deflated deflate(std::string_view data, int level);

std::uint32_t crc32(std::string_view data, std::uint32_t crc = 0);
bool plainAscii(std::string_view s);

// The present moment in the packed date and time zip entries carry (local time).
struct DosTime {
    std::uint16_t time = 0, date = 0;
    static DosTime now();
};

// Appends a zip to out: each entry's local header and data in the order added, then the central
// directory. Names are taken as UTF-8 (flagged so when not plain ASCII).
class Writer {
public:
    explicit Writer(std::string& out, DosTime when = DosTime::now()) : out_(out), when_(when) {}
    // An entry whose data is already compressed by method; size and crc are of the data inflated.
    // With a time, the entry keeps it (a copied entry); without, it is dated when.
    void addCompressed(std::string_view name, std::uint16_t method, std::string_view data, std::uint64_t size,
                       std::uint32_t crc, const DosTime* time = nullptr);
    void addStored(std::string_view name, std::string_view data);
    // False when out of memory.
    bool addDeflated(std::string_view name, std::string_view data, int level);
    // Writes the central directory. False when the archive would need Zip64 (4 GiB or more, or
    // more than 65,535 entries), which is never written here: out then holds no usable zip.
    bool finish();
    // What an entry of this name adds besides its data: headers local and central.
    static std::size_t overhead(std::string_view name) { return 30 + 46 + 2 * name.size(); }

private:
    struct Central {
        std::string name;
        std::uint16_t method, time, date, flags;
        std::uint32_t crc;
        std::uint64_t compressedSize, size, offset;
    };
    std::string& out_;
    DosTime when_;
    std::size_t start_ = out_.size();
    std::vector<Central> central_;
    bool tooLarge_ = false;
};

}  // namespace platform::zip
