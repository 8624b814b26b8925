// The class path, the native library path and the process environment the VM
// inherits: CLASSPATH cleared, PATH led by the package's folders, and the
// working folder moved to the executable's folder when the package asks.
#include <cstdio>
#include <cstring>

#include "runtime/class_path.h"

#include "package/vars.h"
#include "platform/platform.h"
#include "support/debug_log.h"
#include "support/text.h"
#include "support/tracked.h"

namespace carrier {

namespace {

constexpr uint32_t kWorkingFolderSize = 360;

// Windows matches variable names without regard to case, and the launcher
// has always spelled them in lower case there; elsewhere the names are
// case-sensitive and the variables are the upper-case ones.
const char* classpathVariable() { return plat::envNamesIgnoreCase() ? "classpath" : "CLASSPATH"; }
const char* pathVariable() { return plat::envNamesIgnoreCase() ? "path" : "PATH"; }

// The whole value of a variable as a new tracked text, or nullptr when it is
// unset or empty. The length is asked for first, so no value is ever cut.
const char* readVariable(const char* name) {
    char probe[1];
    const uint32_t need = plat::getEnv(name, probe, sizeof probe);
    if (need <= 1) return nullptr;
    char* value = static_cast<char*>(trackedAlloc(static_cast<int32_t>(need)));
    const uint32_t got = plat::getEnv(name, value, need);
    // Nothing else runs yet, so the value cannot change between the two reads;
    // should it anyway, it counts as unset.
    if (got == 0 || got >= need) return nullptr;
    return value;
}

// "jars" items are separated by semicolons everywhere; a POSIX package may
// also use the platform's own list separator.
bool isJarsSeparator(char c) { return c == ';' || c == plat::listSeparator(); }

}  // namespace

const char* buildClassPath(const char* tempFolder, const char* moduleDir, const PackageVars& vars) {
    const char list = plat::listSeparator();
    // Appended piece by piece: the time and memory grow with the length of
    // the result, however many items "jars" has.
    TextBuilder path;
    appendText(&path, tempFolder);
    const char* jars = vars.value(VarKey::kJars);
    if (jars != nullptr) {
        // Empty items are skipped, so runs of separators and separators at
        // either end count for nothing.
        const char* p = jars;
        while (*p != '\0') {
            if (isJarsSeparator(*p)) {
                ++p;
                continue;
            }
            const char* item = p;
            while (*p != '\0' && !isJarsSeparator(*p)) ++p;
            // An item that starts with a full stop ("./lib", "../shared") is
            // relative to the executable's folder; anything else is one of the
            // package's files and lies in the temporary folder.
            const char* base = item[0] == '.' ? moduleDir : tempFolder;
            appendChar(&path, list);
            appendText(&path, base);
            appendChar(&path, plat::pathSeparator());
            appendText(&path, item, static_cast<size_t>(p - item));
        }
    }
    appendChar(&path, list);
    appendText(&path, moduleDir);
    if (vars.has(VarKey::kUseClassPath)) {
        const char* inherited = readVariable(classpathVariable());
        if (inherited != nullptr) {
            appendChar(&path, list);
            appendText(&path, inherited);
        }
    }
    return path.text;
}

void clearClasspathVariable() { plat::clearClasspathEnv(classpathVariable()); }

Error preparePath(const char* tempFolder, const char* moduleDir, const char** libraryPath) {
    const char list = plat::listSeparator();
    const char* name = pathVariable();
    const char* oldPath = readVariable(name);
    // Where the VM builds java.library.path itself, the package's folders go in front of the
    // variable it reads, and the VM adds its own default folders behind (launchJava).
    const char* vmVariable = plat::vmLibraryPathVariable();
    if (vmVariable != nullptr) {
        const char* inherited = readVariable(vmVariable);
        *libraryPath = inherited != nullptr ? formatText("%s%c%s%c%s", tempFolder, list, moduleDir, list, inherited)
                                            : formatText("%s%c%s", tempFolder, list, moduleDir);
    } else {
        *libraryPath = formatText("%s%c%s%c%s", tempFolder, list, moduleDir, list, oldPath != nullptr ? oldPath : "");
    }

    // The new PATH is built in one buffer sized for the two folders, their
    // separators and the whole old value, which is read straight behind them.
    const size_t prefixLength = std::strlen(tempFolder) + std::strlen(moduleDir) + 2;
    char probe[1];
    const uint32_t oldSize = plat::getEnv(name, probe, sizeof probe);
    const size_t size = prefixLength + (oldSize > 0 ? oldSize : 1);
    char* newPath = static_cast<char*>(trackedAlloc(static_cast<int32_t>(size)));
    std::snprintf(newPath, size, "%s%c%s%c", tempFolder, list, moduleDir, list);
    if (oldSize > 1) plat::getEnv(name, newPath + prefixLength, static_cast<uint32_t>(size - prefixLength));

    Error error;
    if (plat::setEnv(name, newPath))
        debugLog("path=%s", newPath);
    else
        error = makeError(msg::kSetEnvironment);
    trackedFree(newPath, kFreeNewPath);
    return error;
}

void changeWorkingFolder(const PackageVars& vars, const char* moduleDir) {
    if (vars.has(VarKey::kExecWd)) plat::setCurrentFolder(moduleDir);
}

void logWorkingFolder() {
    char folder[kWorkingFolderSize];
    const uint32_t n = plat::currentFolder(folder, kWorkingFolderSize);
    // A folder that does not fit the buffer is left out rather than shown cut.
    if (n > 0 && n < kWorkingFolderSize) debugLog("cwd=%s", folder);
}

}  // namespace carrier
