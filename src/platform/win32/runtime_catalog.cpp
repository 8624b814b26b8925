// Registered Java runtimes on Windows: the JavaSoft keys of the machine's
// registry, read only.
#include <windows.h>

#include "platform/platform.h"
#include "support/text.h"
#include "support/tracked.h"

namespace plat {

bool envNamesIgnoreCase() { return true; }

struct RuntimeKey {
    HKEY handle;
};

namespace {
const char kRuntimeRoot[] = "SOFTWARE\\JavaSoft\\Java Runtime Environment\\";
}  // namespace

RuntimeKey* openRuntimeKey(const char* subkeyOrNull) {
    const char* path = kRuntimeRoot;
    char* subkeyPath = nullptr;
    if (subkeyOrNull != nullptr) {
        subkeyPath = carrier::formatText("SOFTWARE\\JavaSoft\\Java Runtime Environment\\%s\\", subkeyOrNull);
        path = subkeyPath;
    }
    // No view flag: a 64-bit launcher sees the 64-bit runtimes, a 32-bit one
    // the redirected 32-bit view, each the runtimes it can load.
    HKEY handle = nullptr;
    const LONG result = RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &handle);
    carrier::trackedFree(subkeyPath, carrier::kFreeRegistryKeyName);
    if (result != ERROR_SUCCESS) return nullptr;
    return new RuntimeKey{handle};
}

bool readRuntimeString(RuntimeKey* key, const char* valueName, char* buf, uint32_t size) {
    if (key == nullptr || size == 0) return false;
    DWORD type = 0;
    DWORD length = size;
    const LONG result = RegQueryValueExA(key->handle, valueName, nullptr, &type, reinterpret_cast<BYTE*>(buf), &length);
    // ERROR_MORE_DATA lands here too: a value longer than the buffer counts as absent.
    if (result != ERROR_SUCCESS || type != REG_SZ) return false;
    // A stored string need not carry its terminator; without room for one it
    // does not fit.
    if (length == 0 || buf[length - 1] != '\0') {
        if (length >= size) return false;
        buf[length] = '\0';
    }
    return true;
}

bool enumRuntimeSubkey(RuntimeKey* key, uint32_t index, char* name, uint32_t size) {
    if (key == nullptr) return false;
    DWORD length = size;
    return RegEnumKeyExA(key->handle, index, name, &length, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

void closeRuntimeKey(RuntimeKey* key) {
    if (key == nullptr) return;
    RegCloseKey(key->handle);
    delete key;
}

}  // namespace plat
