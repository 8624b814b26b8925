#include "launcher/vm_hooks.h"

#include <jni.h>

#include <cstdio>

#include "launcher/exit.h"
#include "launcher/launch.h"
#include "platform/ui.h"
#include "support/debug_log.h"
#include "support/messages.h"

namespace carrier {

namespace {

void JNICALL exitHook(jint code) {
    debugLog("jvm.exitHook=%d", static_cast<int>(code));
    exitLauncher(static_cast<int32_t>(code));
}

void JNICALL abortHook() {
    std::fputs("\r\n", stdout);
    std::fflush(stdout);
    debugLog("jvm.abortHook()");
    const Launch* launch = activeLaunch();
    if (launch != nullptr && !launch->quiet)
        plat::messageBox(notice::kVmAborting, launch->identity.dialogCaption, plat::Icon::Error);
    exitLauncher(666);
}

}  // namespace

void* vmExitHook() { return reinterpret_cast<void*>(&exitHook); }
void* vmAbortHook() { return reinterpret_cast<void*>(&abortHook); }

}  // namespace carrier
