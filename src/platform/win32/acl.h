// Owners and access lists of open files and folders (acl.cpp), for the other win32 sources.
#pragma once

namespace plat {

// True when the open file or folder belongs to the user this process runs as, or, for an elevated
// process, to the Administrators (the owner an elevated process gives what it makes). The handle
// needs no particular access: the question is asked through a handle of its own.
bool ownedByProcessUser(void* handle);

}  // namespace plat
