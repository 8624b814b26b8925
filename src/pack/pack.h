// The packaging library: stamps a launcher stub and appends the application's
// sections, and reads a package back the way the launcher scans it. The low-level
// pieces (entries, headers, stamp) are public so that tests can craft packages,
// whole or deliberately damaged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pack/status.h"
#include "package/format.h"
#include "package/var_schema.h"

namespace carrier::pack {

using Bytes = std::vector<uint8_t>;

// ---- Extraction entries (payload of F, B and J sections) ----

// The descrambled entry for relPath, written as given. Empty when the path does not
// fit (over 254 bytes) or the data is too large for its 32-bit size field.
Bytes makeEntry(const std::string& relPath, const Bytes& data);
void scramble(Bytes& payload);
void descramble(Bytes& payload);

struct EntryView {
    std::string path;
    size_t dataOffset = 0;
    uint32_t dataSize = 0;
    std::string problem;  // empty when the launcher can read the entry safely
};
// Reads a descrambled entry with the launcher's layout rules, bounds-checked.
EntryView parseEntry(const uint8_t* entry, size_t size);

// The launcher's rule for entry paths: a failure, with the reason, when it does not extract the path.
Status entryPathProblem(const std::string& path);
// The packer's rule: the launcher's, plus what Windows cannot hold as a file name and
// what would give one file two spellings ("./a", "a//b"). A failure when the path may not be written.
Status checkEntryPath(const std::string& path);
// Every path by checkEntryPath, and no two that would be one file on Windows, nor a
// file where another path needs a folder.
Status checkDestinations(const std::vector<std::string>& paths);
// A jar destination also becomes an item of the "jars" list.
Status checkJarPath(const std::string& path);
// Backslashes become forward slashes: the packer writes forward slashes only.
std::string normalizeEntryPath(const std::string& path);

// ---- Section container ----

Bytes makeHeader(char kind, const uint8_t* payload, uint32_t len);
// Pads file with 0xFF to the next 16-byte boundary and appends header and payload;
// returns the header's offset.
size_t appendSection(Bytes& file, char kind, const Bytes& payload);

// ---- LauncherStamp ----

const Bytes& stampMagic();
// The 160 bytes of a stamp that has not been written yet (magic, then zeros).
Bytes blankStamp();

struct LauncherStamp {
    int32_t sectionCount = 0;
    int32_t minimumLength = 0;
    std::string appName;
    std::string exeName;
};

// The stamp's offset; a failure when there is no magic, or more than one.
Result<size_t> findStamp(const uint8_t* bytes, size_t size);
Result<size_t> findStamp(const Bytes& bytes);

// A failure when a name does not fit the stamp; what names it in the message.
Status checkStampName(const std::string& what, const std::string& name);
// Writes the values into the stamp at offset. Count and length are written as given,
// so that tests can stamp invalid values.
Status writeStamp(Bytes& bytes, size_t offset, int32_t count, int32_t minimumLength, const std::string& appName,
                  const std::string& exeName);
std::optional<LauncherStamp> readStamp(const Bytes& bytes, size_t offset);

// ---- Vars text ----

struct VarLine {
    std::string key;
    std::string value;
};
// The launcher never finds a longer key.
constexpr size_t kMaxVarKey = kMaxVarKeyLength;
// One "key=value\n" line each. Refuses empty and overlong keys, '=' in keys, line breaks
// and NULs, and a key that the launcher's substring lookup would find inside an earlier line.
Result<std::string> makeVarsText(const std::vector<VarLine>& lines);

// The variables that switch on the launcher's wider runtime search and name the
// package's own download page; the boot class is carrier-pack's own, which the launcher
// defines into the VM's own loader; and the VM gets sun.java.command as the java command
// sets it. Every key's name, default and meaning is in kVarSchema.
constexpr const char* kWideSearchVar = varName(VarKey::kRuntimeSearch);
constexpr const char* kDownloadUrlVar = varName(VarKey::kDownloadUrl);
constexpr const char* kOwnBootVar = varName(VarKey::kOwnBoot);
constexpr const char* kJavaCommandVar = varName(VarKey::kJavaCommand);
// "%" as "%25" and "=" as "%3D": an address holding "name=" would otherwise be
// found by the launcher's substring lookup of that name.
std::string encodeDownloadUrl(const std::string& url);
// The Java feature version a version text names: 8 for "1.8" and "8", 17 for "17.0.2".
int javaFeatureVersion(const std::string& version);
// The launcher passes at most this many "jop" options beside its five own.
constexpr size_t kMaxJvmOptions = kMaxJopOptions;
// The "jop" value that the launcher splits back into exactly these options: each is
// written as it is or in double quotes. Refuses an option the splitter cannot return
// whole (a double quote together with a space, or a leading double quote) and more
// options than the launcher passes.
Result<std::string> jvmOptionsText(const std::vector<std::string>& options);

// ---- Whole packages ----

constexpr const char* kBootClassName = "trovalinboot.class";

struct FileEntry {
    std::string path;  // relative destination inside the temporary folder
    Bytes data;
};

struct PackageSpec {
    Bytes stub;
    std::string appName;
    std::string exeName;
    std::string varsText;  // without its NUL
    std::vector<FileEntry> files;
    std::vector<Bytes> zJars;
    std::optional<Bytes> bootClass;
    std::optional<FileEntry> installer;
    // The R payload: a Java runtime image, one entry per file (see readRuntimeImage).
    std::optional<Bytes> runtimeImage;
};

// V, F..., Z..., B, J, R; then the stamp gets the count and the offset past the last payload.
// The header checksum of a Windows stub is left to the PE editor (pe::updateChecksum), which
// sums the whole package last.
Result<Bytes> buildPackage(const PackageSpec& spec);

// ---- Reading a package ----

struct SectionInfo {
    char kind = 0;
    size_t headerOffset = 0;
    uint32_t length = 0;
    bool verified = false;
    // F, B and J only: the entry read from the descrambled payload.
    std::optional<EntryView> entry;
    size_t payloadOffset() const { return headerOffset + kHeaderSize; }
};

struct PackageInfo {
    size_t fileLength = 0;
    std::optional<size_t> stampOffset;
    LauncherStamp stamp;
    std::vector<SectionInfo> sections;
    std::optional<std::string> vars;  // when the first section is V
    // What the launcher would refuse, in the order it checks, plus unsafe entries.
    std::vector<std::string> problems;
    bool ok() const { return problems.empty(); }
};
PackageInfo readPackage(const Bytes& bytes);

// The descrambled content of an F, B or J section, or nothing when its entry is unreadable.
std::optional<Bytes> entryData(const Bytes& package, const SectionInfo& section);

}  // namespace carrier::pack
