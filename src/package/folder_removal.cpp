#include "package/folder_removal.h"

#include <cstring>
#include <utility>

#include "platform/files.h"
#include "platform/held_folder.h"
#include "platform/process.h"
#include "support/debug_log.h"
#include "support/tracked.h"

namespace carrier {

namespace {

struct Walk {
    plat::HeldFolder* folder;
    const char* path;
    const char* pattern;
    RemovalBudget* budget;
};

bool removeFile(plat::HeldFolder* folder, const plat::DirEntry& entry, const char* full, RemovalBudget* budget) {
    plat::Removal r = plat::removeEntry(folder, entry);
    while (r == plat::Removal::Busy && budget->waitedMs < budget->limitMs) {
        plat::sleepMs(RemovalBudget::kRetryMs);
        budget->waitedMs += static_cast<int32_t>(RemovalBudget::kRetryMs);
        r = plat::removeEntry(folder, entry);
    }
    if (r == plat::Removal::Busy) debugLog("delete.error=%s", full);
    if (r == plat::Removal::Refused) debugLog("delete.refused=%s", full);
    return r == plat::Removal::Done;
}

void visitEntry(const plat::DirEntry& entry, void* ctx) {
    const auto* walk = static_cast<const Walk*>(ctx);
    // The full path is only ever compared with the pattern; the system sees
    // names relative to held folders, so no length limit applies.
    const size_t pathLength = std::strlen(walk->path);
    const size_t nameLength = std::strlen(entry.name);
    auto* full = static_cast<char*>(trackedAlloc(static_cast<int32_t>(pathLength + nameLength + 2)));
    std::memcpy(full, walk->path, pathLength);
    full[pathLength] = plat::pathSeparator();
    std::memcpy(full + pathLength + 1, entry.name, nameLength + 1);
    if (entry.isFolder) {
        // Folders are entered whatever their path holds; a name that is no
        // longer that real folder is not entered at all.
        if (plat::OwnedFolder sub = plat::holdSubfolder(walk->folder, entry)) {
            removeHeldTree(sub.get(), full, walk->pattern, walk->budget);
            plat::removeHeldFolder(std::move(sub));
        }
    } else if (std::strstr(full, walk->pattern) != nullptr) {
        removeFile(walk->folder, entry, full, walk->budget);
    }
    trackedFree(full, kFreeWalkPath);
}

bool isUpperHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

}  // namespace

void removeHeldTree(plat::HeldFolder* folder, const char* path, const char* pattern, RemovalBudget* budget) {
    Walk walk{folder, path, pattern, budget};
    plat::listHeldFolder(folder, visitEntry, &walk);
}

bool isTempFolderName(const char* name) {
    if (name[0] != 'X') return false;
    size_t n = 1;
    while (name[n] != '\0' && isUpperHex(name[n])) ++n;
    if (n < 3 || n > 13) return false;
    if (name[n] == '\0') return true;
    // The form taken when the plain name was already there: a dash and kTempSuffixDigits more.
    if (name[n] != '-') return false;
    size_t digits = 0;
    for (const char* p = name + n + 1; *p != '\0'; ++p, ++digits)
        if (!isUpperHex(*p)) return false;
    return digits == kTempSuffixDigits;
}

namespace {

void findMark(const plat::DirEntry& entry, void* ctx) {
    if (!entry.isFolder && std::strcmp(entry.name, plat::kRunMarkName) == 0) *static_cast<bool*>(ctx) = true;
}

}  // namespace

bool isRunFolder(plat::HeldFolder* folder) {
    bool marked = false;
    plat::listHeldFolder(folder, findMark, &marked);
    return marked && plat::heldFolderOwnedByUser(folder);
}

}  // namespace carrier
