// The section hash in several forms that give the same value bit for bit: the
// scalar reference and vector forms chosen by what the processor can run.
// sectionHash (package/format.h) always takes the fastest available form.
#pragma once

#include <cstdint>

namespace carrier {

enum class HashPath : int { kScalar, kSse2, kAvx2, kAvx512, kNeon };
constexpr int kHashPathCount = 5;

const char* hashPathName(HashPath path);
// Compiled into this build and supported by this processor and system.
bool hashPathAvailable(HashPath path);
HashPath fastestHashPath();

// The reference: one multiplication per byte, nothing vectorized.
uint64_t sectionHashScalar(const uint8_t* bytes, int32_t count);
// The hash computed on the given path, which must be available.
uint64_t sectionHashOn(HashPath path, const uint8_t* bytes, int32_t count);

}  // namespace carrier
