// Removal of a folder tree by the clean-up child and by the start-up sweep.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/held_folder.h"

namespace carrier {

// How long the deletes of one removal may wait in all for files that are
// still held open: every failed delete waits kRetryMs and tries again while
// the waits stay below limitMs. A limit of 0 gives each file a single try.
struct RemovalBudget {
    int32_t limitMs = 0;
    int32_t waitedMs = 0;
    static constexpr uint32_t kRetryMs = 100;
};

// Deletes every file below the held folder whose full path (path, a
// separator, the names below it) contains pattern, and removes the subfolders
// that became empty; the folder itself stays held. Links are removed when
// their path matches, never followed.
void removeHeldTree(plat::HeldFolder* folder, const char* path, const char* pattern, RemovalBudget* budget);

// True for a name of the form the temporary folders get: "X" and two
// upper-case hexadecimal numbers, 3 to 13 characters in all.
// A name that was taken gets a dash and this many random upper-case hexadecimal digits.
constexpr size_t kTempSuffixDigits = 16;
bool isTempFolderName(const char* name);
// True when the held folder is a run folder of this launcher: it carries the run mark (held or
// not) and belongs to the user this process runs as.
bool isRunFolder(plat::HeldFolder* folder);

}  // namespace carrier
