// The application cache: the package's jars, extracted and embedded, written once into the
// user's cache (a folder per package content, next to the cached runtimes) and put on the class
// path from there at every later start, instead of being written again. Files that are not jars
// of the class path still go into the run's own folder.
#pragma once

#include <cstdint>

#include "package/container.h"
#include "package/vars.h"

namespace carrier {

struct AppCache {
    const char* root = nullptr;    // the cache's folder of packages
    const char* key = nullptr;     // this package's entry: 16 hexadecimal digits of its content
    const char* folder = nullptr;  // root + key; none when the cache is not in use for this start
    // The class path for the VM. The run's folder leads it, written so that the VM's check of a
    // class-data archive passes over it (see app_cache.cpp), while the class loaders see the
    // folder itself.
    const char* classPath = nullptr;
    // java.class.path as the application sees it: the same items, the run's folder plainly.
    const char* shownClassPath = nullptr;
    // The leading items of the class path that are jar files (cached or beside the executable),
    // in order: what an archive of the application's classes can be made from.
    const char* archiveClassPath = nullptr;
    // With "vmclasspath": classPath is archiveClassPath followed by shownClassPath, the same at
    // every start, and the application class loader is to search shownClassPath instead.
    bool loaderClassPath = false;
    // With "aotlinking": on Java 24 or later the archive is made with the classes linked ahead of
    // time (what the VM's AOT cache holds).
    bool aotLinking = false;
};

// Puts the package's jars into the cache, or finds them there whole, and fills *cache. The jars
// taken from the cache are left out of the extraction into tempFolder. False, with nothing
// changed, where no private cache can be had or writing fails: the start is then today's.
// moduleDirEntry is the executable's folder as the class path may name it (moduleDirOnPaths):
// nullptr leaves it off. A process with raised rights whose class path names files beside the
// executable or inherited entries keeps the checked class path and no cache.
bool prepareAppCache(const SectionTable& table, const PackageVars& vars, const char* tempFolder, const char* moduleDir,
                     const char* moduleDirEntry, AppCache* cache);

}  // namespace carrier
