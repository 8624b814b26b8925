/*
 * Finds, checks and writes section headers, and takes apart the entry inside a payload.
 * scanSections walks a mapped file through findNextSection, which gets the next valid header from
 * nextSectionHeader and then verifies its payload; the walk resumes behind each accepted section.
 * A header carries one check over its own leading bytes and another over the payload. For entries,
 * parseEntryLayout comes first, since entryPathFault needs the path and length it finds. Nothing
 * here allocates or keeps state between calls.
 */
#include "package/format.h"

#include <cstring>

namespace carrier {

// 8A "CRR-SECTION" 0D 0A 1A, each byte XOR 0xA5.
namespace {
// Held masked, so this table does not itself read as a marker when the launcher's own file is
// scanned.
const uint8_t kMaskedMarker[kMarkerSize] = {
    0x8A ^ kMarkerMask, 'C' ^ kMarkerMask, 'R' ^ kMarkerMask,  'R' ^ kMarkerMask,  '-' ^ kMarkerMask,
    'S' ^ kMarkerMask,  'E' ^ kMarkerMask, 'C' ^ kMarkerMask,  'T' ^ kMarkerMask,  'I' ^ kMarkerMask,
    'O' ^ kMarkerMask,  'N' ^ kMarkerMask, 0x0D ^ kMarkerMask, 0x0A ^ kMarkerMask, 0x1A ^ kMarkerMask};
}  // namespace

uint8_t markerByte(int i) { return static_cast<uint8_t>(kMaskedMarker[i] ^ kMarkerMask); }
const uint8_t* maskedMarker() { return kMaskedMarker; }

// sectionHash lives in package/section_hash.cpp with its vector forms.

uint64_t inverseMod64(uint64_t odd) {
    uint64_t x = odd;  // correct to 3 bits for any odd number
    // Each round doubles the number of correct low bits: 3, 6, 12, 24, 48, 96, so five rounds
    // cover 64 and four would not. For odd = 3, x goes from 3 to -21, and 3 * -21 = -63, which is
    // 1 modulo 64. An even argument has no inverse.
    for (int i = 0; i < 5; ++i) x *= 2 - odd * x;
    return x;
}

namespace {

uint32_t headerCheckValue(const uint8_t* header) {
    // Covers only the bytes before the check field and keeps bits 16 to 47 of the hash.
    return static_cast<uint32_t>(sectionHash(header, kHeaderCheckOffset) >> 16);
}

}  // namespace

// Needs kHeaderSize readable bytes at candidate. The marker is compared first, so the hash is
// computed only where it matches.
bool sectionHeaderValid(const uint8_t* candidate) {
    for (int i = 0; i < kMarkerSize; ++i) {
        if (candidate[i] != markerByte(i)) return false;
    }
    return headerCheckValue(candidate) == readLe32(candidate + kHeaderCheckOffset);
}

bool payloadVerified(const uint8_t* header) {
    const uint64_t h = sectionHash(header + kHeaderSize, static_cast<int32_t>(payloadLength(header)));
    // The stored value is the inverse of the payload's hash, so the product, wrapped to 64 bits,
    // is 1 only when they belong together. The length comes from the header, so the caller must
    // already know that the payload lies inside the file.
    return h * readLe64(header + kPayloadCheckOffset) == 1u;
}

void writeSectionHeader(uint8_t* header, char kind, const uint8_t* payload, uint32_t length) {
    for (int i = 0; i < kMarkerSize; ++i) header[i] = markerByte(i);
    header[kKindOffset] = static_cast<uint8_t>(kind);
    writeLe64(header + kPayloadCheckOffset, inverseMod64(sectionHash(payload, static_cast<int32_t>(length))));
    writeLe32(header + kPayloadLengthOffset, length);
    // Written last, because it is a hash over the header bytes set above.
    writeLe32(header + kHeaderCheckOffset, headerCheckValue(header));
}

int64_t nextSectionHeader(const uint8_t* view, int64_t length, int64_t from) {
    // Rounds down to a section boundary, which works only while kSectionAlign is a power of two.
    int64_t b = from < 0 ? 0 : from & ~static_cast<int64_t>(kSectionAlign - 1);
    for (; b + kHeaderSize < length; b += kSectionAlign) {
        // A header whose payload would run past the end of the file is no section.
        if (sectionHeaderValid(view + b) && static_cast<int64_t>(payloadLength(view + b)) <= length - b - kHeaderSize)
            return b;
    }
    return -1;
}

// Returns an offset, 0 when no section follows, or a negated fault. Since 0 means none, a header
// at offset 0 cannot be reported.
int32_t findNextSection(const uint8_t* view, int32_t from, int32_t length, char uncheckedKind) {
    const int64_t b = nextSectionHeader(view, length, from);
    if (b < 0) return 0;
    if (uncheckedKind != '\0' && sectionKind(view + b) == uncheckedKind) return static_cast<int32_t>(b);
    return payloadVerified(view + b) ? static_cast<int32_t>(b) : -static_cast<int32_t>(ContainerFault::PayloadCheck);
}

ContainerFault checkLengthAndStamp(int64_t length, int32_t expectedCount, int32_t minimumLength) {
    // Also catches the -1 that stands for a file that was not mapped; past this line the length
    // fits 32 bits.
    if (length < 0 || length > INT32_MAX) return ContainerFault::Unmapped;
    if (length < minimumLength) return ContainerFault::Truncated;
    if (expectedCount < 1 || expectedCount > kMaxSectionCount) return ContainerFault::CountOutOfRange;
    return ContainerFault::None;
}

SectionScan scanSections(const uint8_t* view, int32_t length, int32_t expectedCount, SectionVisitor visit,
                         void* context, char uncheckedKind) {
    SectionScan scan;
    int32_t resume = 0;
    int32_t r = findNextSection(view, resume, length, uncheckedKind);
    while (r != 0) {
        if (r < 0) {
            scan.fault = ContainerFault::PayloadCheck;
            // The failing header is the next valid one behind the last counted section.
            scan.failedOffset = static_cast<int32_t>(nextSectionHeader(view, length, resume));
            return scan;
        }
        // Called before found is raised, so indexes start at 0. Sections beyond expectedCount are
        // visited too, and the visitor has to bound its own storage.
        if (visit != nullptr) visit(context, scan.found, r);
        ++scan.found;
        // The sum stays below the 32-bit length: the payload fits in the file.
        resume = static_cast<int32_t>(sectionEnd(view, r));
        r = findNextSection(view, resume, length, uncheckedKind);
    }
    // Reached only when every payload that was checked passed; too few and too many sections give
    // the same fault.
    if (scan.found != expectedCount) scan.fault = ContainerFault::CountMismatch;
    return scan;
}

// Reads a little-endian number, highest byte first: bytes 01 02 00 00 give (2 << 8) | 1 = 513.
// volatile makes the compiler load the stamp at run time instead of using the values it saw when
// compiling.
int32_t stampNumber(const volatile uint8_t* stamp, int offset) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | stamp[offset + i];
    return static_cast<int32_t>(v);
}

void stampName(const volatile uint8_t* stamp, int offset, char out[kStampNameSize]) {
    for (int i = 0; i < kMaxStampName; ++i) out[i] = static_cast<char>(stamp[offset + i]);
    out[kMaxStampName] = '\0';
}

void descrambleBytes(const uint8_t* in, uint8_t* out, size_t count) { descrambleBytesFrom(in, out, count, 0); }

// The result depends on each byte's index in the payload, so a caller working in pieces passes the
// piece's offset as firstIndex; restarting at 0 would garble every later piece.
void descrambleBytesFrom(const uint8_t* in, uint8_t* out, size_t count, uint32_t firstIndex) {
    for (size_t i = 0; i < count; ++i) out[i] = descrambleByte(in[i], firstIndex + static_cast<uint32_t>(i));
}

void scrambleBytes(const uint8_t* in, uint8_t* out, size_t count) {
    for (size_t i = 0; i < count; ++i) out[i] = scrambleByte(in[i], static_cast<uint32_t>(i));
}

// Reads the length byte, the path and the size field but never the data, so writeEntry can pass
// just a descrambled head together with the full payload size.
EntryFault parseEntryLayout(const uint8_t* entry, uint64_t size, EntryLayout* layout) {
    *layout = EntryLayout();
    if (size < 1) return EntryFault::Empty;
    const uint32_t n = entry[0];
    layout->reservedOffset = n + kEntryReservedOffset;
    layout->sizeFieldOffset = n + kEntrySizeOffset;
    layout->dataOffset = n + kEntryDataOffset;
    if (layout->dataOffset > size) return EntryFault::NoSizeField;
    // The path is read as a C text from byte 1; its NUL must come before the size field.
    const void* nul = std::memchr(entry + 1, '\0', layout->sizeFieldOffset - 1);
    if (nul == nullptr) return EntryFault::NoPathEnd;
    layout->path = reinterpret_cast<const char*>(entry + 1);
    layout->pathLength = static_cast<size_t>(static_cast<const uint8_t*>(nul) - (entry + 1));
    layout->dataSize = readLe32(entry + layout->sizeFieldOffset);
    // Subtracting cannot wrap, as dataOffset was found to be within size above.
    if (layout->dataSize > size - layout->dataOffset) return EntryFault::DataPastPayload;
    return EntryFault::None;
}

// Refuses paths that could leave the target folder or name no file. The empty case goes first
// because path[0] is read below.
EntryPathFault entryPathFault(const char* path, size_t length) {
    if (length == 0) return EntryPathFault::Empty;
    if (std::memchr(path, '\0', length) != nullptr) return EntryPathFault::HasNul;
    if (isPathSeparator(path[0])) return EntryPathFault::Rooted;
    // On Windows a colon can introduce a drive or an alternate data stream.
    if (std::memchr(path, ':', length) != nullptr) return EntryPathFault::HasColon;
    size_t start = 0;
    // Runs one step past the last character so that the end closes a component like a separator
    // does. In "a/../b" the component from 2 to 4 has size 2 and is refused, while "..." has size
    // 3 and passes.
    for (size_t i = 0; i <= length; ++i) {
        if (i < length && !isPathSeparator(path[i])) continue;
        const size_t size = i - start;
        if (size == 2 && path[start] == '.' && path[start + 1] == '.') return EntryPathFault::ParentStep;
        // The last component must name a file: "dir/" and "dir/." name the folder itself.
        if (i == length && (size == 0 || (size == 1 && path[start] == '.'))) return EntryPathFault::NamesFolder;
        start = i + 1;
    }
    return EntryPathFault::None;
}

}  // namespace carrier
