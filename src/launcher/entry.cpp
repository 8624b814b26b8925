#include "launcher/entry.h"

#include "launcher/exit.h"
#include "launcher/launch.h"
#include "launcher/sequence.h"
#include "launcher/switches.h"
#include "platform/limits.h"
#include "platform/restart.h"
#include "runtime/app_archive.h"
#include "support/args.h"
#include "support/debug_log.h"
#include "support/tracked.h"

namespace carrier {

namespace {

static_assert(plat::kArgSlots == kArgSlots, "the command text is split into the platform's argument slots");

// The whole start. array[0] is the program's slot; the launcher's switches follow it, then
// the application's arguments.
[[noreturn]] void start(int count, char** array, const char* commandText) {
    // Before anything else: the lock the way out takes, and the time the debug log counts from.
    prepareExit();
    recordStartTime();

    // The one launch of this process; it lives as long as the process.
    static Launch launch;
    const int switches = readSwitches(&launch, count - 1, array + 1);
    if (launch.cleanUpChild) exitCleanUpChild(launch.cleanUpFolder, launch.cleanUpPattern);
    if (launch.archiveChild) makeAppArchive(launch.archiveArgc, launch.archiveArgv);

    launch.commandText = commandText;
    launch.switchCount = switches;
    launch.argc = count - 1 - switches;
    launch.argv = array + 1 + switches;
    setActiveLaunch(&launch);
    exitLauncher(runLaunchSequence(launch));
}

}  // namespace

void launcherEntry(const char* commandText) {
    // The command line a new start gets is the one the system keeps.
    plat::rememberStart(nullptr);
    static char* array[plat::kArgSlots];
    const char* text = commandText != nullptr ? commandText : "";
    char* copy = trackedDup(text);
    start(tokenizeArgs("", copy, array), array, text);
}

void launcherEntryArgv(int argc, char** argv) {
    plat::rememberStart(argv);
    // The shell has split the arguments already; joining them into one text
    // again would lose their quoting, so they fill the array as they are.
    // Where the platform fixes no slot count (POSIX), every argument gets one.
    const int slots = plat::kArgSlotsFixed ? plat::kArgSlots : (argc > 0 ? argc : 1) + 1;
    char** array = static_cast<char**>(trackedAlloc(static_cast<int32_t>(sizeof(char*) * static_cast<size_t>(slots))));
    int count = 0;
    array[count++] = trackedDup("");
    for (int i = 1; i < argc && count < slots - 1; ++i) array[count++] = trackedDup(argv[i]);
    array[count] = nullptr;
    start(count, array, nullptr);
}

}  // namespace carrier
