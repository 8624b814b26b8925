// The two hooks through which the VM ends the process.
#pragma once

#include <cstdint>

namespace carrier {

// Addresses to hand to the VM as its "exit" and "abort" options.
void* vmExitHook();
void* vmAbortHook();

// Called once the VM exists: from here on a failure is the application's, not the start's.
void noteVmCreated();
// For a VM that failed to start (its library did not load, creating it failed, or it ended
// while being created) from a cached runtime: the copy is verified in full, and when it was
// altered it is marked for unpacking again and the launcher starts once more in its place.
// Returns when there is nothing to repair, or this start is already the repeated one.
void repeatIfRuntimeRepaired(int32_t code);

}  // namespace carrier
