#include "launcher/vm_hooks.h"

#include <jni.h>

#include <cstdio>

#include "launcher/exit.h"
#include "launcher/launch.h"
#include "platform/restart.h"
#include "platform/ui.h"
#include "runtime/app_archive.h"
#include "runtime/bundled_runtime.h"
#include "support/debug_log.h"
#include "support/messages.h"

namespace carrier {

namespace {

bool gVmCreated = false;

void JNICALL exitHook(jint code) {
    debugLog("jvm.exitHook=%d", static_cast<int>(code));
    if (code != 0 && !gVmCreated) appArchiveVmFailed();
    if (code != 0) repeatIfRuntimeRepaired(static_cast<int32_t>(code));
    exitLauncher(static_cast<int32_t>(code));
}

void JNICALL abortHook() {
    appArchiveVmFailed();
    repeatIfRuntimeRepaired(666);
    std::fputs("\r\n", stdout);
    std::fflush(stdout);
    debugLog("jvm.abortHook()");
    const Launch* launch = activeLaunch();
    if (launch != nullptr && !launch->quiet)
        plat::messageBox(notice::kVmAborting, launch->identity.dialogCaption, plat::Icon::Error);
    exitLauncher(666);
}

}  // namespace

void noteVmCreated() { gVmCreated = true; }

void repeatIfRuntimeRepaired(int32_t code) {
    if (gVmCreated || !plat::mayRepeatStart()) return;
    if (!healCachedRuntime()) return;
    debugLog("runtime.repeat");
    repeatLauncher(code);
}

void* vmExitHook() { return reinterpret_cast<void*>(&exitHook); }
void* vmAbortHook() { return reinterpret_cast<void*>(&abortHook); }

}  // namespace carrier
