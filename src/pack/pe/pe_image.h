// The parts of a Windows executable's headers that carrier-pack edits: the section
// table, the data directories, the subsystem and the checksum. The field offsets
// are written out here rather than taken from a platform header, since the packer
// runs on any host.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pack/pack.h"

namespace carrier::pack::pe {

constexpr uint16_t kSubsystemGui = 2;
constexpr uint16_t kSubsystemConsole = 3;

constexpr int kDirectoryResource = 2;
constexpr int kDirectorySecurity = 4;
constexpr int kDirectoryBaseReloc = 5;

struct Section {
    std::string name;
    size_t headerOffset = 0;  // of its 40-byte entry in the section table
    uint32_t virtualSize = 0;
    uint32_t virtualAddress = 0;
    uint32_t rawSize = 0;
    uint32_t rawOffset = 0;
    uint32_t characteristics = 0;
};

struct DataDirectory {
    uint32_t rva = 0;
    uint32_t size = 0;
};

struct Image {
    size_t peOffset = 0;        // of the "PE\0\0" signature
    size_t optionalOffset = 0;  // of the optional header
    bool pe32plus = false;
    uint16_t machine = 0;
    uint32_t sectionAlignment = 0;
    uint32_t fileAlignment = 0;
    size_t directoryOffset = 0;
    uint32_t directoryCount = 0;
    size_t headersEnd = 0;  // behind the section table
    std::vector<Section> sections;
    // The sections that take memory, in table order, which is also the order of their addresses.
    std::vector<size_t> inMemory;

    size_t checksumOffset() const { return optionalOffset + 64; }
    size_t subsystemOffset() const { return optionalOffset + 68; }
    DataDirectory directory(const Bytes& file, int index) const;
    // The file offset of length bytes at rva, when they lie in one section's raw data.
    std::optional<size_t> offsetOf(uint32_t rva, uint32_t length) const;
    const Section* sectionAt(uint32_t rva) const;
    // The section that holds the resource directory: the one whose memory holds the
    // directory's start, with raw data in the file. A failure when
    // there is no such section (also when the image has no resource directory).
    Result<const Section*> resourceSection(const Bytes& file) const;
};

// True when the bytes start like a PE file ("MZ" and a "PE\0\0" signature).
bool looksLikePe(const Bytes& file);
// Reads the headers; a failure when they are not those of a PE image.
// Sections must lie inside the file and, as the loader requires, at ascending
// addresses that do not overlap.
Result<Image> readImage(const Bytes& file);

const char* machineName(uint16_t machine);
uint16_t subsystem(const Bytes& file, const Image& image);
void setSubsystem(Bytes& file, const Image& image, uint16_t value);

// Puts data in place of the resource section's contents. The data holds RVAs, so
// it is made for the section's RVA, which does not change. Sections behind the
// resource section move with it; they must be ones nothing but a data directory
// points into (base relocations, debug information).
Status replaceResourceSection(Bytes& file, const Bytes& data);

uint32_t checksum(const Bytes& file, size_t checksumOffset);
// Writes the checksum of the whole file into its header.
void updateChecksum(Bytes& file);

}  // namespace carrier::pack::pe
