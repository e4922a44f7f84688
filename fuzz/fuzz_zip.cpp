// Packages come from outside: reading any bytes as a zip must not crash, and whatever reads as
// whole must survive a save (its entries copied still compressed) unchanged.
#include "platform/zip/archive.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

using namespace platform::zip;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto archive = Archive::open(std::make_shared<const std::string>(reinterpret_cast<const char*>(data), size));
    if (!archive) return 0;
    std::string out;
    Writer writer(out);
    std::size_t whole = 0;
    for (const Entry& e : archive->entries()) {
        if (e.size > (1u << 24)) continue;  // the fuzzer's memory, not the reader's limit
        std::string bytes(e.size, '\0');
        const Read read = archive->read(e, bytes.data());
        if (read != archive->check(e)) __builtin_trap();  // two ways of reading one entry disagree
        std::string_view stored;
        if (read != Read::Ok || archive->storedData(e, &stored) != Read::Ok) continue;
        const DosTime when{e.dosTime, e.dosDate};
        writer.addCompressed(e.name, e.method, stored, e.size, e.crc, &when);
        ++whole;
    }
    if (!writer.finish()) return 0;
    const auto again = Archive::open(std::make_shared<const std::string>(out));
    if (!again || again->entries().size() != whole) __builtin_trap();
    for (const Entry& e : again->entries()) {
        std::string bytes(e.size, '\0');
        if (again->read(e, bytes.data()) != Read::Ok) __builtin_trap();
    }
    return 0;
}
