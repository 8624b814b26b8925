// The per-user cache and the rules every cache in it follows (the runtimes, the applications'
// jars): a private folder per kind below "carrier" in the user's cache folder, refused where a
// user with fewer rights could change it; an entry per content key, written under a staging name
// and renamed into place whole, with a marker that tells it is whole; a shared lock on the marker
// while a start uses the entry; and the sweep of entries no start has used for a long time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/held_folder.h"

namespace carrier {

// Entries that no start has used for this long are removed by the next start.
constexpr int64_t kUnusedCacheSeconds = 30 * 24 * 3600;

// The per-user cache's folder of that name below "carrier" (runtimes, apps), made private to the
// user when missing; none when there is no cache, someone else could write to it, or, elevated,
// a folder on its way fails plat::trustedForElevated (checked before anything is made there). A
// path the VM can read.
const char* userCacheRoot(const char* leaf);
// folder + separator + name, with the name's slashes made the platform's own.
const char* nativePath(const char* folder, const char* name);
// True when the first lengthA characters of a and the text b name the same relative path, a
// slash of either kind matching either.
bool sameRelativePath(const char* a, size_t lengthA, const char* b);
// Removes abandoned staging and trash folders of the cache folder root, and entries (named by a
// 16-digit key) whose marker has not been touched for kUnusedCacheSeconds and that no start holds.
void sweepUserCache(const char* root, const char* markerName);
// Removes a folder of the cache with the clean-up walk (links never followed).
void removeCacheTree(const char* folder);

// One entry of a cache and how it is told whole and written.
struct CacheEntry {
    const char* name;        // the entry's folder below the cache's root
    const char* markerName;  // the marker file in it, locked while a start uses the entry
    const char* logKey;      // the debug log's key: KEY=hit, KEY=repaired, KEY=<writtenWord>
    const char* writtenWord;
    // Whether a folder holds the whole entry (its marker matching what it should hold).
    bool (*whole)(const char* folder, const void* ctx);
    // Writes the entry's files and its marker into an empty staging folder; false on failure.
    bool (*write)(const char* staging, const void* ctx);
    // Asked once before anything is written; nullptr for always.
    bool (*mayWrite)(const void* ctx) = nullptr;
    const void* ctx = nullptr;
};

// The entry's folder below root, whole, with a shared lock on its marker in *hold (touched for
// the sweep's age), so that no sweep removes it while it is in use: found so, or written under a
// staging name of its own and renamed into place, so that no start ever sees half of it and two
// first starts do not write one folder. An incomplete or altered folder in place is moved aside
// (KEY=repaired). nullptr when no whole folder can be had.
const char* useCacheEntry(const char* root, const CacheEntry& entry, plat::OwnedLock* hold);

}  // namespace carrier
