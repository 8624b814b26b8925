#include "launcher/vm_hooks.h"

#include <jni.h>

#include <cstdio>
#include <string>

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
    const plat::HeldOutput held = plat::releaseHeldOutput();
    if (gVmCreated || !plat::mayRepeatStart() || !healCachedRuntime()) {
        plat::showHeldOutput(held);
        return;
    }
    // The failed attempt's output goes to the log alone; the repeated start shows its own. The
    // log's own lines written meanwhile stay as they are.
    for (const std::string* text : {&held.out, &held.err}) {
        for (size_t at = 0; at < text->size();) {
            size_t end = text->find('\n', at);
            if (end == std::string::npos) end = text->size();
            std::string line = text->substr(at, end - at);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.rfind("!", 0) == 0) {
                std::fputs((line + "\n").c_str(), stdout);
            } else if (!line.empty()) {
                debugLog("vm.output=%s", line.c_str());
            }
            at = end + 1;
        }
    }
    std::fflush(stdout);
    debugLog("runtime.repeat");
    repeatLauncher(code);
}

void* vmExitHook() { return reinterpret_cast<void*>(&exitHook); }
void* vmAbortHook() { return reinterpret_cast<void*>(&abortHook); }

}  // namespace carrier
