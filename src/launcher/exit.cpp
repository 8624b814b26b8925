#include "launcher/exit.h"

#include <cstring>
#include <utility>

#include "launcher/launch.h"
#include "package/extract.h"
#include "package/folder_removal.h"
#include "package/temp_folder.h"
#include "platform/held_folder.h"
#include "platform/limits.h"
#include "platform/process.h"
#include "runtime/app_archive.h"
#include "platform/restart.h"
#include "support/debug_log.h"
#include "support/text.h"
#include "support/tracked.h"

namespace carrier {

namespace {

// One waiting budget for the whole run of the clean-up child, not one per file.
RemovalBudget gDeleteBudget{30000, 0};

// Set on the thread that is inside exitLauncher, with the code it ends with.
thread_local bool tLeaving = false;
int32_t gExitCode = 0;
// Set when the process is to be started again once its folder is cleaned up.
bool gRepeat = false;

// True when the folder itself went.
bool removeTree(const char* folder, const char* pattern, RemovalBudget* budget) {
    // A folder that is not there, or is a link, is never walked.
    plat::OwnedFolder held = plat::holdFolder(folder);
    if (!held) return false;
    removeHeldTree(held.get(), folder, pattern, budget);
    return plat::removeHeldFolder(std::move(held));
}

// Where files still in use can be deleted, the launcher removes its folder
// itself on the way out, without waiting for anything: starting the child
// costs more than the deletes of a usual package. Whatever resists is left to
// the child.
bool removeOwnFolder(const TempFolder& folder) {
    if (!plat::kOpenFilesDeletable) return false;
    RemovalBudget once{0, 0};
    const bool removed = removeTree(folder.path, folder.leafName, &once);
    debugLog("temp.removed=%s", removed ? "yes" : "no");
    return removed;
}

}  // namespace

void prepareExit() { plat::createExitLock(); }

void deleteTree(const char* folder, const char* pattern) {
    // Only a run folder of this launcher is removed, whoever asks: the switch is on every
    // package's command line.
    plat::OwnedFolder held = holdRunFolder(folder, pattern);
    if (!held) {
        debugLog("delete.refused=%s", folder);
        return;
    }
    // Nothing goes while the start that made the folder still runs (it holds the mark): the
    // launcher that asked for this ends right after, so the wait is short; a start that runs on
    // past the budget keeps its folder.
    while (!plat::markAbandoned(held.get())) {
        if (gDeleteBudget.waitedMs >= gDeleteBudget.limitMs) {
            debugLog("delete.busy=%s", folder);
            return;
        }
        plat::sleepMs(RemovalBudget::kRetryMs);
        gDeleteBudget.waitedMs += static_cast<int32_t>(RemovalBudget::kRetryMs);
    }
    removeHeldTree(held.get(), folder, pattern, &gDeleteBudget);
    plat::removeHeldFolder(std::move(held));
}

void exitCleanUpChild(const char* folder, const char* pattern) {
    if (folder != nullptr && pattern != nullptr) deleteTree(folder, pattern);
    plat::endProcessNow(0);
}

void exitLauncher(int32_t code) {
    if (tLeaving) {
        // A hook that fires on this thread while it is already on its way out
        // (the VM aborting inside an exit handler): the lock is this thread's
        // own, so waiting for it would never end, and the child has been
        // started. The process ends at once with the first code.
        debugLog("C.exit.again(%d)", static_cast<int>(code));
        plat::endProcessNow(gExitCode);
    }
    plat::enterExitLock();
    tLeaving = true;
    gExitCode = code;
    // What a VM wrote while it was being created, held back in case the start was repeated.
    plat::showHeldOutput(plat::releaseHeldOutput());
    debugLog("C.exiting");
    Launch* launch = activeLaunch();
    // Nothing is removed while files are still being written into the folder, and the
    // executable stays mapped until its check is done.
    stopWriting();
    if (launch != nullptr) {
        // The process ends with code whatever these found.
        (void)launch->runtimeCheck.finish();
        (void)launch->files.finish();
    }
    // Only a folder this process made is handed to the child: a name that
    // already existed (error 40) may be anyone's, a link included.
    if (launch != nullptr && launch->tempFolder.created && std::strlen(launch->tempFolder.path) > 1 &&
        !removeOwnFolder(launch->tempFolder)) {
        const TempFolder& folder = launch->tempFolder;
        // The child removes only a marked folder; the mark went with the rest where files in
        // use can be deleted, so what resisted gets a new one.
        if (plat::kOpenFilesDeletable) plat::markFolder(folder.path);
        // Windows joins these into "exe" -deltree* "folder" leaf.
        const char* const argv[] = {launch->identity.moduleFileName, "-deltree*", folder.path, folder.leafName,
                                    nullptr};
        plat::Process child;
        child.start(argv, plat::kDetached);
    }
    if (launch != nullptr) appArchiveOnExit(launch->identity.moduleFileName);
    if (gRepeat && launch != nullptr) {
        debugLog("C.repeat");
        // The folder is the clean-up's now; the new start (a child that this process waits for,
        // on Windows) may run for long.
        plat::releaseRunMark();
        // Where the new start is a child (Windows), this process ends with its status.
        int32_t repeated = 0;
        if (plat::repeatStart(launch->identity.moduleFileName, &repeated)) {
            debugLog("C.repeat.ended(%d)", static_cast<int>(repeated));
            code = repeated;
            gExitCode = repeated;
        } else {
            debugLog("C.repeat.failed");
        }
    }
    debugLog("C.exit(%d) [m=%d]", static_cast<int>(code), static_cast<int>(trackedBytes()));
    // Other threads may still run (the main thread in the VM, VM threads): the process ends
    // without running destructors, which would unmap the executable and free what they use.
    plat::endProcessNow(code);
}

void repeatLauncher(int32_t code) {
    gRepeat = true;
    exitLauncher(code);
}

}  // namespace carrier
