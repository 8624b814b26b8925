#include "launcher/entry.h"

#include "launcher/identity.h"
#include "launcher/launch.h"
#include "launcher/switches.h"
#include "platform/platform.h"
#include "platform/restart.h"
#include "support/args.h"
#include "support/tracked.h"

namespace carrier {

namespace {

static_assert(plat::kArgSlots == kArgSlots, "the command text is split into the platform's argument slots");

// The one launch of this process; it lives as long as the process.
Launch* newLaunch() {
    static Launch launch;
    readStampNames(&launch.identity);
    setActiveLaunch(&launch);
    return &launch;
}

}  // namespace

void launcherEntry(const char* commandText) {
    static char* array[plat::kArgSlots];
    char* copy = trackedDup(commandText != nullptr ? commandText : "");
    const int count = tokenizeArgs("", copy, array);
    consumeSwitches(newLaunch(), count, array);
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
    consumeSwitches(newLaunch(), count, array);
}

}  // namespace carrier
