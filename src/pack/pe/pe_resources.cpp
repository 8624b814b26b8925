// The resource tree: directories of 16 bytes followed by 8-byte entries, whose
// high bits mark a named entry and a subdirectory; offsets count from the tree's
// start, while the 16-byte data entries hold RVAs of the data.
#include "pack/pe/pe_resources.h"

#include <algorithm>
#include <map>
#include <set>
#include <string_view>
#include <tuple>

#include "pack/bytes.h"
#include "package/format.h"

namespace carrier::pack::pe {

namespace {

constexpr uint32_t kHighBit = 0x80000000u;
constexpr size_t kMaxResources = 65536;

using namespace bytes;
size_t align(size_t value, size_t to) { return (value + to - 1) / to * to; }

class TreeReader {
public:
    TreeReader(const Bytes& file, const Image& image, size_t base, size_t limit)
        : file_(file), image_(image), base_(base), limit_(limit) {}

    Status read(std::vector<Resource>& out) {
        std::vector<std::pair<ResourceName, uint32_t>> types, names, languages;
        if (Status s = entries(0, true, types); !s.ok()) return s;
        for (const auto& type : types) {
            if (Status s = entries(type.second, true, names); !s.ok()) return s;
            for (const auto& name : names) {
                if (Status s = entries(name.second, false, languages); !s.ok()) return s;
                for (const auto& language : languages) {
                    if (language.first.named()) return fail("a language is given by name");
                    Resource r{type.first, name.first, language.first.id, 0, {}};
                    if (Status s = data(language.second, r); !s.ok()) return s;
                    if (out.size() == kMaxResources) return fail("too many resources");
                    out.push_back(std::move(r));
                }
            }
        }
        return {};
    }

private:
    // Orders held texts by content, so that equal names found at two places share one.
    struct TextLess {
        bool operator()(const Shared<std::u16string>& a, const Shared<std::u16string>& b) const { return *a < *b; }
    };

    static Status fail(const std::string& text) { return failure("damaged resource tree: " + text); }
    const uint8_t* at(uint32_t offset, size_t length) const {
        if (offset > limit_ - base_ || limit_ - base_ - offset < length) return nullptr;
        return file_.data() + base_ + offset;
    }
    Status name(uint32_t value, ResourceName& result) {
        if ((value & kHighBit) == 0) {
            if (value > 0xFFFF) return fail("an id is out of range");
            result.id = static_cast<uint16_t>(value);
            return {};
        }
        const uint32_t offset = value & ~kHighBit;
        const auto known = names_.find(offset);
        if (known != names_.end()) {
            result.text = known->second;
            return {};
        }
        const uint8_t* length = at(offset, 2);
        const uint8_t* chars = length ? at(offset + 2, le16(length) * 2u) : nullptr;
        if (chars == nullptr) return fail("a name lies outside the section");
        if (le16(length) == 0) return fail("an empty name");
        // Names that do not overlap fit in the section together; more is one text read many times.
        nameBytes_ += 2 + le16(length) * 2u;
        if (nameBytes_ > limit_ - base_) return fail("names overlap");
        std::u16string text;
        for (uint16_t i = 0; i < le16(length); ++i) text.push_back(static_cast<char16_t>(le16(chars + i * 2)));
        result.text = *texts_.insert(Shared<std::u16string>(std::move(text))).first;
        names_.emplace(offset, result.text);
        return {};
    }
    // The entries of the directory at offset; subdirectories when wantDirectories, else data entries.
    Status entries(uint32_t offset, bool wantDirectories, std::vector<std::pair<ResourceName, uint32_t>>& out) {
        out.clear();
        // A directory named from two places would be walked once for each of them.
        if (!directories_.insert(offset).second) return fail("a directory is named twice");
        const uint8_t* dir = at(offset, 16);
        if (dir == nullptr) return fail("a directory lies outside the section");
        const size_t count = static_cast<size_t>(le16(dir + 12)) + le16(dir + 14);
        const uint8_t* list = at(offset + 16, count * 8);
        if (list == nullptr) return fail("a directory's entries lie outside the section");
        for (size_t i = 0; i < count; ++i) {
            const uint32_t target = readLe32(list + i * 8 + 4);
            if (((target & kHighBit) != 0) != wantDirectories) return fail("the tree is not three levels deep");
            ResourceName n;
            if (Status s = name(readLe32(list + i * 8), n); !s.ok()) return s;
            out.emplace_back(std::move(n), target & ~kHighBit);
        }
        return {};
    }
    Status data(uint32_t offset, Resource& r) {
        const uint8_t* entry = at(offset, 16);
        if (entry == nullptr) return fail("a data entry lies outside the section");
        const uint32_t rva = readLe32(entry), size = readLe32(entry + 4);
        r.codepage = readLe32(entry + 8);
        const std::optional<size_t> where = image_.offsetOf(rva, size);
        if (!where) return fail("resource data lies outside the image");
        const auto known = data_.find({*where, size});
        if (known != data_.end()) {
            r.data = known->second;
            return {};
        }
        // Pieces of data that do not overlap fit in the file together.
        dataBytes_ += size;
        if (dataBytes_ > file_.size()) return fail("resource data overlaps");
        r.data = Bytes(file_.begin() + static_cast<long>(*where), file_.begin() + static_cast<long>(*where + size));
        data_.emplace(std::make_pair(*where, static_cast<size_t>(size)), r.data);
        return {};
    }

    const Bytes& file_;
    const Image& image_;
    size_t base_;
    size_t limit_;
    std::set<uint32_t> directories_;
    std::map<uint32_t, Shared<std::u16string>> names_;
    std::set<Shared<std::u16string>, TextLess> texts_;
    size_t nameBytes_ = 0;
    std::map<std::pair<size_t, size_t>, Shared<Bytes>> data_;
    size_t dataBytes_ = 0;
};

struct Node {
    uint64_t key = 0;         // the name's place in the loader's order
    const ResourceName* name = nullptr;
    std::vector<Node> children;  // empty at the language level
    size_t resource = 0;         // index at the language level
};

void addPath(std::vector<Node>& level, const uint64_t* keys, const ResourceName* const* names, int depth,
             size_t resource) {
    if (level.empty() || level.back().key != keys[0]) level.push_back(Node{keys[0], names[0], {}, resource});
    if (depth > 1) addPath(level.back().children, keys + 1, names + 1, depth - 1, resource);
}

}  // namespace

Result<std::vector<Resource>> readResources(const Bytes& file, const Image& image) {
    std::vector<Resource> result;
    if (image.directory(file, kDirectoryResource).size == 0) return result;
    const Result<const Section*> section = image.resourceSection(file);
    if (!section.ok()) return section.status();
    const std::optional<size_t> base = image.offsetOf(image.directory(file, kDirectoryResource).rva, 16);
    if (!base) return failure("the resource directory lies outside the image");
    TreeReader reader(file, image, *base, static_cast<size_t>((*section)->rawOffset) + (*section)->rawSize);
    if (Status read = reader.read(result); !read.ok()) return read;
    return result;
}

Bytes layoutResources(const std::vector<Resource>& resources, uint32_t sectionRva) {
    // Every distinct text gets its place among the others once; sorting and grouping then
    // compare numbers. Names sort before ids, each in ascending order, as the loader's
    // binary search expects.
    std::map<std::u16string_view, size_t> textRank;
    std::map<const std::u16string*, size_t> rankOf;
    for (const Resource& r : resources) {
        for (const ResourceName* n : {&r.type, &r.name}) {
            if (n->named() && rankOf.emplace(n->text.get(), 0).second) textRank.emplace(*n->text, 0);
        }
    }
    std::vector<std::u16string_view> texts;
    for (auto& entry : textRank) {
        entry.second = texts.size();
        texts.push_back(entry.first);
    }
    for (auto& entry : rankOf) entry.second = textRank[*entry.first];
    const auto keyOf = [&](const ResourceName& n) -> uint64_t {
        return n.named() ? rankOf[n.text.get()] : (uint64_t{1} << 32) + n.id;
    };
    struct Keys {
        uint64_t type, name;
        uint16_t language;
        size_t index;
    };
    std::vector<Keys> order;
    for (size_t i = 0; i < resources.size(); ++i) {
        order.push_back({keyOf(resources[i].type), keyOf(resources[i].name), resources[i].language, i});
    }
    std::stable_sort(order.begin(), order.end(), [](const Keys& a, const Keys& b) {
        return std::tie(a.type, a.name, a.language) < std::tie(b.type, b.name, b.language);
    });
    std::vector<Node> types;
    for (const Keys& k : order) {
        const Resource& r = resources[k.index];
        const uint64_t keys[3] = {k.type, k.name, uint64_t{1} << 32 | k.language};
        const ResourceName* names[3] = {&r.type, &r.name, nullptr};
        addPath(types, keys, names, 3, k.index);
    }

    // Directories breadth first, then the name strings, then the data entries, then the data.
    std::vector<const std::vector<Node>*> directories = {&types};
    for (size_t d = 0; d < directories.size(); ++d) {
        for (const Node& node : *directories[d]) {
            if (!node.children.empty()) directories.push_back(&node.children);
        }
    }
    std::map<const std::vector<Node>*, size_t> directoryAt;
    size_t size = 0;
    for (const auto* dir : directories) {
        directoryAt[dir] = size;
        size += 16 + dir->size() * 8;
    }
    std::vector<size_t> stringAt(texts.size());
    for (size_t i = 0; i < texts.size(); ++i) {
        stringAt[i] = size;
        size += 2 + texts[i].size() * 2;
    }
    size = align(size, 4);
    const size_t entriesAt = size;
    size += resources.size() * 16;
    // Data held once is written once, and every entry that names it points there.
    // Empty data points at the section's start: behind the last byte would be outside it.
    std::map<const Bytes*, size_t> dataAt;
    for (const Resource& r : resources) {
        if (r.data->empty() || !dataAt.emplace(r.data.get(), 0).second) continue;
        size = align(size, 8);
        dataAt[r.data.get()] = size;
        size += r.data->size();
    }

    Bytes out(align(size, 8), 0);
    for (const auto* dir : directories) {
        const size_t at = directoryAt[dir];
        const auto named = std::count_if(dir->begin(), dir->end(),
                                         [](const Node& n) { return n.name != nullptr && n.name->named(); });
        // A directory counts its named and its id entries in 16 bits each.
        if (static_cast<size_t>(named) > 0xFFFF || dir->size() - static_cast<size_t>(named) > 0xFFFF) return {};
        put16(out, at + 12, static_cast<uint16_t>(named));
        put16(out, at + 14, static_cast<uint16_t>(dir->size() - static_cast<size_t>(named)));
        for (size_t i = 0; i < dir->size(); ++i) {
            const Node& node = (*dir)[i];
            const size_t entry = at + 16 + i * 8;
            const bool leaf = node.children.empty();
            const uint32_t id = leaf ? resources[node.resource].language : node.name->id;
            put32(out, entry,
                  !leaf && node.name->named() ? static_cast<uint32_t>(stringAt[node.key]) | kHighBit : id);
            put32(out, entry + 4,
                  leaf ? static_cast<uint32_t>(entriesAt + node.resource * 16)
                       : static_cast<uint32_t>(directoryAt[&node.children]) | kHighBit);
        }
    }
    for (size_t i = 0; i < texts.size(); ++i) {
        put16(out, stringAt[i], static_cast<uint16_t>(texts[i].size()));
        for (size_t c = 0; c < texts[i].size(); ++c) put16(out, stringAt[i] + 2 + c * 2, texts[i][c]);
    }
    for (size_t i = 0; i < resources.size(); ++i) {
        const size_t entry = entriesAt + i * 16;
        const size_t at = resources[i].data->empty() ? 0 : dataAt[resources[i].data.get()];
        put32(out, entry, static_cast<uint32_t>(sectionRva + at));
        put32(out, entry + 4, static_cast<uint32_t>(resources[i].data->size()));
        put32(out, entry + 8, resources[i].codepage);
    }
    for (const auto& data : dataAt) {
        std::copy(data.first->begin(), data.first->end(), out.begin() + static_cast<long>(data.second));
    }
    return out;
}

Status writeResources(Bytes& file, const std::vector<Resource>& resources) {
    const Result<Image> image = readImage(file);
    if (!image.ok()) return image.status();
    const DataDirectory dir = image->directory(file, kDirectoryResource);
    if (dir.size == 0) return failure("the stub has no resource section of its own");
    const Bytes section = layoutResources(resources, dir.rva);
    if (section.empty()) return failure("too many resources in one directory");
    return replaceResourceSection(file, section);
}

}  // namespace carrier::pack::pe
