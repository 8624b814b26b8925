// The class path, the native library path and the process environment the VM
// inherits: CLASSPATH cleared, PATH led by the package's folders, and the
// working folder moved to the executable's folder when the package asks.
#include <cstdio>
#include <cstring>
#include <string>

#include "runtime/class_path.h"

#include "package/vars.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "support/debug_log.h"
#include "support/messages.h"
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
// unset or empty.
const char* readVariable(const char* name) {
    const char* value = plat::envValue(name);
    return value != nullptr && *value != '\0' ? value : nullptr;
}

// "jars" items are separated by semicolons everywhere; a POSIX package may
// also use the platform's own list separator.
bool isJarsSeparator(char c) { return c == ';' || c == plat::listSeparator(); }

// A path that names its folder from the root (or, on Windows, a drive or a server).
bool isAbsolute(const char* path) {
    if (plat::pathSeparator() == '/') return path[0] == '/';
    const auto separator = [](char c) { return c == '\\' || c == '/'; };
    if (separator(path[0])) return true;
    const bool letter = (path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z');
    return letter && path[1] == ':' && separator(path[2]);
}

// A new tracked text holding length characters from start.
const char* partOf(const char* start, ptrdiff_t length) {
    char* part = static_cast<char*>(trackedAlloc(static_cast<int32_t>(length + 1)));
    std::memcpy(part, start, static_cast<size_t>(length));
    part[length] = '\0';
    return part;
}


// The inherited class path of an elevated process, entry by entry: an entry is taken by its checked,
// resolved path, so that the working folder (relative entries are read against the folder the VM will
// run in, base, or the current one) can no longer change what it names; any other is left off, as the
// runtimes the user names are. The VM reads an empty entry as the current folder.
void appendCheckedEntries(TextBuilder* path, const char* inherited, const char* base) {
    const char list = plat::listSeparator();
    const char* p = inherited;
    for (;;) {
        const char* start = p;
        while (*p != '\0' && *p != list) ++p;
        const char* entry = p > start ? partOf(start, p - start) : ".";
        const bool relative = !isAbsolute(entry);
        if (relative && base != nullptr) entry = formatText("%s%c%s", base, plat::pathSeparator(), entry);
        const char* checked = plat::pathExists(entry) ? checkedClassPathEntry(entry) : nullptr;
        if (checked != nullptr) {
            appendChar(path, list);
            appendText(path, checked);
        } else {
            debugLog("classpath.untrusted=%s", entry);
        }
        if (*p == '\0') break;
        ++p;
    }
}

// The class path in the form the VM gets it. Elevated (checks), an entry that lies outside the temporary
// folder goes on by its resolved path when no user with fewer rights can change it, and is otherwise left
// off, or, for a file of the package beside the executable, ends the start with an error naming it.
Error buildClassPathChecked(const char* tempFolder, const char* moduleDir, const char* moduleDirEntry,
                            const PackageVars& vars, bool checks, const char** classPath) {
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
            const bool besideExecutable = item[0] == '.';
            const char* base = besideExecutable ? moduleDir : tempFolder;
            const char* entry = formatText("%s%c%s", base, plat::pathSeparator(), partOf(item, p - item));
            if (checks && besideExecutable) {
                const char* checked = nullptr;
                const BesideEntry found = checkBesideEntry(entry, &checked);
                if (found == BesideEntry::LeftOff) {
                    // Nothing to load; a lesser user who could make it later gets no place for it.
                    debugLog("classpath.missing=%s", entry);
                    continue;
                }
                if (found == BesideEntry::Untrusted) {
                    debugLog("classpath.untrusted=%s", entry);
                    return makeError(msg::kClassPathUntrusted, entry);
                }
                entry = checked;
            }
            appendChar(&path, list);
            appendText(&path, entry);
        }
    }
    if (moduleDirEntry != nullptr) {
        appendChar(&path, list);
        appendText(&path, moduleDirEntry);
    }
    if (vars.has(VarKey::kUseClassPath)) {
        const char* inherited = readVariable(classpathVariable());
        if (inherited != nullptr && checks) {
            appendCheckedEntries(&path, inherited, vars.has(VarKey::kExecWd) ? moduleDir : nullptr);
        } else if (inherited != nullptr) {
            appendChar(&path, list);
            appendText(&path, inherited);
        }
    }
    *classPath = path.text;
    return Error{};
}

}  // namespace

const char* buildClassPath(const char* tempFolder, const char* moduleDir, const PackageVars& vars) {
    const char* classPath = nullptr;
    // Without the checks nothing is refused: the error is always none.
    (void)buildClassPathChecked(tempFolder, moduleDir, moduleDir, vars, false, &classPath);
    return classPath;
}

// For an elevated process: the entry's resolved path when no user with fewer rights can change it or
// what lies under it, else nullptr. A folder must moreover let nobody else add to it, the sticky bit
// notwithstanding: a name added there is a class or resource of the application.
const char* checkedClassPathEntry(const char* entry) {
    char checked[plat::kMaxPath];
    if (!plat::trustedForElevated(entry, checked, sizeof checked)) return nullptr;
    if (plat::isDirectory(checked) && plat::othersMayAddTo(checked)) return nullptr;
    return trackedDup(checked);
}

BesideEntry checkBesideEntry(const char* entry, const char** checked) {
    if (plat::pathExists(entry)) {
        *checked = checkedClassPathEntry(entry);
        return *checked != nullptr ? BesideEntry::Kept : BesideEntry::Untrusted;
    }
    // Missing: kept, as java -cp keeps it, where only someone with this process's rights can
    // make it, named below the nearest folder that exists by that folder's checked path.
    const auto separator = [](char c) { return c == plat::pathSeparator() || c == '/'; };
    std::string folder = entry;
    for (;;) {
        size_t at = folder.size();
        while (at > 0 && !separator(folder[at - 1])) --at;
        const size_t before = folder.size();
        if (at == 0) return BesideEntry::LeftOff;
        folder.resize(at - 1);
        // A root folder keeps its separator.
        if (folder.empty() || folder.back() == ':') folder += plat::pathSeparator();
        if (folder.size() >= before) return BesideEntry::LeftOff;
        if (!plat::pathExists(folder.c_str())) continue;
        const char* base = checkedClassPathEntry(folder.c_str());
        if (base == nullptr) return BesideEntry::LeftOff;
        const char* rest = entry + at;
        const size_t baseLength = std::strlen(base);
        const bool joined = baseLength > 0 && separator(base[baseLength - 1]);
        *checked = joined ? formatText("%s%s", base, rest) : formatText("%s%c%s", base, plat::pathSeparator(), rest);
        return BesideEntry::Kept;
    }
}

const char* moduleDirOnPaths(const char* moduleDir) {
    if (!plat::processElevated()) return moduleDir;
    const char* checked = checkedClassPathEntry(moduleDir);
    if (checked == nullptr) debugLog("module.dir.untrusted=%s", moduleDir);
    return checked;
}

Error classPathStage(const char* tempFolder, const char* moduleDir, const char* moduleDirEntry, const PackageVars& vars,
                     const char** classPath) {
    return buildClassPathChecked(tempFolder, moduleDir, moduleDirEntry, vars, plat::processElevated(), classPath);
}

void clearClasspathVariable() { plat::clearClasspathEnv(classpathVariable()); }

Error preparePath(const char* tempFolder, const char* moduleDir, const char** libraryPath) {
    const char list = plat::listSeparator();
    const char* name = pathVariable();
    const char* oldPath = readVariable(name);
    // Without the executable's folder (an elevated process that may not trust it) the
    // temporary folder stands alone in front.
    const char* front = moduleDir != nullptr ? formatText("%s%c%s", tempFolder, list, moduleDir) : tempFolder;
    // Where the VM builds java.library.path itself, the package's folders go in front of the
    // variable it reads, and the VM adds its own default folders behind (launchJava).
    const char* vmVariable = plat::vmLibraryPathVariable();
    if (vmVariable != nullptr) {
        const char* inherited = readVariable(vmVariable);
        *libraryPath = inherited != nullptr ? formatText("%s%c%s", front, list, inherited) : front;
    } else {
        *libraryPath = formatText("%s%c%s", front, list, oldPath != nullptr ? oldPath : "");
    }

    // The new PATH is built in one buffer sized for the folders, their
    // separators and the whole old value behind them.
    const size_t prefixLength = std::strlen(front) + 1;
    const size_t size = prefixLength + (oldPath != nullptr ? std::strlen(oldPath) : 0) + 1;
    char* newPath = static_cast<char*>(trackedAlloc(static_cast<int32_t>(size)));
    std::snprintf(newPath, size, "%s%c%s", front, list, oldPath != nullptr ? oldPath : "");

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
