// The per-user runtime cache: its folder, locks, ages and the rights checks.
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/auxv.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/files.h"
#include "platform/held_folder.h"
#include "platform/process.h"

namespace plat {

// The lock belongs to this open descriptor, so closing it is all a release takes.
struct FileLock {
    int fd;
};

uint32_t userCacheFolder(char* buf, uint32_t size) {
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    int n;
    // The XDG rules ignore a relative value.
    if (xdg != nullptr && xdg[0] == '/') {
        n = std::snprintf(buf, size, "%s", xdg);
    } else {
        const char* home = std::getenv("HOME");
        if (home == nullptr || home[0] != '/') return 0;
        n = std::snprintf(buf, size, "%s/.cache", home);
    }
    // snprintf returns the length it wanted, so a path that was cut is refused: "/home/u/.cache"
    // is 14 bytes and needs size 15 or more.
    if (n <= 0 || static_cast<uint32_t>(n) >= size) return 0;
    return static_cast<uint32_t>(n);
}

// Uses lstat, so a link to a private folder fails too. Mode 0755 passes, 0775 does not.
bool folderPrivateToUser(const char* path) {
    struct stat st;
    if (lstat(path, &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    return st.st_uid == geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Errs towards elevated: if the ids cannot be read, the answer is true. AT_SECURE also covers
// programs that gain rights without a change of user id, such as by file capabilities.
bool processElevated() {
    uid_t real = 1, effective = 1, saved = 1;
    if (getresuid(&real, &effective, &saved) != 0) return true;
    return real == 0 || effective == 0 || saved == 0 || getauxval(AT_SECURE) != 0;
}

bool trustedForElevated(const char* path, char* buf, uint32_t size) {
    char resolved[PATH_MAX];
    if (realpath(path, resolved) == nullptr) return false;
    const size_t n = std::strlen(resolved);
    if (n + 1 > size) return false;
    // The resolved path holds no link; every name in it is checked, from the
    // file up to "/", with lstat, so a link put in place later is no folder of
    // root's and fails the check.
    std::string at = resolved;
    for (;;) {
        struct stat info;
        if (lstat(at.c_str(), &info) != 0 || info.st_uid != 0) return false;
        if (S_ISLNK(info.st_mode)) return false;
        const bool othersWrite = (info.st_mode & (S_IWGRP | S_IWOTH)) != 0;
        // A sticky folder passes although others can write to it, since they cannot rename or
        // delete root's entries there: 1777 passes, 0777 fails.
        if (othersWrite && !(S_ISDIR(info.st_mode) && (info.st_mode & S_ISVTX) != 0)) return false;
        if (at == "/") break;
        const size_t slash = at.rfind('/');
        // Steps to the parent: "/usr/lib" becomes "/usr", then the slash at index 0 gives "/",
        // which is checked before the loop ends.
        at = slash == 0 ? "/" : at.substr(0, slash);
    }
    std::memcpy(buf, resolved, n + 1);
    return true;
}

// A folder that cannot be examined counts as open to others. Unlike in trustedForElevated, the
// sticky bit makes no difference, because it does not stop anyone adding entries.
bool othersMayAddTo(const char* folder) {
    struct stat info;
    if (lstat(folder, &info) != 0) return true;
    return S_ISDIR(info.st_mode) && (info.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

bool renameFolder(const char* from, const char* to) {
    // rename() would replace an empty folder at the new name; a runtime that
    // another launcher has just put there must win instead.
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return true;
    // Only these two errors mean the flag is unsupported here; any other, such as EEXIST, is
    // final.
    if (errno != EINVAL && errno != ENOSYS) return false;
    struct stat st;
    if (lstat(to, &st) == 0) return false;
    return rename(from, to) == 0;
}

OwnedLock lockFile(const char* path, bool exclusive, bool wait) {
    // O_CLOEXEC matters for the lock: a descriptor inherited across exec would keep it held after
    // this process closes its own.
    const int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return nullptr;
    const int operation = (exclusive ? LOCK_EX : LOCK_SH) | (wait ? 0 : LOCK_NB);
    int r;
    do {
        r = flock(fd, operation);
    } while (r != 0 && errno == EINTR);
    // With wait false, a lock held elsewhere ends here as well, so callers cannot tell it from a
    // failed open.
    if (r != 0) {
        close(fd);
        return nullptr;
    }
    return OwnedLock(new FileLock{fd});
}

void unlockFile(FileLock* lock) {
    if (lock == nullptr) return;
    close(lock->fd);
    delete lock;
}

int64_t fileAgeSeconds(const char* path) {
    struct stat st;
    if (stat(path, &st) != 0) return -1;
    const time_t now = time(nullptr);
    // A modification time in the future, as after a clock change, gives age 0, keeping -1 for
    // failure.
    return now >= st.st_mtime ? static_cast<int64_t>(now - st.st_mtime) : 0;
}

bool touchFile(const char* path) { return utimensat(AT_FDCWD, path, nullptr, 0) == 0; }

int64_t fileSize(const char* path) {
    struct stat st;
    if (stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return static_cast<int64_t>(st.st_size);
}

// The time is in nanoseconds: 2 s and 5 ns give 2000000005. On failure neither output is written.
bool fileStamp(const char* path, int64_t* size, int64_t* modified) {
    struct stat st;
    if (stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    *size = static_cast<int64_t>(st.st_size);
    *modified = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return true;
}

// Mode 0700 meets folderPrivateToUser from the start, as the umask can only take bits away. An
// existing folder gives false.
bool createCacheFolder(const char* path) { return mkdir(path, 0700) == 0; }

}  // namespace plat
