// The class path, the native library path and the environment the VM inherits.
#pragma once

#include "package/vars.h"
#include "support/error.h"

namespace carrier {

// The class path: the temporary folder, the "jars" items, the executable's folder (none when
// moduleDir is nullptr) and, with "useclasspath", the inherited CLASSPATH.
const char* buildClassPath(const char* tempFolder, const char* moduleDir, const PackageVars& vars);
// The executable's folder as the class path, library path and PATH stages name it: moduleDir, or for
// a process with raised rights that loads only what no lesser user can change its checked path, or
// nullptr when someone with fewer rights could change it (the folder is then left off all three).
const char* moduleDirOnPaths(const char* moduleDir);
// For an elevated process: the class path entry's resolved path when no user with fewer rights can
// change it or what lies under it (a folder must also let nobody else add to it), else nullptr.
const char* checkedClassPathEntry(const char* entry);
// For an elevated process, a "jars" item beside the executable (entry: the folder, a separator and
// the item): Kept with *checked its checked, resolved path; for an item that does not exist, Kept
// with its path below the nearest folder that exists, resolved, when that folder passes the check
// (only someone with this process's rights could put the file there), else LeftOff; Untrusted for
// an item that exists and fails the check.
enum class BesideEntry { Kept, LeftOff, Untrusted };
BesideEntry checkBesideEntry(const char* entry, const char** checked);
// The class path stage: buildClassPath with moduleDirEntry (moduleDirOnPaths) for the executable's
// folder, and for a process with raised rights the entries outside the temporary folder checked (an
// inherited one that fails is left off; a package file beside the executable that fails is error 25,
// which names it).
Error classPathStage(const char* tempFolder, const char* moduleDir, const char* moduleDirEntry, const PackageVars& vars,
                     const char** classPath);
void clearClasspathVariable();
// Builds the library path into *libraryPath and puts the package's folders in front of PATH (moduleDir
// nullptr: the temporary folder alone); error 24 on failure.
Error preparePath(const char* tempFolder, const char* moduleDir, const char** libraryPath);
void changeWorkingFolder(const PackageVars& vars, const char* moduleDir);
void logWorkingFolder();

}  // namespace carrier
