// The oldest Java an application runs on, read from its class files: a VM refuses a class file
// whose version is above its own, so the highest version among the packed jars and classes is
// the lowest Java the package can ask for. Multi-release jars keep the classes for later Javas
// under META-INF/versions/, and module-info.class is read only by Java 9 and later: neither
// raises the minimum.
#include "pack/java/main_check.h"

#include <fstream>
#include <iterator>

namespace carrier::pack {

namespace {

constexpr uint32_t kClassMagic = 0xCAFEBABEu;
// Java 1.4's class file version; the launcher's default minimum.
constexpr int kJava14Major = 48;

bool endsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

bool countsForMinimum(const std::string& name) {
    if (!endsWith(name, ".class") || name.rfind("META-INF/", 0) == 0) return false;
    const size_t slash = name.rfind('/');
    return name.compare(slash == std::string::npos ? 0 : slash + 1, std::string::npos, "module-info.class") != 0;
}

// The major version of a class file, 0 when the bytes are none.
int classMajor(const Bytes& c) {
    if (c.size() < 8) return 0;
    const uint32_t magic = (uint32_t{c[0]} << 24) | (uint32_t{c[1]} << 16) | (uint32_t{c[2]} << 8) | c[3];
    if (magic != kClassMagic) return 0;
    return (c[6] << 8) | c[7];
}

void consider(ClassVersion& highest, int major, const std::string& where) {
    if (major > highest.major) highest = {major, where};
}

}  // namespace

std::string javaForClassMajor(int major) {
    if (major <= kJava14Major) return "1.4";
    // 49 to 52 are Java 5 to 8, written the old way; 53 is Java 9, and each release one more.
    if (major <= 52) return "1." + std::to_string(major - 44);
    return std::to_string(major - 44);
}

ClassVersion highestClassVersion(const std::vector<std::string>& paths) {
    ClassVersion highest;
    for (const std::string& path : paths) {
        const bool jar = endsWith(path, ".jar") || endsWith(path, ".zip");
        if (!jar && !endsWith(path, ".class")) continue;
        std::ifstream in(path, std::ios::binary);
        const Bytes data{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        if (!jar) {
            if (countsForMinimum(path)) consider(highest, classMajor(data), path);
            continue;
        }
        forEachJarEntry(data, countsForMinimum, [&](const std::string& name, const Bytes& entry) {
            consider(highest, classMajor(entry), path + "!/" + name);
        });
    }
    return highest;
}

}  // namespace carrier::pack
