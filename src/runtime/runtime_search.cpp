// The wider runtime search. Each source is searched with the rules of the
// registered runtimes (the current version first when it is in the range,
// otherwise the highest version in the range, the first of equals); the first
// source with a usable runtime ends the search.
#include "runtime/runtime_search.h"

#include <cstring>

#include "platform/environment.h"
#include "platform/files.h"
#include "platform/held_folder.h"
#include "platform/limits.h"
#include "platform/process.h"
#include "platform/runtime_catalog.h"
#include "runtime/java_layout.h"
#include "runtime/registry_reader.h"
#include "support/debug_log.h"
#include "support/text.h"
#include "support/tracked.h"

namespace carrier {

namespace {

constexpr uint32_t kResolvedSize = 4096;
constexpr uint32_t kHeadSize = 4096;
constexpr uint32_t kReleaseSize = 16384;

// Registry keys under which installers record their runtimes. Each version has
// a subkey of its own below the key; its values are found in that subkey or in
// the first of the listed subkeys below it that exists ("" is the version's
// subkey itself). A value naming the library wins over one naming the folder.
//
// Key (under SOFTWARE)               Below a version          Values                Documented by
// JavaSoft\Java Runtime Environment  -                        RuntimeLib, JavaHome  [1] [2]
// JavaSoft\JRE, JavaSoft\JDK         -                        RuntimeLib, JavaHome  [3] [4] [5]
// JavaSoft\Java Development Kit      -                        RuntimeLib, JavaHome  [3] [6]
// Eclipse Adoptium\JDK, \JRE         hotspot\MSI, openj9\MSI  Path                  [7]
// Eclipse Foundation\JDK, \JRE       hotspot\MSI, MSI         Path                  [8]
// AdoptOpenJDK\JDK, \JRE             hotspot\MSI, openj9\MSI  Path                  [9]
// Semeru\JDK, \JRE (IBM Semeru)      openj9\MSI               Path                  [10] (b)
// Microsoft\JDK                      hotspot\MSI              Path                  [11]
// Azul Systems\Zulu, \Zulu 32-bit    -                        InstallationPath      [12] [10]
// BellSoft\Liberica                  -                        InstallationPath      [10] (a)
//
// [1] Java 1.3 and later: http://java.sun.com/j2se/1.4.2/runtime_win32.html
// [2] Amazon Corretto 8: https://github.com/corretto/corretto-8/issues/14
// [3] Oracle 9 and later:
//     https://docs.oracle.com/javase/9/install/installation-jdk-and-jre-microsoft-windows-platforms.htm
// [4] Red Hat build of OpenJDK: https://access.redhat.com/documentation/en-us/openjdk/11/html/
//     installing_and_using_openjdk_11_for_windows/openjdk_msi_installer_components
// [5] Amazon Corretto 11 and later: https://github.com/corretto/corretto-11/issues/301
// [6] Amazon Corretto 8 JDK: https://github.com/corretto/corretto-8/issues/40
// [7] the Adoptium installer, wix/Main.*.wxs: key SOFTWARE\<manufacturer>\<category>\<version>\<jvm>\MSI,
//     value Path; https://github.com/adoptium/installer
// [8] the first Temurin installers: https://github.com/adoptium/installer/blob/master/CONFIGURATION.md
// [9] https://github.com/adoptium/temurin-build/issues/459
// [10] https://github.com/DigitalMediaServer/NsJavaLocator (the keys it reads)
// [11] https://github.com/dotnet/android-tools/commit/42bbef8 (MicrosoftOpenJdkLocations)
// [12] https://github.com/dotnet/android-tools (AzulJdkLocations)
// (a) BellSoft documents no value name; InstallationPath is the one tools read.
// (b) IBM documents none; the shape is the Adoptium installer's [7], as tools read it.
//
// Amazon Corretto and the Red Hat build register under the JavaSoft keys only.
struct RegistryEntry {
    const char* path;
    const char* below[3];
    const char* libraryValue;
    const char* folderValue;
};

const RegistryEntry kRegistry[] = {
    {"SOFTWARE\\JavaSoft\\Java Runtime Environment", {""}, "RuntimeLib", "JavaHome"},
    {"SOFTWARE\\JavaSoft\\JRE", {""}, "RuntimeLib", "JavaHome"},
    {"SOFTWARE\\JavaSoft\\JDK", {""}, "RuntimeLib", "JavaHome"},
    {"SOFTWARE\\JavaSoft\\Java Development Kit", {""}, "RuntimeLib", "JavaHome"},
    {"SOFTWARE\\Eclipse Adoptium\\JDK", {"hotspot\\MSI", "openj9\\MSI"}, nullptr, "Path"},
    {"SOFTWARE\\Eclipse Adoptium\\JRE", {"hotspot\\MSI", "openj9\\MSI"}, nullptr, "Path"},
    {"SOFTWARE\\Eclipse Foundation\\JDK", {"hotspot\\MSI", "MSI"}, nullptr, "Path"},
    {"SOFTWARE\\Eclipse Foundation\\JRE", {"hotspot\\MSI", "MSI"}, nullptr, "Path"},
    {"SOFTWARE\\AdoptOpenJDK\\JDK", {"hotspot\\MSI", "openj9\\MSI"}, nullptr, "Path"},
    {"SOFTWARE\\AdoptOpenJDK\\JRE", {"hotspot\\MSI", "openj9\\MSI"}, nullptr, "Path"},
    {"SOFTWARE\\Semeru\\JDK", {"openj9\\MSI"}, nullptr, "Path"},
    {"SOFTWARE\\Semeru\\JRE", {"openj9\\MSI"}, nullptr, "Path"},
    {"SOFTWARE\\Microsoft\\JDK", {"hotspot\\MSI"}, nullptr, "Path"},
    {"SOFTWARE\\Azul Systems\\Zulu", {""}, nullptr, "InstallationPath"},
    {"SOFTWARE\\Azul Systems\\Zulu 32-bit", {""}, nullptr, "InstallationPath"},
    {"SOFTWARE\\BellSoft\\Liberica", {""}, nullptr, "InstallationPath"},
};

// Where each key is looked for. HKEY_CURRENT_USER\Software is one key for both
// bitnesses, so per-user installs are read in one view only.
struct RegistryPlace {
    plat::Hive hive;
    plat::RegistryView view;
    const char* label;
};
const RegistryPlace kPlaces[] = {
    {plat::Hive::LocalMachine, plat::RegistryView::Own, "HKLM"},
    {plat::Hive::LocalMachine, plat::RegistryView::Other, "HKLM (other view)"},
    {plat::Hive::CurrentUser, plat::RegistryView::Own, "HKCU"},
};

struct Range {
    VersionKey minimum;
    VersionKey maximum;
    bool admits(VersionKey v) const { return minimum <= v && v <= maximum; }
};

// An elevated launcher loads a library only where the user's ordinary processes
// (and other users) cannot have put it, whichever source names it, or they would
// run code with rights they do not have: a registered path is the machine's, the
// folders on it need not be.
bool gElevated = false;

enum class Verdict { Usable, NoLibrary, WrongMachine, OutOfRange, UserWritable };

const char* verdictText(Verdict v) {
    switch (v) {
        case Verdict::Usable:
            return "in range";
        case Verdict::NoLibrary:
            return "no VM library";
        case Verdict::WrongMachine:
            return "VM library built for another machine type";
        case Verdict::OutOfRange:
            return "version out of range";
        case Verdict::UserWritable:
            return "the user's ordinary processes may change it, and this one is elevated";
    }
    return "";
}

struct Candidate {
    const char* where = nullptr;    // the library, or where it was looked for
    const char* version = nullptr;  // as found, for the log and the report
    VersionKey key = 0;
    Verdict verdict = Verdict::NoLibrary;
    bool usable() const { return verdict == Verdict::Usable; }
};

// The runtime that came closest to being used: the best verdict first (out of
// range before the wrong machine before no library), then the version nearest
// the range, then the first found.
struct Closest {
    bool found = false;
    Candidate candidate;
    VersionKey distance = 0;
};
Closest gClosest;

int verdictRank(Verdict v) {
    switch (v) {
        case Verdict::OutOfRange:
            return 4;
        case Verdict::UserWritable:
            return 3;
        case Verdict::WrongMachine:
            return 2;
        default:
            return 1;
    }
}

void consider(const Candidate& c, const Range& range) {
    if (c.usable()) return;
    const VersionKey distance = c.verdict != Verdict::OutOfRange ? 0
                                : c.key < range.minimum          ? range.minimum - c.key
                                                                 : c.key - range.maximum;
    const bool better =
        !gClosest.found || verdictRank(c.verdict) > verdictRank(gClosest.candidate.verdict) ||
        (verdictRank(c.verdict) == verdictRank(gClosest.candidate.verdict) && distance < gClosest.distance);
    if (!better) return;
    gClosest.found = true;
    gClosest.candidate = c;
    gClosest.distance = distance;
}

bool machineFits(const char* library) {
    uint8_t head[kHeadSize];
    const int32_t n = plat::readFileHead(library, head, kHeadSize);
    const uint32_t machine = n > 0 ? libraryMachine(head, static_cast<size_t>(n)) : 0;
    const uint32_t wanted = plat::ownLibraryMachine();
    // A file that is no library we know is left to the loader to refuse.
    return machine == 0 || wanted == 0 || machine == wanted;
}

Candidate judge(const char* library, const char* where, const char* version, const Range& range) {
    Candidate c;
    char checked[plat::kMaxPath * 2];
    c.where = library != nullptr ? library : where;
    c.version = version != nullptr ? version : "";
    c.key = makeVersionKey(version, 0);
    if (library == nullptr || !plat::pathExists(library)) {
        c.verdict = Verdict::NoLibrary;
    } else if (!machineFits(library)) {
        c.verdict = Verdict::WrongMachine;
    } else if (gElevated && !plat::trustedForElevated(library, checked, sizeof checked)) {
        c.verdict = Verdict::UserWritable;
    } else {
        // The library is loaded by the path that was checked, never by a name that could be
        // pointed elsewhere after the check.
        if (gElevated) c.where = trackedDup(checked);
        c.verdict = range.admits(c.key) ? Verdict::Usable : Verdict::OutOfRange;
    }
    debugLog("search.candidate=%s version=%s (%s)", c.where, c.version, verdictText(c.verdict));
    consider(c, range);
    return c;
}

// A new tracked text holding length characters from start.
char* partOf(const char* start, size_t length) {
    char* part = static_cast<char*>(trackedAlloc(static_cast<int32_t>(length + 1)));
    std::memcpy(part, start, length);
    part[length] = '\0';
    return part;
}

// A folder given without its trailing separator, so that joined paths read well.
const char* trimmedFolder(const char* folder) {
    char* copy = trackedDup(folder);
    size_t n = std::strlen(copy);
    while (n > 1 && (copy[n - 1] == '/' || copy[n - 1] == '\\')) copy[--n] = '\0';
    return copy;
}

const char* libraryIn(const char* folder) {
    for (const char* const* place = runtimeLibraryPlaces(); *place != nullptr; ++place) {
        const char* path = plat::joinPath(folder, *place);
        if (plat::pathExists(path)) return path;
    }
    return nullptr;
}

const char* lastName(const char* folder) {
    const char* name = folder;
    for (const char* p = folder; *p != '\0'; ++p) {
        if (*p == '/' || *p == '\\') name = p + 1;
    }
    return name;
}

// A runtime known by its folder: the version from its release file, else from
// the folder's name (jdk-17.0.2, zulu-17).
Candidate judgeFolder(const char* folder, const Range& range) {
    const char* home = trimmedFolder(folder);
    const char* version = releaseVersion(home);
    return judge(libraryIn(home), home, version != nullptr ? version : lastName(home), range);
}

Candidate judgeSubkey(const KeyTree& tree, const RegistryEntry& entry, const char* name, const Range& range) {
    const char* library = nullptr;
    const char* folder = nullptr;
    for (const char* below : entry.below) {
        if (below == nullptr) break;
        OpenKey key(tree, *below != '\0' ? formatText("%s\\%s", name, below) : name);
        if (!key.isOpen()) continue;
        library = key.read(entry.libraryValue);
        folder = key.read(entry.folderValue);
        break;
    }
    if (folder != nullptr) folder = trimmedFolder(folder);
    // A library value that names nothing is passed over for the folder's own library.
    if ((library == nullptr || !plat::pathExists(library)) && folder != nullptr) {
        const char* inFolder = libraryIn(folder);
        if (inFolder != nullptr) library = inFolder;
    }
    const char* version = folder != nullptr ? releaseVersion(folder) : nullptr;
    return judge(library, folder != nullptr ? folder : name, version != nullptr ? version : name, range);
}

const char* searchTree(const KeyTree& tree, const RegistryEntry& entry, const char* label, const Range& range) {
    debugLog("search.source=%s", label);
    OpenKey root(tree, nullptr);
    if (!root.isOpen()) {
        debugLog("search.source.absent");
        return nullptr;
    }
    const char* current = root.read("CurrentVersion");
    if (current != nullptr) {
        debugLog("search.current=%s", current);
        const Candidate c = judgeSubkey(tree, entry, current, range);
        if (c.usable()) {
            debugLog("search.taken=%s", c.where);
            return c.where;
        }
    }
    Candidate best;
    forEachSubkey(root, [&](const char* name) {
        const Candidate c = judgeSubkey(tree, entry, name, range);
        if (c.usable() && c.key > best.key) best = c;
    });
    if (!best.usable()) return nullptr;
    debugLog("search.taken=%s", best.where);
    return best.where;
}

const char* searchFolderSource(const char* label, const char* folder, const Range& range) {
    debugLog("search.source=%s", label);
    if (folder == nullptr) {
        debugLog("search.source.absent");
        return nullptr;
    }
    const Candidate c = judgeFolder(folder, range);
    if (!c.usable()) return nullptr;
    debugLog("search.taken=%s", c.where);
    return c.where;
}

// A variable's value; nullptr when it is unset or empty.
const char* environmentValue(const char* name) {
    const char* value = plat::envValue(name);
    return value != nullptr && *value != '\0' ? value : nullptr;
}

// The runtime folder of the first java command on PATH, links resolved: a
// shared command folder (/usr/bin, Oracle's javapath) leads to the runtime the
// links point at.
const char* javaOnPath() {
    const char* path = environmentValue("PATH");
    if (path == nullptr) return nullptr;
    const char separator = plat::listSeparator();
    const char* start = path;
    for (;;) {
        const char* end = std::strchr(start, separator);
        const size_t length = end != nullptr ? static_cast<size_t>(end - start) : std::strlen(start);
        // An entry may stand in double quotes, as Windows allows for folders with a separator in their name.
        const bool quoted = length >= 2 && start[0] == '"' && start[length - 1] == '"';
        if (length > (quoted ? 2u : 0u)) {
            const char* folder = trimmedFolder(quoted ? partOf(start + 1, length - 2) : partOf(start, length));
            const char* command = plat::joinPath(folder, javaCommandName());
            if (plat::pathExists(command) && !plat::isDirectory(command)) {
                debugLog("search.path.java=%s", command);
                char resolved[kResolvedSize];
                const char* real = plat::finalPath(command, resolved, sizeof resolved) ? resolved : command;
                // <runtime>/bin/java: two levels up.
                char* home = trackedDup(real);
                for (int level = 0; level < 2; ++level) {
                    char* cut = std::strrchr(home, plat::pathSeparator());
                    if (cut == nullptr || cut == home) return nullptr;
                    *cut = '\0';
                }
                return home;
            }
        }
        if (end == nullptr) return nullptr;
        start = end + 1;
    }
}

struct FolderScan {
    const char* root;
    const Range* range;
    Candidate best;
};

void visitRuntimeFolder(const plat::DirEntry& entry, void* context) {
    auto* scan = static_cast<FolderScan*>(context);
    if (entry.name[0] == '.') return;
    const char* folder = plat::joinPath(scan->root, entry.name);
    if (!plat::isDirectory(folder)) return;
    const Candidate c = judgeFolder(folder, *scan->range);
    // Equal versions: the first in name order, for the same result on every run.
    if (c.usable() &&
        (c.key > scan->best.key || (c.key == scan->best.key && std::strcmp(c.where, scan->best.where) < 0)))
        scan->best = c;
}

const char* searchFolderRoot(const char* root, const Range& range) {
    debugLog("search.source=%s", root);
    FolderScan scan{root, &range, Candidate{}};
    if (!plat::isDirectory(root) || !plat::listFolder(root, visitRuntimeFolder, &scan)) {
        debugLog("search.source.absent");
        return nullptr;
    }
    if (!scan.best.usable()) return nullptr;
    debugLog("search.taken=%s", scan.best.where);
    return scan.best.where;
}

bool startsWith(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

}  // namespace

bool wideSearchWanted(const PackageVars& vars) { return vars.has(VarKey::kRuntimeSearch); }

const char* packageDownloadUrl(const PackageVars& vars) {
    const char* value = vars.value(VarKey::kDownloadUrl);
    if (value == nullptr) return nullptr;
    char* url = trackedDup(value);
    char* out = url;
    for (const char* p = value; *p != '\0'; ++p) {
        if (p[0] == '%' && p[1] == '3' && (p[2] == 'D' || p[2] == 'd')) {
            *out++ = '=';
            p += 2;
        } else if (p[0] == '%' && p[1] == '2' && p[2] == '5') {
            *out++ = '%';
            p += 2;
        } else {
            *out++ = *p;
        }
    }
    *out = '\0';
    if (!startsWith(url, "https://") && !startsWith(url, "http://")) return nullptr;
    return url;
}

uint32_t libraryMachine(const uint8_t* head, size_t size) {
    if (size >= 0x40 && head[0] == 'M' && head[1] == 'Z') {
        const uint32_t peOffset =
            head[0x3C] | head[0x3D] << 8 | head[0x3E] << 16 | static_cast<uint32_t>(head[0x3F]) << 24;
        if (peOffset > size || size - peOffset < 6) return 0;
        const uint8_t* pe = head + peOffset;
        if (pe[0] != 'P' || pe[1] != 'E' || pe[2] != 0 || pe[3] != 0) return 0;
        return static_cast<uint32_t>(pe[4] | pe[5] << 8);
    }
    if (size >= 20 && head[0] == 0x7F && head[1] == 'E' && head[2] == 'L' && head[3] == 'F') {
        const uint32_t elfClass = head[4];
        const bool bigEndian = head[5] == 2;
        const uint32_t machine = bigEndian ? (head[18] << 8 | head[19]) : (head[18] | head[19] << 8);
        if (elfClass != 1 && elfClass != 2) return 0;
        return elfClass << 16 | machine;
    }
    return 0;
}

const char* releaseVersion(const char* folder) {
    const char* path = plat::joinPath(folder, "release");
    char* text = static_cast<char*>(trackedAlloc(kReleaseSize + 1));
    const int32_t n = plat::readFileHead(path, reinterpret_cast<uint8_t*>(text), kReleaseSize);
    if (n <= 0) return nullptr;
    text[n] = '\0';
    static const char kKey[] = "JAVA_VERSION=";
    for (const char* line = text; line != nullptr && *line != '\0';) {
        const char* end = std::strchr(line, '\n');
        const size_t length = end != nullptr ? static_cast<size_t>(end - line) : std::strlen(line);
        if (length > sizeof kKey - 1 && std::strncmp(line, kKey, sizeof kKey - 1) == 0) {
            const char* value = line + sizeof kKey - 1;
            size_t valueLength = length - (sizeof kKey - 1);
            if (valueLength > 0 && value[valueLength - 1] == '\r') --valueLength;
            if (valueLength >= 2 && value[0] == '"' && value[valueLength - 1] == '"') {
                ++value;
                valueLength -= 2;
            }
            if (valueLength == 0) return nullptr;
            return partOf(value, valueLength);
        }
        line = end != nullptr ? end + 1 : nullptr;
    }
    return nullptr;
}

const char* searchRuntimesWidely(VersionKey minimum, VersionKey maximum) {
    const Range range{minimum, maximum};
    gClosest = Closest{};
    gElevated = plat::processElevated();
    const char* found = searchTree(KeyTree::registered(), kRegistry[0], "registered runtimes", range);
    for (const RegistryEntry& entry : kRegistry) {
        for (const RegistryPlace& place : kPlaces) {
            if (found != nullptr) return found;
            // The registered runtimes' key in the launcher's own view was the first source.
            if (&entry == &kRegistry[0] && &place == &kPlaces[0]) continue;
            const KeyTree tree = KeyTree::inRegistry(place.hive, place.view, entry.path);
            if (!plat::hasRegistry()) continue;
            found = searchTree(tree, entry, formatText("%s\\%s", place.label, entry.path), range);
        }
    }
    if (found == nullptr) found = searchFolderSource("JAVA_HOME", environmentValue("JAVA_HOME"), range);
    if (found == nullptr) found = searchFolderSource("PATH", javaOnPath(), range);
    for (const char* const* root = plat::runtimeFolderRoots(); found == nullptr && *root != nullptr; ++root)
        found = searchFolderRoot(*root, range);
    if (found == nullptr) debugLog("search.none");
    return found;
}

const char* runtimeSearchNote(const PackageVars& vars) {
    // Without a maxver the note names no upper bound ("or later"), though the default accepts every version.
    const char* minimum = vars.valueOrDefault(VarKey::kMinVer);
    const char* maximum = vars.value(VarKey::kMaxVer);
    const char* needed =
        maximum != nullptr ? formatText("%s to %s", minimum, maximum) : formatText("%s or later", minimum);
    if (!gClosest.found) return formatText("Java needed: %s. No Java runtime was found on this computer.", needed);
    const Candidate& c = gClosest.candidate;
    const char* version = *c.version != '\0' ? formatText("version %s", c.version) : "unknown version";
    return formatText("Java needed: %s. Closest found: %s at %s, not used: %s.", needed, version, c.where,
                      verdictText(c.verdict));
}

}  // namespace carrier
