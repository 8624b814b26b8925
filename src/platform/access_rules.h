// What a Windows security descriptor lets users with fewer rights than the administrators do to a
// file or folder. Judged from the descriptor's bytes in the self-relative form the system hands out,
// so that the rules hold the same on every build.
#pragma once

#include <cstddef>
#include <cstdint>

namespace plat {

// A descriptor that may be relied on by a process with raised rights: its owner is SYSTEM, the
// Administrators or TrustedInstaller (any other owner may rewrite its access list), and no access
// entry grants anyone else the right to delete it, to change its access list or owner, to remove
// names from it (a folder) or to change its contents (a file). Adding names to a folder is allowed:
// a new name displaces none that exists (every user may add folders at a drive's root).
// A descriptor that cannot be read whole is never relied on. alsoTrusted, when given, is one more
// identifier (well-formed, whole) that counts as one of the administrators.
bool descriptorKeepsOutLesserUsers(const uint8_t* sd, size_t size, bool isFile, const uint8_t* alsoTrusted = nullptr);
// True when the descriptor lets someone besides the administrators add names to a folder (or
// could, through an owner who is not one of them).
bool descriptorLetsOthersAdd(const uint8_t* sd, size_t size, const uint8_t* alsoTrusted = nullptr);

}  // namespace plat
