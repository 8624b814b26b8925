#include "package/temp_folder.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "package/folder_removal.h"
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

constexpr int kSuffixAttempts = 8;

struct Sweep {
    plat::HeldFolder* temp;
    const char* tempPath;
};

void sweepEntry(const plat::DirEntry& entry, void* ctx) {
    if (!entry.isFolder || !isTempFolderName(entry.name)) return;
    const auto* sweep = static_cast<const Sweep*>(ctx);
    plat::OwnedFolder folder = plat::holdSubfolder(sweep->temp, entry);
    if (!folder) return;
    // Another user's folders are theirs to remove: neither walked nor touched.
    if (!plat::heldFolderOwnedByUser(folder.get()) || !plat::markAbandoned(folder.get())) return;
    debugLog("temp.abandoned=%s", entry.name);
    char* path = formatText("%s%s", sweep->tempPath, entry.name);
    // No waiting at start-up: what cannot go at once stays for a later start.
    RemovalBudget once;
    removeHeldTree(folder.get(), path, entry.name, &once);
    plat::removeHeldFolder(std::move(folder));
    trackedFree(path, kFreeWalkPath);
}

}  // namespace

void removeAbandonedFolders(const char* tempPath) {
    const plat::OwnedFolder temp = plat::holdFolder(tempPath);
    if (!temp) return;
    Sweep sweep{temp.get(), tempPath};
    plat::listHeldFolder(temp.get(), sweepEntry, &sweep);
}

void formatLeafName(char* buf, int size, uint32_t tickMs, uint32_t pid) {
    std::snprintf(buf, static_cast<size_t>(size), "X%X%X", static_cast<unsigned>((tickMs / 1000u) & 0xFFFFu),
                  static_cast<unsigned>(pid));
}

Error createTempFolder(TempFolder* folder) {
    char* const folderPath = folder->path;
    copyText(folderPath, kTempPathSize, ".");
    char path[kTempPathSize];
    const uint32_t n = plat::tempPath(path, kTempPathSize, kTempQueryUnits);
    // A path that does not fit the query buffer is not filled in; it counts as a failed query.
    if (n == 0 || n >= kTempQueryUnits) return makeError(msg::kTempPath, static_cast<int>(plat::lastError()));
    const size_t len = std::strlen(path);
    if (len == 0 || path[len - 1] != plat::pathSeparator()) {
        path[len] = plat::pathSeparator();
        path[len + 1] = '\0';
    }
    copyText(folderPath, kTempPathSize, path);
    debugLog("temp.path=%s", folderPath);
    // A folder the Java VM cannot read (no form of its name fits the VM's
    // encoding) would fail later as a missing boot class; it is refused here,
    // by name.
    std::string readable;
    if (!plat::isDirectory(folderPath) || !plat::jvmPath(folderPath, &readable))
        return makeError(msg::kTempPathFolder, folderPath);
    // Elevated, a run folder where a lesser user could swap it for one of their own is refused.
    char checked[kTempPathSize];
    if (plat::processElevated() && !plat::trustedForElevated(folderPath, checked, sizeof checked)) {
        debugLog("temp.untrusted=%s", folderPath);
        return makeError(msg::kTempPathFolder, folderPath);
    }
    removeAbandonedFolders(folderPath);

    formatLeafName(folder->leafName, kLeafNameSize, plat::tickCountMs(), plat::processId());
    const size_t used = std::strlen(folderPath);
    std::snprintf(folderPath + used, kTempPathSize - used, "%s", folder->leafName);
    debugLog("temp.folder=%s", folderPath);
    // The plain name can be foreseen, so anyone may have taken it first, with an entry of any
    // kind (a link that leads nowhere too); then the name gets a random suffix, a few times over,
    // before the start gives up.
    const size_t plainLength = std::strlen(folder->leafName);
    bool created = plat::createFolder(folderPath, true);
    for (int attempt = 0; !created && attempt < kSuffixAttempts && plat::lastErrorIsExists(); ++attempt) {
        uint64_t bits = 0;
        if (!plat::randomBits(&bits)) break;
        std::snprintf(folder->leafName + plainLength, static_cast<size_t>(kLeafNameSize) - plainLength, "-%08X%08X",
                      static_cast<unsigned>(bits >> 32), static_cast<unsigned>(bits & 0xFFFFFFFFu));
        std::snprintf(folderPath + used, kTempPathSize - used, "%s", folder->leafName);
        debugLog("temp.folder.retry=%s", folderPath);
        created = plat::createFolder(folderPath, true);
    }
    if (!created) return makeError(msg::kTempFolderCreate, static_cast<int>(plat::lastError()), folderPath);
    folder->created = true;
    // The mark tells later starts that this folder is in use until this
    // process ends, however it ends; they remove it once it is not.
    if (!plat::markFolder(folderPath)) debugLog("temp.mark.failed");
    plat::setHidden(folderPath);
    return Error{};
}

plat::OwnedFolder holdRunFolder(const char* folder, const char* leafName) {
    char temp[kTempPathSize];
    const uint32_t n = plat::tempPath(temp, kTempPathSize, kTempQueryUnits);
    if (n == 0 || n >= kTempQueryUnits) return nullptr;
    size_t len = std::strlen(temp);
    if (len == 0 || temp[len - 1] != plat::pathSeparator()) {
        temp[len++] = plat::pathSeparator();
        temp[len] = '\0';
    }
    // The temporary path itself, then the leaf name and nothing else.
    if (std::strncmp(folder, temp, len) != 0 || std::strcmp(folder + len, leafName) != 0 ||
        !isTempFolderName(leafName))
        return nullptr;
    plat::OwnedFolder held = plat::holdFolder(folder);
    if (held && !isRunFolder(held.get())) return nullptr;
    return held;
}

}  // namespace carrier
