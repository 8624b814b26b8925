// SHA-256, for the hashes carrier-pack --version prints: the same value sha256sum
// gives for the launcher file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace carrier::pack {

// Lower-case hex digest.
std::string sha256Hex(const uint8_t* data, size_t size);

}  // namespace carrier::pack
