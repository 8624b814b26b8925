// The per-run temporary folder: the temporary path plus a name made of the
// start time and the process id.
#pragma once

#include <cstdint>

#include "platform/held_folder.h"
#include "platform/limits.h"
#include "support/error.h"

namespace carrier {

// The temporary path is asked for with room for kTempQueryUnits; the folder's
// own name and its separator come behind it.
constexpr uint32_t kTempQueryUnits = plat::kTempQueryUnits;
constexpr int kTempPathSize = plat::kMaxPath + 36;
constexpr int kLeafNameSize = 100;

struct TempFolder {
    char path[kTempPathSize] = "";
    char leafName[kLeafNameSize] = "";
    bool created = false;  // true once this process made the folder itself
};

void formatLeafName(char* buf, int size, uint32_t tickMs, uint32_t pid);
// Creates the folder and marks it as in use; first removes the folders that
// earlier runs left behind in the temporary path (marked, and no longer in use).
Error createTempFolder(TempFolder* folder);
void removeAbandonedFolders(const char* tempPath);
// Holds folder when it is a run folder of this launcher in the temporary path: the temporary path
// and leafName, a name of the run folders' form, marked and the user's own. None otherwise.
plat::OwnedFolder holdRunFolder(const char* folder, const char* leafName);

}  // namespace carrier
