// The pack-time check of the main class: present in the packed jars (or as a packed class file)
// and holding a public static void main(String[]), so a misspelt --main fails here, once, instead
// of at every start of the package.
#include "pack/java/main_check.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <utility>

#include "pack/bytes.h"
#include "pack/java/zip_records.h"

namespace carrier::pack {

namespace {

using namespace zip;

constexpr uint16_t kAccPublic = 0x0001;
constexpr uint16_t kAccStatic = 0x0008;

uint16_t u16(const Bytes& b, size_t at) { return bytes::le16(b, at); }
uint32_t u32(const Bytes& b, size_t at) { return bytes::le32(b, at); }
uint16_t be16(const Bytes& b, size_t at) { return static_cast<uint16_t>((b[at] << 8) | b[at + 1]); }
uint32_t be32(const Bytes& b, size_t at) { return (uint32_t{be16(b, at)} << 16) | be16(b, at + 2); }

// Where a jar's central directory lies: [start, end). False when the archive cannot be read.
bool centralDirectory(const Bytes& zip, size_t& start, size_t& end) {
    if (zip.size() < kEndSize) return false;
    size_t record = std::string::npos;
    const size_t lowest = zip.size() > kEndSize + 0xFFFF ? zip.size() - kEndSize - 0xFFFF : 0;
    for (size_t p = zip.size() - kEndSize + 1; p-- > lowest;) {
        if (u32(zip, p) == kEndSig && p + kEndSize + u16(zip, p + 20) == zip.size()) {
            record = p;
            break;
        }
    }
    if (record == std::string::npos) return false;
    const size_t cenSize = u32(zip, record + 12);
    start = u32(zip, record + 16);
    if (start + cenSize > record) return false;
    end = start + cenSize;
    return true;
}

// Deflate gives at most 1032 bytes for each compressed byte; an entry that claims more is
// damaged or made to exhaust memory, and its claim is not allocated.
constexpr uint64_t kMaxDeflateRatio = 1032;

// The bytes of the entry whose central directory record is at p. False when they cannot be read;
// problem then says why when the entry claims more than it can hold.
bool entryData(const Bytes& zip, size_t p, Bytes& data, std::string* problem = nullptr) {
    const uint16_t method = u16(zip, p + 10);
    const size_t compressed = u32(zip, p + 20);
    const size_t size = u32(zip, p + 24);
    const size_t local = u32(zip, p + 42);
    if (local + kLocSize > zip.size() || u32(zip, local) != kLocSig) return false;
    const size_t start = local + kLocSize + u16(zip, local + 26) + u16(zip, local + 28);
    if (start + compressed > zip.size()) return false;
    if (method == kStored) {
        data.assign(zip.begin() + static_cast<long>(start), zip.begin() + static_cast<long>(start + compressed));
        return true;
    }
    if (method != kDeflated) return false;
    if (uint64_t{size} > uint64_t{compressed} * kMaxDeflateRatio + 64) {
        if (problem != nullptr) {
            *problem = "says it holds " + std::to_string(size) + " bytes, more than its " + std::to_string(compressed) +
                       " compressed bytes can give";
        }
        return false;
    }
    data.assign(size, 0);
    z_stream stream{};
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return false;
    stream.next_in = const_cast<Bytef*>(zip.data() + start);
    stream.avail_in = static_cast<uInt>(compressed);
    stream.next_out = data.data();
    stream.avail_out = static_cast<uInt>(size);
    const int status = inflate(&stream, Z_FINISH);
    inflateEnd(&stream);
    return status == Z_STREAM_END && stream.total_out == size;
}

// Calls visit with the name and central directory record of every entry in order; visit returns
// false to stop. False when the archive cannot be read.
template <typename Visit>
bool forEachEntry(const Bytes& zip, Visit visit) {
    size_t p = 0, end = 0;
    if (!centralDirectory(zip, p, end)) return false;
    while (p < end) {
        if (p + kCenSize > end || u32(zip, p) != kCenSig) return false;
        const size_t nameLength = u16(zip, p + 28);
        const size_t next = p + kCenSize + nameLength + u16(zip, p + 30) + u16(zip, p + 32);
        if (next > end) return false;
        if (!visit(std::string(reinterpret_cast<const char*>(zip.data() + p + kCenSize), nameLength), p)) break;
        p = next;
    }
    return true;
}

// A jar's entry by name. Returns false when the archive cannot be read at all; found tells
// whether the entry exists, data holds its bytes; problem says why an entry that exists cannot be
// read, when the entry is at fault.
bool zipEntry(const Bytes& zip, const std::string& name, bool& found, Bytes& data, std::string* problem) {
    found = false;
    bool readable = true;
    const bool listed = forEachEntry(zip, [&](const std::string& entry, size_t p) {
        if (entry != name) return true;
        readable = entryData(zip, p, data, problem);
        found = readable;
        return false;
    });
    return listed && readable;
}

// What a class file says about itself: whether it declares a public static main(String[]), and
// its superclass (empty for none or when the file cannot be read).
struct ClassFacts {
    bool readable = false;
    bool hasMain = false;
    std::string superName;
    // Methods it calls: "owner.name" of every method reference in its constant pool.
    std::vector<std::string> calls;
};

ClassFacts readClass(const Bytes& c) {
    ClassFacts facts;
    if (c.size() < 10 || be32(c, 0) != 0xCAFEBABEu) return facts;
    const size_t count = be16(c, 8);
    std::vector<std::string> utf8(count);
    std::vector<uint16_t> classNameIndex(count, 0);
    std::vector<std::pair<uint16_t, uint16_t>> pairs(count, {0, 0});  // method refs and names-and-types
    std::vector<size_t> methodRefs;
    size_t p = 10;
    for (size_t i = 1; i < count; ++i) {
        if (p >= c.size()) return facts;
        const uint8_t tag = c[p];
        switch (tag) {
            case 1: {
                if (p + 3 > c.size()) return facts;
                const size_t n = be16(c, p + 1);
                if (p + 3 + n > c.size()) return facts;
                utf8[i].assign(reinterpret_cast<const char*>(c.data() + p + 3), n);
                p += 3 + n;
                break;
            }
            case 7:
                if (p + 3 > c.size()) return facts;
                classNameIndex[i] = be16(c, p + 1);
                p += 3;
                break;
            case 8:
            case 16:
            case 19:
            case 20:
                p += 3;
                break;
            case 15:
                p += 4;
                break;
            case 10:
            case 11:
            case 12:
                if (p + 5 > c.size()) return facts;
                pairs[i] = {be16(c, p + 1), be16(c, p + 3)};
                if (tag != 12) methodRefs.push_back(i);
                p += 5;
                break;
            case 3:
            case 4:
            case 9:
            case 17:
            case 18:
                p += 5;
                break;
            case 5:
            case 6:
                p += 9;
                ++i;  // takes two slots
                break;
            default:
                return facts;
        }
    }
    const auto utf8At = [&](size_t index) { return index < count ? utf8[index] : std::string(); };
    for (const size_t ref : methodRefs) {
        const uint16_t owner = pairs[ref].first;
        const uint16_t nameAndType = pairs[ref].second;
        if (owner >= count || nameAndType >= count) continue;
        facts.calls.push_back(utf8At(classNameIndex[owner]) + "." + utf8At(pairs[nameAndType].first));
    }
    if (p + 8 > c.size()) return facts;
    const uint16_t super = be16(c, p + 4);
    const size_t interfaces = be16(c, p + 6);
    p += 8 + 2 * interfaces;
    if (super > 0 && super < count && classNameIndex[super] < count) facts.superName = utf8[classNameIndex[super]];
    // fields, then methods: access, name, descriptor, attributes (each a name, a length, bytes)
    for (int table = 0; table < 2; ++table) {
        if (p + 2 > c.size()) return facts;
        const size_t members = be16(c, p);
        p += 2;
        for (size_t m = 0; m < members; ++m) {
            if (p + 8 > c.size()) return facts;
            const uint16_t access = be16(c, p);
            const uint16_t name = be16(c, p + 2);
            const uint16_t descriptor = be16(c, p + 4);
            size_t attributes = be16(c, p + 6);
            p += 8;
            while (attributes-- > 0) {
                if (p + 6 > c.size()) return facts;
                p += 6 + be32(c, p + 2);
            }
            if (table == 1 && name < count && descriptor < count && utf8[name] == "main" &&
                utf8[descriptor] == "([Ljava/lang/String;)V" &&
                (access & (kAccPublic | kAccStatic)) == (kAccPublic | kAccStatic))
                facts.hasMain = true;
        }
    }
    facts.readable = true;
    return facts;
}

// Calls through which code finds the jar file that holds a class or resource: the location of a
// class's code source, and the jar file behind a jar: URL.
const char* const kJarLocatingCalls[] = {"java/security/ProtectionDomain.getCodeSource",
                                         "java/net/JarURLConnection.getJarFileURL",
                                         "java/net/JarURLConnection.getJarFile"};

}  // namespace

bool readJarEntry(const Bytes& jar, const std::string& name, bool& found, Bytes& data, std::string* problem) {
    return zipEntry(jar, name, found, data, problem);
}

bool isZip(const Bytes& jar) {
    size_t start = 0, end = 0;
    return centralDirectory(jar, start, end);
}

bool jarCentralDirectory(const Bytes& jar, size_t& start, size_t& end) { return centralDirectory(jar, start, end); }

bool forEachJarEntry(const Bytes& jar, const std::function<bool(const std::string&)>& want,
                     const std::function<void(const std::string&, const Bytes&)>& visit) {
    Bytes data;
    return forEachEntry(jar, [&](const std::string& name, size_t p) {
        if (want(name) && entryData(jar, p, data)) visit(name, data);
        return true;
    });
}

std::vector<std::string> jarLocatingClasses(const Bytes& jar) {
    std::vector<std::string> found;
    forEachEntry(jar, [&](const std::string& name, size_t p) {
        const size_t n = name.size();
        if (n <= 6 || name.compare(n - 6, 6, ".class") != 0) return true;
        Bytes bytes;
        if (!entryData(jar, p, bytes)) return true;
        // Most classes name none of these methods; the constant pool is read only for those
        // whose bytes hold one of the names.
        static const char* const kNames[] = {"getCodeSource", "getJarFile"};
        bool mentions = false;
        for (const char* method : kNames) {
            mentions = mentions || std::search(bytes.begin(), bytes.end(), method, method + std::strlen(method)) !=
                                       bytes.end();
        }
        if (!mentions) return true;
        const ClassFacts facts = readClass(bytes);
        for (const std::string& call : facts.calls) {
            if (std::find(std::begin(kJarLocatingCalls), std::end(kJarLocatingCalls), call) !=
                std::end(kJarLocatingCalls)) {
                found.push_back(name.substr(0, n - 6));
                break;
            }
        }
        return true;
    });
    return found;
}

Status checkMainClass(const std::string& mainClass, const std::vector<NamedJar>& jars,
                      const std::vector<FileEntry>& files) {
    std::string name = mainClass;
    for (char& ch : name) {
        if (ch == '.') ch = '/';
    }
    bool anyReadable = false;
    std::string damaged;  // the refusal for an entry that claims more than it holds
    // The class file of a binary name, from the first place that has it, as the class path is searched.
    const auto find = [&](const std::string& internal, Bytes& bytes) {
        const std::string entry = internal + ".class";
        for (const FileEntry& file : files) {
            if (file.path == entry) {
                bytes = file.data;
                return true;
            }
        }
        for (const NamedJar& jar : jars) {
            bool found = false;
            std::string problem;
            if (!zipEntry(*jar.bytes, entry, found, bytes, &problem)) {
                if (problem.empty()) continue;
                damaged = "jar '" + jar.name + "': entry '" + entry + "' " + problem;
                return false;
            }
            anyReadable = true;
            if (found) return true;
        }
        return false;
    };

    Bytes bytes;
    const bool present = find(name, bytes);
    if (!damaged.empty()) return failure(damaged);
    if (!present) {
        // Without a jar that can be read there is nothing to tell from.
        if (!anyReadable) return {};
        return failure("main class '" + mainClass + "' is not in the packed jars (check --main, or pass --no-check)");
    }
    // main may be inherited; a superclass outside the package cannot be looked at, so it passes.
    for (int depth = 0; depth < 32; ++depth) {
        const ClassFacts facts = readClass(bytes);
        if (!facts.readable || facts.hasMain) return {};
        if (facts.superName.empty() || facts.superName == "java/lang/Object") break;
        if (!find(facts.superName, bytes)) return damaged.empty() ? Status() : failure(damaged);
    }
    return failure("main class '" + mainClass +
                   "' has no public static void main(String[]) method (or pass --no-check)");
}

}  // namespace carrier::pack
