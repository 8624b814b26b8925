// The class path, the native library path and the environment the VM inherits.
#pragma once

#include "package/vars.h"
#include "support/error.h"

namespace carrier {

const char* buildClassPath(const char* tempFolder, const char* moduleDir, const PackageVars& vars);
void clearClasspathVariable();
// Builds the library path into *libraryPath and puts the package's folders in front of PATH; error 24 on failure.
Error preparePath(const char* tempFolder, const char* moduleDir, const char** libraryPath);
void changeWorkingFolder(const PackageVars& vars, const char* moduleDir);
void logWorkingFolder();

}  // namespace carrier
