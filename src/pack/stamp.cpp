// The LauncherStamp in the stub's data: found through its magic, which lives here
// and in the launcher's own stamp only, so a launcher file holds it exactly once.
#include <algorithm>
#include <cstring>

#include "pack/pack.h"
#include "package/format.h"

namespace carrier::pack {

const Bytes& stampMagic() {
    // "CRR-STAMP", NUL, 0x8A, CR, LF, 0x1A, 0x00, format version 1.
    static const Bytes magic = {0x43, 0x52, 0x52, 0x2D, 0x53, 0x54, 0x41, 0x4D,
                                0x50, 0x00, 0x8A, 0x0D, 0x0A, 0x1A, 0x00, 0x01};
    return magic;
}

Bytes blankStamp() {
    Bytes stamp(kStampSize, 0);
    std::copy(stampMagic().begin(), stampMagic().end(), stamp.begin());
    return stamp;
}

Result<size_t> findStamp(const uint8_t* bytes, size_t size) {
    const Bytes& magic = stampMagic();
    std::vector<size_t> hits;
    const uint8_t* end = bytes + size;
    const uint8_t* at = std::search(bytes, end, magic.begin(), magic.end());
    while (at != end) {
        hits.push_back(static_cast<size_t>(at - bytes));
        at = std::search(at + 1, end, magic.begin(), magic.end());
    }
    if (hits.empty()) return failure("no launcher stamp (its magic is missing)");
    if (hits.size() > 1) {
        return failure("the stamp magic occurs " + std::to_string(hits.size()) + " times (at " +
                       std::to_string(hits[0]) + " and " + std::to_string(hits[1]) + "); it must occur once");
    }
    if (hits[0] + kStampSize > size)
        return failure("the stamp at " + std::to_string(hits[0]) + " runs past the end of the file");
    return hits[0];
}

Result<size_t> findStamp(const Bytes& bytes) { return findStamp(bytes.data(), bytes.size()); }

Status checkStampName(const std::string& what, const std::string& name) {
    if (name.find('\0') != std::string::npos) return failure(what + " contains a NUL byte");
    if (name.size() > static_cast<size_t>(kMaxStampName)) {
        return failure(what + " '" + name + "' is " + std::to_string(name.size()) + " bytes long in UTF-8; at most " +
                       std::to_string(kMaxStampName) + " bytes fit the stamp");
    }
    return {};
}

Status writeStamp(Bytes& bytes, size_t offset, int32_t count, int32_t minimumLength, const std::string& appName,
                  const std::string& exeName) {
    if (offset > bytes.size() || bytes.size() - offset < static_cast<size_t>(kStampSize)) {
        return failure("the stamp at " + std::to_string(offset) + " runs past the end of the file");
    }
    if (Status app = checkStampName("application name", appName); !app.ok()) return app;
    if (Status exe = checkStampName("executable name", exeName); !exe.ok()) return exe;
    uint8_t* stamp = &bytes[offset];
    writeLe32(stamp + kStampCountOffset, static_cast<uint32_t>(count));
    writeLe32(stamp + kStampLengthOffset, static_cast<uint32_t>(minimumLength));
    // Whole fields are cleared so that no byte of an earlier name survives behind the NUL.
    std::memset(stamp + kStampAppNameOffset, 0, kStampNameSize);
    std::memset(stamp + kStampExeNameOffset, 0, kStampNameSize);
    std::memcpy(stamp + kStampAppNameOffset, appName.data(), appName.size());
    std::memcpy(stamp + kStampExeNameOffset, exeName.data(), exeName.size());
    return {};
}

std::optional<LauncherStamp> readStamp(const Bytes& bytes, size_t offset) {
    if (offset > bytes.size() || bytes.size() - offset < static_cast<size_t>(kStampSize)) return std::nullopt;
    const uint8_t* stamp = &bytes[offset];
    LauncherStamp values;
    values.sectionCount = stampNumber(stamp, kStampCountOffset);
    values.minimumLength = stampNumber(stamp, kStampLengthOffset);
    char name[kStampNameSize];
    stampName(stamp, kStampAppNameOffset, name);
    values.appName = name;
    stampName(stamp, kStampExeNameOffset, name);
    values.exeName = name;
    return values;
}

}  // namespace carrier::pack
