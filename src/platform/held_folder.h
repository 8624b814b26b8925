// Folder walks relative to held folders, the run mark, and advisory file locks. Each
// held folder and lock has an owner that releases it; nothing above this layer releases
// one by hand.
#pragma once

#include <cstdint>

#include "platform/owner.h"

namespace plat {

// Folder walks that never follow a link. A HeldFolder is a folder held open;
// every step below it is taken relative to a held folder, so a name that is
// swapped for a link or junction after it was listed is never followed, at any
// depth. Paths and names cross this seam as UTF-8.
struct HeldFolder;
// Releases a held folder: the owner's to call, no one else's.
void releaseFolder(HeldFolder* folder);
// A held folder's owner. Functions that only use a held folder borrow it as HeldFolder*.
using OwnedFolder = Owner<HeldFolder, releaseFolder>;

// One entry of a held folder. isFolder is true only for real folders; links of
// any kind are plain entries. id and native identify the listed entry for the
// system's own checks and are meant for holdSubfolder and removeEntry only.
struct DirEntry {
    const char* name;
    bool isFolder;
    uint64_t id = 0;
    const void* native = nullptr;
};

// Holds the folder at path; none unless path names a real folder (its last
// component is not followed). Paths of any length are accepted.
OwnedFolder holdFolder(const char* path);
// Holds the listed subfolder of parent; none unless it is still that real folder.
OwnedFolder holdSubfolder(HeldFolder* parent, const DirEntry& entry);
// Calls visit for every entry of the folder but "." and "..".
bool listHeldFolder(HeldFolder* folder, void (*visit)(const DirEntry&, void*), void* ctx);
// The same for the folder at path (held for the listing); false when it is no real folder.
bool listFolder(const char* path, void (*visit)(const DirEntry&, void*), void* ctx);

enum class Removal {
    Done,     // removed, or already gone
    Busy,     // could not be removed now (held open, denied); a later try may succeed
    Refused,  // no longer the entry that was listed, or a real folder: left alone
};
// Removes a listed entry that is no real folder; a link is removed itself, never its target.
Removal removeEntry(HeldFolder* folder, const DirEntry& entry);
// Removes the held folder when it is empty and releases it; true when it was removed.
bool removeHeldFolder(OwnedFolder folder);

// The mark of a running launcher on its temporary folder: a lock file inside it
// that the system releases when the process ends, however it ends.
constexpr const char* kRunMarkName = ".carrier-lock";
bool markFolder(const char* path);
// Lets go of this process's mark before the process ends (its folder handed over to the
// clean-up, the process goes on to wait for something else).
void releaseRunMark();
// True when the held folder carries a mark that no running process holds.
bool markAbandoned(HeldFolder* folder);
// True when the held folder belongs to the user this process runs as (the effective user on
// POSIX; on Windows the owner is the process's user, or the Administrators for an elevated process).
bool heldFolderOwnedByUser(HeldFolder* folder);

// Advisory locks on a file (created when missing) that end with the process at the latest.
// The lock goes with its owner.
struct FileLock;
void unlockFile(FileLock* lock);  // the owner's to call
using OwnedLock = Owner<FileLock, unlockFile>;
OwnedLock lockFile(const char* path, bool exclusive, bool wait);

}  // namespace plat
