// Folder walks relative to open folder descriptors, and the run mark.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/held_folder.h"
#include "platform/process.h"

namespace plat {

struct HeldFolder {
    int fd;
    int parentFd;     // the folder holding this one, to remove it by name
    bool ownsParent;  // parentFd was opened for this folder alone
    char* leaf;       // this folder's name inside parentFd
};

namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

char* copyOf(const char* text, size_t n) {
    char* copy = static_cast<char*>(std::malloc(n + 1));
    if (copy == nullptr) return nullptr;
    std::memcpy(copy, text, n);
    copy[n] = '\0';
    return copy;
}

HeldFolder* makeHeld(int fd, int parentFd, bool ownsParent, const char* leaf, size_t leafLength) {
    auto* held = static_cast<HeldFolder*>(std::malloc(sizeof(HeldFolder)));
    char* name = copyOf(leaf, leafLength);
    if (held == nullptr || name == nullptr) {
        std::free(held);
        std::free(name);
        close(fd);
        if (ownsParent) close(parentFd);
        return nullptr;
    }
    *held = HeldFolder{fd, parentFd, ownsParent, name};
    return held;
}

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

}  // namespace

OwnedFolder holdFolder(const char* path) {
    size_t end = std::strlen(path);
    while (end > 1 && path[end - 1] == '/') --end;
    if (end == 0) return nullptr;
    size_t leafStart = end;
    while (leafStart > 0 && path[leafStart - 1] != '/') --leafStart;
    if (leafStart == end) return nullptr;  // "/" itself
    // The parent is found by name like any path a user types; from the folder
    // itself on, nothing is followed.
    int parentFd = AT_FDCWD;
    bool ownsParent = false;
    if (leafStart > 0) {
        char* parent = copyOf(path, leafStart);
        if (parent == nullptr) return nullptr;
        parentFd = open(parent, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        std::free(parent);
        if (parentFd < 0) return nullptr;
        ownsParent = true;
    }
    char* leaf = copyOf(path + leafStart, end - leafStart);
    if (leaf == nullptr) {
        if (ownsParent) close(parentFd);
        return nullptr;
    }
    const int fd = openat(parentFd, leaf, kFolderFlags);
    std::free(leaf);
    if (fd < 0) {
        if (ownsParent) close(parentFd);
        return nullptr;
    }
    return OwnedFolder(makeHeld(fd, parentFd, ownsParent, path + leafStart, end - leafStart));
}

OwnedFolder holdSubfolder(HeldFolder* parent, const DirEntry& entry) {
    const int fd = openat(parent->fd, entry.name, kFolderFlags);
    if (fd < 0) return nullptr;
    return OwnedFolder(makeHeld(fd, parent->fd, false, entry.name, std::strlen(entry.name)));
}

bool listHeldFolder(HeldFolder* folder, void (*visit)(const DirEntry&, void*), void* ctx) {
    // The listing gets a descriptor of its own; the held one stays for the
    // operations relative to it.
    const int fd = dup(folder->fd);
    if (fd < 0) return false;
    DIR* dir = fdopendir(fd);
    if (dir == nullptr) {
        close(fd);
        return false;
    }
    rewinddir(dir);
    while (struct dirent* e = readdir(dir)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        bool isFolder = e->d_type == DT_DIR;
        if (e->d_type == DT_UNKNOWN) {
            struct stat st;
            isFolder = fstatat(folder->fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
        }
        visit(DirEntry{e->d_name, isFolder, static_cast<uint64_t>(e->d_ino), nullptr}, ctx);
    }
    closedir(dir);
    return true;
}

bool listFolder(const char* path, void (*visit)(const DirEntry&, void*), void* ctx) {
    // A plain listing follows a link at path itself, as any lookup by name does.
    const int fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const OwnedFolder folder(makeHeld(fd, AT_FDCWD, false, "", 0));
    return folder && listHeldFolder(folder.get(), visit, ctx);
}

Removal removeEntry(HeldFolder* folder, const DirEntry& entry) {
    // unlinkat without AT_REMOVEDIR never removes a folder, and removes a link
    // itself rather than what it names.
    if (unlinkat(folder->fd, entry.name, 0) == 0) return Removal::Done;
    if (errno == ENOENT) return Removal::Done;
    if (errno == EISDIR || errno == ENOTDIR) return Removal::Refused;
    return Removal::Busy;
}

void releaseFolder(HeldFolder* folder) {
    if (folder == nullptr) return;
    close(folder->fd);
    if (folder->ownsParent) close(folder->parentFd);
    std::free(folder->leaf);
    std::free(folder);
}

bool removeHeldFolder(OwnedFolder owned) {
    HeldFolder* const folder = owned.get();
    if (folder == nullptr) return false;
    // Only the folder that was held goes: a name that now stands for anything
    // else (another folder, a link) is left as it is.
    struct stat held, named;
    bool removed = false;
    if (fstat(folder->fd, &held) == 0 && fstatat(folder->parentFd, folder->leaf, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        sameFile(held, named)) {
        removed = unlinkat(folder->parentFd, folder->leaf, AT_REMOVEDIR) == 0;
    }
    return removed;
}

namespace {
int gRunMark = -1;  // held until the process ends; the lock goes with it
}

bool markFolder(const char* path) {
    char* name = nullptr;
    const size_t n = std::strlen(path) + std::strlen(kRunMarkName) + 2;
    name = static_cast<char*>(std::malloc(n));
    if (name == nullptr) return false;
    std::snprintf(name, n, "%s/%s", path, kRunMarkName);
    const int fd = open(name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    std::free(name);
    if (fd < 0) return false;
    // Locked first, then given content: an empty mark is one still being made,
    // which no sweep takes for abandoned.
    if (flock(fd, LOCK_EX) != 0) {
        close(fd);
        return false;
    }
    char text[16];
    const int len = std::snprintf(text, sizeof text, "%u\n", static_cast<unsigned>(getpid()));
    if (write(fd, text, static_cast<size_t>(len)) != len) {
        close(fd);
        return false;
    }
    gRunMark = fd;
    return true;
}

void releaseRunMark() {
    if (gRunMark >= 0) close(gRunMark);
    gRunMark = -1;
}

bool markAbandoned(HeldFolder* folder) {
    const int fd = openat(folder->fd, kRunMarkName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    const bool abandoned =
        fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 && flock(fd, LOCK_EX | LOCK_NB) == 0;
    close(fd);
    return abandoned;
}

bool heldFolderOwnedByUser(HeldFolder* folder) {
    struct stat st;
    return fstat(folder->fd, &st) == 0 && st.st_uid == geteuid();
}

bool randomBits(uint64_t* value) {
    const int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = read(fd, value, sizeof *value) == static_cast<ssize_t>(sizeof *value);
    close(fd);
    return ok;
}

}  // namespace plat
