// Registered Java runtimes on POSIX systems, presented the way the Windows
// registry presents them. JAVA_HOME stands for "CurrentVersion"; every JDK
// folder under the catalog roots whose release file names a JAVA_VERSION is a
// subkey of that name, with lib/server/libjvm.so as its "RuntimeLib".
//
// The catalog roots are /usr/lib/jvm unless CARRIER_JVM_ROOTS (a ':' list)
// names others. With the default roots and no JAVA_HOME, the JDK of the
// system's java command is the current version, as the machine's own choice;
// a catalog named by CARRIER_JVM_ROOTS stands alone.
//
// Only the JDKs whose VM library this launcher can load belong to its catalog, as a
// registry view holds only the runtimes of the launcher's own kind: a multiarch system keeps
// java-17-openjdk-amd64 beside java-17-openjdk-arm64, and JAVA_HOME may name either. A JDK
// of another machine is passed over, with the reason in the debug log, and the search goes on.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#include <limits.h>
#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/environment.h"
#include "platform/files.h"
#include "platform/runtime_catalog.h"
#include "support/debug_log.h"

namespace plat {

bool envNamesIgnoreCase() { return false; }

namespace {

const char kDefaultRoots[] = "/usr/lib/jvm";
const char kSystemJava[] = "/etc/alternatives/java";
const char kRuntimeLib[] = "/lib/server/libjvm.so";

struct Jdk {
    std::string version;
    std::string folder;
};

// The JAVA_VERSION value of a JDK's release file: JAVA_VERSION="17.0.15".
bool readJavaVersion(const std::string& folder, std::string* version) {
    std::ifstream release(folder + "/release");
    static const std::string kKey = "JAVA_VERSION=";
    std::string line;
    while (std::getline(release, line)) {
        if (line.compare(0, kKey.size(), kKey) != 0) continue;
        std::string value = line.substr(kKey.size());
        if (!value.empty() && value.back() == '\r') value.pop_back();
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        if (value.empty()) return false;
        *version = value;
        return true;
    }
    return false;
}

const char* catalogRootsOverride() { return std::getenv("CARRIER_JVM_ROOTS"); }

const char* machineName(uint32_t machine) {
    switch (machine) {
        case 2u << 16 | 62:
            return "x86-64";
        case 2u << 16 | 183:
            return "aarch64";
        case 1u << 16 | 3:
            return "x86";
        case 1u << 16 | 40:
            return "32-bit ARM";
        default:
            return "another machine";
    }
}

// Whether the JDK's VM library is built for this process. A library whose header cannot be
// read or is no ELF file is left to the loader to refuse, as before.
bool loadsHere(const std::string& folder) {
    const std::string library = folder + kRuntimeLib;
    uint8_t head[20];
    const int32_t n = readFileHead(library.c_str(), head, sizeof head);
    if (n != static_cast<int32_t>(sizeof head) || head[0] != 0x7F || head[1] != 'E' || head[2] != 'L' ||
        head[3] != 'F' || head[5] != 1)
        return true;
    const uint32_t machine = static_cast<uint32_t>(head[4]) << 16 | head[18] | head[19] << 8;
    const uint32_t own = ownLibraryMachine();
    if (own == 0 || machine == own) return true;
    carrier::debugLog("jvm.othermachine=%s (a library for %s; this launcher loads %s)", library.c_str(),
                      machineName(machine), machineName(own));
    return false;
}

// The folder that stands for "CurrentVersion". JAVA_HOME decides when it is
// set, even to the empty text (then there is none); otherwise, with the
// default catalog, the JDK that the system's java command, <jdk>/bin/java,
// belongs to.
bool currentJdkFolder(std::string* folder) {
    const char* home = std::getenv("JAVA_HOME");
    if (home != nullptr) {
        *folder = home;
        return !folder->empty();
    }
    if (catalogRootsOverride() != nullptr) return false;
    char resolved[PATH_MAX];
    if (realpath(kSystemJava, resolved) == nullptr) return false;
    std::string path(resolved);
    for (int level = 0; level < 2; ++level) {
        const size_t slash = path.rfind('/');
        if (slash == std::string::npos || slash == 0) return false;
        path.erase(slash);
    }
    *folder = path;
    return true;
}

bool currentJdk(Jdk* jdk) {
    return currentJdkFolder(&jdk->folder) && readJavaVersion(jdk->folder, &jdk->version) && loadsHere(jdk->folder);
}

// Every JDK under the roots, each root in turn and its folders in name order.
// A version already seen is left out, as a registry holds one subkey per
// name: Debian's java-1.17.0-openjdk-amd64 link to java-17-openjdk-amd64 is
// then a single runtime.
std::vector<Jdk> catalogJdks() {
    const char* named = catalogRootsOverride();
    const std::string roots = named != nullptr ? named : kDefaultRoots;
    std::vector<Jdk> jdks;
    size_t start = 0;
    while (start <= roots.size()) {
        size_t end = roots.find(':', start);
        if (end == std::string::npos) end = roots.size();
        const std::string root = roots.substr(start, end - start);
        start = end + 1;
        if (root.empty()) continue;
        DIR* dir = opendir(root.c_str());
        if (dir == nullptr) continue;
        std::vector<std::string> names;
        while (const dirent* e = readdir(dir)) {
            if (e->d_name[0] != '.') names.push_back(e->d_name);
        }
        closedir(dir);
        std::sort(names.begin(), names.end());
        for (const std::string& name : names) {
            Jdk jdk;
            jdk.folder = root + "/" + name;
            if (!readJavaVersion(jdk.folder, &jdk.version) || !loadsHere(jdk.folder)) continue;
            const bool seen =
                std::any_of(jdks.begin(), jdks.end(), [&](const Jdk& j) { return j.version == jdk.version; });
            if (!seen) jdks.push_back(jdk);
        }
    }
    return jdks;
}

bool copyOut(const std::string& value, char* buf, uint32_t size) {
    if (value.size() >= size) return false;
    std::memcpy(buf, value.c_str(), value.size() + 1);
    return true;
}

}  // namespace

struct RuntimeKey {
    bool isRoot;
    Jdk current;  // root: the "CurrentVersion" JDK, when there is one
    bool hasCurrent;
    std::vector<Jdk> subkeys;  // root: in enumeration order
    std::string folder;        // subkey: the JDK's folder
};

RuntimeKey* openRuntimeKey(const char* subkeyOrNull) {
    auto* key = new RuntimeKey{};
    key->isRoot = subkeyOrNull == nullptr;
    if (key->isRoot) {
        key->hasCurrent = currentJdk(&key->current);
        key->subkeys = catalogJdks();
        return key;
    }
    // The current JDK answers first for its version, as JAVA_HOME is the one
    // the user chose; then the first catalog folder of that version.
    Jdk current;
    if (currentJdk(&current) && current.version == subkeyOrNull) {
        key->folder = current.folder;
        return key;
    }
    for (const Jdk& jdk : catalogJdks()) {
        if (jdk.version == subkeyOrNull) {
            key->folder = jdk.folder;
            return key;
        }
    }
    delete key;
    return nullptr;
}

bool readRuntimeString(RuntimeKey* key, const char* valueName, char* buf, uint32_t size) {
    if (key == nullptr) return false;
    if (key->isRoot) {
        if (std::strcmp(valueName, "CurrentVersion") != 0 || !key->hasCurrent) return false;
        return copyOut(key->current.version, buf, size);
    }
    if (std::strcmp(valueName, "RuntimeLib") != 0) return false;
    return copyOut(key->folder + kRuntimeLib, buf, size);
}

bool enumRuntimeSubkey(RuntimeKey* key, uint32_t index, char* name, uint32_t size) {
    if (key == nullptr || !key->isRoot || index >= key->subkeys.size()) return false;
    return copyOut(key->subkeys[index].version, name, size);
}

void closeRuntimeKey(RuntimeKey* key) { delete key; }

}  // namespace plat

// The wider search. There is no registry here: the runtimes are found by their
// folders, and the libraries checked by their ELF header.
namespace plat {

bool hasRegistry() { return false; }
OwnedKey openRegistryKey(Hive, RegistryView, const char*) { return nullptr; }
bool readRegistryString(RuntimeKey*, const char*, char*, uint32_t) { return false; }
bool enumRegistrySubkey(RuntimeKey*, uint32_t, char*, uint32_t) { return false; }

int32_t readFileHead(const char* path, uint8_t* buf, uint32_t size) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return -1;
    file.read(reinterpret_cast<char*>(buf), size);
    return static_cast<int32_t>(file.gcount());
}

bool finalPath(const char* path, char* buf, uint32_t size) {
    char resolved[PATH_MAX];
    if (realpath(path, resolved) == nullptr) return false;
    return copyOut(resolved, buf, size);
}

uint32_t ownLibraryMachine() {
    // ELF class (1: 32-bit, 2: 64-bit) and e_machine.
#if defined(__x86_64__)
    return 2u << 16 | 62;  // EM_X86_64
#elif defined(__aarch64__)
    return 2u << 16 | 183;  // EM_AARCH64
#elif defined(__i386__)
    return 1u << 16 | 3;  // EM_386
#else
    return 0;
#endif
}

bool pathProtectedFromUser(const char* path) {
    char resolved[PATH_MAX];
    if (realpath(path, resolved) == nullptr) return false;
    std::string at = resolved;
    for (;;) {
        struct stat info;
        if (lstat(at.c_str(), &info) != 0) return false;
        if (info.st_uid != 0 && info.st_uid != geteuid()) return false;
        const bool othersWrite = (info.st_mode & (S_IWGRP | S_IWOTH)) != 0;
        if (othersWrite && !(S_ISDIR(info.st_mode) && (info.st_mode & S_ISVTX) != 0)) return false;
        if (at == "/") return true;
        const size_t slash = at.rfind('/');
        at = slash == 0 ? "/" : at.substr(0, slash);
    }
}

const char* const* runtimeFolderRoots() {
    // The folders of SDK managers and IDEs under the home folder, then the
    // machine's optional install folders; a catalog named by CARRIER_JVM_ROOTS
    // stands for the machine's folders and replaces those too.
    static const char* const kHomeFolders[] = {"/.sdkman/candidates/java", "/.jdks", "/.gradle/jdks",
                                               "/.asdf/installs/java"};
    static const char* const kMachineFolders[] = {"/opt", "/opt/java", "/usr/java", "/usr/local/java"};
    static std::vector<std::string> texts;
    static std::vector<const char*> roots;
    texts.clear();
    roots.clear();
    const char* home = std::getenv("HOME");
    if (home != nullptr && *home != '\0') {
        for (const char* folder : kHomeFolders) texts.push_back(std::string(home) + folder);
    }
    if (catalogRootsOverride() == nullptr) {
        for (const char* folder : kMachineFolders) texts.push_back(folder);
    }
    for (const std::string& text : texts) roots.push_back(text.c_str());
    roots.push_back(nullptr);
    return roots.data();
}

}  // namespace plat
