// Environment variables and the current folder.
#pragma once

#include <cstdint>

namespace plat {

// Environment: getEnv returns the value's length + 1 needed when it does not fit
// (or 0 when unset), like GetEnvironmentVariableA; on success the length.
uint32_t getEnv(const char* name, char* buf, uint32_t size);
// The one reader of a variable's whole value above this seam: a new tracked text ("" when the
// variable is set but empty), or nullptr when it is unset. The length is asked for first, so no
// value is ever cut; a value that changes between the two reads counts as unset.
const char* envValue(const char* name);
// True when the variable is set, even to the empty text.
bool envSet(const char* name);
bool setEnv(const char* name, const char* value);
// Clears an inherited class path variable: Windows sets it to the empty text, as the launcher always
// has; POSIX removes it, since a JVM reads an empty CLASSPATH as the current folder.
bool clearClasspathEnv(const char* name);
bool removeEnv(const char* name);
// The variable from which the VM itself builds java.library.path in front of its own default
// folders (LD_LIBRARY_PATH on Linux), or nullptr where the launcher passes the whole library path
// as an option (Windows).
const char* vmLibraryPathVariable();
// True where variable names match without regard to case (Windows).
bool envNamesIgnoreCase();
bool setCurrentFolder(const char* path);
uint32_t currentFolder(char* buf, uint32_t size);

}  // namespace plat
