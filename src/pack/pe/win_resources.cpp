// Icon groups, VS_VERSION_INFO and the manifest, built from carrier-pack's options
// and put into a copy of the stub before the package's sections are appended.
#include "pack/pe/win_resources.h"

#include <algorithm>
#include <map>

#include "pack/bytes.h"
#include "package/format.h"

namespace carrier::pack::win {

namespace {

using pe::Resource;
using pe::ResourceName;

using namespace bytes;
void pad4(Bytes& b) {
    while (b.size() % 4 != 0) b.push_back(0);
}
size_t align4(size_t value) { return (value + 3) / 4 * 4; }

const char* const kLevels[] = {"asInvoker", "highestAvailable", "requireAdministrator"};

// ---- VS_VERSION_INFO: nodes of length, value length, type (0 binary, 1 text), key, value, children ----

constexpr uint32_t kFixedSignature = 0xFEEF04BD;
constexpr size_t kFixedSize = 52;
const char kStringTableKey[] = "040904B0";  // US English, UTF-16
constexpr uint32_t kTranslation = 0x04B00409;

struct VersionNode {
    std::u16string key;
    uint16_t type = 0;
    Bytes value;
    uint16_t valueLength = 0;  // in bytes for binary values, in characters for text
    std::vector<VersionNode> children;
};

void writeNode(Bytes& out, const VersionNode& node) {
    pad4(out);
    const size_t start = out.size();
    push16(out, 0);
    push16(out, node.valueLength);
    push16(out, node.type);
    for (char16_t c : node.key) push16(out, c);
    push16(out, 0);
    pad4(out);
    out.insert(out.end(), node.value.begin(), node.value.end());
    for (const VersionNode& child : node.children) writeNode(out, child);
    put16(out, start, static_cast<uint16_t>(out.size() - start));
}

VersionNode textNode(const std::u16string& key, const std::u16string& text) {
    VersionNode node{key, 1, {}, static_cast<uint16_t>(text.size() + 1), {}};
    for (char16_t c : text) push16(node.value, c);
    push16(node.value, 0);
    return node;
}

uint32_t high(const std::array<uint16_t, 4>& v) { return static_cast<uint32_t>(v[0]) << 16 | v[1]; }
uint32_t low(const std::array<uint16_t, 4>& v) { return static_cast<uint32_t>(v[2]) << 16 | v[3]; }

struct NodeView {
    std::u16string key;
    uint16_t type = 0;
    size_t valueAt = 0;
    size_t valueBytes = 0;
    std::vector<NodeView> children;
};

bool readNode(const Bytes& data, size_t at, size_t end, NodeView& node, int depth) {
    if (depth > 4 || at + 6 > end) return false;
    const size_t length = le16(data, at);
    if (length < 6 || length > end - at) return false;
    const size_t nodeEnd = at + length;
    const uint16_t valueLength = le16(data, at + 2);
    node.type = le16(data, at + 4);
    size_t pos = at + 6;
    while (true) {
        if (pos + 2 > nodeEnd) return false;
        const char16_t c = le16(data, pos);
        pos += 2;
        if (c == 0) break;
        node.key.push_back(c);
    }
    node.valueAt = align4(pos);
    node.valueBytes = std::min<size_t>(node.type == 1 ? valueLength * 2u : valueLength,
                                       nodeEnd > node.valueAt ? nodeEnd - node.valueAt : 0);
    pos = align4(node.valueAt + node.valueBytes);
    while (pos + 6 <= nodeEnd) {
        node.children.emplace_back();
        if (!readNode(data, pos, nodeEnd, node.children.back(), depth + 1)) return false;
        pos = align4(pos + le16(data, pos));
    }
    return true;
}

std::u16string textValue(const Bytes& data, const NodeView& node) {
    std::u16string text;
    for (size_t i = 0; i + 1 < node.valueBytes; i += 2) {
        const char16_t c = le16(data, node.valueAt + i);
        if (c == 0) break;
        text.push_back(c);
    }
    return text;
}

// ---- Resources of the stub ----

bool isType(const Resource& r, uint16_t type) { return !r.type.named() && r.type.id == type; }

const Resource* firstOf(const std::vector<Resource>& resources, uint16_t type) {
    for (const Resource& r : resources) {
        if (isType(r, type)) return &r;
    }
    return nullptr;
}

// The language of the stub's resource of that type: a replacement takes its place.
uint16_t languageOf(const std::vector<Resource>& resources, uint16_t type) {
    const Resource* r = firstOf(resources, type);
    return r != nullptr ? r->language : 0x0409;
}

void removeType(std::vector<Resource>& resources, uint16_t type) {
    resources.erase(
        std::remove_if(resources.begin(), resources.end(), [&](const Resource& r) { return isType(r, type); }),
        resources.end());
}

Resource make(uint16_t type, ResourceName name, uint16_t language, pe::Shared<Bytes> data) {
    return Resource{ResourceName{type, {}}, std::move(name), language, 0, std::move(data)};
}

Status setIcon(std::vector<Resource>& resources, const Bytes& icoFile) {
    const Result<std::vector<IconImage>> read = readIconFile(icoFile);
    if (!read.ok()) return read.status();
    const std::vector<IconImage>& images = *read;
    const Resource* oldGroup = firstOf(resources, pe::kTypeGroupIcon);
    const ResourceName groupName = oldGroup != nullptr ? oldGroup->name : ResourceName{1, {}};
    const uint16_t language = languageOf(resources, pe::kTypeGroupIcon);
    removeType(resources, pe::kTypeGroupIcon);
    removeType(resources, pe::kTypeIcon);
    Bytes group;
    push16(group, 0);
    push16(group, 1);
    push16(group, static_cast<uint16_t>(images.size()));
    for (size_t i = 0; i < images.size(); ++i) {
        const uint16_t id = static_cast<uint16_t>(i + 1);
        group.insert(group.end(), images[i].header.begin(), images[i].header.end());
        push16(group, id);
        resources.push_back(make(pe::kTypeIcon, ResourceName{id, {}}, language, images[i].data));
    }
    resources.push_back(make(pe::kTypeGroupIcon, groupName, language, std::move(group)));
    return {};
}

}  // namespace

// What every package's manifest says beside its execution level: the Windows versions it
// was made for (without them Windows 8.1 and later report themselves as Windows 8), sharp
// text on screens scaled above 100%, and the current look of message boxes (common
// controls 6).
constexpr const char kManifestAppearance[] =
    "  <compatibility xmlns=\"urn:schemas-microsoft-com:compatibility.v1\">\r\n"
    "    <application>\r\n"
    "      <supportedOS Id=\"{35138b9a-5d96-4fbd-8e2d-a2440225f93a}\"/>\r\n"  // 7
    "      <supportedOS Id=\"{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}\"/>\r\n"  // 8
    "      <supportedOS Id=\"{1f676c76-80e1-4239-95bb-83d0f6d0da78}\"/>\r\n"  // 8.1
    "      <supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>\r\n"  // 10 and 11
    "    </application>\r\n"
    "  </compatibility>\r\n"
    "  <application xmlns=\"urn:schemas-microsoft-com:asm.v3\">\r\n"
    "    <windowsSettings>\r\n"
    "      <dpiAware xmlns=\"http://schemas.microsoft.com/SMI/2005/WindowsSettings\">true/pm</dpiAware>\r\n"
    "      <dpiAwareness xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">PerMonitorV2, "
    "PerMonitor</dpiAwareness>\r\n"
    "    </windowsSettings>\r\n"
    "  </application>\r\n"
    "  <dependency>\r\n"
    "    <dependentAssembly>\r\n"
    "      <assemblyIdentity type=\"win32\" name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"\r\n"
    "                        processorArchitecture=\"*\" publicKeyToken=\"6595b64144ccf1df\" language=\"*\"/>\r\n"
    "    </dependentAssembly>\r\n"
    "  </dependency>\r\n";

bool isExecutionLevel(const std::string& level) {
    return std::find(std::begin(kLevels), std::end(kLevels), level) != std::end(kLevels);
}

std::string manifestText(const std::string& executionLevel) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
           "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\">\r\n"
           "  <trustInfo xmlns=\"urn:schemas-microsoft-com:asm.v3\">\r\n"
           "    <security>\r\n"
           "      <requestedPrivileges>\r\n"
           "        <requestedExecutionLevel level=\"" +
           executionLevel +
           "\" uiAccess=\"false\"/>\r\n"
           "      </requestedPrivileges>\r\n"
           "    </security>\r\n"
           "  </trustInfo>\r\n" +
           std::string(kManifestAppearance) + "</assembly>\r\n";
}

std::string executionLevelOf(const std::string& manifest) {
    const size_t element = manifest.find("requestedExecutionLevel");
    if (element == std::string::npos) return {};
    const size_t close = manifest.find('>', element);
    size_t attribute = manifest.find("level", element + 23);
    while (attribute != std::string::npos && attribute < close) {
        size_t pos = attribute + 5;
        while (pos < manifest.size() && (manifest[pos] == ' ' || manifest[pos] == '\t')) ++pos;
        if (pos < manifest.size() && manifest[pos] == '=') {
            ++pos;
            while (pos < manifest.size() && (manifest[pos] == ' ' || manifest[pos] == '\t')) ++pos;
            if (pos >= manifest.size() || (manifest[pos] != '"' && manifest[pos] != '\'')) return {};
            const size_t end = manifest.find(manifest[pos], pos + 1);
            return end == std::string::npos ? std::string() : manifest.substr(pos + 1, end - pos - 1);
        }
        attribute = manifest.find("level", attribute + 5);
    }
    return {};
}

std::optional<std::array<uint16_t, 4>> parseVersion(const std::string& text) {
    std::array<uint16_t, 4> parts{};
    size_t count = 0, pos = 0;
    while (true) {
        size_t end = text.find('.', pos);
        if (end == std::string::npos) end = text.size();
        const std::string part = text.substr(pos, end - pos);
        if (count == 4 || part.empty() || part.size() > 5 ||
            !std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            return std::nullopt;
        }
        const unsigned long value = std::stoul(part);
        if (value > 0xFFFF) return std::nullopt;
        parts[count++] = static_cast<uint16_t>(value);
        if (end == text.size()) break;
        pos = end + 1;
    }
    if (count < 3) return std::nullopt;
    return parts;
}

std::string VersionInfo::value(const std::string& key) const {
    for (const auto& entry : strings) {
        if (entry.first == key) return entry.second;
    }
    return {};
}

Bytes versionResource(const VersionInfo& info) {
    VersionNode root{u"VS_VERSION_INFO", 0, {}, kFixedSize, {}};
    for (uint32_t field :
         {kFixedSignature, 0x00010000u, high(info.fileVersion), low(info.fileVersion), high(info.productVersion),
          low(info.productVersion), 0x3Fu, 0u, 0x00040004u /* NT, 32-bit */, 1u /* application */, 0u, 0u, 0u}) {
        push32(root.value, field);
    }
    VersionNode table{utf16(kStringTableKey).value(), 1, {}, 0, {}};
    for (const auto& entry : info.strings) {
        table.children.push_back(textNode(utf16(entry.first).value_or(u"?"), utf16(entry.second).value_or(u"?")));
    }
    root.children.push_back(VersionNode{u"StringFileInfo", 1, {}, 0, {table}});
    VersionNode translation{u"Translation", 0, {}, 4, {}};
    push32(translation.value, kTranslation);
    root.children.push_back(VersionNode{u"VarFileInfo", 1, {}, 0, {translation}});
    Bytes out;
    writeNode(out, root);
    return out;
}

Status checkVersionInfo(const VersionInfo& info) {
    const size_t size = versionResource(info).size();
    if (size <= kMaxVersionResource) return {};
    const std::pair<std::string, std::string>* longest = nullptr;
    size_t longestLength = 0;
    for (const auto& entry : info.strings) {
        // Characters as the user typed them: every byte but a UTF-8 continuation byte.
        const size_t length = static_cast<size_t>(std::count_if(
            entry.second.begin(), entry.second.end(), [](char c) { return (static_cast<uint8_t>(c) & 0xC0) != 0x80; }));
        if (longest == nullptr || length > longestLength) {
            longest = &entry;
            longestLength = length;
        }
    }
    return failure("version information: " + (longest ? longest->first : std::string("the texts")) + " is " +
                   std::to_string(longestLength) + " characters long; a version resource holds at most " +
                   std::to_string(kMaxVersionResource) + " bytes and these texts need " + std::to_string(size));
}

std::optional<VersionInfo> readVersionResource(const Bytes& data) {
    NodeView root;
    if (!readNode(data, 0, data.size(), root, 0) || root.key != u"VS_VERSION_INFO") return std::nullopt;
    if (root.valueBytes < kFixedSize || readLe32(data.data() + root.valueAt) != kFixedSignature) return std::nullopt;
    VersionInfo info;
    const auto split = [&](size_t at, std::array<uint16_t, 4>& v) {
        const uint32_t hi = readLe32(data.data() + at), lo = readLe32(data.data() + at + 4);
        v = {static_cast<uint16_t>(hi >> 16), static_cast<uint16_t>(hi), static_cast<uint16_t>(lo >> 16),
             static_cast<uint16_t>(lo)};
    };
    split(root.valueAt + 8, info.fileVersion);
    split(root.valueAt + 16, info.productVersion);
    for (const NodeView& child : root.children) {
        if (child.key != u"StringFileInfo") continue;
        for (const NodeView& table : child.children) {
            for (const NodeView& text : table.children) {
                info.strings.emplace_back(utf8(text.key), utf8(textValue(data, text)));
            }
        }
    }
    return info;
}

Result<std::vector<IconImage>> readIconFile(const Bytes& file) {
    std::vector<IconImage> images;
    if (file.size() < 6 || le16(file, 0) != 0 || le16(file, 2) != 1 || le16(file, 4) == 0)
        return failure("not an icon file (.ico)");
    const size_t count = le16(file, 4);
    if (file.size() < 6 + count * 16) return failure("the icon file's directory is cut short");
    std::map<std::pair<uint32_t, uint32_t>, pe::Shared<Bytes>> held;
    size_t heldBytes = 0;
    for (size_t i = 0; i < count; ++i) {
        const size_t entry = 6 + i * 16;
        const uint32_t size = readLe32(file.data() + entry + 8), offset = readLe32(file.data() + entry + 12);
        if (size == 0 || offset > file.size() || file.size() - offset < size)
            return failure("image " + std::to_string(i + 1) + " of the icon file lies outside the file");
        pe::Shared<Bytes>& data = held[{offset, size}];
        if (!data) {
            // Images that do not overlap fit in the file together.
            heldBytes += size;
            if (heldBytes > file.size())
                return failure("image " + std::to_string(i + 1) + " of the icon file overlaps another");
            data = Bytes(file.begin() + offset, file.begin() + offset + size);
        }
        IconImage image;
        image.width = file[entry] == 0 ? 256 : file[entry];
        image.height = file[entry + 1] == 0 ? 256 : file[entry + 1];
        image.bitCount = le16(file, entry + 6);
        image.header.assign(file.begin() + static_cast<long>(entry), file.begin() + static_cast<long>(entry) + 12);
        image.data = data;
        images.push_back(std::move(image));
    }
    return images;
}

std::vector<IconSize> readIconGroup(const Bytes& group) {
    std::vector<IconSize> sizes;
    if (group.size() < 6) return sizes;
    const size_t count = le16(group, 4);
    for (size_t i = 0; i < count && 6 + (i + 1) * 14 <= group.size(); ++i) {
        const size_t entry = 6 + i * 14;
        sizes.push_back({static_cast<uint16_t>(group[entry] == 0 ? 256 : group[entry]),
                         static_cast<uint16_t>(group[entry + 1] == 0 ? 256 : group[entry + 1]),
                         le16(group, entry + 6)});
    }
    return sizes;
}

Status applyWindowsOptions(Bytes& stub, const WindowsOptions& options) {
    if (!isExecutionLevel(options.executionLevel))
        return failure("unknown execution level '" + options.executionLevel + "'");
    if (Status version = checkVersionInfo(options.version); !version.ok()) return version;
    const Result<pe::Image> image = pe::readImage(stub);
    if (!image.ok()) return failure("launcher stub: " + image.error());
    Result<std::vector<Resource>> read = pe::readResources(stub, *image);
    if (!read.ok()) return failure("launcher stub: " + read.error());
    std::vector<Resource>& resources = *read;

    if (options.icon) {
        if (Status icon = setIcon(resources, *options.icon); !icon.ok()) return failure("icon: " + icon.error());
    }
    const uint16_t versionLanguage = languageOf(resources, pe::kTypeVersion);
    removeType(resources, pe::kTypeVersion);
    resources.push_back(make(pe::kTypeVersion, ResourceName{1, {}}, versionLanguage, versionResource(options.version)));
    const uint16_t manifestLanguage = languageOf(resources, pe::kTypeManifest);
    removeType(resources, pe::kTypeManifest);
    const std::string manifest = manifestText(options.executionLevel);
    resources.push_back(
        make(pe::kTypeManifest, ResourceName{1, {}}, manifestLanguage, Bytes(manifest.begin(), manifest.end())));

    if (Status written = pe::writeResources(stub, resources); !written.ok())
        return failure("launcher stub: " + written.error());
    pe::setSubsystem(stub, *image, options.console ? pe::kSubsystemConsole : pe::kSubsystemGui);
    return {};
}

std::optional<WindowsDescription> describeWindows(const Bytes& file) {
    if (!pe::looksLikePe(file)) return std::nullopt;
    WindowsDescription d;
    const Result<pe::Image> image = pe::readImage(file);
    if (!image.ok()) {
        d.error = image.error();
        return d;
    }
    d.machine = pe::machineName(image->machine);
    const uint16_t subsystem = pe::subsystem(file, *image);
    d.subsystem = subsystem == pe::kSubsystemGui       ? "GUI"
                  : subsystem == pe::kSubsystemConsole ? "console"
                                                       : "subsystem " + std::to_string(subsystem);
    const Result<std::vector<Resource>> read = pe::readResources(file, *image);
    if (!read.ok()) d.error = read.error();
    const std::vector<Resource> resources = read.ok() ? *read : std::vector<Resource>();
    if (const Resource* group = firstOf(resources, pe::kTypeGroupIcon)) d.icons = readIconGroup(*group->data);
    if (const Resource* version = firstOf(resources, pe::kTypeVersion)) d.version = readVersionResource(*version->data);
    if (const Resource* manifest = firstOf(resources, pe::kTypeManifest)) {
        d.executionLevel = executionLevelOf(std::string(manifest->data->begin(), manifest->data->end()));
    }
    return d;
}

std::optional<std::u16string> utf16(const std::string& text) {
    std::u16string out;
    for (size_t i = 0; i < text.size();) {
        const uint8_t lead = static_cast<uint8_t>(text[i]);
        const size_t extra = lead < 0x80             ? 0
                             : (lead & 0xE0) == 0xC0 ? 1
                             : (lead & 0xF0) == 0xE0 ? 2
                             : (lead & 0xF8) == 0xF0 ? 3
                                                     : 4;
        if (extra == 4 || text.size() - i <= extra) return std::nullopt;
        uint32_t code = extra == 0 ? lead : lead & (0x3F >> extra);
        for (size_t k = 1; k <= extra; ++k) {
            const uint8_t next = static_cast<uint8_t>(text[i + k]);
            if ((next & 0xC0) != 0x80) return std::nullopt;
            code = code << 6 | (next & 0x3F);
        }
        static const uint32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
        if (code < kSmallest[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return std::nullopt;
        if (code >= 0x10000) {
            out.push_back(static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(code));
        }
        i += extra + 1;
    }
    return out;
}

std::string utf8(const std::u16string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t code = text[i];
        if (code >= 0xD800 && code <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            code = 0x10000 + ((code - 0xD800) << 10) + (text[++i] - 0xDC00);
        } else if (code >= 0xD800 && code <= 0xDFFF) {
            code = 0xFFFD;
        }
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | code >> 6);
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | code >> 12);
            out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | code >> 18);
            out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
            out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    return out;
}

}  // namespace carrier::pack::win
