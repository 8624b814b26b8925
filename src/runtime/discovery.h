// Finding a Java runtime: a private one beside the executable, the -jvm:
// override, the registered runtimes, and the packaged installer last.
#pragma once

#include <cstdint>

#include "package/vars.h"
#include "runtime/installer.h"
#include "support/error.h"

namespace carrier {

struct DiscoveryRequest {
    PackageVars vars;
    const char* moduleDir = ".";
    const char* exeNameNow = "";
    const char* jvmOverride = nullptr;  // -jvm:, taken on trust
    Installer* installer = nullptr;     // dropped when installing did not help
};

const char* findPrivateRuntime(const char* moduleDir, const PackageVars& vars);
const char* findInstalledRuntime(int64_t minimum, int64_t maximum, const char* jvmOverride);
const char* readCurrentVersion();
const char* readRuntimeLib(const char* version);
// The registered runtimes and, in packages that ask for it, the wider search.
const char* findRuntimeWidely(int64_t minimum, int64_t maximum, const char* jvmOverride);
// Sets *runtimeLibrary or returns error 10 or 15. With error 10 in a package
// of the wider search, *searchNote (when given) receives the line for the report.
Error discoverRuntime(const DiscoveryRequest& request, const char** runtimeLibrary, const char** searchNote = nullptr);

}  // namespace carrier
