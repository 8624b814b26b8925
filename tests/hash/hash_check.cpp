// Checks every form of the section hash this processor can run against the
// scalar reference, on random bytes, lengths and start alignments, and prints
// which forms ran. Built for every target, so that the Windows forms run too
// (under Wine); the end-to-end tests run it and read its verdict.
//   carrier_hash_check   exits 0 when every available form agrees
#include <cstdint>
#include <cstdio>
#include <vector>

#include "package/format.h"
#include "package/section_hash.h"

namespace {

using carrier::HashPath;

// splitmix64: the same cases on every run and every target.
class Random {
public:
    explicit Random(uint64_t seed) : state_(seed) {}
    uint64_t next() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15u);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
        return z ^ (z >> 31);
    }
    uint32_t below(uint32_t n) { return static_cast<uint32_t>(next() % n); }

private:
    uint64_t state_;
};

constexpr int kRandom = -1;

struct Case {
    const char* name;
    uint32_t minLength, maxLength;  // lengths drawn from [min, max]
    int draws;
    int fill;  // kRandom, or the value of every byte
};

// Short lengths cross every tail size around the 64-byte blocks; the long ones
// carry indexes past 16 and 24 bits, where a lane's sum of byte and index grows.
const Case kCases[] = {
    {"lengths up to 3 blocks, random bytes", 0, 200, 600, kRandom},
    {"up to 64 KiB, random bytes", 0, 64 * 1024, 200, kRandom},
    {"up to 64 KiB, all 0xFF", 0, 64 * 1024, 40, 0xFF},
    {"up to 64 KiB, all 0x00", 0, 64 * 1024, 20, 0x00},
    {"about 17 MiB, random bytes", 17u << 20, (17u << 20) + 200, 2, kRandom},
    {"about 17 MiB, all 0xFF", 17u << 20, (17u << 20) + 200, 1, 0xFF},
};

constexpr uint32_t kMaxOffset = 64;  // start alignments 0..63 inside the buffer

}  // namespace

int main() {
    const HashPath paths[] = {HashPath::kScalar, HashPath::kSse2, HashPath::kAvx2, HashPath::kAvx512,
                              HashPath::kNeon};
    Random random(0x5EC7104);
    std::vector<uint8_t> randomBytes((18u << 20) + kMaxOffset);
    for (uint8_t& b : randomBytes) b = static_cast<uint8_t>(random.next() >> 56);
    std::vector<uint8_t> filled(randomBytes.size());

    int failures = 0;
    int ran = 0;
    for (const HashPath path : paths) {
        if (!carrier::hashPathAvailable(path)) {
            std::printf("path %s: not available here, skipped\n", carrier::hashPathName(path));
            continue;
        }
        ++ran;
        long checked = 0;
        for (const Case& c : kCases) {
            const uint8_t* base = randomBytes.data();
            if (c.fill != kRandom) {
                filled.assign(filled.size(), static_cast<uint8_t>(c.fill));
                base = filled.data();
            }
            for (int d = 0; d < c.draws; ++d) {
                const uint32_t length = c.minLength + random.below(c.maxLength - c.minLength + 1);
                const uint32_t offset = random.below(kMaxOffset);
                const uint8_t* bytes = base + offset;
                const int32_t count = static_cast<int32_t>(length);
                const uint64_t expected = carrier::sectionHashScalar(bytes, count);
                const uint64_t got = carrier::sectionHashOn(path, bytes, count);
                const uint64_t dispatched = carrier::sectionHash(bytes, count);
                ++checked;
                if (got != expected || dispatched != expected) {
                    ++failures;
                    std::printf(
                        "FAIL path %s, %s: length %u at offset %u: %016llx, fastest %016llx, reference %016llx\n",
                        carrier::hashPathName(path), c.name, static_cast<unsigned>(length),
                        static_cast<unsigned>(offset), static_cast<unsigned long long>(got),
                        static_cast<unsigned long long>(dispatched), static_cast<unsigned long long>(expected));
                }
            }
        }
        std::printf("path %s: ran, %ld cases\n", carrier::hashPathName(path), checked);
    }
    // The paths are listed slowest first: the last available one must be the one chosen.
    HashPath best = HashPath::kScalar;
    for (const HashPath path : paths) {
        if (carrier::hashPathAvailable(path)) best = path;
    }
    const HashPath fastest = carrier::fastestHashPath();
    if (fastest != best) {
        ++failures;
        std::printf("FAIL the chosen path is %s, the best available %s\n", carrier::hashPathName(fastest),
                    carrier::hashPathName(best));
    }
    std::printf("fastest: %s; %d paths ran; %d failures\n", carrier::hashPathName(fastest), ran, failures);
    return failures == 0 && ran > 0 ? 0 : 1;
}
