// Files and folders by path. Paths cross this seam as UTF-8 on Windows and as the
// system's own bytes elsewhere.
#pragma once

#include <cstdint>

#include "platform/limits.h"

namespace plat {

// Separators: '\\' and ';' on Windows, '/' and ':' elsewhere.
char pathSeparator();
char listSeparator();

uint32_t lastError();
// True when the last failed call found its name taken, whatever the entry there is (a dangling
// link included).
bool lastErrorIsExists();

// Read-only mapping of a whole file, released by the destructor.
class MappedFile {
public:
    MappedFile() = default;
    ~MappedFile() { close(); }
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    // Maps the file; the length is a signed 32-bit value, so a file of 2 GiB or
    // more is refused (tooLarge() then tells why) rather than read in part.
    bool open(const char* path);
    void close();
    const uint8_t* data() const { return view_; }
    int32_t length() const { return length_; }
    bool tooLarge() const { return tooLarge_; }

private:
    intptr_t file_ = -1;
    [[maybe_unused]] intptr_t mapping_ = 0;  // the mapping object, where the system has one
    const uint8_t* view_ = nullptr;
    uint64_t viewSize_ = 0;
    int32_t length_ = -1;
    bool tooLarge_ = false;
};
constexpr int64_t kMaxMappedLength = 0x7FFFFFFF;

// Temporary path into buf (size bytes), like GetTempPath with a buffer of
// maxUnits: the length in units (UTF-16 on Windows, bytes elsewhere), the units
// needed when it does not fit, 0 on failure. A temporary path the Java VM could
// not read (see jvmPath) is replaced by a form it can, where there is one.
uint32_t tempPath(char* buf, uint32_t size, uint32_t maxUnits);
bool isDirectory(const char* path);
bool pathExists(const char* path);
// Creates one folder; fails when it exists. Private creates it for this user
// only (Windows: an access list of its own for the user, SYSTEM and Administrators; elevated, for
// SYSTEM and the Administrators alone).
bool createFolder(const char* path, bool privateFolder);
void setHidden(const char* path);
bool removeFolder(const char* path);
bool deleteFile(const char* path);
// Windows: takes off the read-only attribute (a file made read-only can be neither replaced nor
// removed there); elsewhere nothing to do, as removing a name depends on its folder alone.
void makeWritable(const char* path);
// Lets an extracted program be run (POSIX file mode; nothing to do on Windows).
void markExecutable(const char* path);
// Creates or replaces the file and writes size bytes in one write.
bool writeWholeFile(const char* path, const void* data, uint32_t size);

// A file written from its start in pieces; create replaces what was there. A failed call
// leaves its reason for lastError, also through close.
class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile() { close(); }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    bool create(const char* path);
    bool write(const void* data, uint32_t size);
    bool close();

private:
    void* handle_ = nullptr;
};

// Up to size bytes from the start of a file; the count read, or -1.
int32_t readFileHead(const char* path, uint8_t* buf, uint32_t size);
// The path with every link resolved, into buf; false when that fails.
bool finalPath(const char* path, char* buf, uint32_t size);

// folder, the platform's separator and name, as a new tracked text.
char* joinPath(const char* folder, const char* name);

// The per-user cache that holds bundled runtimes: %LOCALAPPDATA% on Windows,
// $XDG_CACHE_HOME or ~/.cache elsewhere. Length, or 0 when there is none or it does
// not fit. A process elevated through UAC gets none: what it loads must not come
// from a folder that the same user's ordinary processes can write.
uint32_t userCacheFolder(char* buf, uint32_t size);
// True for a folder (not a link) that no one with fewer rights than this process may write.
bool folderPrivateToUser(const char* path);
// Gives a folder a new name; fails when the new name exists.
bool renameFolder(const char* from, const char* to);
// Seconds since the file was last written or touched, -1 when it cannot be read.
int64_t fileAgeSeconds(const char* path);
bool touchFile(const char* path);
// The file's size in bytes, -1 when it is missing or not a plain file.
int64_t fileSize(const char* path);
// The file's size and the time it was last written (in the system's own units), for telling
// whether a cached file is still the one that was written; false when it is no plain file.
bool fileStamp(const char* path, int64_t* size, int64_t* modified);
// Creates one folder of the cache with the rights folderPrivateToUser asks for.
bool createCacheFolder(const char* path);

// Trust in a path, for what an elevated process loads or writes.
// True when the user's ordinary processes cannot have placed or changed the
// file: on Windows it lies in the Windows folder or a Program Files folder as
// the machine's registry names them; elsewhere the file and every folder above
// it belong to root or this user and no one else may write them (a folder with
// the sticky bit excepted). Links are resolved first.
bool pathProtectedFromUser(const char* path);
// For an elevated process: true when nothing a user with fewer rights can change decides what the
// path names. The path is resolved (links followed) into buf, and the resolved path and every folder
// above it must belong to root (POSIX; a folder that others may write only with its sticky bit) or
// (Windows) to SYSTEM, the Administrators or TrustedInstaller and grant no one else a right that
// changes what it names (access_rules.h). Use the resolved path afterwards: it
// names what was checked, and no one but root or an administrator can change it.
bool trustedForElevated(const char* path, char* buf, uint32_t size);
// True for a folder that someone besides its owner and the administrators may add names to (a
// folder's sticky bit keeps others from removing names, not from adding them).
bool othersMayAddTo(const char* folder);

}  // namespace plat
