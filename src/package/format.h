// The package format, shared by the launcher and the packaging tool: the section
// header and its checks, the walk over the sections of a file, the stamp, the
// payload scrambling, the extraction entry and the rule for entry paths.
// Both sides decide with these functions; each adds only its own messages.
#pragma once

#include <cstddef>
#include <cstdint>

namespace carrier {

// ---- Section header: marker, kind, payload check value, payload length, header check value ----

constexpr int kHeaderSize = 32;
constexpr int kSectionAlign = 16;
constexpr uint8_t kFillerByte = 0xFF;
constexpr int kMarkerSize = 15;
constexpr int kKindOffset = 15;
constexpr int kPayloadCheckOffset = 16;
constexpr int kPayloadLengthOffset = 24;
constexpr int kHeaderCheckOffset = 28;

constexpr char kVarsKind = 'V';
constexpr char kFileKind = 'F';
constexpr char kBootKind = 'B';
constexpr char kInstallerKind = 'J';
constexpr char kJarKind = 'Z';
// A Java runtime image: a run of extraction entries stored as they are (not scrambled), one
// per file of the image; in an R entry the first reserved byte carries flags.
constexpr char kRuntimeImageKind = 'R';
constexpr uint8_t kImageEntryExecutable = 0x01;
// F, B and J payloads hold a scrambled extraction entry.
inline bool isEntryKind(char kind) { return kind == kFileKind || kind == kBootKind || kind == kInstallerKind; }

// The marker is kept XOR-ed with kMarkerMask so that the launcher's image never
// holds it as consecutive bytes; a stray copy would be found by the section scan.
constexpr uint8_t kMarkerMask = 0xA5;
// The marker's byte i; the masked bytes live in format.cpp so that no caller
// can fold them into the plain marker.
uint8_t markerByte(int i);
// The masked marker itself, for checks that the plain bytes appear nowhere.
const uint8_t* maskedMarker();

constexpr uint64_t kHashMultiplier = 0x9E3779B1u;
constexpr unsigned kHashShiftStep = 7;
constexpr uint8_t kScrambleConstant = 0x5C;

constexpr int32_t kMaxSectionCount = 100000;

uint64_t sectionHash(const uint8_t* bytes, int32_t count);

// Inverse of an odd number modulo 2^64 (Newton iteration).
uint64_t inverseMod64(uint64_t odd);

inline uint32_t readLe32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}
inline uint64_t readLe64(const uint8_t* p) {
    return static_cast<uint64_t>(readLe32(p)) | (static_cast<uint64_t>(readLe32(p + 4)) << 32);
}
inline void writeLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void writeLe64(uint8_t* p, uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

inline char sectionKind(const uint8_t* header) { return static_cast<char>(header[kKindOffset]); }
inline uint32_t payloadLength(const uint8_t* header) { return readLe32(header + kPayloadLengthOffset); }

// The marker is compared first, byte by byte, so a candidate that is no header costs no hash.
bool sectionHeaderValid(const uint8_t* candidate);
// The payload behind a valid header against the header's payload check value.
bool payloadVerified(const uint8_t* header);
// Writes the 32 bytes of a header for the given payload; the header check value comes last.
void writeSectionHeader(uint8_t* header, char kind, const uint8_t* payload, uint32_t length);

// ---- Walking the sections of a file ----

// The offset of the first valid header at or after from (rounded down to 16) whose
// payload fits in the file, or -1. The payload itself is not checked here.
int64_t nextSectionHeader(const uint8_t* view, int64_t length, int64_t from);
// Where the walk resumes after the section at offset: behind its payload, so that
// payloads are never searched for headers.
inline int64_t sectionEnd(const uint8_t* view, int64_t offset) {
    return offset + kHeaderSize + static_cast<int64_t>(payloadLength(view + offset));
}
// The next section whose payload also passes its check: its offset; 0 when there is
// none; -91 when the next valid header's payload fails. The payload of a section of kind
// uncheckedKind (none for '\0') is not checked here: the caller checks it with payloadVerified.
int32_t findNextSection(const uint8_t* view, int32_t from, int32_t length, char uncheckedKind = '\0');

// The launcher's verdict on its own file; the values are its error numbers.
enum class ContainerFault : int {
    None = 0,
    Unmapped = 21,         // no view, or a length beyond a 32-bit signed number
    Truncated = 90,        // shorter than the stamped minimum length
    PayloadCheck = 91,     // a section's payload fails its check
    CountOutOfRange = 96,  // the stamped count lies outside 1..kMaxSectionCount
    CountMismatch = 97,    // the scan found another number of sections
};

// The length and stamp tests, in order: Unmapped, Truncated, CountOutOfRange or None.
ContainerFault checkLengthAndStamp(int64_t length, int32_t expectedCount, int32_t minimumLength);

struct SectionScan {
    ContainerFault fault = ContainerFault::None;  // None, PayloadCheck or CountMismatch
    int32_t found = 0;                            // sections counted
    int32_t failedOffset = 0;                     // PayloadCheck: the header whose payload failed
};
// Called for each counted section in file order, before it is counted.
using SectionVisitor = void (*)(void* context, int32_t index, int32_t offset);
// Scans a view that passed checkLengthAndStamp; stops at the first payload that fails. The
// payloads of sections of kind uncheckedKind are left to the caller, as in findNextSection.
SectionScan scanSections(const uint8_t* view, int32_t length, int32_t expectedCount, SectionVisitor visit,
                         void* context, char uncheckedKind = '\0');

// ---- LauncherStamp: 16 bytes magic, int32 count, int32 minimum length, two 68-byte names ----

constexpr int kStampMagicSize = 16;
constexpr int kStampNameSize = 68;
constexpr int kMaxStampName = kStampNameSize - 1;
constexpr int kStampCountOffset = 16;
constexpr int kStampLengthOffset = 20;
constexpr int kStampAppNameOffset = 24;
constexpr int kStampExeNameOffset = 92;
constexpr int kStampSize = 160;
// The magic itself lives in the launcher's stamp and in the packer, never in shared code,
// so that a launcher file holds it exactly once.

// The stamp is read through volatile accesses: the launcher's values are written by the
// packer after the build and must never be folded into the code.
int32_t stampNumber(const volatile uint8_t* stamp, int offset);
// At most kMaxStampName characters of the name field at offset, and a NUL.
void stampName(const volatile uint8_t* stamp, int offset, char out[kStampNameSize]);

// ---- Payload scrambling (F, B and J payloads) ----

inline uint8_t descrambleByte(uint8_t p, uint32_t i) {
    return static_cast<uint8_t>((p ^ (i & 0xFFu)) - kScrambleConstant);
}
inline uint8_t scrambleByte(uint8_t out, uint32_t i) {
    return static_cast<uint8_t>(static_cast<uint8_t>(out + kScrambleConstant) ^ (i & 0xFFu));
}
// in and out may be the same block.
void descrambleBytes(const uint8_t* in, uint8_t* out, size_t count);
// The same for the bytes of a payload from its byte firstIndex on.
void descrambleBytesFrom(const uint8_t* in, uint8_t* out, size_t count, uint32_t firstIndex);
void scrambleBytes(const uint8_t* in, uint8_t* out, size_t count);

// ---- Extraction entry: [N][path...][NUL]...[reserved up to N+5][size at N+6][data at N+10] ----

constexpr int kEntryReservedOffset = 1;  // N+1: the first byte the launcher never reads
constexpr int kEntrySizeOffset = 6;
constexpr int kEntryDataOffset = 10;
constexpr int kMaxEntryPath = 254;  // what N, one byte, can describe

enum class EntryFault {
    None,
    Empty,           // no byte at all
    NoSizeField,     // the payload ends before N+10
    NoPathEnd,       // no NUL between byte 1 and the size field
    DataPastPayload  // the data size reaches past the payload
};

struct EntryLayout {
    const char* path = nullptr;  // NUL-terminated, inside the entry
    size_t pathLength = 0;
    uint32_t reservedOffset = 0;   // N+1
    uint32_t sizeFieldOffset = 0;  // N+6
    uint32_t dataOffset = 0;       // N+10
    uint32_t dataSize = 0;
};
// Reads the layout of a descrambled entry of size bytes; layout is filled as far as it could be read.
EntryFault parseEntryLayout(const uint8_t* entry, uint64_t size, EntryLayout* layout);

// What makes an entry path unfit for extraction. Every path that the launcher refuses
// is one of these; the packer refuses them too, and more besides.
enum class EntryPathFault {
    None,
    Empty,
    HasNul,       // only a packer can meet it: the launcher reads up to the first NUL
    Rooted,       // begins with a slash or backslash: absolute, UNC or device path
    HasColon,     // a drive, a stream name, or a list separator on POSIX
    ParentStep,   // a ".." component
    NamesFolder,  // ends with a separator or a "." component: no file name
};
inline bool isPathSeparator(char c) { return c == '/' || c == '\\'; }
EntryPathFault entryPathFault(const char* path, size_t length);

}  // namespace carrier
