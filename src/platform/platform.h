// Everything the launcher asks of the operating system. One implementation per
// OS (win32/, posix/); the rest of the launcher sees only these functions.
//
// Every text that crosses this seam is UTF-8 on Windows (the implementation
// speaks UTF-16 to the system); on POSIX it is the bytes the system uses,
// which are UTF-8 in a UTF-8 locale.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>

#if !defined(_WIN32)
#include <climits>
#endif

namespace plat {

// Limits. Windows counts a path in UTF-16 units, terminator included (MAX_PATH),
// and its command text fills a fixed number of argument slots; a UTF-8 buffer
// for such a path needs up to three bytes per unit. POSIX has no such path
// limit below PATH_MAX and hands over argv whole, so no argument is ever cut.
#if defined(_WIN32)
constexpr uint32_t kMaxPathUnits = 260;
constexpr int kMaxPath = 3 * kMaxPathUnits;  // bytes of UTF-8, NUL included
constexpr uint32_t kTempQueryUnits = 230;
constexpr int kArgSlots = 100;  // the command text's arguments, the program's slot and the null included
constexpr bool kArgSlotsFixed = true;
// A file the process itself still has open or mapped cannot be deleted before the process ends.
constexpr bool kOpenFilesDeletable = false;
// An elevated process loads only a VM library that trustedForElevated accepts, from every source.
// Windows keeps its own rules by source (the wider search checks what the user names).
constexpr bool kElevatedLoadsOnlyTrusted = false;
#else
constexpr uint32_t kMaxPathUnits = PATH_MAX;
constexpr int kMaxPath = PATH_MAX;
constexpr uint32_t kTempQueryUnits = PATH_MAX - 64;  // room for the folder's own name
constexpr int kArgSlots = 100;                       // texts the launcher splits itself (options)
constexpr bool kArgSlotsFixed = false;
constexpr bool kOpenFilesDeletable = true;
constexpr bool kElevatedLoadsOnlyTrusted = true;
#endif

// Separators: '\\' and ';' on Windows, '/' and ':' elsewhere.
char pathSeparator();
char listSeparator();

uint32_t lastError();

// Full path of the running executable into buf (bytes, NUL included); 0 on
// failure. A path longer than kMaxPathUnits comes back cut, like the Windows query.
uint32_t moduleFileName(char* buf, uint32_t size);

// The command text behind the program name (Windows); nullptr elsewhere.
const char* commandText();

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
// only (Windows: an access list of its own for the user, SYSTEM and Administrators).
bool createFolder(const char* path, bool privateFolder);
void setHidden(const char* path);
bool removeFolder(const char* path);
bool deleteFile(const char* path);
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

uint32_t tickCountMs();
uint32_t processId();
int64_t perfCounter();
int64_t perfFrequency();
void sleepMs(uint32_t ms);

// Folder walks that never follow a link. A HeldFolder is a folder held open;
// every step below it is taken relative to a held folder, so a name that is
// swapped for a link or junction after it was listed is never followed, at any
// depth. Paths and names cross this seam as UTF-8.
struct HeldFolder;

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
HeldFolder* holdFolder(const char* path);
// Holds the listed subfolder of parent; none unless it is still that real folder.
HeldFolder* holdSubfolder(HeldFolder* parent, const DirEntry& entry);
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
bool removeHeldFolder(HeldFolder* folder);
void releaseFolder(HeldFolder* folder);

// The mark of a running launcher on its temporary folder: a lock file inside it
// that the system releases when the process ends, however it ends.
constexpr const char* kRunMarkName = ".carrier-lock";
bool markFolder(const char* path);
// True when the held folder carries a mark that no running process holds.
bool markAbandoned(HeldFolder* folder);
// True when the held folder belongs to the user this process runs as (the effective user on
// POSIX; Windows leaves this to the folder's access list and answers true).
bool heldFolderOwnedByUser(HeldFolder* folder);
// Unpredictable bits from the system's random source; false when it has none.
bool randomBits(uint64_t* value);

// Environment: getEnv returns the value's length + 1 needed when it does not fit
// (or 0 when unset), like GetEnvironmentVariableA; on success the length.
uint32_t getEnv(const char* name, char* buf, uint32_t size);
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

// Processes. argv ends with nullptr; argv[0] is the program. Windows joins the
// arguments into one command text the way the launcher splits its own (a quoted
// token ends at the next quote), so an argument holding a quote is refused there.
constexpr uint32_t kDetached = 0x8;  // DETACHED_PROCESS
class Process {
public:
    Process() = default;
    ~Process() { close(); }
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    bool start(const char* const* argv, uint32_t flags);
    bool started() const { return handle_ != 0; }
    void wait();
    void close();
    // The process handle (Windows) or id (POSIX) for the debug log; 1 for a
    // detached POSIX child, which nothing may wait for.
    intptr_t value() const { return handle_; }

private:
    intptr_t handle_ = 0;
    bool waitable_ = false;
};

// The exit lock: created before the entry runs, taken once, never released.
void createExitLock();
void enterExitLock();
// Flushes the standard streams and ends the process at once, running no exit
// handlers: for a way out that is already under way.
[[noreturn]] void endProcessNow(int32_t code);

// Standard streams (the -E* switch).
void setStdErrorHandleToOutput();
int fileNumber(FILE* f);
int duplicateDescriptor(int from, int to);

// A loaded library, unloaded by the destructor unless kept for the life of
// the process (a Java VM can never be unloaded once it was asked to start).
class Library {
public:
    Library() = default;
    ~Library();
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    bool load(const char* path);
    void* symbol(const char* name) const;
    void keep() { handle_ = nullptr; }

private:
    void* handle_ = nullptr;
};

bool startThread(unsigned (*body)(void*), void* arg);

// A thread that is waited for: join (and the destructor) return once body has returned. join
// may be called from any thread, at once from several: the thread is joined exactly once, and
// every other caller waits until that join is done.
class Worker {
public:
    Worker() = default;
    ~Worker() { join(); }
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    bool start(unsigned (*body)(void*), void* arg);
    void join();

private:
    void joinThread();
    void* handle_ = nullptr;
    std::atomic<int> state_{0};  // 0: no thread, 1: running, 2: being joined
};

// A stop asked for from outside (POSIX: SIGTERM, SIGINT, SIGHUP; Windows: Ctrl-C, the console
// closed, log-off, shut-down) before the Java VM takes these over: catchStopSignals records it
// and the launch ends at its next step; stopSignal is the signal's number (0: none), and
// stopExitCode the status the java command ends with for it. releaseStopSignals gives the
// signals back to their default once the VM has started (a VM that handles them has replaced
// the launcher's handlers by then).
void catchStopSignals();
int stopSignal();
int stopExitCode(int signal);
void releaseStopSignals();

// User interface.
// True for a console program: a Windows launcher whose header names the console
// subsystem (carrier-pack --console). Its error report goes to standard error.
bool isConsoleProgram();
// True when standard error is a console that no other process shares: one made for
// this program alone, which closes with it (started from Explorer, not from a prompt).
bool hasOwnConsole();
enum class Icon { Information, Error };
void messageBox(const char* text, const char* caption, Icon icon);
// The report of a failed run: on Windows on standard output with CR LF, beside its message box;
// on POSIX on standard error with LF, where a box's text would go too, so it is written once.
void writeReport(const char* text);
bool reportHasBox();
void openUrl(const char* url);

// Registered Java runtimes: the registry on Windows, a runtime catalog elsewhere.
// openRuntimeKey(nullptr) opens the root that holds "CurrentVersion" and one
// subkey per runtime; openRuntimeKey(name) opens the subkey of that name.
// A value is read into buf and counts only when it is a string that fits.
// Callers hold a key in an owner that closes it (see discovery).
struct RuntimeKey;
RuntimeKey* openRuntimeKey(const char* subkeyOrNull);
bool readRuntimeString(RuntimeKey* key, const char* valueName, char* buf, uint32_t size);
bool enumRuntimeSubkey(RuntimeKey* key, uint32_t index, char* name, uint32_t size);
void closeRuntimeKey(RuntimeKey* key);

// Texts for the Java VM.
// javaChars: a seam text as the UTF-16 of a Java string. Windows texts are UTF-8;
// POSIX texts are decoded with the locale's encoding. Bytes that do not decode
// become U+DC80..U+DCFF, one each, so that nothing is dropped and the bytes can
// be told back.
std::u16string javaChars(const char* text);
// The UTF-16 of UTF-8 text (the Vars text everywhere), with the same rule for
// bytes that do not decode.
std::u16string javaCharsFromUtf8(const char* text);
// jvmPath: the path in the form the VM reads in its option texts (the ANSI
// code page on Windows, the locale's bytes elsewhere), or false when the VM
// could not open it: on Windows a path outside the code page is written with
// its short (8.3) names where the volume has them; everywhere, a name outside
// the Basic Multilingual Plane makes the VM's class path fail.
bool jvmPath(const char* path, std::string* out);
// jvmText: any other option text in the form the VM reads (best effort).
std::string jvmText(const char* text);

// The wider runtime search. Registry keys of either hive in either view (the
// launcher's own or the other bitness'), opened read only; names, values and
// paths are UTF-8 at this seam. Where there is no registry every open fails.
// Keys opened here are read with the two functions below and closed with
// closeRuntimeKey.
bool hasRegistry();
enum class Hive { LocalMachine, CurrentUser };
enum class RegistryView { Own, Other };
RuntimeKey* openRegistryKey(Hive hive, RegistryView view, const char* path);
bool readRegistryString(RuntimeKey* key, const char* valueName, char* buf, uint32_t size);
bool enumRegistrySubkey(RuntimeKey* key, uint32_t index, char* name, uint32_t size);

// Up to size bytes from the start of a file; the count read, or -1.
int32_t readFileHead(const char* path, uint8_t* buf, uint32_t size);
// The path with every link resolved, into buf; false when that fails.
bool finalPath(const char* path, char* buf, uint32_t size);

// What a VM library must be built for to load into this launcher: the PE
// Machine value on Windows; the ELF class times 0x10000 plus e_machine elsewhere.
uint32_t ownLibraryMachine();
// The java command's file name, and the places of the VM library inside a
// runtime's folder, most wanted first, ended by nullptr.
const char* javaCommandName();
const char* const* runtimeLibraryPlaces();
// Folders whose subfolders are runtimes by custom (per-user tool folders, optional
// install folders), ended by nullptr; valid until the next call.
const char* const* runtimeFolderRoots();
// True when the user's ordinary processes cannot have placed or changed the
// file: on Windows it lies in the Windows folder or a Program Files folder as
// the machine's registry names them; elsewhere the file and every folder above
// it belong to root or this user and no one else may write them (a folder with
// the sticky bit excepted). Links are resolved first.
bool pathProtectedFromUser(const char* path);

// The per-user cache that holds bundled runtimes: %LOCALAPPDATA% on Windows,
// $XDG_CACHE_HOME or ~/.cache elsewhere. Length, or 0 when there is none or it does
// not fit. A process elevated through UAC gets none: what it loads must not come
// from a folder that the same user's ordinary processes can write.
uint32_t userCacheFolder(char* buf, uint32_t size);
// True for a folder (not a link) that no one with fewer rights than this process may write.
bool folderPrivateToUser(const char* path);
// True when the process runs with raised rights: an elevated token on Windows; elsewhere root as
// the real, effective or saved user (so also a process that has dropped from root for now), or a
// process the kernel started with raised rights (set-user-ID, capabilities).
bool processElevated();
// For an elevated process: true when nothing a user with fewer rights can change decides what the
// path names. The path is resolved (links followed) into buf, and the resolved path and every folder
// above it must belong to root (POSIX; a folder that others may write only with its sticky bit) or
// lie in a folder only administrators may write (Windows). Use the resolved path afterwards: it
// names what was checked, and no one but root or an administrator can change it.
bool trustedForElevated(const char* path, char* buf, uint32_t size);
// Gives a folder a new name; fails when the new name exists.
bool renameFolder(const char* from, const char* to);
// Advisory locks on a file (created when missing) that end with the process at the latest.
struct FileLock;
FileLock* lockFile(const char* path, bool exclusive, bool wait);
void unlockFile(FileLock* lock);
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
// The VM library inside a Java runtime image, relative, with '/' between names.
const char* runtimeVmLibrary();

}  // namespace plat
