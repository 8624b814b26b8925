#include "runtime/user_cache.h"

#include <cstring>
#include <string>
#include <utility>

#include "package/folder_removal.h"
#include "package/format.h"
#include "platform/files.h"
#include "platform/held_folder.h"
#include "platform/limits.h"
#include "platform/process.h"
#include "platform/texts.h"
#include "support/debug_log.h"
#include "support/text.h"
#include "support/tracked.h"

namespace carrier {

namespace {

constexpr const char* kStagingPrefix = ".staging-";
constexpr const char* kTrashPrefix = ".trash-";
// A staging or trash folder this old belongs to a start that died.
constexpr int64_t kAbandonedSeconds = 3600;

// Removed with the clean-up walk: relative to held folders, links removed
// themselves and never followed, at any depth.
void removeTree(const char* folder) {
    plat::OwnedFolder held = plat::holdFolder(folder);
    if (!held) return;
    RemovalBudget once;
    removeHeldTree(held.get(), folder, "", &once);
    plat::removeHeldFolder(std::move(held));
}

// root/<prefix><name>-<this process>: a staging or trash folder of this start's own.
const char* ownFolder(const char* root, const char* prefix, const char* name) {
    return formatText("%s%c%s%s-%u", root, plat::pathSeparator(), prefix, name, static_cast<unsigned>(plat::processId()));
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

// Removes abandoned staging and trash folders and entries unused for 30 days.
// An entry in use holds a shared lock on its marker, so the exclusive lock
// taken here fails for it.
void sweepEntry(const plat::DirEntry& entry, void* ctx) {
    if (!entry.isFolder) return;
    const char* root = static_cast<SweepCtx*>(ctx)->root;
    const char* markerName = static_cast<SweepCtx*>(ctx)->marker;
    const char* folder = nativePath(root, entry.name);
    if (std::strncmp(entry.name, kStagingPrefix, std::strlen(kStagingPrefix)) == 0 ||
        std::strncmp(entry.name, kTrashPrefix, std::strlen(kTrashPrefix)) == 0) {
        if (plat::fileAgeSeconds(folder) > kAbandonedSeconds) removeTree(folder);
        return;
    }
    if (!isCacheKeyName(entry.name)) return;
    const char* marker = nativePath(folder, markerName);
    const int64_t age = plat::fileAgeSeconds(marker);
    if (age >= 0 && age <= kUnusedCacheSeconds) return;
    if (age < 0 && plat::fileAgeSeconds(folder) <= kAbandonedSeconds) return;
    plat::OwnedLock lock = plat::lockFile(marker, true, false);
    if (!lock) return;
    const char* trash = ownFolder(root, kTrashPrefix, entry.name);
    const bool moved = plat::renameFolder(folder, trash);
    lock.reset();
    debugLog("runtime.cache.removed=%s", entry.name);
    if (moved) removeTree(trash);
}

bool ensurePrivateFolder(const char* path) {
    if (!plat::isDirectory(path)) plat::createCacheFolder(path);
    return plat::folderPrivateToUser(path);
}

// The folder above path (its root keeps its separator); none for a path without one.
const char* parentFolder(const char* path) {
    const char* last = nullptr;
    for (const char* p = path; *p != '\0'; ++p)
        if (isPathSeparator(*p) && p[1] != '\0') last = p;
    if (last == nullptr) return nullptr;
    size_t n = static_cast<size_t>(last - path);
    if (n == 0 || (n == 2 && path[1] == ':')) ++n;
    return trackedDup(std::string(path, n).c_str());
}

// A shared lock on a cache folder's marker, which is touched for the sweep's age.
plat::OwnedLock lockCacheEntry(const char* folder, const char* markerName) {
    const char* marker = nativePath(folder, markerName);
    plat::OwnedLock lock = plat::lockFile(marker, false, true);
    if (lock) plat::touchFile(marker);
    return lock;
}

// Makes root/.staging-NAME-PID new and empty; nullptr on failure.
const char* newStagingFolder(const char* root, const char* name) {
    const char* staging = ownFolder(root, kStagingPrefix, name);
    removeTree(staging);
    return plat::createFolder(staging, true) ? staging : nullptr;
}

// Puts the written folder in place as root/NAME, dropping it when another start put a whole one
// there first and moving an incomplete or altered one aside. False when no whole folder ends up
// in place.
bool placeStagedFolder(const char* root, const CacheEntry& entry, const char* staging) {
    const char* target = nativePath(root, entry.name);
    if (entry.whole(target, entry.ctx)) {
        // Another first start finished while this one was writing.
        removeTree(staging);
        return true;
    }
    if (plat::pathExists(target)) {
        // Incomplete or altered: moved aside first, since files still in use elsewhere may
        // refuse to go at once.
        const char* trash = ownFolder(root, kTrashPrefix, entry.name);
        if (plat::renameFolder(target, trash)) removeTree(trash);
        debugLog("%s=repaired", entry.logKey);
    }
    if (!plat::renameFolder(staging, target)) {
        // Another start put the same folder in place first.
        removeTree(staging);
        return entry.whole(target, entry.ctx);
    }
    return true;
}

}  // namespace

const char* nativePath(const char* folder, const char* name) {
    char* path = plat::joinPath(folder, name);
    for (char* p = path + std::strlen(folder) + 1; *p != '\0'; ++p) {
        if (*p == '/' || *p == '\\') *p = plat::pathSeparator();
    }
    return path;
}

bool sameRelativePath(const char* a, size_t lengthA, const char* b) {
    size_t i = 0;
    for (; i < lengthA && b[i] != '\0'; ++i) {
        const bool slashA = isPathSeparator(a[i]);
        const bool slashB = isPathSeparator(b[i]);
        if (slashA != slashB || (!slashA && a[i] != b[i])) return false;
    }
    return i == lengthA && b[i] == '\0';
}

void sweepUserCache(const char* root, const char* markerName) {
    const plat::OwnedLock lock = plat::lockFile(nativePath(root, ".lock"), true, false);
    if (!lock) return;  // another start is sweeping
    SweepCtx ctx{root, markerName};
    if (const plat::OwnedFolder held = plat::holdFolder(root)) plat::listHeldFolder(held.get(), sweepEntry, &ctx);
}

const char* userCacheRoot(const char* leaf) {
    char base[plat::kMaxPath];
    const uint32_t n = plat::userCacheFolder(base, sizeof base);
    if (n == 0) {
        debugLog("runtime.cache=none");
        return nullptr;
    }
    // Elevated, the whole way to the cache must be out of reach of lesser users (the home folder
    // and ~/.cache of a user who ran sudo are theirs); otherwise the runtime is unpacked per run.
    // Nothing is made below a folder that fails the check: a cache folder that is not there yet
    // is made only in a folder that passes it.
    char checked[plat::kMaxPath];
    if (plat::processElevated()) {
        if (!plat::isDirectory(base)) {
            const char* parent = parentFolder(base);
            if (parent == nullptr || !plat::trustedForElevated(parent, checked, sizeof checked)) {
                debugLog("runtime.cache.refused=%s", base);
                return nullptr;
            }
            plat::createCacheFolder(base);
        }
        if (!plat::trustedForElevated(base, checked, sizeof checked)) {
            debugLog("runtime.cache.refused=%s", base);
            return nullptr;
        }
        std::memcpy(base, checked, std::strlen(checked) + 1);
    } else if (!plat::isDirectory(base)) {
        plat::createCacheFolder(base);
    }
    const char* carrier = nativePath(base, "carrier");
    const char* folder = nativePath(carrier, leaf);
    if (!ensurePrivateFolder(carrier) || !ensurePrivateFolder(folder)) {
        debugLog("runtime.cache.refused=%s", folder);
        return nullptr;
    }
    // A cache at a path the VM could not read (a name outside the locale's encoding) would fail
    // at every start; like the temporary path, it takes a form the VM reads or is not used.
    std::string readable;
    if (!plat::jvmPath(folder, &readable)) {
        debugLog("runtime.cache.unreadable=%s", folder);
        return nullptr;
    }
    return trackedDup(readable.c_str());
}

void removeCacheTree(const char* folder) { removeTree(folder); }

const char* useCacheEntry(const char* root, const CacheEntry& entry, plat::OwnedLock* hold) {
    const char* target = nativePath(root, entry.name);
    if (entry.whole(target, entry.ctx)) {
        *hold = lockCacheEntry(target, entry.markerName);
        if (*hold) {
            debugLog("%s=hit", entry.logKey);
            return target;
        }
    }
    if (entry.mayWrite != nullptr && !entry.mayWrite(entry.ctx)) return nullptr;
    const char* staging = newStagingFolder(root, entry.name);
    if (staging == nullptr) return nullptr;
    if (!entry.write(staging, entry.ctx)) {
        removeTree(staging);
        return nullptr;
    }
    if (!placeStagedFolder(root, entry, staging)) return nullptr;
    *hold = lockCacheEntry(target, entry.markerName);
    if (!*hold) return nullptr;
    debugLog("%s=%s", entry.logKey, entry.writtenWord);
    return target;
}

}  // namespace carrier
