#include "launcher/identity.h"

#include <cstring>

#include "package/launcher_stamp.h"
#include "platform/files.h"
#include "platform/limits.h"
#include "platform/process.h"
#include "support/debug_log.h"
#include "support/messages.h"
#include "support/text.h"
#include "support/tracked.h"

namespace carrier {

void readStampNames(Identity* identity) {
    stampedAppName(identity->appName);
    stampedExeName(identity->originalExeName);
    identity->dialogCaption = formatText(notice::kDialogCaption, identity->appName, identity->originalExeName);
}

Error identityStage(Identity* identity, int argc, char** argv) {
    Error error;
    debugLog("app.name=%s", identity->appName);
    debugLog("original.exe.name=%s", identity->originalExeName);
    for (int i = 0; i < argc; ++i) debugLog("arg%d='%s'", i, argv[i]);

    char* const moduleFileName = identity->moduleFileName;
    moduleFileName[0] = '\0';
    if (plat::moduleFileName(moduleFileName, plat::kMaxPath) == 0) {
        moduleFileName[0] = '\0';
        error = makeError(msg::kModuleFileName, static_cast<int>(plat::lastError()));
    }
    debugLog("module.filename=%s", moduleFileName);

    identity->exeNameNow = identity->originalExeName;
    copyText(identity->moduleDir, plat::kMaxPath, ".");
    if (!error.failed()) {
        const char* slash = std::strrchr(moduleFileName, plat::pathSeparator());
        if (slash != nullptr) {
            identity->exeNameNow = trackedDup(slash + 1);
            size_t n = static_cast<size_t>(slash - moduleFileName);
            // A root folder keeps its separator: "C:" alone is the current folder of drive C,
            // and "" no folder at all.
            if (n == 0 || (n == 2 && moduleFileName[1] == ':')) ++n;
            std::memcpy(identity->moduleDir, moduleFileName, n);
            identity->moduleDir[n] = '\0';
        }
    }
    debugLog("exe.name.now=%s", identity->exeNameNow);
    debugLog("module.dir=%s", identity->moduleDir);
    return error;
}

}  // namespace carrier
