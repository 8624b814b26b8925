// Every form of the section hash rests on three facts about its terms
// (K << shift(i)) * (byte + i), shift(i) = (step * i) mod 32:
//  - K < 2^32 and byte + i < 2^32 (the count is a signed 32-bit number), so
//    K * (byte + i) is exactly one unsigned 32 x 32 -> 64 bit multiplication,
//    the one every x86 vector unit has (pmuludq) and NEON's widening multiply (umull);
//  - modulo 2^64, (K << s) * x equals (K * x) << s, and a left shift
//    distributes over XOR, so the shift can wait until the end: each of the
//    32 byte positions modulo 32 keeps its own XOR of unshifted products, and
//    the 32 sums are shifted once and folded together;
//  - XOR is associative and commutative, so lanes that own different
//    positions run independently and combine exactly.
// A vector form therefore widens bytes to 32-bit lanes, adds their indexes,
// multiplies even and odd lanes by K into 64-bit lanes and XORs each into the
// accumulator of its position; it covers whole blocks of 64 bytes, the rest
// goes through the scalar terms.
#include "package/section_hash.h"

#include <initializer_list>

#include "package/format.h"

#if defined(__x86_64__) || defined(__i386__)
#define CARRIER_HASH_X86 1
#include <immintrin.h>
#else
#define CARRIER_HASH_X86 0
#endif

// Every aarch64 processor has NEON (Advanced SIMD): its form needs no check at run time.
#if defined(__aarch64__)
#define CARRIER_HASH_NEON 1
#include <arm_neon.h>
#else
#define CARRIER_HASH_NEON 0
#endif

// 32-bit Windows keeps the stack 4-byte aligned; the vector forms realign it
// for their spills.
#if defined(__i386__)
#define CARRIER_VECTOR_ENTRY __attribute__((force_align_arg_pointer))
#else
#define CARRIER_VECTOR_ENTRY
#endif

namespace carrier {

namespace {

constexpr uint32_t kPositions = 32;  // the shift pattern repeats every 32 bytes
constexpr uint32_t kBlock = 64;      // bytes per round of every vector form
// The hardware prefetcher alone leaves the vector forms waiting for memory at
// about half of memchr's rate on large buffers; asking for the line 4 KiB ahead
// keeps the loads in flight. Prefetching past the end is harmless.
constexpr uint32_t kPrefetchAhead = 4096;

inline unsigned shiftAt(uint32_t position) { return (kHashShiftStep * position) % kPositions; }

// XOR of the terms of bytes[from..to), each index counted from the first hashed byte.
uint64_t scalarTerms(const uint8_t* bytes, uint32_t from, uint32_t to) {
    uint64_t acc = 0;
    for (uint32_t i = from; i < to; ++i) {
        acc ^= (kHashMultiplier << shiftAt(i)) * (static_cast<uint64_t>(bytes[i]) + i);
    }
    return acc;
}

// One unshifted XOR sum per byte position modulo 32.
struct PositionSums {
    uint64_t sums[kPositions] = {};

    // values[q] belongs to position first + stride * q.
    void add(const uint64_t* values, uint32_t n, uint32_t first, uint32_t stride) {
        for (uint32_t q = 0; q < n; ++q) sums[(first + stride * q) % kPositions] ^= values[q];
    }
    uint64_t fold() const {
        uint64_t acc = 0;
        for (uint32_t p = 0; p < kPositions; ++p) acc ^= sums[p] << shiftAt(p);
        return acc;
    }
};

#if CARRIER_HASH_X86

// 16 bytes per group, widened to 16 lanes of 32 bits; four groups per block.
__attribute__((target("avx512f"))) CARRIER_VECTOR_ENTRY uint64_t blockTermsAvx512(const uint8_t* bytes, uint32_t end) {
    // The zero-masking forms with every lane selected are the plain
    // instructions; the unmasked intrinsics trip -Wmaybe-uninitialized in GCC 12.
    const __mmask16 kAll16 = 0xFFFF;
    const __mmask8 kAll8 = 0xFF;
    const __m512i k = _mm512_set1_epi64(static_cast<long long>(kHashMultiplier));
    const __m512i step = _mm512_set1_epi32(static_cast<int>(kBlock));
    __m512i index0 = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    __m512i index1 = _mm512_add_epi32(index0, _mm512_set1_epi32(16));
    __m512i index2 = _mm512_add_epi32(index0, _mm512_set1_epi32(32));
    __m512i index3 = _mm512_add_epi32(index0, _mm512_set1_epi32(48));
    __m512i even0 = _mm512_setzero_si512(), odd0 = even0, even1 = even0, odd1 = even0;
    __m512i even2 = even0, odd2 = even0, even3 = even0, odd3 = even0;
    for (uint32_t i = 0; i < end; i += kBlock) {
        const uint8_t* p = bytes + i;
        _mm_prefetch(reinterpret_cast<const char*>(p + kPrefetchAhead), _MM_HINT_T0);
        const __m512i x0 = _mm512_add_epi32(
            _mm512_maskz_cvtepu8_epi32(kAll16, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p))), index0);
        const __m512i x1 = _mm512_add_epi32(
            _mm512_maskz_cvtepu8_epi32(kAll16, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16))), index1);
        const __m512i x2 = _mm512_add_epi32(
            _mm512_maskz_cvtepu8_epi32(kAll16, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32))), index2);
        const __m512i x3 = _mm512_add_epi32(
            _mm512_maskz_cvtepu8_epi32(kAll16, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48))), index3);
        even0 = _mm512_xor_si512(even0, _mm512_maskz_mul_epu32(kAll8, x0, k));
        odd0 = _mm512_xor_si512(odd0, _mm512_maskz_mul_epu32(kAll8, _mm512_maskz_srli_epi64(kAll8, x0, 32), k));
        even1 = _mm512_xor_si512(even1, _mm512_maskz_mul_epu32(kAll8, x1, k));
        odd1 = _mm512_xor_si512(odd1, _mm512_maskz_mul_epu32(kAll8, _mm512_maskz_srli_epi64(kAll8, x1, 32), k));
        even2 = _mm512_xor_si512(even2, _mm512_maskz_mul_epu32(kAll8, x2, k));
        odd2 = _mm512_xor_si512(odd2, _mm512_maskz_mul_epu32(kAll8, _mm512_maskz_srli_epi64(kAll8, x2, 32), k));
        even3 = _mm512_xor_si512(even3, _mm512_maskz_mul_epu32(kAll8, x3, k));
        odd3 = _mm512_xor_si512(odd3, _mm512_maskz_mul_epu32(kAll8, _mm512_maskz_srli_epi64(kAll8, x3, 32), k));
        index0 = _mm512_add_epi32(index0, step);
        index1 = _mm512_add_epi32(index1, step);
        index2 = _mm512_add_epi32(index2, step);
        index3 = _mm512_add_epi32(index3, step);
    }
    // Groups 2 and 3 sit 32 bytes after groups 0 and 1: the same positions.
    const __m512i sums[4] = {_mm512_xor_si512(even0, even2), _mm512_xor_si512(odd0, odd2),
                             _mm512_xor_si512(even1, even3), _mm512_xor_si512(odd1, odd3)};
    PositionSums positions;
    uint64_t lanes[8];
    for (uint32_t s = 0; s < 4; ++s) {
        _mm512_storeu_si512(lanes, sums[s]);
        positions.add(lanes, 8, 16 * (s / 2) + s % 2, 2);
    }
    return positions.fold();
}

// 8 bytes per group, widened to 8 lanes of 32 bits; four groups per half block.
__attribute__((target("avx2"))) CARRIER_VECTOR_ENTRY uint64_t blockTermsAvx2(const uint8_t* bytes, uint32_t end) {
    const __m256i k = _mm256_set1_epi64x(static_cast<long long>(kHashMultiplier));
    const __m256i step = _mm256_set1_epi32(static_cast<int>(kPositions));
    __m256i index0 = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    __m256i index1 = _mm256_add_epi32(index0, _mm256_set1_epi32(8));
    __m256i index2 = _mm256_add_epi32(index0, _mm256_set1_epi32(16));
    __m256i index3 = _mm256_add_epi32(index0, _mm256_set1_epi32(24));
    __m256i even0 = _mm256_setzero_si256(), odd0 = even0, even1 = even0, odd1 = even0;
    __m256i even2 = even0, odd2 = even0, even3 = even0, odd3 = even0;
    for (uint32_t i = 0; i < end; i += kPositions) {
        const uint8_t* p = bytes + i;
        _mm_prefetch(reinterpret_cast<const char*>(p + kPrefetchAhead), _MM_HINT_T0);
        const __m256i x0 =
            _mm256_add_epi32(_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))), index0);
        const __m256i x1 =
            _mm256_add_epi32(_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 8))), index1);
        const __m256i x2 =
            _mm256_add_epi32(_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 16))), index2);
        const __m256i x3 =
            _mm256_add_epi32(_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 24))), index3);
        even0 = _mm256_xor_si256(even0, _mm256_mul_epu32(x0, k));
        odd0 = _mm256_xor_si256(odd0, _mm256_mul_epu32(_mm256_srli_epi64(x0, 32), k));
        even1 = _mm256_xor_si256(even1, _mm256_mul_epu32(x1, k));
        odd1 = _mm256_xor_si256(odd1, _mm256_mul_epu32(_mm256_srli_epi64(x1, 32), k));
        even2 = _mm256_xor_si256(even2, _mm256_mul_epu32(x2, k));
        odd2 = _mm256_xor_si256(odd2, _mm256_mul_epu32(_mm256_srli_epi64(x2, 32), k));
        even3 = _mm256_xor_si256(even3, _mm256_mul_epu32(x3, k));
        odd3 = _mm256_xor_si256(odd3, _mm256_mul_epu32(_mm256_srli_epi64(x3, 32), k));
        index0 = _mm256_add_epi32(index0, step);
        index1 = _mm256_add_epi32(index1, step);
        index2 = _mm256_add_epi32(index2, step);
        index3 = _mm256_add_epi32(index3, step);
    }
    const __m256i sums[8] = {even0, odd0, even1, odd1, even2, odd2, even3, odd3};
    PositionSums positions;
    uint64_t lanes[4];
    for (uint32_t s = 0; s < 8; ++s) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(lanes), sums[s]);
        positions.add(lanes, 4, 8 * (s / 2) + s % 2, 2);
    }
    return positions.fold();
}

// 16 bytes per load, unpacked to four groups of 4 lanes of 32 bits; two loads
// cover the 32 positions, one accumulator pair per group.
__attribute__((target("sse2"))) CARRIER_VECTOR_ENTRY uint64_t blockTermsSse2(const uint8_t* bytes, uint32_t end) {
    const __m128i k = _mm_set1_epi64x(static_cast<long long>(kHashMultiplier));
    const __m128i zero = _mm_setzero_si128();
    __m128i base = _mm_setzero_si128();  // the index of the round's first byte in every lane
    const __m128i step = _mm_set1_epi32(static_cast<int>(kPositions));
    __m128i offsets[8];
    for (int g = 0; g < 8; ++g) offsets[g] = _mm_setr_epi32(4 * g, 4 * g + 1, 4 * g + 2, 4 * g + 3);
    __m128i even[8], odd[8];
    for (int g = 0; g < 8; ++g) even[g] = odd[g] = zero;
    for (uint32_t i = 0; i < end; i += kPositions) {
        _mm_prefetch(reinterpret_cast<const char*>(bytes + i + kPrefetchAhead), _MM_HINT_T0);
        for (int h = 0; h < 2; ++h) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i + 16 * h));
            const __m128i low = _mm_unpacklo_epi8(v, zero);
            const __m128i high = _mm_unpackhi_epi8(v, zero);
            const __m128i words[4] = {_mm_unpacklo_epi16(low, zero), _mm_unpackhi_epi16(low, zero),
                                      _mm_unpacklo_epi16(high, zero), _mm_unpackhi_epi16(high, zero)};
            for (int r = 0; r < 4; ++r) {
                const int g = 4 * h + r;
                const __m128i x = _mm_add_epi32(words[r], _mm_add_epi32(base, offsets[g]));
                even[g] = _mm_xor_si128(even[g], _mm_mul_epu32(x, k));
                odd[g] = _mm_xor_si128(odd[g], _mm_mul_epu32(_mm_srli_epi64(x, 32), k));
            }
        }
        base = _mm_add_epi32(base, step);
    }
    PositionSums positions;
    uint64_t lanes[2];
    for (uint32_t g = 0; g < 8; ++g) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), even[g]);
        positions.add(lanes, 2, 4 * g, 2);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), odd[g]);
        positions.add(lanes, 2, 4 * g + 1, 2);
    }
    return positions.fold();
}

bool cpuHas(HashPath path) {
    __builtin_cpu_init();
    switch (path) {
        case HashPath::kScalar:
            return true;
        case HashPath::kSse2:
            return __builtin_cpu_supports("sse2");
        case HashPath::kAvx2:
            return __builtin_cpu_supports("avx2");
        case HashPath::kAvx512:
            return __builtin_cpu_supports("avx512f");
        case HashPath::kNeon:
            return false;
    }
    return false;
}

#elif CARRIER_HASH_NEON

// 16 bytes per load, widened to four groups of 4 lanes of 32 bits; the low and high lane pairs
// of a group are multiplied by K into 64-bit lanes (umull, umull2). Two loads cover the 32
// positions, each accumulator holding two neighbouring ones.
uint64_t blockTermsNeon(const uint8_t* bytes, uint32_t end) {
    const uint32x2_t k = vdup_n_u32(static_cast<uint32_t>(kHashMultiplier));
    const uint32x4_t kq = vdupq_n_u32(static_cast<uint32_t>(kHashMultiplier));
    const uint32x4_t step = vdupq_n_u32(kPositions);
    uint32x4_t index[8];
    for (uint32_t g = 0; g < 8; ++g) {
        const uint32_t first[4] = {4 * g, 4 * g + 1, 4 * g + 2, 4 * g + 3};
        index[g] = vld1q_u32(first);
    }
    uint64x2_t acc[16];
    for (uint64x2_t& a : acc) a = vdupq_n_u64(0);
    for (uint32_t i = 0; i < end; i += kPositions) {
        __builtin_prefetch(bytes + i + kPrefetchAhead);
        for (uint32_t h = 0; h < 2; ++h) {
            const uint8x16_t v = vld1q_u8(bytes + i + 16 * h);
            const uint16x8_t low = vmovl_u8(vget_low_u8(v));
            const uint16x8_t high = vmovl_high_u8(v);
            const uint32x4_t words[4] = {vmovl_u16(vget_low_u16(low)), vmovl_high_u16(low),
                                         vmovl_u16(vget_low_u16(high)), vmovl_high_u16(high)};
            for (uint32_t r = 0; r < 4; ++r) {
                const uint32_t g = 4 * h + r;
                const uint32x4_t x = vaddq_u32(words[r], index[g]);
                acc[2 * g] = veorq_u64(acc[2 * g], vmull_u32(vget_low_u32(x), k));
                acc[2 * g + 1] = veorq_u64(acc[2 * g + 1], vmull_high_u32(x, kq));
            }
        }
        for (uint32x4_t& ix : index) ix = vaddq_u32(ix, step);
    }
    PositionSums positions;
    uint64_t lanes[2];
    for (uint32_t a = 0; a < 16; ++a) {
        vst1q_u64(lanes, acc[a]);
        positions.add(lanes, 2, 2 * a, 1);
    }
    return positions.fold();
}

bool cpuHas(HashPath path) { return path == HashPath::kScalar || path == HashPath::kNeon; }

#else

bool cpuHas(HashPath path) { return path == HashPath::kScalar; }

#endif

using BlockTerms = uint64_t (*)(const uint8_t* bytes, uint32_t end);

BlockTerms blockTermsOf(HashPath path) {
#if CARRIER_HASH_X86
    switch (path) {
        case HashPath::kScalar:
            return nullptr;
        case HashPath::kSse2:
            return blockTermsSse2;
        case HashPath::kAvx2:
            return blockTermsAvx2;
        case HashPath::kAvx512:
            return blockTermsAvx512;
        case HashPath::kNeon:
            return nullptr;
    }
#elif CARRIER_HASH_NEON
    if (path == HashPath::kNeon) return blockTermsNeon;
#else
    (void)path;
#endif
    return nullptr;
}

uint64_t hashWith(BlockTerms blockTerms, const uint8_t* bytes, int32_t count) {
    if (count <= 0) return 1u;
    const uint32_t n = static_cast<uint32_t>(count);
    const uint32_t blockEnd = blockTerms != nullptr ? n - n % kBlock : 0;
    uint64_t acc = blockEnd != 0 ? blockTerms(bytes, blockEnd) : 0;
    acc ^= scalarTerms(bytes, blockEnd, n);
    return acc | 1u;
}

}  // namespace

const char* hashPathName(HashPath path) {
    switch (path) {
        case HashPath::kScalar:
            return "scalar";
        case HashPath::kSse2:
            return "sse2";
        case HashPath::kAvx2:
            return "avx2";
        case HashPath::kAvx512:
            return "avx512";
        case HashPath::kNeon:
            return "neon";
    }
    return "?";
}

bool hashPathAvailable(HashPath path) { return cpuHas(path); }

HashPath fastestHashPath() {
    static const HashPath fastest = [] {
        for (const HashPath p : {HashPath::kAvx512, HashPath::kAvx2, HashPath::kSse2, HashPath::kNeon}) {
            if (cpuHas(p)) return p;
        }
        return HashPath::kScalar;
    }();
    return fastest;
}

uint64_t sectionHashScalar(const uint8_t* bytes, int32_t count) {
    // The shift repeats every 32 bytes, so the 32 shifted multipliers are
    // computed once; each byte then costs one multiplication and one XOR.
    uint64_t terms[32];
    for (uint32_t j = 0; j < 32; ++j) terms[j] = kHashMultiplier << ((kHashShiftStep * j) % 32u);
    uint64_t acc0 = 0, acc1 = 0;
    int32_t i = 0;
    for (; i + 32 <= count; i += 32) {
        const uint8_t* block = bytes + i;
        const uint64_t base = static_cast<uint64_t>(i);
        for (uint32_t j = 0; j < 32; j += 2) {
            acc0 ^= terms[j] * (static_cast<uint64_t>(block[j]) + base + j);
            acc1 ^= terms[j + 1] * (static_cast<uint64_t>(block[j + 1]) + base + j + 1);
        }
    }
    for (; i < count; ++i)
        acc0 ^= terms[static_cast<uint32_t>(i) % 32u] * (static_cast<uint64_t>(bytes[i]) + static_cast<uint64_t>(i));
    return (acc0 ^ acc1) | 1u;
}

uint64_t sectionHashOn(HashPath path, const uint8_t* bytes, int32_t count) {
    if (path == HashPath::kScalar) return sectionHashScalar(bytes, count);
    return hashWith(blockTermsOf(path), bytes, count);
}

uint64_t sectionHash(const uint8_t* bytes, int32_t count) {
    // Headers are 28 bytes: below one block the scalar form is the fast one.
    if (count < static_cast<int32_t>(kBlock)) return sectionHashScalar(bytes, count);
    static const BlockTerms fastest = blockTermsOf(fastestHashPath());
    return hashWith(fastest, bytes, count);
}

}  // namespace carrier
