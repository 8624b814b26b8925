#include "runtime/discovery.h"

#include <cstdio>
#include <cstring>

#include "package/vars.h"
#include "platform/files.h"
#include "platform/limits.h"
#include "platform/process.h"
#include "platform/runtime_catalog.h"
#include "runtime/registry_reader.h"
#include "runtime/runtime_search.h"
#include "support/debug_log.h"
#include "support/text.h"
#include "support/tracked.h"

namespace carrier {

namespace {

constexpr int kPrivateRuntimePathSize = 4096;

bool inRange(VersionKey v, VersionKey minimum, VersionKey maximum) { return minimum <= v && v <= maximum; }

// Best registered runtime in the range: the highest version wins, and of
// equal versions the first enumerated, since only a strictly higher one
// replaces it.
const char* searchRegisteredRuntimes(VersionKey minimum, VersionKey maximum) {
    const OpenKey root(KeyTree::registered(), nullptr);
    if (!root.isOpen()) return nullptr;
    const char* best = nullptr;
    VersionKey bestKey = 0;
    forEachSubkey(root, [&](const char* name) {
        const VersionKey v = makeVersionKey(name, 0);
        const char* lib = readRuntimeLib(name);
        if (lib != nullptr && inRange(v, minimum, maximum) && v > bestKey) {
            best = lib;
            bestKey = v;
        }
    });
    return best;
}

}  // namespace

const char* findPrivateRuntime(const char* moduleDir, const PackageVars& vars) {
    const char* value = vars.value(VarKey::kJvm);
    if (value == nullptr) return nullptr;
    char path[kPrivateRuntimePathSize];
    // The folder of an executable in a root folder ends with its separator already.
    const size_t dirLength = std::strlen(moduleDir);
    const bool rooted = dirLength > 0 && moduleDir[dirLength - 1] == plat::pathSeparator();
    const int n = rooted ? std::snprintf(path, sizeof path, "%s%s", moduleDir, value)
                         : std::snprintf(path, sizeof path, "%s%c%s", moduleDir, plat::pathSeparator(), value);
    // A path that does not fit is not the runtime, whatever its cut form names.
    const bool fits = n >= 0 && n < kPrivateRuntimePathSize;
    const bool found = fits && plat::pathExists(path);
    debugLog("private.jvm=%s (%s)", path, found ? "found" : "NOT FOUND");
    return found ? trackedDup(path) : nullptr;
}

const char* readCurrentVersion() {
    return OpenKey(KeyTree::registered(), nullptr).read("CurrentVersion");
}

const char* readRuntimeLib(const char* version) {
    if (version == nullptr) return nullptr;
    const char* value = OpenKey(KeyTree::registered(), version).read("RuntimeLib");
    if (value == nullptr || !plat::pathExists(value)) return nullptr;
    // Where an elevated process loads only what no lesser user can change, a runtime that fails
    // that check is passed over here (JAVA_HOME and CARRIER_JVM_ROOTS are the user's to set), so
    // that the search goes on to the machine's own.
    char checked[plat::kMaxPath];
    if (plat::processElevated() && !plat::trustedForElevated(value, checked, sizeof checked)) {
        debugLog("jvm.untrusted=%s", value);
        return nullptr;
    }
    return value;
}

const char* findInstalledRuntime(int64_t minimum, int64_t maximum, const char* jvmOverride) {
    // The override is taken on trust: a wrong path shows up when the VM is loaded.
    if (jvmOverride != nullptr) return jvmOverride;
    const char* current = readCurrentVersion();
    const VersionKey v = current != nullptr ? makeVersionKey(current, 0) : 0;
    const char* lib = readRuntimeLib(current);
    if (lib != nullptr && inRange(v, minimum, maximum)) return lib;
    return searchRegisteredRuntimes(minimum, maximum);
}

// The override as ever, then every source of the wider search.
const char* findRuntimeWidely(int64_t minimum, int64_t maximum, const char* jvmOverride) {
    if (jvmOverride != nullptr) return jvmOverride;
    return searchRuntimesWidely(minimum, maximum);
}

Error discoverRuntime(const DiscoveryRequest& request, const char** runtimeLibrary, const char** searchNote) {
    *runtimeLibrary = nullptr;
    if (searchNote != nullptr) *searchNote = nullptr;
    const PackageVars& vars = request.vars;
    const VersionKey minimum = makeVersionKey(vars.valueOrDefault(VarKey::kMinVer), 0);
    const VersionKey maximum = makeVersionKey(vars.valueOrDefault(VarKey::kMaxVer), 9999);
    // Packages that do not ask for the wider search get the registered runtimes alone.
    const bool wide = wideSearchWanted(vars);
    const auto findInstalled = wide ? findRuntimeWidely : findInstalledRuntime;

    const char* runtime = findPrivateRuntime(request.moduleDir, vars);
    if (runtime == nullptr) runtime = findInstalled(minimum, maximum, request.jvmOverride);
    if (runtime != nullptr) {
        *runtimeLibrary = runtime;
        return Error{};
    }
    if (request.installer == nullptr || !runInstaller(*request.installer, true)) {
        if (wide && searchNote != nullptr) *searchNote = runtimeSearchNote(vars);
        return makeError(msg::kRuntimeNotFound, request.exeNameNow);
    }
    runtime = findInstalled(minimum, maximum, request.jvmOverride);
    if (runtime != nullptr) {
        *runtimeLibrary = runtime;
        return Error{};
    }
    // Dropped first, so that the report offers the download page rather than
    // an installer that has just failed to help.
    request.installer->path = nullptr;
    return makeError(msg::kRuntimeAfterInstall);
}

}  // namespace carrier
