// What carrier-pack sets in a Windows stub: icon, version information, the
// execution level in the manifest, and the subsystem; and reading them back.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pack/pack.h"
#include "pack/pe/pe_resources.h"

namespace carrier::pack::win {

// "asInvoker", "highestAvailable" or "requireAdministrator".
bool isExecutionLevel(const std::string& level);
std::string manifestText(const std::string& executionLevel);
// The level a manifest asks for, or empty when it names none.
std::string executionLevelOf(const std::string& manifest);

// "1.2.3" or "1.2.3.4", each part 0..65535; the missing fourth part is 0.
std::optional<std::array<uint16_t, 4>> parseVersion(const std::string& text);

struct VersionInfo {
    std::array<uint16_t, 4> fileVersion{};
    std::array<uint16_t, 4> productVersion{};
    // Key and value pairs of the string table, in order (UTF-8).
    std::vector<std::pair<std::string, std::string>> strings;
    std::string value(const std::string& key) const;
};
// A VS_VERSION_INFO resource, US English, Unicode. Its lengths are 16-bit numbers,
// so it holds at most kMaxVersionResource bytes: see checkVersionInfo.
Bytes versionResource(const VersionInfo& info);
constexpr size_t kMaxVersionResource = 0xFFFF;
// A failure when the texts do not fit a version resource, one line naming the longest text and its length.
Status checkVersionInfo(const VersionInfo& info);
std::optional<VersionInfo> readVersionResource(const Bytes& data);

struct IconImage {
    uint16_t width = 0;  // 1..256
    uint16_t height = 0;
    uint16_t bitCount = 0;
    Bytes header;  // the 12 bytes shared by the file's and the group's directory entry
    pe::Shared<Bytes> data;
};
// The images of an .ico file; a failure when it is not one. Entries that name the
// same bytes share one copy of them; images that overlap otherwise are refused.
Result<std::vector<IconImage>> readIconFile(const Bytes& file);
struct IconSize {
    uint16_t width = 0, height = 0, bitCount = 0;
};
std::vector<IconSize> readIconGroup(const Bytes& group);

struct WindowsOptions {
    std::optional<Bytes> icon;  // contents of an .ico file
    VersionInfo version;
    std::string executionLevel = "asInvoker";
    bool console = false;
};
// Edits the stub's resources and subsystem.
Status applyWindowsOptions(Bytes& stub, const WindowsOptions& options);

struct WindowsDescription {
    std::string machine;
    std::string subsystem;
    std::vector<IconSize> icons;
    std::optional<VersionInfo> version;
    std::string executionLevel;  // empty without a manifest that names one
    std::string error;           // the resources could not be read
};
std::optional<WindowsDescription> describeWindows(const Bytes& file);

// UTF-8 to UTF-16 and back; invalid UTF-8 gives nothing.
std::optional<std::u16string> utf16(const std::string& text);
std::string utf8(const std::u16string& text);

}  // namespace carrier::pack::win
