#include "runtime/bundled_runtime.h"

#include <cstring>
#include <string>

#include "package/extract.h"
#include "package/folder_removal.h"
#include "package/runtime_image.h"
#include "platform/platform.h"
#include "support/debug_log.h"
#include "support/text.h"
#include "support/tracked.h"

namespace carrier {

namespace {

constexpr const char* kMarkerName = "carrier-runtime.marker";
constexpr const char* kStagingPrefix = ".staging-";
constexpr const char* kTrashPrefix = ".trash-";
// A staging or trash folder this old belongs to a start that died.
constexpr int64_t kAbandonedSeconds = 3600;

// folder + separator + name, with the name's slashes made the platform's own.
const char* joinPath(const char* folder, const char* name) {
    char* path = formatText("%s%c%s", folder, plat::pathSeparator(), name);
    for (char* p = path + std::strlen(folder) + 1; *p != '\0'; ++p) {
        if (*p == '/' || *p == '\\') *p = plat::pathSeparator();
    }
    return path;
}

// What the package says the image holds, read before anything is written.
struct ImageSummary {
    int32_t files = 0;
    int64_t vmSize = -1;  // size of the VM library, -1 when the image has none
};

bool sameRelativePath(const char* a, const char* b) {
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        const bool slashA = *a == '/' || *a == '\\';
        const bool slashB = *b == '/' || *b == '\\';
        if (slashA != slashB || (!slashA && *a != *b)) return false;
    }
    return *a == *b;
}

bool countFile(const ImageFile& file, void* ctx) {
    auto* summary = static_cast<ImageSummary*>(ctx);
    ++summary->files;
    if (sameRelativePath(file.path, plat::runtimeVmLibrary())) summary->vmSize = file.size;
    return true;
}

// ---- Folders ----

// Removed with the clean-up walk: relative to held folders, links removed
// themselves and never followed, at any depth.
void removeTree(const char* folder) {
    plat::HeldFolder* held = plat::holdFolder(folder);
    if (held == nullptr) return;
    RemovalBudget once;
    removeHeldTree(held, folder, "", &once);
    plat::removeHeldFolder(held);
}

struct CountCtx {
    plat::HeldFolder* folder;
    int32_t files;
};

void countEntry(const plat::DirEntry& entry, void* ctx) {
    auto* tree = static_cast<CountCtx*>(ctx);
    if (entry.isFolder) {
        plat::HeldFolder* sub = plat::holdSubfolder(tree->folder, entry);
        if (sub == nullptr) return;
        CountCtx inner{sub, 0};
        plat::listHeldFolder(sub, countEntry, &inner);
        plat::releaseFolder(sub);
        tree->files += inner.files;
    } else if (std::strcmp(entry.name, kMarkerName) != 0) {
        ++tree->files;
    }
}

int32_t countFiles(const char* folder) {
    plat::HeldFolder* held = plat::holdFolder(folder);
    if (held == nullptr) return -1;
    CountCtx ctx{held, 0};
    const bool listed = plat::listHeldFolder(held, countEntry, &ctx);
    plat::releaseFolder(held);
    return listed ? ctx.files : -1;
}

// ---- Extraction ----

struct WriteCtx {
    const char* folder;
};

bool writeImageFile(const ImageFile& file, void* ctx) {
    if (writingStopped()) return false;
    const char* folder = static_cast<WriteCtx*>(ctx)->folder;
    const char* path = joinPath(folder, file.path);
    bool ok = plat::writeWholeFile(path, file.data, file.size);
    if (!ok) {
        makeParentFolders(folder, file.path);
        ok = plat::writeWholeFile(path, file.data, file.size);
    }
    if (ok && file.executable) plat::markExecutable(path);
    if (!ok) debugLog("runtime.write.failed=%s", path);
    return ok;
}

bool extractImage(const RuntimeImage& image, const char* folder) {
    WriteCtx ctx{folder};
    return forEachImageFile(image, writeImageFile, &ctx);
}

// ---- The cache ----

bool appendFileLine(const ImageFile& file, void* ctx) {
    auto* text = static_cast<TextBuilder*>(ctx);
    appendText(text, formatText("%u %s\n", static_cast<unsigned>(file.size), file.path));
    return true;
}

// The marker names the image and records the size of every file, so that a start can tell a
// file cut short or grown without reading it.
const char* markerText(const RuntimeImage& image, const ImageSummary& summary) {
    TextBuilder text;
    // The VM library is one entry of the image, which is smaller than 2 GiB, so its size fits
    // an int (%lld is not known to every Windows C runtime).
    appendText(&text, formatText("carrier-runtime 2\nkey=%08X%08X\nfiles=%d\nvm=%d\n",
                                 static_cast<unsigned>(image.key >> 32), static_cast<unsigned>(image.key & 0xFFFFFFFFu),
                                 static_cast<int>(summary.files), static_cast<int>(summary.vmSize)));
    forEachImageFile(image, appendFileLine, &text);
    return text.text;
}

struct SizeCheck {
    const char* folder;
    bool whole;
};

bool fileHasItsSize(const ImageFile& file, void* ctx) {
    auto* check = static_cast<SizeCheck*>(ctx);
    if (plat::fileSize(joinPath(check->folder, file.path)) != static_cast<int64_t>(file.size)) {
        debugLog("runtime.cache.altered=%s", file.path);
        check->whole = false;
    }
    return check->whole;
}

// A runtime in the cache is whole when its marker matches the image and the folder holds
// every file of the image at its size, and no other.
bool runtimeWhole(const char* folder, const RuntimeImage& image, const ImageSummary& summary) {
    const char* expected = markerText(image, summary);
    const size_t length = std::strlen(expected);
    auto* marker = static_cast<char*>(trackedAlloc(static_cast<int32_t>(length + 2)));
    const int32_t n = plat::readFileHead(joinPath(folder, kMarkerName), reinterpret_cast<uint8_t*>(marker),
                                         static_cast<uint32_t>(length + 1));
    const bool same = n >= 0 && static_cast<size_t>(n) == length && std::memcmp(marker, expected, length) == 0;
    trackedFree(marker, kFreePayload);
    if (!same) return false;
    SizeCheck check{folder, true};
    forEachImageFile(image, fileHasItsSize, &check);
    return check.whole && countFiles(folder) == summary.files;
}

bool isCacheKeyName(const char* name) {
    if (std::strlen(name) != 16) return false;
    for (const char* p = name; *p != '\0'; ++p) {
        if (!((*p >= '0' && *p <= '9') || (*p >= 'A' && *p <= 'F'))) return false;
    }
    return true;
}

struct SweepCtx {
    const char* root;
    const char* marker;
};

// Removes abandoned staging and trash folders and runtimes unused for 30 days.
// A runtime in use holds a shared lock on its marker, so the exclusive lock
// taken here fails for it.
void sweepEntry(const plat::DirEntry& entry, void* ctx) {
    if (!entry.isFolder) return;
    const char* root = static_cast<SweepCtx*>(ctx)->root;
    const char* markerName = static_cast<SweepCtx*>(ctx)->marker;
    const char* folder = joinPath(root, entry.name);
    if (std::strncmp(entry.name, kStagingPrefix, std::strlen(kStagingPrefix)) == 0 ||
        std::strncmp(entry.name, kTrashPrefix, std::strlen(kTrashPrefix)) == 0) {
        if (plat::fileAgeSeconds(folder) > kAbandonedSeconds) removeTree(folder);
        return;
    }
    if (!isCacheKeyName(entry.name)) return;
    const char* marker = joinPath(folder, markerName);
    const int64_t age = plat::fileAgeSeconds(marker);
    if (age >= 0 && age <= kUnusedRuntimeSeconds) return;
    if (age < 0 && plat::fileAgeSeconds(folder) <= kAbandonedSeconds) return;
    plat::FileLock* lock = plat::lockFile(marker, true, false);
    if (lock == nullptr) return;
    const char* trash = formatText("%s%c%s%s-%u", root, plat::pathSeparator(), kTrashPrefix, entry.name,
                                   static_cast<unsigned>(plat::processId()));
    const bool moved = plat::renameFolder(folder, trash);
    plat::unlockFile(lock);
    debugLog("runtime.cache.removed=%s", entry.name);
    if (moved) removeTree(trash);
}

}  // namespace

void sweepUserCache(const char* root, const char* markerName) {
    plat::FileLock* lock = plat::lockFile(joinPath(root, ".lock"), true, false);
    if (lock == nullptr) return;  // another start is sweeping
    SweepCtx ctx{root, markerName};
    if (plat::HeldFolder* held = plat::holdFolder(root)) {
        plat::listHeldFolder(held, sweepEntry, &ctx);
        plat::releaseFolder(held);
    }
    plat::unlockFile(lock);
}

namespace {

bool ensurePrivateFolder(const char* path) {
    if (!plat::isDirectory(path)) plat::createCacheFolder(path);
    return plat::folderPrivateToUser(path);
}

}  // namespace

const char* userCacheRoot(const char* leaf) {
    char base[plat::kMaxPath];
    const uint32_t n = plat::userCacheFolder(base, sizeof base);
    if (n == 0) {
        debugLog("runtime.cache=none");
        return nullptr;
    }
    if (!plat::isDirectory(base)) plat::createCacheFolder(base);
    // Elevated, the whole way to the cache must be out of reach of lesser users (the home folder
    // and ~/.cache of a user who ran sudo are theirs); otherwise the runtime is unpacked per run.
    char checked[plat::kMaxPath];
    if (plat::kElevatedLoadsOnlyTrusted && plat::processElevated()) {
        if (!plat::trustedForElevated(base, checked, sizeof checked)) {
            debugLog("runtime.cache.refused=%s", base);
            return nullptr;
        }
        std::memcpy(base, checked, std::strlen(checked) + 1);
    }
    const char* carrier = joinPath(base, "carrier");
    const char* runtimes = joinPath(carrier, leaf);
    if (!ensurePrivateFolder(carrier) || !ensurePrivateFolder(runtimes)) {
        debugLog("runtime.cache.refused=%s", runtimes);
        return nullptr;
    }
    // A cache at a path the VM could not read (a name outside the locale's encoding) would fail
    // at every start; like the temporary path, it takes a form the VM reads or is not used.
    std::string readable;
    if (!plat::jvmPath(runtimes, &readable)) {
        debugLog("runtime.cache.unreadable=%s", runtimes);
        return nullptr;
    }
    return trackedDup(readable.c_str());
}

void removeCacheTree(const char* folder) { removeTree(folder); }

namespace {

// Holds the runtime in use until the process ends, so no sweep removes it.
bool holdRuntime(const char* folder) {
    plat::FileLock* lock = plat::lockFile(joinPath(folder, kMarkerName), false, true);
    if (lock == nullptr) return false;
    plat::touchFile(joinPath(folder, kMarkerName));
    return true;
}

const char* cacheName(const RuntimeImage& image) {
    return formatText("%08X%08X", static_cast<unsigned>(image.key >> 32),
                      static_cast<unsigned>(image.key & 0xFFFFFFFFu));
}

// Whether the user's cache may already hold this runtime; looked up without creating anything.
bool maybeCached(const RuntimeImage& image) {
    char base[plat::kMaxPath];
    if (plat::userCacheFolder(base, sizeof base) == 0) return false;
    const char* runtimes = joinPath(joinPath(base, "carrier"), "runtimes");
    return plat::pathExists(joinPath(joinPath(runtimes, cacheName(image)), kMarkerName));
}

const char* useCachedRuntime(const char* root, const RuntimeImage& image, const ImageSummary& summary,
                             const ImageGate& gate) {
    const char* name = cacheName(image);
    const char* target = joinPath(root, name);
    if (runtimeWhole(target, image, summary) && holdRuntime(target)) {
        debugLog("runtime.cache=hit");
        return target;
    }
    // Written under a name of its own and renamed into place, so that no start
    // ever sees half a runtime, and two first starts do not write one folder.
    const char* staging = formatText("%s%c%s%s-%u", root, plat::pathSeparator(), kStagingPrefix, name,
                                     static_cast<unsigned>(plat::processId()));
    // The image is unpacked only once its bytes have passed their check.
    if (gate.pass().failed()) return nullptr;
    removeTree(staging);
    if (!plat::createFolder(staging, true)) return nullptr;
    const char* marker = markerText(image, summary);
    if (!extractImage(image, staging) ||
        !plat::writeWholeFile(joinPath(staging, kMarkerName), marker, static_cast<uint32_t>(std::strlen(marker)))) {
        removeTree(staging);
        return nullptr;
    }
    if (runtimeWhole(target, image, summary)) {
        // Another first start finished while this one was unpacking.
        removeTree(staging);
    } else if (plat::pathExists(target)) {
        // Incomplete or altered: moved aside first, since files of a runtime
        // still in use elsewhere may refuse to go at once.
        const char* trash = formatText("%s%c%s%s-%u", root, plat::pathSeparator(), kTrashPrefix, name,
                                       static_cast<unsigned>(plat::processId()));
        if (plat::renameFolder(target, trash)) removeTree(trash);
        debugLog("runtime.cache=repaired");
    }
    if (plat::pathExists(staging) && !plat::renameFolder(staging, target)) {
        // Another start put the same runtime in place first.
        removeTree(staging);
        if (!runtimeWhole(target, image, summary)) return nullptr;
    }
    if (!holdRuntime(target)) return nullptr;
    debugLog("runtime.cache=extracted");
    return target;
}

}  // namespace

Error prepareBundledRuntime(const SectionTable& table, const char* tempFolder, const char** vmLibrary,
                            const ImageGate& gate) {
    *vmLibrary = nullptr;
    RuntimeImage image;
    if (!findRuntimeImage(table, &image)) return Error{};
    ImageSummary summary;
    if (!forEachImageFile(image, countFile, &summary)) {
        // Damaged bytes are reported as such.
        const Error checked = gate.pass();
        if (checked.failed()) return checked;
        debugLog("extract.refused");
        return makeError(msg::kFileWrite, 0);
    }
    if (summary.vmSize < 0) {
        debugLog("bundled.jvm=%s (NOT FOUND)", plat::runtimeVmLibrary());
        return Error{};
    }

    // Nothing is written to the cache for a runtime that is not there yet until the image's
    // bytes have passed their check.
    if (!maybeCached(image)) {
        const Error checked = gate.pass();
        if (checked.failed()) return checked;
    }
    const char* root = userCacheRoot("runtimes");
    const char* folder = nullptr;
    if (root != nullptr) {
        sweepUserCache(root, kMarkerName);
        folder = useCachedRuntime(root, image, summary, gate);
    }
    const char* how = "cached";
    if (folder == nullptr) {
        how = "per run";
        const Error checked = gate.pass();
        if (checked.failed()) return checked;
        folder = joinPath(tempFolder, "runtime");
        if (!plat::createFolder(folder, true) || !extractImage(image, folder))
            return makeError(msg::kFileWrite, static_cast<int>(plat::lastError()));
    }
    *vmLibrary = joinPath(folder, plat::runtimeVmLibrary());
    debugLog("bundled.jvm=%s (%s)", *vmLibrary, how);
    return Error{};
}

}  // namespace carrier
