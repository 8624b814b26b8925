#include "launcher/switches.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "launcher/exit.h"
#include "launcher/sequence.h"
#include "platform/process.h"
#include "runtime/app_archive.h"
#include "support/debug_log.h"
#include "support/text.h"
#include "support/tracked.h"

namespace carrier {

namespace {

void joinStandardError() {
    plat::setStdErrorHandleToOutput();
    const int outFd = plat::fileNumber(stdout);
    int target = plat::fileNumber(stderr);
    if (target == -1 && outFd == 1) {
        debugLog("stderrfix");
        target = 2;
    }
    plat::duplicateDescriptor(outFd, target);
}

}  // namespace

bool applySwitch(Launch* launch, int remaining, char** arguments) {
    const char* a = arguments[0];
    if (std::strcmp(a, "-deltree*") == 0) {
        if (remaining == 3) deleteTree(arguments[1], arguments[2]);
        std::exit(0);
    }
    if (std::strcmp(a, "-archive*") == 0) makeAppArchive(remaining, arguments);
    if (std::strncmp(a, "-jvm:", 5) == 0) {
        launch->jvmOverride = trackedDup(a + 5);
        return true;
    }
    if (a[0] == '-' && a[1] != '\0' && a[2] == '*') {
        const char c = a[1];
        if (c == 'D') {
            setDebugFlag(true);
        } else if (c == 'Q') {
            launch->quiet = true;
        } else if (c == 'E') {
            joinStandardError();
        } else if (c == 'H') {
            launch->heapSizeText = "1024";
        } else if (c >= '1' && c <= '9') {
            launch->heapSizeText = formatText("%d", 128 * (c - '0'));
        }
        return true;
    }
    return false;
}

void consumeSwitches(Launch* launch, int count, char** array) {
    int index = 1;
    int remaining = count - 1;
    while (remaining > 0 && applySwitch(launch, remaining, array + index)) {
        ++index;
        --remaining;
    }
    runLaunchSequence(launch, remaining, array + index);
}

}  // namespace carrier
