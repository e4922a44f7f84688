#pragma once
// The record signatures of the zip format, shared by the reader and the writer.
#include <cstdint>

namespace platform::zip::format {

constexpr std::uint32_t kLocalHeader = 0x04034b50;
constexpr std::uint32_t kCentralHeader = 0x02014b50;
constexpr std::uint32_t kEndRecord = 0x06054b50;

}  // namespace platform::zip::format
