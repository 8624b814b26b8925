// Owners and access lists of open files and folders (acl.cpp), for the other win32 sources.
#pragma once

#include <cstdint>
#include <vector>

namespace plat {

// The descriptor (self-relative) a private folder is made with: full control for SYSTEM, the
// Administrators and the process's user, handed down to everything inside, nothing taken over
// from the parent. Elevated, the user is left out and the Administrators own it: the same user's
// ordinary processes hold the same user identifier and must not reach in. Empty on failure.
std::vector<uint8_t> privateFolderDescriptor(bool elevated);

// True when the open file or folder belongs to the user this process runs as, or, for an elevated
// process, to the Administrators (the owner an elevated process gives what it makes). The handle
// needs no particular access: the question is asked through a handle of its own.
bool ownedByProcessUser(void* handle);

}  // namespace plat
