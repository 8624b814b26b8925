// A small PE32+ image for the PE targets: code, a resource section laid out by
// carrier-pack's own writer, and a discardable section behind it that may move.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "pack/pack.h"
#include "pack/pe/pe_resources.h"
#include "pack/pe/win_resources.h"
#include "package/format.h"

namespace carrier::fuzz {

inline void put16(pack::Bytes& b, size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}

inline pack::pe::Resource resource(uint16_t type, uint16_t id, pack::Bytes data) {
    return pack::pe::Resource{pack::pe::ResourceName{type, {}}, pack::pe::ResourceName{id, {}}, 1033, 0,
                              std::move(data)};
}

// The resources of the launcher as built: an icon and its group, version information, a manifest.
inline std::vector<pack::pe::Resource> launcherResources() {
    const std::string manifest = pack::win::manifestText("requireAdministrator");
    return {resource(pack::pe::kTypeIcon, 1, pack::Bytes(40, 0xA1)),
            resource(pack::pe::kTypeGroupIcon, 1, {0, 0, 1, 0, 1, 0, 32, 32, 0, 0, 1, 0, 32, 0, 40, 0, 0, 0, 1, 0}),
            resource(pack::pe::kTypeVersion, 1, pack::win::versionResource(pack::win::VersionInfo{})),
            resource(pack::pe::kTypeManifest, 1, pack::Bytes(manifest.begin(), manifest.end()))};
}

inline pack::Bytes smallImage(const std::vector<pack::pe::Resource>& resources) {
    constexpr size_t kOptional = 0x40 + 24, kTable = kOptional + 240;
    constexpr uint32_t kFileAlign = 0x200, kSectionAlign = 0x1000;
    const auto align = [](size_t v, size_t a) { return static_cast<uint32_t>((v + a - 1) / a * a); };
    pack::Bytes file(0x200, 0);
    file[0] = 'M';
    file[1] = 'Z';
    writeLe32(&file[0x3C], 0x40);
    std::memcpy(&file[0x40], "PE\0\0", 4);
    put16(file, 0x44, 0x8664);
    put16(file, 0x46, 3);
    put16(file, 0x54, 240);
    put16(file, kOptional, 0x20B);
    writeLe32(&file[kOptional + 32], kSectionAlign);
    writeLe32(&file[kOptional + 36], kFileAlign);
    put16(file, kOptional + 68, 2);
    writeLe32(&file[kOptional + 108], 16);
    struct Part {
        const char* name;
        uint32_t characteristics;
        pack::Bytes data;
    };
    std::vector<Part> parts = {{".text", 0x60000020, pack::Bytes(0x40, 0xC3)},
                               {".rsrc", 0x40000040, {}},
                               {".reloc", 0x42000040, pack::Bytes(0x20, 0)}};
    uint32_t rva = 0x1000;
    for (size_t i = 0; i < parts.size(); ++i) {
        Part& p = parts[i];
        if (i == 1) p.data = pack::pe::layoutResources(resources, rva);
        const size_t entry = kTable + i * 40;
        std::memcpy(&file[entry], p.name, std::strlen(p.name));
        writeLe32(&file[entry + 8], static_cast<uint32_t>(p.data.size()));
        writeLe32(&file[entry + 12], rva);
        writeLe32(&file[entry + 16], align(p.data.size(), kFileAlign));
        writeLe32(&file[entry + 20], static_cast<uint32_t>(file.size()));
        writeLe32(&file[entry + 36], p.characteristics);
        const int directory = i == 1 ? 2 : i == 2 ? 5 : -1;
        if (directory >= 0) {
            writeLe32(&file[kOptional + 112 + directory * 8], rva);
            writeLe32(&file[kOptional + 112 + directory * 8 + 4], static_cast<uint32_t>(p.data.size()));
        }
        file.insert(file.end(), p.data.begin(), p.data.end());
        file.resize(align(file.size(), kFileAlign), 0);
        rva += align(p.data.size(), kSectionAlign);
    }
    writeLe32(&file[kOptional + 56], rva);
    return file;
}

}  // namespace carrier::fuzz
