#include "pack/java/spring_boot.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <system_error>
#include <utility>

#include "pack/bytes.h"
#include "pack/java/main_check.h"
#include "pack/java/zip_records.h"

namespace carrier::pack {

namespace fs = std::filesystem;
using bytes::le16;
using bytes::le32;
using bytes::push16;
using bytes::push32;

namespace {

using namespace zip;
constexpr uint16_t kDataDescriptorFlag = 0x0008;

// The manifest attributes of Spring Boot's launcher, which the laid-out application jar leaves out.
const char* const kLauncherAttributes[] = {"Start-Class", "Spring-Boot-Classes", "Spring-Boot-Lib",
                                           "Spring-Boot-Classpath-Index", "Spring-Boot-Layers-Index"};
constexpr const char* kLoaderFolder = "org/springframework/boot/loader/";

bool startsWith(const std::string& text, const std::string& prefix) { return text.compare(0, prefix.size(), prefix) == 0; }

bool sameName(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// The folder an attribute names, with its slash ("BOOT-INF/classes/"), or the default.
std::string folderAttribute(const std::string& manifest, const char* name, const char* fallback) {
    std::string folder = manifestAttribute(manifest, name);
    if (folder.empty()) folder = fallback;
    if (folder.back() != '/') folder += '/';
    return folder;
}

// One entry of a jar as its central directory gives it; the data is the stored bytes as they are.
struct ZipEntry {
    std::string name;
    uint16_t flags = 0, method = 0, time = 0, date = 0;
    uint32_t crc = 0, compressed = 0, size = 0;
    size_t dataStart = 0;
};

// The entries of a jar in central directory order. False when the archive cannot be read, or is
// a zip64 one (no Spring Boot jar's application part is).
bool listEntries(const Bytes& zip, std::vector<ZipEntry>& entries) {
    size_t p = 0, stop = 0;
    if (!jarCentralDirectory(zip, p, stop)) return false;
    while (p < stop) {
        if (p + kCenSize > stop || le32(zip, p) != kCenSig) return false;
        ZipEntry e;
        e.flags = le16(zip, p + 8);
        e.method = le16(zip, p + 10);
        e.time = le16(zip, p + 12);
        e.date = le16(zip, p + 14);
        e.crc = le32(zip, p + 16);
        e.compressed = le32(zip, p + 20);
        e.size = le32(zip, p + 24);
        const size_t nameLength = le16(zip, p + 28);
        const size_t local = le32(zip, p + 42);
        const size_t next = p + kCenSize + nameLength + le16(zip, p + 30) + le16(zip, p + 32);
        if (next > stop || e.compressed == 0xFFFFFFFFu || e.size == 0xFFFFFFFFu || local == 0xFFFFFFFFu) return false;
        if (local + kLocSize > zip.size() || le32(zip, local) != kLocSig) return false;
        e.dataStart = local + kLocSize + le16(zip, local + 26) + le16(zip, local + 28);
        if (e.dataStart + e.compressed > zip.size()) return false;
        e.name.assign(reinterpret_cast<const char*>(zip.data() + p + kCenSize), nameLength);
        entries.push_back(std::move(e));
        p = next;
    }
    return true;
}

// A jar written entry by entry; each entry's data goes in as it was stored in its source.
class JarWriter {
public:
    void add(const ZipEntry& e, const uint8_t* data) {
        ZipEntry copy = e;
        copy.flags = static_cast<uint16_t>(e.flags & ~kDataDescriptorFlag);  // sizes are in the local header
        copy.dataStart = out_.size();
        header(out_, kLocSig, copy, false);
        out_.insert(out_.end(), copy.name.begin(), copy.name.end());
        out_.insert(out_.end(), data, data + e.compressed);
        entries_.push_back(std::move(copy));
    }

    void addStored(const std::string& name, const std::string& text, const ZipEntry& timeOf) {
        ZipEntry e = timeOf;
        e.name = name;
        e.flags = 0;
        e.method = 0;
        e.size = e.compressed = static_cast<uint32_t>(text.size());
        e.crc = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.size())));
        add(e, reinterpret_cast<const uint8_t*>(text.data()));
    }

    Bytes finish() {
        const size_t start = out_.size();
        for (const ZipEntry& e : entries_) {
            header(out_, kCenSig, e, true);
            out_.insert(out_.end(), e.name.begin(), e.name.end());
        }
        const size_t size = out_.size() - start;
        push32(out_, kEndSig);
        push32(out_, 0);  // this disk, the directory's disk
        push16(out_, static_cast<uint16_t>(entries_.size()));
        push16(out_, static_cast<uint16_t>(entries_.size()));
        push32(out_, static_cast<uint32_t>(size));
        push32(out_, static_cast<uint32_t>(start));
        push16(out_, 0);  // no comment
        return std::move(out_);
    }

    size_t count() const { return entries_.size(); }

private:
    // A local header (30 bytes before the name) or a central one (46 bytes; dataStart is then the
    // local header's offset).
    static void header(Bytes& b, uint32_t signature, const ZipEntry& e, bool central) {
        push32(b, signature);
        if (central) push16(b, 20);  // made by
        push16(b, 20);               // needed to extract
        push16(b, e.flags);
        push16(b, e.method);
        push16(b, e.time);
        push16(b, e.date);
        push32(b, e.crc);
        push32(b, e.compressed);
        push32(b, e.size);
        push16(b, static_cast<uint16_t>(e.name.size()));
        push16(b, 0);  // no extra field
        if (!central) return;
        push16(b, 0);  // no comment
        push16(b, 0);  // disk
        push16(b, 0);  // internal attributes
        push32(b, 0);  // external attributes
        push32(b, static_cast<uint32_t>(e.dataStart));
    }

    Bytes out_;
    std::vector<ZipEntry> entries_;
};

// One manifest line of "Name: value", folded at 72 bytes as the jar tool writes it (never inside a
// UTF-8 character).
std::string manifestLine(const std::string& line) {
    std::string out;
    size_t width = 72;
    size_t at = 0;
    while (line.size() - at > width) {
        size_t cut = at + width;
        while (cut > at + 1 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
        out += line.substr(at, cut - at) + "\r\n ";
        at = cut;
        width = 71;
    }
    return out + line.substr(at) + "\r\n";
}

// The manifest of the laid-out application jar: the main section without the launcher's
// attributes and Main-Class naming Start-Class; the other sections as they were.
std::string applicationManifest(const std::string& manifest, const std::string& startClass) {
    std::string main;
    size_t start = 0;
    std::string attribute;
    const auto flush = [&]() {
        if (attribute.empty()) return;
        const std::string name = attribute.substr(0, attribute.find(':'));
        const bool launcher = std::any_of(std::begin(kLauncherAttributes), std::end(kLauncherAttributes),
                                          [&](const char* a) { return sameName(name, a); });
        if (sameName(name, "Main-Class")) {
            main += manifestLine("Main-Class: " + startClass);
        } else if (!launcher) {
            main += manifestLine(attribute);
        }
        attribute.clear();
    };
    while (start < manifest.size()) {
        size_t end = manifest.find_first_of("\r\n", start);
        if (end == std::string::npos) end = manifest.size();
        const std::string line = manifest.substr(start, end - start);
        start = end + (manifest.compare(end, 2, "\r\n") == 0 ? 2 : 1);
        if (line.empty()) {
            flush();
            return main + "\r\n" + manifest.substr(std::min(start, manifest.size()));
        }
        if (line[0] == ' ') {
            attribute += line.substr(1);
        } else {
            flush();
            attribute = line;
        }
    }
    flush();
    return main + "\r\n";
}

// The jars a class-path index names, in its order: lines such as - "BOOT-INF/lib/x.jar".
std::vector<std::string> classPathIndex(const std::string& text) {
    std::vector<std::string> names;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const size_t open = line.find('"');
        const size_t close = line.rfind('"');
        if (startsWith(line, "- ") && open != std::string::npos && close > open) {
            names.push_back(line.substr(open + 1, close - open - 1));
        }
    }
    return names;
}

// A folder of carrier-pack's own for the parts it writes, removed when carrier-pack ends.
class OwnFolder {
public:
    ~OwnFolder() {
        std::error_code ec;
        if (!path_.empty()) fs::remove_all(path_, ec);
    }

    Result<fs::path> path() {
        if (!path_.empty()) return path_;
        std::error_code ec;
        const fs::path base = fs::temp_directory_path(ec);
        if (ec) return failure("no temporary folder to lay out the Spring Boot jar in: " + ec.message());
        std::random_device random;
        for (int attempt = 0; attempt < 16; ++attempt) {
            char name[32];
            std::snprintf(name, sizeof name, "carrier-pack-%08x", static_cast<unsigned>(random()));
            if (fs::create_directory(base / name, ec)) {
                // Only this user may change the parts before they are packed.
                fs::permissions(base / name, fs::perms::owner_all, ec);
                path_ = base / name;
                return path_;
            }
        }
        return failure("cannot make a folder in '" + base.u8string() + "' to lay out the Spring Boot jar in");
    }

private:
    fs::path path_;
};

OwnFolder ownFolder;

Result<std::string> writePart(const std::string& dest, const uint8_t* data, size_t size) {
    const Result<fs::path> root = ownFolder.path();
    if (!root.ok()) return root.status();
    const fs::path file = *root / fs::u8path(dest);
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    out.close();
    if (ec || !out) return failure("cannot write '" + file.u8string() + "'");
    return file.u8string();
}

// Whether a name under BOOT-INF/lib/ is a plain jar name: no folder, no climbing.
bool plainJarName(const std::string& name) {
    return name.size() > 4 && name.find_first_of("/\\:") == std::string::npos && name != ".." &&
           sameName(name.substr(name.size() - 4), ".jar");
}

}  // namespace

std::optional<SpringBootLayout> springBootLayout(const std::string& word) {
    if (word.empty() || word == "extract") return SpringBootLayout::kExtract;
    if (word == "embed") return SpringBootLayout::kEmbed;
    if (word == "jar") return SpringBootLayout::kJar;
    return std::nullopt;
}

bool isSpringBootJar(const Bytes& jar, const std::string& manifest) {
    if (manifestAttribute(manifest, "Start-Class").empty()) return false;
    const std::string classes = folderAttribute(manifest, "Spring-Boot-Classes", "BOOT-INF/classes/");
    const std::string lib = folderAttribute(manifest, "Spring-Boot-Lib", "BOOT-INF/lib/");
    std::vector<ZipEntry> entries;
    if (!listEntries(jar, entries)) return false;
    return std::any_of(entries.begin(), entries.end(), [&](const ZipEntry& e) {
        return startsWith(e.name, classes) || startsWith(e.name, lib);
    });
}

Result<SpringBootParts> unpackSpringBootJar(const Bytes& jar, const std::string& manifest,
                                            const std::string& shownName, const std::string& dest) {
    SpringBootParts parts;
    parts.startClass = manifestAttribute(manifest, "Start-Class");
    const std::string classes = folderAttribute(manifest, "Spring-Boot-Classes", "BOOT-INF/classes/");
    const std::string lib = folderAttribute(manifest, "Spring-Boot-Lib", "BOOT-INF/lib/");
    const std::string index = manifestAttribute(manifest, "Spring-Boot-Classpath-Index");
    std::vector<ZipEntry> entries;
    if (!listEntries(jar, entries)) return failure("--main-jar: the Spring Boot jar '" + shownName + "' cannot be read");

    JarWriter application;
    std::set<std::string> written;
    std::vector<std::string> libs;  // entry names, in the jar's order
    std::string indexText;
    for (const ZipEntry& e : entries) {
        if (e.name == "META-INF/MANIFEST.MF") {
            if (written.insert(e.name).second) application.addStored(e.name, applicationManifest(manifest, parts.startClass), e);
            continue;
        }
        if (startsWith(e.name, lib)) {
            const std::string name = e.name.substr(lib.size());
            if (name.empty() || name.back() == '/') continue;
            if (!plainJarName(name)) {
                return failure("--main-jar: the Spring Boot jar '" + shownName + "' holds the library '" + e.name +
                               "', which is no jar file name of its folder; it is not laid out");
            }
            libs.push_back(e.name);
            continue;
        }
        if (!index.empty() && e.name == index) {
            Bytes text;
            bool found = false;
            if (readJarEntry(jar, e.name, found, text) && found) indexText.assign(text.begin(), text.end());
            continue;
        }
        std::string name = e.name;
        if (startsWith(name, classes)) {
            name = name.substr(classes.size());
            if (name.empty()) continue;
        } else if (startsWith(name, "BOOT-INF/") || startsWith(name, kLoaderFolder) ||
                   (name.back() == '/' && startsWith(kLoaderFolder, name))) {
            continue;  // the launcher's own: its loader, its indexes
        } else if (name == "META-INF/services/java.nio.file.spi.FileSystemProvider") {
            Bytes text;
            bool found = false;
            if (readJarEntry(jar, name, found, text) &&
                std::string(text.begin(), text.end()).find("org.springframework.boot.loader.") != std::string::npos) {
                continue;  // the loader's file system for nested jars
            }
        }
        if (!written.insert(name).second) continue;  // a class of the application over a root entry of that name
        ZipEntry renamed = e;
        renamed.name = name;
        application.add(renamed, jar.data() + e.dataStart);
    }
    if (application.count() > 0xFFFF) {
        return failure("--main-jar: the Spring Boot jar '" + shownName + "' has more entries than a plain jar holds");
    }

    // The libraries the index names come first, in its order; any others follow in the jar's order.
    std::vector<std::string> ordered;
    for (const std::string& name : classPathIndex(indexText)) {
        if (std::find(libs.begin(), libs.end(), name) != libs.end() &&
            std::find(ordered.begin(), ordered.end(), name) == ordered.end()) {
            ordered.push_back(name);
        }
    }
    for (const std::string& name : libs) {
        if (std::find(ordered.begin(), ordered.end(), name) == ordered.end()) ordered.push_back(name);
    }

    const Bytes applicationJar = application.finish();
    const Result<std::string> appPath = writePart(dest, applicationJar.data(), applicationJar.size());
    if (!appPath.ok()) return appPath.status();
    parts.application = {*appPath, dest};
    for (const std::string& name : ordered) {
        Bytes data;
        bool found = false;
        std::string problem;
        if (!readJarEntry(jar, name, found, data, &problem) || !found) {
            return failure("--main-jar: the Spring Boot jar '" + shownName + "': entry '" + name + "' " +
                           (problem.empty() ? "cannot be read" : problem));
        }
        const std::string libDest = dest.substr(0, dest.rfind('/') + 1) + "lib/" + name.substr(lib.size());
        const Result<std::string> path = writePart(libDest, data.data(), data.size());
        if (!path.ok()) return path.status();
        parts.libs.push_back({*path, libDest});
    }
    parts.note = "laid out for the application class loader: its classes as " + dest + " and its " +
                 std::to_string(parts.libs.size()) + " libraries in lib/ beside it (" +
                 (indexText.empty() ? "the jar's order" : "the order of " + index) + "), main class " +
                 parts.startClass + " (Start-Class)";
    return parts;
}

Result<bool> takeSpringBootJar(const Bytes& jar, const std::string& manifest, const std::string& layoutWord,
                               bool withInput, AppInputs& inputs) {
    const std::optional<SpringBootLayout> layout = springBootLayout(layoutWord);
    if (!layout) return failure("--spring-boot-layout needs extract, embed or jar, got '" + layoutWord + "'");  // checked before
    const InputFile main = inputs.jars.back();
    if (!isSpringBootJar(jar, manifest)) {
        if (!layoutWord.empty()) {
            inputs.warnings.push_back("'" + main.path + "' is no Spring Boot jar; --spring-boot-layout changes nothing");
        }
        return false;
    }
    if (*layout == SpringBootLayout::kJar) {
        inputs.notes.push_back("Spring Boot jar " + main.path + ": kept whole (--spring-boot-layout jar), started " +
                               "by Spring Boot's loader, which reads its nested jars itself");
        return false;
    }
    if (*layout == SpringBootLayout::kEmbed && withInput) {
        return failure("--spring-boot-layout embed: the jars of --input would come before the Spring Boot jar's; "
                       "pack them with --embed-jar instead of --input");
    }
    Result<SpringBootParts> parts = unpackSpringBootJar(jar, manifest, main.path, main.dest);
    if (!parts.ok()) return parts.status();
    inputs.jars.pop_back();
    std::vector<InputFile>& to = *layout == SpringBootLayout::kEmbed ? inputs.embedded : inputs.jars;
    to.push_back(parts->application);
    to.insert(to.end(), parts->libs.begin(), parts->libs.end());
    inputs.mainClass = parts->startClass;
    inputs.notes.push_back("Spring Boot jar " + main.path + ": " + parts->note +
                           (*layout == SpringBootLayout::kEmbed ? ", the jars embedded" : ", the jars extracted") +
                           "; --spring-boot-layout jar keeps it whole");
    return true;
}

}  // namespace carrier::pack
