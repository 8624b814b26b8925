// The zip records the jar readers look at: their signatures and fixed sizes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace carrier::pack::zip {

constexpr uint32_t kEndSig = 0x06054b50;  // end of central directory
constexpr uint32_t kCenSig = 0x02014b50;  // central directory entry
constexpr uint32_t kLocSig = 0x04034b50;  // local entry header
constexpr size_t kEndSize = 22;
constexpr size_t kCenSize = 46;
constexpr size_t kLocSize = 30;
constexpr uint16_t kStored = 0;
constexpr uint16_t kDeflated = 8;

}  // namespace carrier::pack::zip
