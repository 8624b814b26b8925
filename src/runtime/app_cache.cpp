#include "runtime/app_cache.h"

#include <cstring>
#include <string>
#include <vector>

#include "package/extract.h"
#include "package/format.h"
#include "package/vars.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/held_folder.h"
#include "platform/limits.h"
#include "platform/process.h"
#include "platform/texts.h"
#include "runtime/class_path.h"
#include "runtime/user_cache.h"
#include "support/debug_log.h"
#include "support/text.h"
#include "support/tracked.h"

namespace carrier {

namespace {

constexpr const char* kMarkerName = "carrier-app.marker";
constexpr const char* kMarkerHead = "carrier-app 1\n";

// One jar of the cache: where it comes from and its name below the package's folder.
struct CachedJar {
    const ExeSection* section;
    int32_t index;     // in the section table
    bool embedded;     // a Z section (the jar as it lies) or an F section's entry
    std::string name;  // relative, with '/'
    uint32_t size;     // the jar's length
};

const char* cachedPath(const char* folder, const std::string& name) { return nativePath(folder, name.c_str()); }

std::string hex64(uint64_t value) {
    return formatText("%08X%08X", static_cast<unsigned>(value >> 32), static_cast<unsigned>(value & 0xFFFFFFFFu));
}

bool isJarsSeparator(char c) { return c == ';' || c == plat::listSeparator(); }

// The items of a list of jars ("jars", "viamanifest"), as the class path names them.
std::vector<std::string> jarsItems(const PackageVars& vars, VarKey key = VarKey::kJars) {
    std::vector<std::string> items;
    const char* jars = vars.value(key);
    for (const char* p = jars != nullptr ? jars : ""; *p != '\0';) {
        if (isJarsSeparator(*p)) {
            ++p;
            continue;
        }
        const char* item = p;
        while (*p != '\0' && !isJarsSeparator(*p)) ++p;
        items.emplace_back(item, static_cast<size_t>(p - item));
    }
    return items;
}

// The file names carrier-pack recorded for the embedded jars, in section order ("embednames",
// separated by '/', which no file name holds). A name that could leave its folder or that a
// system refuses is none: that jar keeps its number alone.
std::vector<std::string> embeddedNames(const PackageVars& vars) {
    std::vector<std::string> names;
    const char* text = vars.value(VarKey::kEmbedNames);
    if (text == nullptr) return names;
    for (const char* p = text;; ++p) {
        const char* start = p;
        while (*p != '\0' && *p != '/') ++p;
        std::string name(start, static_cast<size_t>(p - start));
        const bool usable = !name.empty() && name != "." && name != ".." && name.size() <= 200 &&
                            name.find_first_of("\\:*?\"<>|") == std::string::npos;
        names.push_back(usable ? name : std::string());
        if (*p == '\0') break;
    }
    return names;
}

// Where an embedded jar lies in the package's folder: under its own file name, in a folder of
// its place so that two jars of one name stay apart, so that java.class.path shows the names the
// user packed; by its place alone when the package recorded none.
std::string embeddedName(const std::vector<std::string>& names, size_t place) {
    if (place == 0 || place > names.size() || names[place - 1].empty()) return formatText("embedded/%d.jar", static_cast<int>(place));
    return formatText("embedded/%d/", static_cast<int>(place)) + names[place - 1];
}

// The entry path of an F section and its data size, read from the descrambled head alone.
bool entryOf(const ExeSection& section, std::string* path, uint32_t* size) {
    uint8_t head[1 + kMaxEntryPath + kEntryDataOffset];
    const uint32_t length = section.length();
    const uint32_t headLength = length < sizeof head ? length : static_cast<uint32_t>(sizeof head);
    descrambleBytes(section.payload(), head, headLength);
    EntryLayout layout;
    if (parseEntryLayout(head, length, &layout) != EntryFault::None ||
        entryPathFault(layout.path, layout.pathLength) != EntryPathFault::None)
        return false;
    path->assign(layout.path, layout.pathLength);
    *size = layout.dataSize;
    return true;
}

// The package's content as far as the cache holds it: names, lengths and the check values of
// the sections, which the container stage has verified. Its hash names the cache's folder.
uint64_t contentKey(const std::vector<CachedJar>& jars) {
    std::string text = kMarkerHead;
    for (const CachedJar& jar : jars) {
        text += formatText("%c %u %s ", jar.embedded ? 'Z' : 'F', static_cast<unsigned>(jar.section->length()),
                           hex64(readLe64(jar.section->header + kPayloadCheckOffset)).c_str());
        text += jar.name + "\n";
    }
    return sectionHash(reinterpret_cast<const uint8_t*>(text.data()), static_cast<int32_t>(text.size()));
}

// The marker records every jar's size and the time it was written, so that a start can tell a
// jar that was changed or cut short after it was written without reading it. The text as the
// folder's files are now; none when a jar is missing or not of its size.
const char* markerText(const char* folder, const std::string& key, const std::vector<CachedJar>& jars) {
    std::string text = kMarkerHead;
    text += "key=" + key + "\n";
    for (const CachedJar& jar : jars) {
        int64_t size = -1;
        int64_t modified = 0;
        if (!plat::fileStamp(cachedPath(folder, jar.name), &size, &modified) || size != jar.size) {
            debugLog("appcache.altered=%s", jar.name.c_str());
            return nullptr;
        }
        text += formatText("%u %s ", static_cast<unsigned>(size), hex64(static_cast<uint64_t>(modified)).c_str());
        text += jar.name + "\n";
    }
    return trackedDup(text.c_str());
}

bool folderWhole(const char* folder, const std::string& key, const std::vector<CachedJar>& jars) {
    const char* expected = markerText(folder, key, jars);
    if (expected == nullptr) return false;
    const size_t length = std::strlen(expected);
    auto* marker = static_cast<char*>(trackedAlloc(static_cast<int32_t>(length + 2)));
    const int32_t n = plat::readFileHead(cachedPath(folder, kMarkerName), reinterpret_cast<uint8_t*>(marker),
                                         static_cast<uint32_t>(length + 1));
    const bool same = n >= 0 && static_cast<size_t>(n) == length && std::memcmp(marker, expected, length) == 0;
    trackedFree(marker, kFreePayload);
    return same;
}

bool writeJars(const char* folder, const std::vector<CachedJar>& jars) {
    if (!plat::createFolder(cachedPath(folder, std::string("files")), true) ||
        !plat::createFolder(cachedPath(folder, std::string("embedded")), true))
        return false;
    for (const CachedJar& jar : jars) {
        if (writingStopped()) return false;
        if (jar.embedded) {
            const size_t folderEnd = jar.name.rfind('/');
            if (folderEnd > std::strlen("embedded") && !plat::createFolder(cachedPath(folder, jar.name.substr(0, folderEnd)), true))
                return false;
            if (!plat::writeWholeFile(cachedPath(folder, jar.name), jar.section->payload(), jar.size)) return false;
        } else if (writeSectionEntry(*jar.section, cachedPath(folder, std::string("files"))) == nullptr) {
            return false;
        }
    }
    return true;
}

// What the cache's rules need to know of this package's entry.
struct AppEntry {
    const std::string& key;
    const std::vector<CachedJar>& jars;
};

bool appEntryWhole(const char* folder, const void* ctx) {
    const auto* entry = static_cast<const AppEntry*>(ctx);
    return folderWhole(folder, entry->key, entry->jars);
}

bool writeAppEntry(const char* staging, const void* ctx) {
    const auto* entry = static_cast<const AppEntry*>(ctx);
    const char* marker = writeJars(staging, entry->jars) ? markerText(staging, entry->key, entry->jars) : nullptr;
    return marker != nullptr &&
           plat::writeWholeFile(cachedPath(staging, kMarkerName), marker, static_cast<uint32_t>(std::strlen(marker)));
}

// The package's folder in the cache, whole, held until the process ends.
const char* useFolder(const char* root, const std::string& key, const std::vector<CachedJar>& jars) {
    const AppEntry app{key, jars};
    CacheEntry entry{key.c_str(), kMarkerName, "appcache", "written", appEntryWhole, writeAppEntry};
    entry.ctx = &app;
    plat::OwnedLock hold;
    const char* folder = useCacheEntry(root, entry, &hold);
    hold.keep();
    return folder;
}

// For each embedded jar, how many "jars" items come before it on the class path: the Vars key
// "embedorder", as the boot class reads it; all of them where it says nothing.
std::vector<size_t> embeddedPlaces(const PackageVars& vars, size_t count, size_t jarCount) {
    std::vector<size_t> places(count, jarCount);
    const char* order = vars.value(VarKey::kEmbedOrder);
    size_t z = 0;
    for (const char* p = order != nullptr ? order : ""; *p != '\0' && z < count; ++z) {
        while (*p == ' ') ++p;
        const char* start = p;
        long value = 0;
        bool digits = *p != '\0' && *p != ',';
        for (; *p != '\0' && *p != ','; ++p) {
            if (*p >= '0' && *p <= '9' && value < 1000000) {
                value = value * 10 + (*p - '0');
            } else if (*p != ' ' && *p != '\r') {
                digits = false;
            }
        }
        if (digits && p != start) places[z] = static_cast<size_t>(value) < jarCount ? static_cast<size_t>(value) : jarCount;
        if (*p == ',') ++p;
    }
    return places;
}

const char* readInheritedClasspath() {
    const char* name = plat::envNamesIgnoreCase() ? "classpath" : "CLASSPATH";
    const char* value = plat::envValue(name);
    return value != nullptr && *value != '\0' ? value : nullptr;
}

}  // namespace

bool prepareAppCache(const SectionTable& table, const PackageVars& vars, const char* tempFolder, const char* moduleDir,
                     const char* moduleDirEntry, AppCache* cache) {
    // A package without the key starts as it always has.
    if (!vars.has(VarKey::kAppCache)) return false;
    const std::vector<std::string> items = jarsItems(vars);
    // Elevated, entries outside the package go on as the class path stage checked them; the
    // inherited class path is left to that stage alone.
    const bool checks = plat::processElevated();
    if (checks && vars.has(VarKey::kUseClassPath)) return false;
    const std::vector<std::string> names = embeddedNames(vars);
    std::vector<CachedJar> jars;
    std::vector<int> cachedItem(items.size(), -1);  // the jar that serves each "jars" item
    std::vector<int> embedded;                      // the embedded jars, in section order
    const int32_t count = table.found < table.capacity ? table.found : table.capacity;
    for (int32_t i = 0; i < count; ++i) {
        const ExeSection& section = table.entries[i];
        if (section.kind() == kJarKind) {
            embedded.push_back(static_cast<int>(jars.size()));
            jars.push_back({&section, i, true, embeddedName(names, embedded.size()), section.length()});
        } else if (section.kind() == kFileKind) {
            std::string path;
            uint32_t size = 0;
            if (!entryOf(section, &path, &size)) return false;
            for (size_t k = 0; k < items.size(); ++k) {
                if (cachedItem[k] >= 0 || items[k][0] == '.' ||
                    !sameRelativePath(items[k].data(), items[k].size(), path.c_str()))
                    continue;
                cachedItem[k] = static_cast<int>(jars.size());
                jars.push_back({&section, i, false, "files/" + path, size});
                break;
            }
        }
    }
    if (jars.empty()) return false;

    const char* root = userCacheRoot("apps");
    if (root == nullptr) return false;
    sweepUserCache(root, kMarkerName);
    const std::string key = hex64(contentKey(jars));
    const char* folder = useFolder(root, key, jars);
    if (folder == nullptr) {
        debugLog("appcache=unusable");
        return false;
    }

    // The class path of buildClassPath, with the cached jars in place of the extracted ones and
    // the embedded ones among them where "embedorder" puts them.
    const char list = plat::listSeparator();
    const std::vector<size_t> places = embeddedPlaces(vars, embedded.size(), items.size());
    std::vector<std::string> path;
    std::vector<bool> isJarFile;
    std::vector<int> itemOf;  // the "jars" item of a cached extracted jar, -1 for every other entry
    size_t z = 0;
    auto addEmbedded = [&](size_t before) {
        for (; z < embedded.size() && places[z] <= before; ++z) {
            path.emplace_back(cachedPath(folder, jars[static_cast<size_t>(embedded[z])].name));
            isJarFile.push_back(true);
            itemOf.push_back(-1);
        }
    };
    for (size_t k = 0; k < items.size(); ++k) {
        addEmbedded(k);
        itemOf.push_back(cachedItem[k] >= 0 ? static_cast<int>(k) : -1);
        if (cachedItem[k] >= 0) {
            path.emplace_back(cachedPath(folder, jars[static_cast<size_t>(cachedItem[k])].name));
            isJarFile.push_back(true);
        } else {
            const bool besideExecutable = items[k][0] == '.';
            const char* entry = cachedPath(besideExecutable ? moduleDir : tempFolder, items[k]);
            if (checks && besideExecutable) {
                const char* checked = nullptr;
                const BesideEntry found = checkBesideEntry(entry, &checked);
                if (found == BesideEntry::LeftOff) {  // as the class path stage does
                    itemOf.pop_back();
                    continue;
                }
                if (found == BesideEntry::Untrusted) return false;
                entry = checked;
            }
            path.emplace_back(entry);
            isJarFile.push_back(plat::fileSize(entry) >= 0);
        }
    }
    addEmbedded(items.size());
    if (moduleDirEntry != nullptr) {
        path.emplace_back(moduleDirEntry);
        isJarFile.push_back(false);
        itemOf.push_back(-1);
    }
    if (vars.has(VarKey::kUseClassPath)) {
        if (const char* inherited = readInheritedClasspath()) {
            path.emplace_back(inherited);
            isJarFile.push_back(false);
            itemOf.push_back(-1);
        }
    }

    // With "viamanifest" the leading jars leave out those that the Class-Path of a packed jar
    // before them names at the same place: the VM reaches them through that Class-Path where it
    // reaches them today (a jar the class path names again later is passed over), and Java 21
    // passes over the archive of a class path that names a jar both itself and through another
    // jar's Class-Path. The jars are not read here: carrier-pack read the manifests.
    const std::vector<std::string> viaManifest =
        vars.has(VarKey::kVmClassPath) ? jarsItems(vars, VarKey::kViaManifest) : std::vector<std::string>();
    std::string tail;
    std::string archivePath;
    bool leading = true;
    bool cachedBefore = false;  // a cached jar stands before entry k
    for (size_t k = 0; k < path.size(); ++k) {
        tail += list;
        tail += path[k];
        leading = leading && isJarFile[k];
        const bool cached = itemOf[k] >= 0;
        bool throughManifest = false;
        if (cached && cachedBefore) {
            for (const std::string& named : viaManifest)
                throughManifest = throughManifest || named == items[static_cast<size_t>(itemOf[k])];
        }
        cachedBefore = cachedBefore || cached;
        if (leading && !throughManifest) {
            if (!archivePath.empty()) archivePath += list;
            archivePath += path[k];
        }
    }
    // A class-data archive names the class path it was made for, and the VM uses it only when
    // the class path starts with those items. The run's folder, first on the class path, has
    // a name of its own at every start, so the VM is given it through the run mark, a file:
    // "<folder>/<mark>/.." names no folder for the system (the VM's check passes over items
    // that do not exist), while the class loaders, which canonicalize each item by its names,
    // see the run's folder itself, first, as always. The application is shown the plain path.
    cache->classPath = formatText("%s%c%s%c..%s", tempFolder, plat::pathSeparator(), plat::kRunMarkName,
                                  plat::pathSeparator(), tail.c_str());
    cache->shownClassPath = formatText("%s%s", tempFolder, tail.c_str());
    // That name is not passed over on Windows (which resolves ".." before it looks) nor by the
    // VM's check from Java 24 on: newer packages give the VM the cached jars first, then the
    // class path as it is, and the class loader its own order back (launch_java.cpp).
    if (vars.has(VarKey::kVmClassPath)) {
        cache->classPath = archivePath.empty() ? cache->shownClassPath
                                               : formatText("%s%c%s", archivePath.c_str(), list, cache->shownClassPath);
        cache->loaderClassPath = true;
    }
    cache->aotLinking = vars.has(VarKey::kAotLinking);
    cache->archiveClassPath = trackedDup(archivePath.c_str());
    cache->root = root;
    cache->key = trackedDup(key.c_str());
    cache->folder = folder;

    // The cached jars are not written into the run's folder.
    bool* skip = static_cast<bool*>(trackedAlloc(static_cast<int32_t>(count > 0 ? count : 1)));
    std::memset(skip, 0, static_cast<size_t>(count > 0 ? count : 1));
    for (const CachedJar& jar : jars) skip[jar.index] = true;
    skipSections(skip, count);
    return true;
}

}  // namespace carrier
