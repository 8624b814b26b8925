// The PE resource writer against small images made here: header fixes, moved
// sections, refused layouts, the resource tree, version information, icons and
// manifests. The real launchers and independent readers are in tests/e2e.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "pack/pe/pe_image.h"
#include "pack/pe/pe_resources.h"
#include "pack/pe/win_resources.h"
#include "package/format.h"

namespace {

using carrier::pack::Bytes;
namespace pe = carrier::pack::pe;
namespace win = carrier::pack::win;

constexpr uint32_t kCode = 0x60000020;     // code, execute, read
constexpr uint32_t kData = 0x40000040;     // initialized data, read
constexpr uint32_t kDiscard = 0x42000040;  // initialized data, discardable, read
constexpr size_t kOptional = 0x40 + 24;    // optional header offset in the images made here
constexpr uint32_t kFileAlign = 0x200;
constexpr uint32_t kSectionAlign = 0x1000;

uint16_t get16(const Bytes& b, size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }
uint32_t get32(const Bytes& b, size_t at) { return carrier::readLe32(b.data() + at); }
void set16(Bytes& b, size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void set32(Bytes& b, size_t at, uint32_t v) { carrier::writeLe32(b.data() + at, v); }
uint32_t alignUp(uint32_t v, uint32_t a) { return (v + a - 1) / a * a; }

struct SectionSpec {
    std::string name;
    uint32_t characteristics;
    Bytes data;  // for ".rsrc": replaced by the laid-out resources
};

pe::Resource resource(uint16_t type, uint16_t id, uint16_t language, Bytes data) {
    return pe::Resource{pe::ResourceName{type, {}}, pe::ResourceName{id, {}}, language, 0, std::move(data)};
}

// The stub's resources as windres writes them: an icon, its group, version information, a manifest.
std::vector<pe::Resource> stubResources() {
    Bytes group = {0, 0, 1, 0, 1, 0, 32, 32, 0, 0, 1, 0, 32, 0, 8, 0, 0, 0, 1, 0};
    const std::string manifest = win::manifestText("requireAdministrator");
    return {resource(pe::kTypeIcon, 1, 1033, Bytes(8, 0xA1)), resource(pe::kTypeGroupIcon, 1, 1033, group),
            resource(pe::kTypeVersion, 1, 1033, win::versionResource(win::VersionInfo{})),
            resource(pe::kTypeManifest, 1, 1033, Bytes(manifest.begin(), manifest.end()))};
}

// A PE32+ image: sections in order from RVA 0x1000, a trailing "symbol table" of
// tailBytes, the resource and base relocation directories set.
// rawResources, when given, is the resource section itself (made for RVA 0x3000, where usualSections puts it).
Bytes makeImage(std::vector<SectionSpec> sections, const std::vector<pe::Resource>& resources = stubResources(),
                size_t tailBytes = 64, const Bytes* rawResources = nullptr) {
    const size_t tableAt = kOptional + 240;
    Bytes file(0x400, 0);
    file[0] = 'M';
    file[1] = 'Z';
    set32(file, 0x3C, 0x40);
    std::memcpy(&file[0x40], "PE\0\0", 4);
    set16(file, 0x44, 0x8664);
    set16(file, 0x46, static_cast<uint16_t>(sections.size()));
    set16(file, 0x54, 240);
    set16(file, kOptional, 0x20B);
    set32(file, kOptional + 32, kSectionAlign);
    set32(file, kOptional + 36, kFileAlign);
    set32(file, kOptional + 60, 0x400);
    set16(file, kOptional + 68, pe::kSubsystemGui);
    set32(file, kOptional + 108, 16);
    uint32_t rva = 0x1000, initialized = 0;
    for (size_t i = 0; i < sections.size(); ++i) {
        SectionSpec& s = sections[i];
        if (s.name == ".rsrc") s.data = rawResources ? *rawResources : pe::layoutResources(resources, rva);
        if (s.name == ".rsrc" && rawResources) {
            EXPECT_EQ(rva, 0x3000u);
        }
        const size_t entry = tableAt + i * 40;
        std::memcpy(&file[entry], s.name.data(), s.name.size());
        set32(file, entry + 8, static_cast<uint32_t>(s.data.size()));
        set32(file, entry + 12, rva);
        set32(file, entry + 16, alignUp(static_cast<uint32_t>(s.data.size()), kFileAlign));
        set32(file, entry + 20, static_cast<uint32_t>(file.size()));
        set32(file, entry + 36, s.characteristics);
        if (s.name == ".rsrc") {
            set32(file, kOptional + 112 + 2 * 8, rva);
            set32(file, kOptional + 112 + 2 * 8 + 4, static_cast<uint32_t>(s.data.size()));
        }
        if (s.name == ".reloc") {
            set32(file, kOptional + 112 + 5 * 8, rva);
            set32(file, kOptional + 112 + 5 * 8 + 4, static_cast<uint32_t>(s.data.size()));
        }
        if (s.characteristics & 0x40) initialized += alignUp(static_cast<uint32_t>(s.data.size()), kFileAlign);
        file.insert(file.end(), s.data.begin(), s.data.end());
        file.resize(alignUp(static_cast<uint32_t>(file.size()), kFileAlign), 0);
        rva += alignUp(static_cast<uint32_t>(s.data.size()), kSectionAlign);
    }
    set32(file, kOptional + 8, initialized);
    set32(file, kOptional + 56, rva);
    set32(file, 0x4C, static_cast<uint32_t>(file.size()));  // PointerToSymbolTable
    for (size_t i = 0; i < tailBytes; ++i) file.push_back(static_cast<uint8_t>(0x30 + i % 50));
    return file;
}

Bytes pattern(size_t size, uint8_t seed) {
    Bytes data(size);
    for (size_t i = 0; i < size; ++i) data[i] = static_cast<uint8_t>(seed + i * 7);
    return data;
}

std::vector<SectionSpec> usualSections() {
    return {{".text", kCode, pattern(0x300, 1)},
            {".data", kData, pattern(0x80, 2)},
            {".rsrc", kData, {}},
            {".reloc", kDiscard, pattern(0x40, 3)},
            {".debug", kDiscard, pattern(0x700, 4)}};
}

pe::Image image(const Bytes& file) {
    const carrier::pack::Result<pe::Image> read = pe::readImage(file);
    EXPECT_TRUE(read.ok()) << read.error();
    return read.ok() ? *read : pe::Image{};
}

// A result's value, empty on failure, with its failure text in error (empty on success).
template <class T>
T orEmpty(const carrier::pack::Result<T>& result, std::string& error) {
    error = result.error();
    return result.ok() ? *result : T{};
}

Bytes sectionBytes(const Bytes& file, const pe::Section& s, size_t size) {
    return Bytes(file.begin() + s.rawOffset, file.begin() + s.rawOffset + static_cast<long>(size));
}

TEST(PeImage, ResourceSectionOfANewSizeMovesWhatFollowsAndFixesTheHeaders) {
    const struct {
        const char* name;
        size_t resourceBytes;
    } cases[] = {{"grows by pages", 0x2345}, {"shrinks", 0x30}, {"same raw size", 0x1F0}, {"one byte", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes before = makeImage(usualSections());
        const pe::Image old = image(before);
        Bytes after = before;
        const Bytes data = pattern(c.resourceBytes, 9);
        ASSERT_EQ(pe::replaceResourceSection(after, data).error(), "");
        const pe::Image now = image(after);
        ASSERT_EQ(now.sections.size(), 5u);

        const pe::Section& rsrc = now.sections[2];
        EXPECT_EQ(rsrc.virtualAddress, old.sections[2].virtualAddress);
        EXPECT_EQ(rsrc.virtualSize, c.resourceBytes);
        EXPECT_EQ(rsrc.rawSize, alignUp(static_cast<uint32_t>(c.resourceBytes), kFileAlign));
        EXPECT_EQ(sectionBytes(after, rsrc, data.size()), data);
        EXPECT_EQ(now.directory(after, pe::kDirectoryResource).size, c.resourceBytes);

        const int64_t rawDelta = static_cast<int64_t>(rsrc.rawSize) - old.sections[2].rawSize;
        const int64_t virtualDelta = static_cast<int64_t>(alignUp(rsrc.virtualSize, kSectionAlign)) -
                                     alignUp(old.sections[2].virtualSize, kSectionAlign);
        for (size_t i = 0; i < 5; ++i) {
            const pe::Section& was = old.sections[i];
            const pe::Section& is = now.sections[i];
            const int64_t raw = i > 2 ? rawDelta : 0, va = i > 2 ? virtualDelta : 0;
            EXPECT_EQ(is.rawOffset, was.rawOffset + raw) << is.name;
            EXPECT_EQ(is.virtualAddress, was.virtualAddress + va) << is.name;
            if (i != 2) {
                EXPECT_EQ(sectionBytes(after, is, is.rawSize), sectionBytes(before, was, was.rawSize)) << is.name;
            }
        }
        EXPECT_EQ(now.directory(after, pe::kDirectoryBaseReloc).rva, now.sections[3].virtualAddress);
        EXPECT_EQ(get32(after, kOptional + 56), now.sections[4].virtualAddress + kSectionAlign) << "SizeOfImage";
        EXPECT_EQ(get32(after, kOptional + 8), get32(before, kOptional + 8) + rawDelta) << "SizeOfInitializedData";
        EXPECT_EQ(get32(after, 0x4C), get32(before, 0x4C) + rawDelta) << "PointerToSymbolTable";
        EXPECT_EQ(Bytes(after.end() - 64, after.end()), Bytes(before.end() - 64, before.end())) << "the tail";
        EXPECT_EQ(after.size(), before.size() + rawDelta);
        EXPECT_EQ(Bytes(after.begin() + 0x400, after.begin() + rsrc.rawOffset),
                  Bytes(before.begin() + 0x400, before.begin() + rsrc.rawOffset));
    }
}

TEST(PeImage, LayoutsThatCannotBeEditedSafelyAreRefused) {
    using Sections = std::vector<SectionSpec>;
    const struct {
        const char* name;
        void (*sections)(Sections& sections);
        void (*file)(Bytes& file);
        const char* error;
    } cases[] = {
        {"code behind the resources",
         [](Sections& s) {
             s.push_back({".text2", kCode, pattern(0x10, 5)});
         },
         nullptr, "cannot be moved"},
        {"data behind the resources",
         [](Sections& s) {
             s.insert(s.begin() + 3, {".tls", kData, pattern(0x10, 5)});
         },
         nullptr, "cannot be moved"},
        {"signed stub", nullptr, [](Bytes& f) { set32(f, kOptional + 112 + 4 * 8 + 4, 0x100); }, "signed"},
        {"no resources", nullptr, [](Bytes& f) { set32(f, kOptional + 112 + 2 * 8 + 4, 0); }, "no resource section"},
        {"debug directory behind the resources", nullptr,
         [](Bytes& f) {
             set32(f, kOptional + 112 + 6 * 8, 0x5000);
             set32(f, kOptional + 112 + 6 * 8 + 4, 0x1C);
         },
         "data directory 6"},
        {"not a PE file", nullptr, [](Bytes& f) { f[0x41] = 'X'; }, "not a Windows executable"},
        {"file alignment beyond 64 KiB", nullptr, [](Bytes& f) { set32(f, kOptional + 36, 0x20000); },
         "alignments (file 131072, section 4096) are not ones the loader accepts"},
        {"file alignment not a power of two", nullptr, [](Bytes& f) { set32(f, kOptional + 36, 0x300); },
         "are not ones the loader accepts"},
        {"section behind the resources off the section alignment", nullptr,
         [](Bytes& f) { set32(f, kOptional + 240 + 3 * 40 + 12, 0x4800); },
         "section .reloc does not start on the section alignment"},
        {"resource bytes over the headers", nullptr, [](Bytes& f) { set32(f, kOptional + 240 + 2 * 40 + 20, 0); },
         "the resource section overlaps the headers"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Sections sections = usualSections();
        if (c.sections) c.sections(sections);
        Bytes file = makeImage(sections);
        if (c.file) c.file(file);
        const Bytes before = file;
        const std::string error = pe::replaceResourceSection(file, Bytes(0x900, 1)).error();
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        EXPECT_EQ(file, before) << "a refused edit changes nothing";
    }
}

TEST(PeImage, ChecksumIsTheImagehlpSum) {
    // Worked by hand: words 0x0201 and 0x0403 (the field at 4 reads as zero), then 0x0005, plus the length 9.
    Bytes file = {1, 2, 3, 4, 0xEE, 0xEE, 0xEE, 0xEE, 5};
    EXPECT_EQ(pe::checksum(file, 4), 0x0201u + 0x0403u + 5u + 9u);
    // Carries fold back into the low 16 bits.
    const Bytes ones(4, 0xFF);
    EXPECT_EQ(pe::checksum(ones, 100), 0xFFFFu + 4u);
    Bytes image = makeImage(usualSections());
    pe::updateChecksum(image);
    EXPECT_EQ(get32(image, kOptional + 64), pe::checksum(image, kOptional + 64));
    EXPECT_NE(get32(image, kOptional + 64), 0u);
}

TEST(PeResources, TreeRoundTripsWithNamesBeforeIdsAndSharedStrings) {
    std::vector<pe::Resource> resources = stubResources();
    resources.push_back(pe::Resource{{0, u"PAYLOAD"}, {0, u"ALPHA"}, 0, 1252, Bytes{1, 2, 3}});
    resources.push_back(pe::Resource{{0, u"PAYLOAD"}, {7, {}}, 1031, 0, Bytes(17, 4)});
    resources.push_back(pe::Resource{{0, u"PAYLOAD"}, {7, {}}, 1033, 0, Bytes{}});
    resources.push_back(pe::Resource{{10, {}}, {0, u"PAYLOAD"}, 0, 0, Bytes{9}});
    const Bytes file = makeImage(usualSections(), resources);
    std::string error;
    const std::vector<pe::Resource> read = orEmpty(pe::readResources(file, image(file)), error);
    ASSERT_EQ(error, "");
    ASSERT_EQ(read.size(), resources.size());
    // Read back in tree order: the named type first, then ids ascending.
    EXPECT_EQ(*read[0].type.text, u"PAYLOAD");
    EXPECT_EQ(*read[0].name.text, u"ALPHA");
    EXPECT_EQ(read[0].codepage, 1252u);
    EXPECT_EQ(read[1].language, 1031);
    EXPECT_EQ(read[2].language, 1033);
    EXPECT_TRUE(read[2].data->empty());
    std::vector<uint16_t> ids;
    for (size_t i = 3; i < read.size(); ++i) ids.push_back(read[i].type.id);
    EXPECT_EQ(ids, (std::vector<uint16_t>{3, 10, 14, 16, 24}));
    for (const pe::Resource& r : resources) {
        const bool found = std::any_of(read.begin(), read.end(), [&](const pe::Resource& x) {
            return x.type == r.type && x.name == r.name && x.language == r.language && x.data == r.data;
        });
        EXPECT_TRUE(found);
    }
    // The root directory counts one named and five id entries; "PAYLOAD" is stored once.
    const pe::Image img = image(file);
    const pe::Section& rsrc = img.sections[2];
    EXPECT_EQ(get16(file, rsrc.rawOffset + 12), 1);
    EXPECT_EQ(get16(file, rsrc.rawOffset + 14), 5);
    const std::u16string name = u"PAYLOAD";
    const Bytes encoded = {'P', 0, 'A', 0, 'Y', 0, 'L', 0, 'O', 0, 'A', 0, 'D', 0};
    const auto begin = file.begin() + rsrc.rawOffset, end = begin + rsrc.rawSize;
    const auto first = std::search(begin, end, encoded.begin(), encoded.end());
    ASSERT_NE(first, end);
    EXPECT_EQ(std::search(first + 1, end, encoded.begin(), encoded.end()), end);
}

TEST(PeResources, DamagedTreesAreReportedNotFollowed) {
    const struct {
        const char* name;
        size_t at;  // offset inside the resource section
        uint32_t value;
    } cases[] = {
        {"root entry count past the section", 14, 0xFFFF},
        {"type entry points outside", 16 + 4, 0x8000FFF0},
        {"type entry is data", 16 + 4, 0x00000010},
        {"type named outside", 16, 0x8000FFF0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes file = makeImage(usualSections());
        const pe::Image img = image(file);
        const size_t at = img.sections[2].rawOffset + c.at;
        if (c.at == 14)
            set16(file, at, static_cast<uint16_t>(c.value));
        else
            set32(file, at, c.value);
        std::string error;
        EXPECT_TRUE(orEmpty(pe::readResources(file, img), error).empty());
        EXPECT_NE(error.find("damaged resource tree"), std::string::npos) << error;
    }
}

// ---- Crafted trees: what a hand-made stub or a damaged file may hold ----

constexpr uint32_t kDirectoryBit = 0x80000000u;

void push32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A directory of id entries (id, target), appended to tree.
void addDirectory(Bytes& tree, const std::vector<std::pair<uint32_t, uint32_t>>& entries) {
    const size_t at = tree.size();
    tree.resize(at + 16, 0);
    set16(tree, at + 14, static_cast<uint16_t>(entries.size()));
    for (const auto& e : entries) {
        push32(tree, e.first);
        push32(tree, e.second);
    }
}

// Many entries naming one piece of data, each through a data entry of its own: the
// data is read once and written once, not once per entry.
TEST(PeResources, DataNamedByManyEntriesIsHeldAndWrittenOnce) {
    constexpr size_t kEntries = 1000;
    const Bytes blob = pattern(16 * 1024, 7);
    Bytes tree;
    addDirectory(tree, {{10, kDirectoryBit | 24}});
    addDirectory(tree, {{1, kDirectoryBit | 48}});
    const size_t dataEntries = 48 + 16 + kEntries * 8, blobAt = dataEntries + kEntries * 16;
    std::vector<std::pair<uint32_t, uint32_t>> languages;
    for (size_t i = 0; i < kEntries; ++i) {
        languages.emplace_back(static_cast<uint32_t>(i + 1), static_cast<uint32_t>(dataEntries + i * 16));
    }
    addDirectory(tree, languages);
    for (size_t i = 0; i < kEntries; ++i) {
        for (uint32_t v : {static_cast<uint32_t>(0x3000 + blobAt), static_cast<uint32_t>(blob.size()), 0u, 0u})
            push32(tree, v);
    }
    tree.insert(tree.end(), blob.begin(), blob.end());
    Bytes file = makeImage(usualSections(), {}, 64, &tree);

    std::string error;
    const auto read = orEmpty(pe::readResources(file, image(file)), error);
    ASSERT_EQ(error, "");
    ASSERT_EQ(read.size(), kEntries);
    for (const pe::Resource& r : read) ASSERT_EQ(r.data.get(), read[0].data.get()) << "held once";
    EXPECT_EQ(*read[0].data, blob);

    const size_t before = file.size();
    ASSERT_EQ(win::applyWindowsOptions(file, win::WindowsOptions{}).error(), "");
    EXPECT_LT(file.size(), before + 64 * 1024) << "the data is written once";
    const auto written = orEmpty(pe::readResources(file, image(file)), error);
    ASSERT_EQ(error, "");
    const auto tens = std::count_if(written.begin(), written.end(), [&](const pe::Resource& r) {
        return r.type.id == 10 && *r.data == blob;
    });
    EXPECT_EQ(tens, static_cast<long>(kEntries));
}

// A directory named from two places would be walked once per place: a tree of two
// directories of n entries each costs n * n steps. Each directory is read once.
TEST(PeResources, DirectoriesNamedTwiceAreRefused) {
    constexpr uint32_t kWide = 64;
    const struct {
        const char* name;
        bool typesShare;  // every type names one name directory, else two names share one language directory
    } cases[] = {{"types share a name directory", true}, {"names share a language directory", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes tree;
        std::vector<std::pair<uint32_t, uint32_t>> root, names;
        if (c.typesShare) {
            const uint32_t nameDir = 16 + kWide * 8, languageDir = nameDir + 16 + kWide * 8;
            for (uint32_t i = 1; i <= kWide; ++i) root.emplace_back(i, kDirectoryBit | nameDir);
            for (uint32_t i = 1; i <= kWide; ++i) names.emplace_back(i, kDirectoryBit | languageDir);
            addDirectory(tree, root);
            addDirectory(tree, names);
            addDirectory(tree, {});
        } else {
            addDirectory(tree, {{10, kDirectoryBit | 24}});
            addDirectory(tree, {{1, kDirectoryBit | 56}, {2, kDirectoryBit | 56}});
            addDirectory(tree, {{1033, 80}});
            for (uint32_t v : {0x3000u + 96, 4u, 0u, 0u}) push32(tree, v);
            push32(tree, 0x64636261);
        }
        const Bytes file = makeImage(usualSections(), {}, 64, &tree);
        std::string error;
        EXPECT_TRUE(orEmpty(pe::readResources(file, image(file)), error).empty());
        EXPECT_NE(error.find("damaged resource tree: a directory is named twice"), std::string::npos) << error;
    }
}

// A directory counts its named and its id entries in 16 bits each: one more is refused, not wrapped.
TEST(PeResources, DirectoriesBeyondTheirCountsAreRefused) {
    std::vector<pe::Resource> resources;
    for (uint32_t type = 0; type <= 0xFFFF; ++type) {
        resources.push_back(resource(static_cast<uint16_t>(type), 1, 1033, Bytes{}));
    }
    Bytes file = makeImage(usualSections());
    EXPECT_EQ(pe::writeResources(file, resources).error(), "too many resources in one directory");
    resources.pop_back();
    ASSERT_EQ(pe::writeResources(file, resources).error(), "");
    std::string error;
    EXPECT_EQ(orEmpty(pe::readResources(file, image(file)), error).size(), 0xFFFFu);
    EXPECT_EQ(error, "");
}

// The section that holds the resource directory is the one whose memory holds it,
// and its bytes must be in the file: a second section at the same address, or one
// without raw data whose offset points past the end, is refused before anything is read.
TEST(PeImage, ResourceSectionWithoutItsBytesInTheFileIsRefused) {
    const struct {
        const char* name;
        void (*damage)(Bytes& file);
        const char* error;
    } cases[] = {
        {"a second section at the resource section's address, without raw data",
         [](Bytes& f) {
             const size_t rsrc = kOptional + 240 + 2 * 40, extra = kOptional + 240 + 5 * 40;
             std::copy(f.begin() + rsrc, f.begin() + rsrc + 40, f.begin() + extra);
             f[extra + 5] = '2';
             set32(f, extra + 16, 0);
             set32(f, extra + 20, static_cast<uint32_t>(f.size() + 0x10000));
             set32(f, extra + 36, kDiscard);
             set16(f, 0x46, 6);
         },
         "section .rsrc2 overlaps or precedes section .debug in memory"},
        {"the resource section without raw data, its offset past the end",
         [](Bytes& f) {
             const size_t rsrc = kOptional + 240 + 2 * 40;
             set32(f, rsrc + 16, 0);
             set32(f, rsrc + 20, static_cast<uint32_t>(f.size() + 0x10000));
         },
         "section .rsrc, which holds the resource directory, has no data in the file"},
        {"the resource section's bytes past the end",
         [](Bytes& f) { set32(f, kOptional + 240 + 2 * 40 + 20, static_cast<uint32_t>(f.size() - 0x100)); },
         "section .rsrc runs past the end of the file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes file = makeImage(usualSections());
        c.damage(file);
        const Bytes before = file;
        const auto d = win::describeWindows(file);
        ASSERT_TRUE(d.has_value());
        EXPECT_NE(d->error.find(c.error), std::string::npos) << d->error;
        EXPECT_NE(win::applyWindowsOptions(file, win::WindowsOptions{}).error().find(c.error), std::string::npos);
        EXPECT_NE(pe::replaceResourceSection(file, Bytes(0x900, 1)).error().find(c.error), std::string::npos);
        EXPECT_EQ(file, before);
    }
}

TEST(WinResources, VersionStrings) {
    const struct {
        const char* text;
        bool ok;
        std::array<uint16_t, 4> parts;
    } cases[] = {
        {"1.2.3", true, {1, 2, 3, 0}},
        {"1.2.3.4", true, {1, 2, 3, 4}},
        {"0.0.0", true, {0, 0, 0, 0}},
        {"65535.0.1.65535", true, {65535, 0, 1, 65535}},
        {"1.2", false, {}},
        {"1.2.3.4.5", false, {}},
        {"65536.0.0", false, {}},
        {"1..3", false, {}},
        {"1.2.3-beta", false, {}},
        {" 1.2.3", false, {}},
        {"", false, {}},
        {"1.2.", false, {}},
    };
    for (const auto& c : cases) {
        const auto parsed = win::parseVersion(c.text);
        EXPECT_EQ(parsed.has_value(), c.ok) << c.text;
        if (c.ok && parsed) {
            EXPECT_EQ(*parsed, c.parts) << c.text;
        }
    }
}

TEST(WinResources, VersionInfoLayoutAndRoundTrip) {
    win::VersionInfo info;
    info.fileVersion = {1, 2, 3, 4};
    info.productVersion = {5, 6, 7, 8};
    info.strings = {{"CompanyName", "Grüße & Co"}, {"FileDescription", "A"}, {"ProductName", "Ünïcode 𝄞 App"}};
    const Bytes data = win::versionResource(info);
    EXPECT_EQ(get16(data, 0), data.size()) << "wLength covers the whole resource";
    EXPECT_EQ(get16(data, 2), 52) << "VS_FIXEDFILEINFO";
    // Header (6) and "VS_VERSION_INFO" with its NUL (32) end at 38; the value starts at 40.
    EXPECT_EQ(get32(data, 40), 0xFEEF04BDu);
    EXPECT_EQ(get32(data, 48), 0x00010002u);
    EXPECT_EQ(get32(data, 52), 0x00030004u);
    EXPECT_EQ(get32(data, 56), 0x00050006u);
    const Bytes table = {'0', 0, '4', 0, '0', 0, '9', 0, '0', 0, '4', 0, 'B', 0, '0', 0, 0, 0};
    EXPECT_NE(std::search(data.begin(), data.end(), table.begin(), table.end()), data.end());
    const Bytes translation = {0x09, 0x04, 0xB0, 0x04};
    EXPECT_TRUE(std::equal(translation.begin(), translation.end(), data.end() - 4));

    const auto read = win::readVersionResource(data);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->fileVersion, info.fileVersion);
    EXPECT_EQ(read->productVersion, info.productVersion);
    EXPECT_EQ(read->strings, info.strings);
    Bytes cut = data;
    cut.resize(30);
    EXPECT_FALSE(win::readVersionResource(cut).has_value());
}

TEST(WinResources, ExecutionLevelOfManifests) {
    for (const char* level : {"asInvoker", "highestAvailable", "requireAdministrator"}) {
        EXPECT_TRUE(win::isExecutionLevel(level));
        EXPECT_EQ(win::executionLevelOf(win::manifestText(level)), level);
    }
    const std::pair<const char*, const char*> cases[] = {
        {"<requestedExecutionLevel uiAccess='false' level='highestAvailable'/>", "highestAvailable"},
        {"<requestedExecutionLevel level = \"asInvoker\" />", "asInvoker"},
        {"<assembly><trustInfo/></assembly>", ""},
        {"<requestedExecutionLevel uiAccess=\"false\"/><x level=\"asInvoker\"/>", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(win::executionLevelOf(c.first), c.second) << c.first;
    for (const char* bad : {"", "AsInvoker", "admin", "requireAdministrator "})
        EXPECT_FALSE(win::isExecutionLevel(bad));
}

// An .ico file with one image per size, each image's bytes distinct.
Bytes icoFile(const std::vector<uint8_t>& sizes) {
    Bytes file = {0, 0, 1, 0, static_cast<uint8_t>(sizes.size()), 0};
    uint32_t offset = static_cast<uint32_t>(6 + 16 * sizes.size());
    for (uint8_t size : sizes) {
        const Bytes entry = {size, size, 0, 0, 1, 0, 32, 0};
        file.insert(file.end(), entry.begin(), entry.end());
        for (uint32_t v : {static_cast<uint32_t>(size) + 40, offset}) {
            for (int i = 0; i < 4; ++i) file.push_back(static_cast<uint8_t>(v >> (8 * i)));
        }
        offset += size + 40;
    }
    for (uint8_t size : sizes) {
        const Bytes image = pattern(size + 40u, size);
        file.insert(file.end(), image.begin(), image.end());
    }
    return file;
}

TEST(WinResources, IconFilesAreCheckedBeforeUse) {
    const struct {
        const char* name;
        Bytes file;
        const char* error;
    } cases[] = {
        {"three images", icoFile({16, 32, 0}), ""},
        {"no icon file", Bytes{'P', 'K', 3, 4, 0, 0, 0, 0}, "not an icon file"},
        {"cursor file", Bytes{0, 0, 2, 0, 1, 0}, "not an icon file"},
        {"no images", Bytes{0, 0, 1, 0, 0, 0}, "not an icon file"},
        {"directory cut short", Bytes{0, 0, 1, 0, 2, 0, 16, 16}, "cut short"},
        {"image outside the file",
         [] {
             Bytes f = icoFile({16});
             f.resize(f.size() - 1);
             return f;
         }(),
         "outside the file"},
    };
    for (const auto& c : cases) {
        std::string error;
        const auto images = orEmpty(win::readIconFile(c.file), error);
        EXPECT_NE(error.find(c.error), std::string::npos) << c.name << ": " << error;
        if (*c.error == '\0') {
            ASSERT_EQ(images.size(), 3u);
            EXPECT_EQ(images[2].width, 256);
            EXPECT_EQ(*images[1].data, pattern(72, 32));
        } else {
            EXPECT_TRUE(images.empty()) << c.name;
        }
    }
}

// An .ico file whose count entries each name the bytes [offset(i), end of file).
Bytes icoNaming(size_t count, uint32_t (*offset)(size_t i)) {
    Bytes file = {0, 0, 1, 0, static_cast<uint8_t>(count), static_cast<uint8_t>(count >> 8)};
    const uint32_t size = static_cast<uint32_t>(6 + count * 16);
    for (size_t i = 0; i < count; ++i) {
        const Bytes entry = {16, 16, 0, 0, 1, 0, 32, 0};
        file.insert(file.end(), entry.begin(), entry.end());
        push32(file, size - offset(i));
        push32(file, offset(i));
    }
    return file;
}

// Entries that name the same bytes share one copy of them in the executable; entries
// that overlap otherwise would make the executable grow with the square of the file.
TEST(WinResources, IconImagesNamedByManyEntriesAreWrittenOnce) {
    constexpr size_t kCount = 200;
    const Bytes whole = icoNaming(kCount, [](size_t) { return 0u; });
    std::string error;
    const auto images = orEmpty(win::readIconFile(whole), error);
    ASSERT_EQ(error, "");
    ASSERT_EQ(images.size(), kCount);
    for (const auto& i : images) EXPECT_EQ(i.data.get(), images[0].data.get());
    EXPECT_EQ(*images[0].data, whole);

    Bytes file = makeImage(usualSections());
    const size_t before = file.size();
    win::WindowsOptions options;
    options.icon = whole;
    ASSERT_EQ(win::applyWindowsOptions(file, options).error(), "");
    // One copy of the bytes; per image a group entry and its path through the tree.
    EXPECT_LT(file.size(), before + whole.size() + kCount * 80 + 0x1000) << "the image is written once";
    const auto d = win::describeWindows(file);
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(d->error, "");
    EXPECT_EQ(d->icons.size(), kCount);

    const Bytes overlapping = icoNaming(kCount, [](size_t i) { return static_cast<uint32_t>(i); });
    EXPECT_TRUE(orEmpty(win::readIconFile(overlapping), error).empty());
    EXPECT_NE(error.find("of the icon file overlaps another"), std::string::npos) << error;
}

// Version information lengths are 16-bit numbers: texts that do not fit are refused with
// one line naming the longest and its length, and the largest text that fits reads back whole.
TEST(WinResources, TextsThatDoNotFitAVersionResourceAreRefused) {
    const auto withDescription = [](size_t length, const char* fill) {
        win::VersionInfo info;
        std::string text;
        for (size_t i = 0; i < length; ++i) text += fill;
        info.strings = {{"CompanyName", "Example"}, {"FileDescription", text}};
        return info;
    };
    size_t fits = (win::kMaxVersionResource - win::versionResource(withDescription(0, "x")).size()) / 2;
    while (win::versionResource(withDescription(fits, "x")).size() > win::kMaxVersionResource) --fits;
    {
        Bytes file = makeImage(usualSections());
        win::WindowsOptions options;
        options.version = withDescription(fits, "x");
        ASSERT_EQ(win::applyWindowsOptions(file, options).error(), "");
        const auto d = win::describeWindows(file);
        ASSERT_TRUE(d.has_value() && d->version.has_value());
        EXPECT_EQ(d->version->value("FileDescription").size(), fits);
    }
    const struct {
        const char* name;
        win::VersionInfo info;
        std::string error;
    } cases[] = {
        {"one character too many", withDescription(fits + 1, "x"),
         "FileDescription is " + std::to_string(fits + 1) + " characters long"},
        {"40000 characters of two bytes", withDescription(40000, "\xC3\xA9"), "FileDescription is 40000 characters"},
        {"two long texts",
         [] {
             win::VersionInfo info;
             info.strings = {{"CompanyName", std::string(20000, 'v')}, {"LegalCopyright", std::string(25000, 'c')}};
             return info;
         }(),
         "version information: LegalCopyright is 25000 characters long; a version resource holds at most 65535 "
         "bytes and these texts need "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes file = makeImage(usualSections());
        const Bytes before = file;
        win::WindowsOptions options;
        options.version = c.info;
        const std::string error = win::applyWindowsOptions(file, options).error();
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos);
        EXPECT_EQ(file, before);
    }
}

TEST(WinResources, OptionsReplaceIconVersionManifestAndSubsystem) {
    const struct {
        const char* name;
        bool icon;
        const char* level;
        bool console;
    } cases[] = {
        {"defaults", false, "asInvoker", false},
        {"icon, console", true, "highestAvailable", true},
        {"administrator", true, "requireAdministrator", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes file = makeImage(usualSections());
        win::WindowsOptions options;
        if (c.icon) options.icon = icoFile({16, 32, 48});
        options.executionLevel = c.level;
        options.console = c.console;
        options.version.fileVersion = {3, 1, 4, 1};
        options.version.strings = {{"ProductName", "Pi"}};
        ASSERT_EQ(win::applyWindowsOptions(file, options).error(), "");

        const auto d = win::describeWindows(file);
        ASSERT_TRUE(d.has_value());
        EXPECT_EQ(d->error, "");
        EXPECT_EQ(d->machine, "x64");
        EXPECT_EQ(d->subsystem, c.console ? "console" : "GUI");
        EXPECT_EQ(d->executionLevel, c.level);
        ASSERT_TRUE(d->version.has_value());
        EXPECT_EQ(d->version->fileVersion, (std::array<uint16_t, 4>{3, 1, 4, 1}));
        EXPECT_EQ(d->version->value("ProductName"), "Pi");
        ASSERT_EQ(d->icons.size(), c.icon ? 3u : 1u);
        EXPECT_EQ(d->icons.back().width, c.icon ? 48 : 32);

        // Every image the group names exists as an icon resource of the same language and size.
        std::string error;
        const auto resources = orEmpty(pe::readResources(file, image(file)), error);
        ASSERT_EQ(error, "");
        size_t icons = 0;
        for (const auto& r : resources) {
            EXPECT_EQ(r.language, 1033) << "replacements keep the stub's language";
            if (r.type.id == pe::kTypeIcon) ++icons;
            if (r.type.id != pe::kTypeGroupIcon) continue;
            const Bytes& group = *r.data;
            for (size_t i = 0; i < get16(group, 4); ++i) {
                const uint16_t id = get16(group, 6 + i * 14 + 12);
                const uint32_t bytes = get32(group, 6 + i * 14 + 8);
                const bool match = std::any_of(resources.begin(), resources.end(), [&](const pe::Resource& x) {
                    return x.type.id == pe::kTypeIcon && x.name.id == id && x.data->size() == bytes;
                });
                EXPECT_TRUE(match) << "icon " << id;
            }
        }
        EXPECT_EQ(icons, c.icon ? 3u : 1u) << "no icon of the stub is left behind";
    }
    Bytes file = makeImage(usualSections());
    win::WindowsOptions broken;
    broken.icon = Bytes{1, 2, 3};
    EXPECT_NE(win::applyWindowsOptions(file, broken).error().find("icon: not an icon file"), std::string::npos);
}

TEST(WinResources, Utf8ToUtf16) {
    const struct {
        std::string text;
        bool ok;
        std::u16string wide;
    } cases[] = {
        {"plain", true, u"plain"},
        {"\xC3\xBC", true, u"\u00FC"},
        {"\xE2\x82\xAC", true, u"\u20AC"},
        {"\xF0\x9D\x84\x9E", true, u"\U0001D11E"},
        {"\xC3", false, {}},
        {"\xC0\xAF", false, {}},          // overlong '/'
        {"\xED\xA0\x80", false, {}},      // a surrogate
        {"\xF4\x90\x80\x80", false, {}},  // past U+10FFFF
        {"\x80", false, {}},
        {"\xFF", false, {}},
    };
    for (const auto& c : cases) {
        const auto wide = win::utf16(c.text);
        EXPECT_EQ(wide.has_value(), c.ok) << c.text;
        if (c.ok && wide) {
            EXPECT_EQ(*wide, c.wide);
            EXPECT_EQ(win::utf8(*wide), c.text);
        }
    }
}

}  // namespace
