// The Java runtime carried in the package: extracted once into the user's
// cache (keyed by the image's check value) and shared by every start and every
// package with the same image, or, where no private cache can be had, into the
// run's own temporary folder.
#pragma once

#include "package/container.h"
#include "support/error.h"

namespace carrier {

// Runtimes that no start has used for this long are removed by the next start.
constexpr int64_t kUnusedRuntimeSeconds = 30 * 24 * 3600;

// Waited for before the image's bytes are unpacked: the check of its section's payload, when
// that runs while the launch goes on. Its error ends the preparation.
struct ImageGate {
    Error (*wait)(void* context) = nullptr;
    void* context = nullptr;
    Error pass() const { return wait != nullptr ? wait(context) : Error{}; }
};

// The per-user cache's folder of that name below "carrier" (runtimes, apps), made private to the
// user when missing; none when there is no cache, someone else could write to it, or, elevated,
// a folder on its way fails plat::trustedForElevated. A path the VM can read.
const char* userCacheRoot(const char* leaf);
// folder + separator + name, with the name's slashes made the platform's own.
const char* nativePath(const char* folder, const char* name);
// Removes abandoned staging and trash folders of the cache folder root, and entries (named by a
// 16-digit key) whose marker has not been touched for kUnusedRuntimeSeconds and that no start holds.
void sweepUserCache(const char* root, const char* markerName);
// Removes a folder of the cache with the clean-up walk (links never followed).
void removeCacheTree(const char* folder);
// Holds a folder of the cache in use until the process ends (a shared lock on its marker, which is
// touched for the sweep's age), so that no sweep removes it.
bool holdCacheEntry(const char* folder, const char* markerName);
// A cache folder is written under a staging name of its own and renamed into place, so that no
// start ever sees half of it and two first starts do not write one folder: newStagingFolder
// makes root/.staging-NAME-PID new and empty (nullptr on failure); placeStagedFolder puts the
// written folder in place as root/NAME, dropping it when another start put a whole one there
// first (whole tells) and moving an incomplete or altered one aside (logging repairedLog). False
// when no whole folder ends up in place.
const char* newStagingFolder(const char* root, const char* name);
bool placeStagedFolder(const char* root, const char* name, const char* staging,
                       bool (*whole)(const char* folder, const void* ctx), const void* ctx, const char* repairedLog);

// Sets *vmLibrary to the bundled runtime's VM library, or leaves it none when the
// package carries no runtime (or one without a VM library). Error 41 when the
// runtime could be written nowhere.
Error prepareBundledRuntime(const SectionTable& table, const char* tempFolder, const char** vmLibrary,
                            const ImageGate& gate = ImageGate{});

// For a VM that failed to start from the cached runtime (its library did not load, or it
// ended before it was created): reads every file of the copy and compares its hash with the
// marker's. True when the copy is altered, or has no hashes to compare (an older marker): it
// is then marked to be unpacked again by the next start, which may retry. False when this
// start used no cached runtime or the copy is intact.
bool healCachedRuntime();

}  // namespace carrier
