#include "runtime/installer.h"

#include "platform/files.h"
#include "platform/process.h"
#include "platform/ui.h"
#include "support/debug_log.h"
#include "support/messages.h"
#include "support/text.h"

namespace carrier {

bool installerAvailable(const Installer& installer) { return installer.path != nullptr; }

bool runInstaller(const Installer& installer, bool showNotice) {
    if (installer.path == nullptr || !plat::pathExists(installer.path)) return false;
    debugLog("getjava=%s", installer.path);
    if (showNotice) {
        const char* text = formatText(notice::kInstalling, installer.appName);
        plat::messageBox(text, installer.dialogCaption, plat::Icon::Information);
    }
    const char* const argv[] = {installer.path, nullptr};
    plat::Process child;
    child.start(argv, 0);
    debugLog("getjava=process=%d", static_cast<int>(child.value()));
    // The exit code says nothing reliable; the registry is asked again instead.
    child.wait();
    debugLog("getjava=DONE");
    return true;
}

}  // namespace carrier
