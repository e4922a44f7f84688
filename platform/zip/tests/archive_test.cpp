// The zip reader against damaged and unusual archives built byte by byte, and the writer's
// archives read back by libzip.
#include "platform/zip/archive.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <algorithm>
#include <cstring>
#include <functional>

using namespace platform::zip;

namespace {

// Appends the low width bytes of value, lowest byte first, as zip stores its numbers: put(out,
// 0x04034b50, 4) adds the bytes 50 4B 03 04, "PK\3\4". Bits above width are dropped without a
// word, so a count of 0x10001 written in two bytes comes out as 1.
void put(std::string& out, std::uint64_t value, int width) {
    for (int i = 0; i < width; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// One entry of a hand-made archive, with every field a hostile or unusual writer might set.
struct RawEntry {
    // The defaults make a sound entry of 325 bytes (12 + 300 + 13), so a case changes just what it
    // is about. The cases that declare a size of 40 or 4000 rely on falling below and above that
    // length.
    std::string name = "word/document.xml";
    std::string data = "<w:document>" + std::string(300, 'x') + "</w:document>";
    std::uint16_t method = kDeflated;
    std::uint16_t flags = 0;
    std::string localName;  // when it differs from name
    int localMethod = -1;   // when it differs from method
    std::string stored;     // the data as stored; made from data when empty
    // Signed and 64 bits wide, so that -1 can mean "work it out" while every 32-bit value, 0 and
    // 0xFFFFFFFF included, can still be declared.
    std::int64_t crc = -1, compressedSize = -1, size = -1, headerOffset = -1;  // as declared, when not the true ones
    std::string centralExtra;
    bool descriptor = false;  // flag 3: local sizes naught, a data descriptor after the data
    bool zip64 = false;       // sizes and offset in a Zip64 field, a Zip64 end record
};

// Lays out local headers with their data, then the directory, then the end records. The count,
// offset and length of the directory follow the same rule as the fields of an entry: -1 is
// replaced by the true value, anything else is written as it stands.
struct RawZip {
    std::vector<RawEntry> entries{RawEntry{}};
    std::string comment;
    std::int64_t count = -1, directoryOffset = -1, directoryLength = -1;

    std::string bytes() const {
        std::string out, central;
        // Taken by copy: stored is filled in below, and bytes() must leave the RawZip as the case
        // set it.
        for (RawEntry e : entries) {
            // Empty data leaves stored empty even for a deflated entry, and no bytes at all are no
            // deflate stream; that is why the empty entry case also sets kStored. Methods other
            // than deflate get the data as it is.
            if (e.stored.empty() && !e.data.empty())
                e.stored = e.method == kDeflated ? std::string(deflate(e.data, 6).view()) : e.data;
            const std::uint32_t crc = e.crc >= 0 ? e.crc : crc32(e.data);
            const std::uint64_t csize = e.compressedSize >= 0 ? e.compressedSize : e.stored.size();
            const std::uint64_t size = e.size >= 0 ? e.size : e.data.size();
            // Taken before the local header is appended, since out.size() is the header's own
            // position only until then.
            const std::uint64_t offset = e.headerOffset >= 0 ? e.headerOffset : out.size();
            const std::string local = e.localName.empty() ? e.name : e.localName;
            const std::uint16_t flags = e.flags | (e.descriptor ? 8 : 0);
            put(out, 0x04034b50, 4);
            put(out, 20, 2);
            put(out, flags, 2);
            put(out, e.localMethod >= 0 ? e.localMethod : e.method, 2);
            put(out, 0, 4);
            put(out, e.descriptor ? 0 : crc, 4);
            // The local header has no extra field (its length below is 0), so with zip64 the true
            // sizes stand only in the central entry. That is enough here: storedData compares
            // method, encryption flag and name, and takes the compressed size from the directory.
            put(out, e.descriptor ? 0 : e.zip64 ? 0xFFFFFFFF : csize, 4);
            put(out, e.descriptor ? 0 : e.zip64 ? 0xFFFFFFFF : size, 4);
            put(out, local.size(), 2);
            put(out, 0, 2);
            out += local + e.stored;
            // Comes after the data, outside the compressed size, so a reader going by the
            // directory never touches it. The next entry's offset still counts it, being taken
            // from out.size().
            if (e.descriptor) {
                put(out, 0x08074b50, 4);
                put(out, crc, 4);
                put(out, csize, 4);
                put(out, size, 4);
            }
            std::string extra = e.centralExtra;
            // The order is fixed: size, compressed size, offset, three values of 8 bytes, hence
            // the length 24. readExtraFields takes them in that order for the 32-bit fields that
            // hold 0xFFFFFFFF, so all three are saturated below.
            if (e.zip64) {
                put(extra, 1, 2);
                put(extra, 24, 2);
                put(extra, size, 8);
                put(extra, csize, 8);
                put(extra, offset, 8);
            }
            put(central, 0x02014b50, 4);
            put(central, 20, 2);
            put(central, 20, 2);
            put(central, flags, 2);
            put(central, e.method, 2);
            put(central, 0, 4);
            put(central, crc, 4);
            put(central, e.zip64 ? 0xFFFFFFFF : csize, 4);
            put(central, e.zip64 ? 0xFFFFFFFF : size, 4);
            put(central, e.name.size(), 2);
            put(central, extra.size(), 2);
            put(central, 0, 6);  // comment length, disk, internal attributes
            put(central, 0, 4);  // external attributes
            put(central, e.zip64 ? 0xFFFFFFFF : offset, 4);
            central += e.name + extra;
        }
        // Must be read before central is appended: it is where the directory starts.
        const std::uint64_t at = out.size();
        out += central;
        const std::uint64_t count64 = count >= 0 ? count : entries.size();
        const std::uint64_t length = directoryLength >= 0 ? directoryLength : central.size();
        const std::uint64_t offset = directoryOffset >= 0 ? directoryOffset : at;
        // One zip64 entry is enough to give the whole archive the Zip64 end record and locator.
        const bool zip64 = std::any_of(entries.begin(), entries.end(), [](const RawEntry& e) { return e.zip64; });
        if (zip64) {
            // The record starts where the directory ends, which readArchive uses as the limit the
            // directory must lie within. Its length field leaves out the signature and itself: 56
            // - 4 - 8 = 44. The eight zero bytes are the two disk numbers, and the count is
            // written twice, for this disk and for all; the reader wants both counts equal.
            const std::uint64_t record = out.size();
            put(out, 0x06064b50, 4);
            put(out, 44, 8);
            put(out, 45, 2);
            put(out, 45, 2);
            put(out, 0, 8);
            put(out, count64, 8);
            put(out, count64, 8);
            put(out, length, 8);
            put(out, offset, 8);
            // The locator takes 20 bytes (4 + 4 + 8 + 4) and must stand directly before the end
            // record, because readArchive looks for its signature exactly 20 bytes ahead of it.
            put(out, 0x07064b50, 4);
            put(out, 0, 4);
            put(out, record, 8);
            put(out, 1, 4);
        }
        put(out, 0x06054b50, 4);
        put(out, 0, 4);
        put(out, zip64 ? 0xFFFF : count64, 2);
        put(out, zip64 ? 0xFFFF : count64, 2);
        put(out, zip64 ? 0xFFFFFFFF : length, 4);
        put(out, zip64 ? 0xFFFFFFFF : offset, 4);
        put(out, comment.size(), 2);
        return out + comment;
    }
};

// The archive shares ownership of the string, and the plainName and unicodeName of its entries are
// views into it, so they last as long as the archive does.
std::shared_ptr<const Archive> openBytes(std::string bytes) {
    return Archive::open(std::make_shared<const std::string>(std::move(bytes)));
}

// An Info-ZIP Unicode Path field: version 1, the CRC of the plain name it stands for, the name.
std::string unicodePathField(const std::string& unicode, std::uint32_t crc) {
    // The length covers the version byte and the four CRC bytes besides the name, hence 5 +
    // unicode.size().
    std::string f;
    put(f, 0x7075, 2);
    put(f, 5 + unicode.size(), 2);
    f += '\1';
    put(f, crc, 4);
    return f + unicode;
}

// Where opens is false nothing is read, and the Read::Ok such cases give is only a filler.
struct Case {
    const char* what;
    std::function<void(RawZip&)> make;
    bool opens;
    Read reads;
    std::string name = "word/document.xml";
};

TEST(ZipReaderTest, DamagedAndUnusualArchives) {
    // Must equal the default name in RawEntry: the Unicode Path cases take their CRC from it, and
    // with another name the field meant to check would not.
    const std::string plain = "word/document.xml";
    // In the comment case the stray signature starts 27 bytes before the end, so the backward
    // search meets it before the real record. The disk number read there is the text " w", not 0,
    // and the search goes on down.
    const Case cases[] = {
        {"a plain deflated entry", [](RawZip&) {}, true, Read::Ok},
        {"a stored entry", [](RawZip& z) { z.entries[0].method = kStored; }, true, Read::Ok},
        {"an empty entry", [](RawZip& z) { z.entries[0].data.clear(); z.entries[0].method = kStored; }, true, Read::Ok},
        {"a comment after the end record", [](RawZip& z) { z.comment = "made by hand PK\x05\x06 with a stray signature"; },
         true, Read::Ok},
        {"a data descriptor", [](RawZip& z) { z.entries[0].descriptor = true; }, true, Read::Ok},
        {"Zip64 sizes and offset", [](RawZip& z) { z.entries[0].zip64 = true; }, true, Read::Ok},
        {"a Zip64 field too short for what it must hold",
         [](RawZip& z) {
             // The saturated size makes the reader look for eight bytes in the Zip64 field, which
             // holds four. zip64 stays false, or bytes() would add a complete field and a Zip64
             // end record as well.
             z.entries[0].size = 0xFFFFFFFF;
             put(z.entries[0].centralExtra, 1, 2);
             put(z.entries[0].centralExtra, 4, 2);
             put(z.entries[0].centralExtra, 0, 4);
         },
         false, Read::Ok},
        {"a central directory cut short", [](RawZip& z) { z.directoryLength = 30; }, false, Read::Ok},
        {"more entries counted than there are", [](RawZip& z) { z.count = 2; }, false, Read::Ok},
        {"a central directory past the end", [](RawZip& z) { z.directoryOffset = 1 << 20; }, false, Read::Ok},
        {"entry data past the end", [](RawZip& z) { z.entries[0].compressedSize = 1 << 20; }, true, Read::Unreadable},
        {"a local header past the end", [](RawZip& z) { z.entries[0].headerOffset = 0xFFFFFF00; }, true,
         Read::Unreadable},
        {"a local header pointing into the data", [](RawZip& z) { z.entries[0].headerOffset = 40; }, true,
         Read::Unreadable},
        {"an unknown method", [](RawZip& z) { z.entries[0].method = 12; }, true, Read::Unreadable},
        {"the encrypted flag", [](RawZip& z) { z.entries[0].flags = 1; }, true, Read::Unreadable},
        {"a local header with another method", [](RawZip& z) { z.entries[0].localMethod = kStored; }, true,
         Read::Unreadable},
        {"a local header with another name", [](RawZip& z) { z.entries[0].localName = "word/document.xmX"; }, true,
         Read::Unreadable},
        {"a bad CRC", [](RawZip& z) { z.entries[0].crc = 1234; }, true, Read::Damaged},
        {"a bad CRC, stored", [](RawZip& z) { z.entries[0].crc = 1234; z.entries[0].method = kStored; }, true,
         Read::Damaged},
        {"a size declared too small", [](RawZip& z) { z.entries[0].size = 40; }, true, Read::TooLong},
        {"a size declared too small, stored", [](RawZip& z) { z.entries[0].size = 40; z.entries[0].method = kStored; },
         true, Read::TooLong},
        {"a size declared too large", [](RawZip& z) { z.entries[0].size = 4000; }, true, Read::Damaged},
        {"deflate data that is not", [](RawZip& z) { z.entries[0].stored = std::string(50, '\xFF'); }, true,
         Read::Damaged},
        {"deflate data cut short",
         [](RawZip& z) {
             // Compressed here rather than in bytes(), to have something to cut. The declared
             // compressed size follows the shortened data, so the headers agree and only the
             // deflate stream ends early.
             z.entries[0].stored = std::string(deflate(z.entries[0].data, 6).view());
             z.entries[0].stored.resize(z.entries[0].stored.size() / 2);
         },
         true, Read::Damaged},
        {"a Unicode Path name that checks",
         [&](RawZip& z) { z.entries[0].centralExtra = unicodePathField("word/d\xC3\xB6" "cument.xml", crc32(plain)); },
         true, Read::Ok, "word/d\xC3\xB6" "cument.xml"},
        {"a Unicode Path name that does not check",
         [&](RawZip& z) { z.entries[0].centralExtra = unicodePathField("other.xml", crc32(plain) ^ 1); }, true,
         Read::Ok},
        {"a name in code page 437",
         [](RawZip& z) { z.entries[0].name = z.entries[0].localName = "caf\x82.xml"; }, true, Read::Ok,
         "caf\xC3\xA9.xml"},
        {"a name flagged UTF-8 that is not", [](RawZip& z) { z.entries[0].name = "caf\x82.xml"; z.entries[0].flags = 0x800; },
         false, Read::Ok},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RawZip z;
        c.make(z);
        const auto archive = openBytes(z.bytes());
        ASSERT_EQ(archive != nullptr, c.opens);
        if (!archive) continue;
        ASSERT_EQ(archive->entries().size(), 1u);
        const Entry& e = archive->entries()[0];
        EXPECT_EQ(e.name, c.name);
        // read() writes up to e.size bytes, so the buffer is made from the declared size, not from
        // the length of the case's data.
        std::string out(e.size, '\0');
        EXPECT_EQ(archive->read(e, out.data()), c.reads);
        // check() handles stored entries by itself and inflates into its own scratch, so it could
        // drift from read(); each case holds both to the same answer.
        EXPECT_EQ(archive->check(e), c.reads);
        if (c.reads == Read::Ok) {
            EXPECT_EQ(out, z.entries[0].data);
        }
    }
    // The first two are shorter than the 22 bytes of an end record and are turned down at once;
    // the last, at 29 bytes, is searched and has no signature.
    for (const char* bytes : {"", "PK\x05\x06", "just some text, not a package"})
        EXPECT_EQ(openBytes(bytes), nullptr) << bytes;
}

// libzip's archive as this reader sees it, with its own stat of each entry for comparison.
std::string libzipArchive(const std::vector<std::pair<std::string, std::string>>& parts, const char* comment = nullptr) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* target = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_t* za = zip_open_from_source(target, ZIP_TRUNCATE, &error);
    EXPECT_NE(za, nullptr);
    // zip_close gives up the archive's reference to the source. Without this extra one the buffer
    // would be gone before it is read back below; zip_source_free drops it at the end.
    zip_source_keep(target);
    for (const auto& [name, data] : parts) {
        // The last 0 leaves the data with the caller, and libzip reads it only in zip_close, so
        // parts must stay alive and unchanged until then.
        const zip_int64_t i = zip_file_add(za, name.c_str(), zip_source_buffer(za, data.data(), data.size(), 0), 0);
        zip_set_file_compression(za, i, name.ends_with(".png") ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 9);
    }
    if (comment) zip_set_archive_comment(za, comment, static_cast<zip_uint16_t>(strlen(comment)));
    EXPECT_EQ(zip_close(za), 0);
    zip_stat_t st;
    zip_source_stat(target, &st);
    std::string out(st.size, '\0');
    zip_source_open(target);
    zip_source_read(target, out.data(), st.size);
    zip_source_close(target);
    zip_source_free(target);
    return out;
}

struct LibzipEntry {
    std::string name, data;
    zip_uint16_t method;
};

// What the writer made, as libzip reads it with its consistency checks on.
std::vector<LibzipEntry> readWithLibzip(const std::string& bytes) {
    std::vector<LibzipEntry> out;
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    zip_t* za = zip_open_from_source(src, ZIP_RDONLY | ZIP_CHECKCONS, &error);
    EXPECT_NE(za, nullptr) << zip_error_strerror(&error);
    // EXPECT_NE records the failure but does not stop, and a void-only ASSERT cannot be used in a
    // function that returns a value.
    if (!za) return out;
    for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) {
        zip_stat_t st;
        zip_stat_index(za, i, 0, &st);
        std::string data(st.size, '\0');
        zip_file_t* f = zip_fopen_index(za, i, 0);
        EXPECT_EQ(zip_fread(f, data.data(), st.size), static_cast<zip_int64_t>(st.size)) << st.name;
        zip_fclose(f);
        out.push_back({st.name, data, st.comp_method});
    }
    zip_discard(za);
    return out;
}

// A package's save: entries copied still compressed from another archive (keeping their
// dates), new ones stored and deflated, a name beyond ASCII; libzip reads all of it back.
TEST(ZipWriterTest, WhatItWritesLibzipReads) {
    const std::string styles = "<w:styles>" + std::string(5000, 's') + "</w:styles>";
    // The explicit length is needed because the data holds zero bytes: from the bare literal the
    // string would end after 8 bytes instead of 16.
    const std::string png("\x89PNG\r\n\x1a\n\0\0 image", 16);
    const std::string source = libzipArchive({{"word/styles.xml", styles}, {"word/media/image1.png", png}},
                                             "a comment after the end record");
    const auto from = openBytes(source);
    ASSERT_NE(from, nullptr);
    ASSERT_EQ(from->entries().size(), 2u);

    // The writer appends, so out starts with 14 bytes of text. They are cut off before libzip
    // reads the zip, which works only if the offsets count from where the writer began.
    std::string out = "left as it was";
    // A fixed time keeps the result apart from the clock: 0x6000 is 12 << 11, noon, and 0x5A21 is
    // (45 << 9) | (1 << 5) | 1.
    Writer w(out, DosTime{0x6000, 0x5A21});
    const std::string document = "<w:document>" + std::string(3000, 'd') + "</w:document>";
    // The literal is split because a hex escape takes every hex digit after it, and the "e" would
    // be read as part of \x9F.
    const std::string german = "customXml/Gr\xC3\xBC\xC3\x9F" "e.xml";
    ASSERT_TRUE(w.addDeflated("word/document.xml", document, 1));
    for (const Entry& e : from->entries()) {
        std::string_view data;
        ASSERT_EQ(from->storedData(e, &data), Read::Ok);
        const DosTime kept{e.dosTime, e.dosDate};
        w.addCompressed(e.name, e.method, data, e.size, e.crc, &kept);
    }
    w.addStored(german, "<x/>");
    w.addStored("empty.bin", "");
    ASSERT_TRUE(w.finish());
    ASSERT_EQ(out.substr(0, 14), "left as it was");
    const std::string zip = out.substr(14);

    const auto read = readWithLibzip(zip);
    // One deflated, two copied and two stored entries. This has to stop the test on a mismatch,
    // since the loop below indexes expected by the size of read.
    ASSERT_EQ(read.size(), 5u);
    const struct {
        std::string name, data;
        zip_uint16_t method;
    } expected[] = {{"word/document.xml", document, ZIP_CM_DEFLATE},
                    {"word/styles.xml", styles, ZIP_CM_DEFLATE},
                    {"word/media/image1.png", png, ZIP_CM_STORE},
                    {german, "<x/>", ZIP_CM_STORE},
                    {"empty.bin", "", ZIP_CM_STORE}};
    for (size_t i = 0; i < read.size(); ++i) {
        EXPECT_EQ(read[i].name, expected[i].name);
        EXPECT_EQ(read[i].data, expected[i].data) << read[i].name;
        EXPECT_EQ(read[i].method, expected[i].method) << read[i].name;
    }
    // Copied entries keep their compressed bytes and dates; new ones carry the writer's.
    const auto again = openBytes(zip);
    ASSERT_NE(again, nullptr);
    // The document was added first, so copies 1 and 2 come from source entries 0 and 1.
    for (int i : {1, 2}) {
        const Entry& copy = again->entries()[i];
        const Entry& original = from->entries()[i - 1];
        EXPECT_EQ(copy.compressedSize, original.compressedSize);
        EXPECT_EQ(copy.dosDate, original.dosDate);
        EXPECT_EQ(copy.dosTime, original.dosTime);
        EXPECT_EQ(again->check(copy), Read::Ok);
    }
    EXPECT_EQ(again->entries()[0].dosDate, 0x5A21);
    EXPECT_TRUE(again->entries()[3].utf8());
    EXPECT_FALSE(again->entries()[0].utf8());
}

// Beyond what a zip without Zip64 can say, the writer refuses rather than write a wrong count.
TEST(ZipWriterTest, MoreEntriesThanAPlainZipHoldsAreRefused) {
    // The end record counts entries in 16 bits: 65535 is the most it can say, and 65536 would be
    // written as 0.
    for (const size_t count : {size_t{65535}, size_t{65536}}) {
        std::string out;
        Writer w(out);
        for (size_t i = 0; i < count; ++i) w.addStored(std::to_string(i), "");
        EXPECT_EQ(w.finish(), count == 65535) << count;
        if (count == 65535) {
            // The count is then 0xFFFF, which could also announce Zip64. This reader goes by the
            // locator, not by that value, and so takes it as a plain count.
            EXPECT_EQ(openBytes(out)->entries().size(), count);
        }
    }
}

}  // namespace
