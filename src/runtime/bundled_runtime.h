// The Java runtime carried in the package: extracted once into the user's
// cache (keyed by the image's check value) and shared by every start and every
// package with the same image, or, where no private cache can be had, into the
// run's own temporary folder.
#pragma once

#include "package/container.h"
#include "support/error.h"

namespace carrier {

// Waited for before the image's bytes are unpacked: the check of its section's payload, when
// that runs while the launch goes on. Its error ends the preparation.
struct ImageGate {
    Error (*wait)(void* context) = nullptr;
    void* context = nullptr;
    Error pass() const { return wait != nullptr ? wait(context) : Error{}; }
};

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
// True when this start's VM comes from the cached runtime.
bool cachedRuntimeInUse();

}  // namespace carrier
