#include "runtime/discovery.h"

#include <cstdio>

#include "package/vars.h"
#include "platform/platform.h"
#include "runtime/runtime_search.h"
#include "support/debug_log.h"
#include "support/text.h"
#include "support/tracked.h"

namespace carrier {

namespace {

constexpr int kPrivateRuntimePathSize = 4096;
constexpr uint32_t kRegistryValueSize = 1024;
constexpr uint32_t kSubkeyNameSize = 1024;
constexpr uint32_t kMaxSubkeys = 1000;

// Closes a runtime key on every way out of the scope that opened it.
class OpenRuntimeKey {
public:
    explicit OpenRuntimeKey(const char* subkeyOrNull) : key_(plat::openRuntimeKey(subkeyOrNull)) {}
    ~OpenRuntimeKey() {
        if (key_ != nullptr) plat::closeRuntimeKey(key_);
    }
    OpenRuntimeKey(const OpenRuntimeKey&) = delete;
    OpenRuntimeKey& operator=(const OpenRuntimeKey&) = delete;

    bool isOpen() const { return key_ != nullptr; }
    bool readString(const char* valueName, char* buf, uint32_t size) const {
        return plat::readRuntimeString(key_, valueName, buf, size);
    }
    bool subkeyName(uint32_t index, char* name, uint32_t size) const {
        return plat::enumRuntimeSubkey(key_, index, name, size);
    }

private:
    plat::RuntimeKey* key_;
};

bool inRange(VersionKey v, VersionKey minimum, VersionKey maximum) { return minimum <= v && v <= maximum; }

// Best registered runtime in the range: the highest version wins, and of
// equal versions the first enumerated, since only a strictly higher one
// replaces it.
const char* searchRegisteredRuntimes(VersionKey minimum, VersionKey maximum) {
    OpenRuntimeKey root(nullptr);
    if (!root.isOpen()) return nullptr;
    const char* best = nullptr;
    VersionKey bestKey = 0;
    for (uint32_t index = 0; index < kMaxSubkeys; ++index) {
        char name[kSubkeyNameSize];
        if (!root.subkeyName(index, name, kSubkeyNameSize)) break;
        const VersionKey v = makeVersionKey(name, 0);
        const char* lib = readRuntimeLib(name);
        if (lib != nullptr && inRange(v, minimum, maximum) && v > bestKey) {
            best = lib;
            bestKey = v;
        }
    }
    return best;
}

}  // namespace

const char* findPrivateRuntime(const char* moduleDir, const PackageVars& vars) {
    const char* value = vars.value(VarKey::kJvm);
    if (value == nullptr) return nullptr;
    char path[kPrivateRuntimePathSize];
    const int n = std::snprintf(path, sizeof path, "%s%c%s", moduleDir, plat::pathSeparator(), value);
    // A path that does not fit is not the runtime, whatever its cut form names.
    const bool fits = n >= 0 && n < kPrivateRuntimePathSize;
    const bool found = fits && plat::pathExists(path);
    debugLog("private.jvm=%s (%s)", path, found ? "found" : "NOT FOUND");
    return found ? trackedDup(path) : nullptr;
}

const char* readCurrentVersion() {
    OpenRuntimeKey root(nullptr);
    if (!root.isOpen()) return nullptr;
    char value[kRegistryValueSize];
    if (!root.readString("CurrentVersion", value, kRegistryValueSize)) return nullptr;
    return trackedDup(value);
}

const char* readRuntimeLib(const char* version) {
    if (version == nullptr) return nullptr;
    OpenRuntimeKey key(version);
    if (!key.isOpen()) return nullptr;
    char value[kRegistryValueSize];
    if (!key.readString("RuntimeLib", value, kRegistryValueSize)) return nullptr;
    if (!plat::pathExists(value)) return nullptr;
    // Where an elevated process loads only what no lesser user can change, a runtime that fails
    // that check is passed over here (JAVA_HOME and CARRIER_JVM_ROOTS are the user's to set), so
    // that the search goes on to the machine's own.
    char checked[plat::kMaxPath];
    if (plat::kElevatedLoadsOnlyTrusted && plat::processElevated() &&
        !plat::trustedForElevated(value, checked, sizeof checked)) {
        debugLog("jvm.untrusted=%s", value);
        return nullptr;
    }
    return trackedDup(value);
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
