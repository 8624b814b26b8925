#include "launcher/recovery.h"

#include "launcher/report.h"
#include "platform/ui.h"
#include "package/vars.h"
#include "runtime/installer.h"

#include <cstring>

namespace carrier {

namespace {

bool isRuntimeRange(int32_t code) { return code / 10 == 1 || code / 10 == 3; }

}  // namespace

void runRecovery(Launch* launch) {
    if (launch->quiet || !isRuntimeRange(launch->error.code)) return;
    if (installerAvailable(launch->installer)) {
        runInstaller(launch->installer, false);
    } else {
        // A package of the plain report opens a page only where the report is in a box, and
        // only a page that offers the Java it needs (report.cpp words it so).
        if (launch->vars.has(VarKey::kPlainReport)) {
            const char* page = plainReportPage(launch->downloadUrl, launch->vars.value(VarKey::kMinVer));
            if (page != nullptr && plat::reportHasBox()) plat::openUrl(page);
            return;
        }
        // A package may ask that the browser open only where the report is shown in a box of
        // its own: a console program run from a prompt or a script, or with its output
        // redirected, leaves the address in its report instead.
        const char* browser = launch->vars.value(VarKey::kBrowser);
        if (browser != nullptr && std::strcmp(browser, kBrowserWithBox) == 0 && !plat::reportHasBox()) return;
        plat::openUrl(launch->downloadUrl != nullptr ? launch->downloadUrl : javaDownloadUrl());
    }
}

}  // namespace carrier
