// Tracked allocator: every run-time block and text of the launcher comes from here.
#pragma once

#include <cstdint>

namespace carrier {

void* trackedAlloc(int32_t size);
void trackedFree(void* block, int32_t callSite);
char* trackedDup(const char* text);
int32_t trackedBytes();

// Call-site numbers passed to trackedFree, one per releasing place.
enum FreeSite : int32_t {
    kFreeCleanupCommand = 1,
    kFreeParentFolder = 2,
    kFreeParentFolderLast = 3,
    kFreePayload = 4,
    kFreeRegistryKeyName = 5,
    kFreeNewPath = 6,
    kFreeSectionTable = 7,
    kFreeWalkPath = 8,
    kFreeTextGrowth = 9,
    kFreeErrorBody = 10,
    kFreeJopCopy = 11,
    kFreeTest = 99,
};

}  // namespace carrier
