#include "launcher/switches.h"

#include <cstdio>
#include <cstring>

#include "platform/process.h"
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
        launch->cleanUpChild = true;
        if (remaining == 3) {
            launch->cleanUpFolder = arguments[1];
            launch->cleanUpPattern = arguments[2];
        }
        return true;
    }
    if (std::strcmp(a, "-archive*") == 0) {
        launch->archiveChild = true;
        launch->archiveArgc = remaining;
        launch->archiveArgv = arguments;
        return true;
    }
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

int readSwitches(Launch* launch, int count, char** arguments) {
    int read = 0;
    while (read < count && !launch->cleanUpChild && !launch->archiveChild &&
           applySwitch(launch, count - read, arguments + read))
        ++read;
    return read;
}

}  // namespace carrier
