// Header reading and the one structural edit carrier-pack makes: a resource
// section of a new size, with the sections behind it moved along.
#include "pack/pe/pe_image.h"

#include <algorithm>

#include "pack/bytes.h"
#include "package/format.h"

namespace carrier::pack::pe {

namespace {

constexpr uint32_t kSectionEntrySize = 40;
constexpr uint32_t kScnInitializedData = 0x00000040;
constexpr uint32_t kScnDiscardable = 0x02000000;

using namespace bytes;

uint32_t alignUp(uint32_t value, uint32_t alignment) {
    return alignment == 0 ? value : (value + alignment - 1) / alignment * alignment;
}

// Virtual extent of a section: a linker may leave VirtualSize 0 and mean the raw size.
uint32_t virtualExtent(const Section& s) { return s.virtualSize != 0 ? s.virtualSize : s.rawSize; }

}  // namespace

DataDirectory Image::directory(const Bytes& file, int index) const {
    if (index < 0 || static_cast<uint32_t>(index) >= directoryCount) return {};
    const size_t at = directoryOffset + static_cast<size_t>(index) * 8;
    return {le32(file, at), le32(file, at + 4)};
}

const Section* Image::sectionAt(uint32_t rva) const {
    // The last section that starts at or below rva is the only one that can hold it.
    const auto after = std::upper_bound(inMemory.begin(), inMemory.end(), rva,
                                        [&](uint32_t value, size_t i) { return value < sections[i].virtualAddress; });
    if (after == inMemory.begin()) return nullptr;
    const Section& s = sections[*(after - 1)];
    return rva - s.virtualAddress < virtualExtent(s) ? &s : nullptr;
}

Result<const Section*> Image::resourceSection(const Bytes& file) const {
    const DataDirectory dir = directory(file, kDirectoryResource);
    if (dir.size == 0) {
        return failure("no resource directory");
    }
    const Section* s = sectionAt(dir.rva);
    if (s == nullptr) {
        return failure("the resource directory lies outside every section");
    }
    if (s->rawSize == 0) {
        return failure("section " + s->name + ", which holds the resource directory, has no data in the file");
    }
    return s;
}

std::optional<size_t> Image::offsetOf(uint32_t rva, uint32_t length) const {
    const Section* s = sectionAt(rva);
    if (s == nullptr) return std::nullopt;
    const uint32_t inside = rva - s->virtualAddress;
    if (inside > s->rawSize || s->rawSize - inside < length) return std::nullopt;
    return static_cast<size_t>(s->rawOffset) + inside;
}

bool looksLikePe(const Bytes& file) {
    if (file.size() < 0x40 || file[0] != 'M' || file[1] != 'Z') return false;
    const size_t pe = le32(file, 0x3C);
    return pe <= file.size() - 4 && file[pe] == 'P' && file[pe + 1] == 'E' && file[pe + 2] == 0 && file[pe + 3] == 0;
}

Result<Image> readImage(const Bytes& file) {
    if (!looksLikePe(file)) {
        return failure("not a Windows executable");
    }
    Image image;
    image.peOffset = le32(file, 0x3C);
    const size_t pe = image.peOffset;
    if (file.size() - pe < 24) {
        return failure("the PE header is cut short");
    }
    image.machine = le16(file, pe + 4);
    const uint16_t sectionCount = le16(file, pe + 6);
    const uint16_t optionalSize = le16(file, pe + 20);
    image.optionalOffset = pe + 24;
    const size_t tableOffset = image.optionalOffset + optionalSize;
    if (optionalSize < 2 || tableOffset + static_cast<size_t>(sectionCount) * kSectionEntrySize > file.size()) {
        return failure("the PE headers run past the end of the file");
    }
    const uint16_t magic = le16(file, image.optionalOffset);
    if (magic != 0x10B && magic != 0x20B) {
        return failure("unknown optional header kind");
    }
    image.pe32plus = magic == 0x20B;
    const size_t directoriesAt = image.pe32plus ? 112 : 96;
    if (optionalSize < directoriesAt) {
        return failure("the optional header is too short");
    }
    image.sectionAlignment = le32(file, image.optionalOffset + 32);
    image.fileAlignment = le32(file, image.optionalOffset + 36);
    image.directoryCount = le32(file, image.optionalOffset + directoriesAt - 4);
    image.directoryOffset = image.optionalOffset + directoriesAt;
    image.headersEnd = tableOffset + static_cast<size_t>(sectionCount) * kSectionEntrySize;
    if (image.directoryCount > (optionalSize - directoriesAt) / 8) {
        return failure("the data directories run past the optional header");
    }
    for (uint16_t i = 0; i < sectionCount; ++i) {
        const size_t at = tableOffset + static_cast<size_t>(i) * kSectionEntrySize;
        Section s;
        s.headerOffset = at;
        const auto nameEnd =
            std::find(file.begin() + static_cast<long>(at), file.begin() + static_cast<long>(at) + 8, 0);
        s.name.assign(file.begin() + static_cast<long>(at), nameEnd);
        s.virtualSize = le32(file, at + 8);
        s.virtualAddress = le32(file, at + 12);
        s.rawSize = le32(file, at + 16);
        s.rawOffset = le32(file, at + 20);
        s.characteristics = le32(file, at + 36);
        if (s.rawSize != 0 && (s.rawOffset > file.size() || file.size() - s.rawOffset < s.rawSize)) {
            return failure("section " + s.name + " runs past the end of the file");
        }
        if (virtualExtent(s) != 0) {
            if (static_cast<uint64_t>(s.virtualAddress) + virtualExtent(s) > 0xFFFFFFFFu) {
                return failure("section " + s.name + " reaches past 4 GiB in memory");
            }
            if (!image.inMemory.empty()) {
                const Section& before = image.sections[image.inMemory.back()];
                if (s.virtualAddress < static_cast<uint64_t>(before.virtualAddress) + virtualExtent(before)) {
                    return failure("section " + s.name + " overlaps or precedes section " + before.name + " in memory");
                }
            }
            image.inMemory.push_back(i);
        }
        image.sections.push_back(s);
    }
    return image;
}

const char* machineName(uint16_t machine) {
    switch (machine) {
        case 0x14C:
            return "x86";
        case 0x8664:
            return "x64";
        case 0xAA64:
            return "ARM64";
        default:
            return "unknown machine";
    }
}

uint16_t subsystem(const Bytes& file, const Image& image) { return le16(file, image.subsystemOffset()); }

void setSubsystem(Bytes& file, const Image& image, uint16_t value) { put16(file, image.subsystemOffset(), value); }

Status replaceResourceSection(Bytes& file, const Bytes& data) {
    const Result<Image> read = readImage(file);
    if (!read.ok()) return read.status();
    const Image& image = *read;
    if (image.directory(file, kDirectorySecurity).size != 0) {
        return failure("the stub is signed; sign the package after building it instead");
    }
    const DataDirectory resources = image.directory(file, kDirectoryResource);
    const Result<const Section*> found = image.resourceSection(file);
    if (!found.ok() && resources.size == 0) return failure("the stub has no resource section of its own");
    if (!found.ok()) return found.status();
    const Section* holder = *found;
    if (holder->virtualAddress != resources.rva) return failure("the stub has no resource section of its own");
    const size_t index = static_cast<size_t>(holder - image.sections.data());
    const Section rsrc = *holder;
    const uint32_t oldEnd = rsrc.rawOffset + rsrc.rawSize;
    // Its bytes are replaced and the headers are edited: the two must not share bytes.
    if (rsrc.rawOffset < image.headersEnd) return failure("the resource section overlaps the headers");

    // Only sections the loader reaches through a data directory alone may move:
    // their contents hold no address of their own.
    for (size_t i = 0; i < image.sections.size(); ++i) {
        const Section& s = image.sections[i];
        if (i > index && (s.characteristics & kScnDiscardable) == 0) {
            return failure("section " + s.name + " follows the resource section and cannot be moved");
        }
        if (i > index && s.rawSize != 0 && s.rawOffset < oldEnd) {
            return failure("section " + s.name + " lies in front of the resource section in the file");
        }
        if (i < index && s.rawSize != 0 && s.rawOffset + s.rawSize > rsrc.rawOffset) {
            return failure("section " + s.name + " lies behind the resource section in the file");
        }
    }
    for (uint32_t d = 0; d < image.directoryCount; ++d) {
        const DataDirectory dir = image.directory(file, static_cast<int>(d));
        if (d == kDirectoryResource || dir.size == 0 || d == kDirectoryBaseReloc) continue;
        if (dir.rva >= rsrc.virtualAddress) {
            return failure("data directory " + std::to_string(d) + " points behind the resource section");
        }
    }

    // Powers of two, the file's no larger than 64 KiB, as the loader accepts them: the
    // section then grows by no more than its data and one alignment step.
    const auto powerOfTwo = [](uint32_t v) { return v != 0 && (v & (v - 1)) == 0; };
    if (!powerOfTwo(image.fileAlignment) || image.fileAlignment > 0x10000 || !powerOfTwo(image.sectionAlignment) ||
        image.sectionAlignment < image.fileAlignment) {
        return failure("the stub's alignments (file " + std::to_string(image.fileAlignment) + ", section " +
                       std::to_string(image.sectionAlignment) + ") are not ones the loader accepts");
    }
    const uint64_t newEnd = static_cast<uint64_t>(rsrc.virtualAddress) + data.size() + image.sectionAlignment;
    if (data.size() > 0x7FFFFFFF || newEnd > 0xFFFFFFFF) return failure("the resource section would be too large");
    const uint32_t newRaw = alignUp(static_cast<uint32_t>(data.size()), image.fileAlignment);
    const int64_t rawDelta = static_cast<int64_t>(newRaw) - rsrc.rawSize;
    const int64_t virtualDelta =
        static_cast<int64_t>(alignUp(static_cast<uint32_t>(data.size()), image.sectionAlignment)) -
        alignUp(virtualExtent(rsrc), image.sectionAlignment);
    for (const Section& s : image.sections) {
        // Sections move by whole alignment steps, which keeps them apart only when they start on one.
        if (s.virtualAddress >= rsrc.virtualAddress && s.virtualAddress % image.sectionAlignment != 0) {
            return failure("section " + s.name + " does not start on the section alignment");
        }
        const uint64_t end = static_cast<uint64_t>(s.virtualAddress) + virtualExtent(s) + image.sectionAlignment;
        if (s.virtualAddress > rsrc.virtualAddress && static_cast<int64_t>(end) + virtualDelta > 0xFFFFFFFF) {
            return failure("section " + s.name + " would move past 4 GiB in memory");
        }
    }

    Bytes out(file.begin(), file.begin() + rsrc.rawOffset);
    out.insert(out.end(), data.begin(), data.end());
    out.resize(static_cast<size_t>(rsrc.rawOffset) + newRaw, 0);
    out.insert(out.end(), file.begin() + oldEnd, file.end());

    const auto shiftRaw = [&](size_t at) {
        const uint32_t value = le32(out, at);
        if (value != 0 && value >= oldEnd) put32(out, at, static_cast<uint32_t>(value + rawDelta));
    };
    put32(out, rsrc.headerOffset + 8, static_cast<uint32_t>(data.size()));
    put32(out, rsrc.headerOffset + 16, newRaw);
    uint32_t imageEnd = 0;
    for (size_t i = 0; i < image.sections.size(); ++i) {
        const Section& s = image.sections[i];
        uint32_t address = s.virtualAddress;
        uint32_t extent = virtualExtent(s);
        if (i == index) extent = static_cast<uint32_t>(data.size());
        if (i > index) {
            address = static_cast<uint32_t>(address + virtualDelta);
            put32(out, s.headerOffset + 12, address);
            for (size_t field : {20, 24, 28}) shiftRaw(s.headerOffset + field);
        }
        imageEnd = std::max(imageEnd, alignUp(address + extent, image.sectionAlignment));
    }
    const DataDirectory relocs = image.directory(file, kDirectoryBaseReloc);
    if (relocs.size != 0 && relocs.rva > rsrc.virtualAddress) {
        put32(out, image.directoryOffset + kDirectoryBaseReloc * 8, static_cast<uint32_t>(relocs.rva + virtualDelta));
    }
    put32(out, image.directoryOffset + kDirectoryResource * 8 + 4, static_cast<uint32_t>(data.size()));
    put32(out, image.optionalOffset + 56, imageEnd);  // SizeOfImage
    if ((rsrc.characteristics & kScnInitializedData) != 0) {
        const size_t at = image.optionalOffset + 8;  // SizeOfInitializedData
        put32(out, at, static_cast<uint32_t>(le32(out, at) + rawDelta));
    }
    shiftRaw(image.peOffset + 12);  // PointerToSymbolTable
    file.swap(out);
    return {};
}

uint32_t checksum(const Bytes& file, size_t checksumOffset) {
    // The sum of the file's little-endian 16-bit words with the carries folded back
    // in, the field itself read as zero, plus the file's length. A 64-bit total holds
    // the words of any file below 2 GiB, and folding once at the end gives the same
    // sum as folding after each word.
    const auto byteAt = [&](size_t i) -> uint64_t {
        if (i >= file.size() || (i >= checksumOffset && i < checksumOffset + 4)) return 0;
        return file[i];
    };
    uint64_t sum = 0;
    const size_t fieldEnd = checksumOffset + 4;
    const size_t fastEnd = checksumOffset % 2 == 0 ? std::min(checksumOffset, file.size()) : 0;
    size_t i = 0;
    for (; i + 1 < fastEnd; i += 2) sum += file[i] | static_cast<uint64_t>(file[i + 1]) << 8;
    for (; i < file.size() && i < fieldEnd + 2; i += 2) sum += byteAt(i) | byteAt(i + 1) << 8;
    for (; i + 1 < file.size(); i += 2) sum += file[i] | static_cast<uint64_t>(file[i + 1]) << 8;
    if (i < file.size()) sum += byteAt(i);
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint32_t>(sum + file.size());
}

void updateChecksum(Bytes& file) {
    const Result<Image> image = readImage(file);
    if (!image.ok()) return;
    put32(file, image->checksumOffset(), checksum(file, image->checksumOffset()));
}

}  // namespace carrier::pack::pe
