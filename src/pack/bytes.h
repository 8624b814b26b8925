// Little-endian reading and writing of the PE files and icon files carrier-pack edits: the one
// set of byte helpers. Bounds are the caller's: each reader checks a structure's size first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "package/format.h"

namespace carrier::pack::bytes {

inline uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint16_t le16(const std::vector<uint8_t>& b, size_t at) { return le16(b.data() + at); }
inline uint32_t le32(const std::vector<uint8_t>& b, size_t at) { return readLe32(b.data() + at); }

inline void put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}
inline void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) { writeLe32(b.data() + at, v); }

inline void push16(std::vector<uint8_t>& b, uint16_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
inline void push32(std::vector<uint8_t>& b, uint32_t v) {
    push16(b, static_cast<uint16_t>(v));
    push16(b, static_cast<uint16_t>(v >> 16));
}

}  // namespace carrier::pack::bytes
