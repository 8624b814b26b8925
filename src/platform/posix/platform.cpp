#include "platform/environment.h"
#include "platform/files.h"
#include "platform/limits.h"
#include "platform/process.h"
#include "platform/texts.h"
#include "platform/ui.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include <langinfo.h>
#include <locale.h>
#include <wchar.h>

#include "platform/utf8.h"

extern char** environ;

namespace plat {

char pathSeparator() { return '/'; }
char listSeparator() { return ':'; }

uint32_t lastError() { return static_cast<uint32_t>(errno); }

bool lastErrorIsExists() { return errno == EEXIST; }

uint32_t moduleFileName(char* buf, uint32_t size) {
    const ssize_t n = readlink("/proc/self/exe", buf, size);
    if (n <= 0) return 0;
    // Like the Windows query, a path that does not fit comes back cut off.
    const size_t end = static_cast<size_t>(n) < size ? static_cast<size_t>(n) : size - 1;
    buf[end] = '\0';
    return static_cast<uint32_t>(end);
}

const char* commandText() { return nullptr; }

bool MappedFile::open(const char* path) {
    close();
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    file_ = fd;
    struct stat st;
    if (fstat(fd, &st) != 0 || st.st_size <= 0) return false;
    // The length is a signed 32-bit value: a larger file is refused, never
    // mapped with its length cut to the low bits.
    if (st.st_size > kMaxMappedLength) {
        tooLarge_ = true;
        errno = EFBIG;
        return false;
    }
    // The container check reads every byte of the file, so the page tables are
    // filled in one go rather than by some thousand faults during the hash.
    int flags = MAP_PRIVATE;
#ifdef MAP_POPULATE
    flags |= MAP_POPULATE;
#endif
    void* p = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, flags, fd, 0);
    if (p == MAP_FAILED) return false;
    view_ = static_cast<const uint8_t*>(p);
    viewSize_ = static_cast<uint64_t>(st.st_size);
    length_ = static_cast<int32_t>(st.st_size);
    return true;
}

void MappedFile::close() {
    if (view_ != nullptr) munmap(const_cast<uint8_t*>(view_), static_cast<size_t>(viewSize_));
    if (file_ >= 0) ::close(static_cast<int>(file_));
    view_ = nullptr;
    file_ = -1;
    viewSize_ = 0;
    length_ = -1;
    tooLarge_ = false;
}

namespace {

// The user's locale for character types, asked without changing the
// process's own (the VM sets that when it starts).
class UserLocale {
public:
    UserLocale() : locale_(newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0))) {
        if (locale_ == static_cast<locale_t>(0)) locale_ = newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(0));
        const char* codeset = locale_ != static_cast<locale_t>(0) ? nl_langinfo_l(CODESET, locale_) : "";
        utf8_ = codeset != nullptr && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
    }
    ~UserLocale() {
        if (locale_ != static_cast<locale_t>(0)) freelocale(locale_);
    }
    UserLocale(const UserLocale&) = delete;
    UserLocale& operator=(const UserLocale&) = delete;
    bool utf8() const { return utf8_; }
    locale_t get() const { return locale_; }

private:
    locale_t locale_;
    bool utf8_ = false;
};

// Kept while the variables that choose it stay as they were (the launcher never changes them,
// and each reading opens and maps the locale's files again); read anew when they change.
const UserLocale& userLocale() {
    static const char* const kChoosers[] = {"LC_ALL", "LC_CTYPE", "LANG"};
    static std::mutex guard;
    static const UserLocale* locale = nullptr;
    static std::string chosenBy;
    std::string now;
    for (const char* name : kChoosers) {
        const char* value = std::getenv(name);
        now += value != nullptr ? value : "\x01";
        now += '\0';
    }
    std::lock_guard<std::mutex> hold(guard);
    // An earlier locale stays allocated: a caller on another thread may still be using it.
    if (locale == nullptr || now != chosenBy) {
        locale = new UserLocale();
        chosenBy = now;
    }
    return *locale;
}

bool isAscii(const char* text) {
    for (const char* p = text; *p != '\0'; ++p) {
        if (static_cast<unsigned char>(*p) >= 0x80) return false;
    }
    return true;
}

}  // namespace

std::u16string javaCharsFromUtf8(const char* text) { return utf8ToUtf16(text, std::strlen(text)); }

std::u16string javaChars(const char* text) {
    if (isAscii(text)) return utf8ToUtf16(text, std::strlen(text));
    const UserLocale& locale = userLocale();
    if (locale.utf8()) return utf8ToUtf16(text, std::strlen(text));
    // Another encoding: decoded character by character in the user's locale.
    const locale_t previous = uselocale(locale.get());
    std::u16string out;
    mbstate_t state{};
    const char* p = text;
    size_t left = std::strlen(text);
    while (left > 0) {
        wchar_t wc = 0;
        const size_t n = mbrtowc(&wc, p, left, &state);
        if (n == static_cast<size_t>(-1) || n == static_cast<size_t>(-2) || n == 0) {
            out += static_cast<char16_t>(0xDC00 + static_cast<unsigned char>(*p));
            state = mbstate_t{};
            ++p;
            --left;
            continue;
        }
        const auto cp = static_cast<char32_t>(wc);
        if (cp >= 0x10000) {
            out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
        p += n;
        left -= n;
    }
    uselocale(previous);
    return out;
}

bool jvmPath(const char* path, std::string* out) {
    // The VM decodes its option texts with the locale's encoding. In a UTF-8
    // locale it reads any valid UTF-8 but fails on a class-path folder with a
    // character outside the Basic Multilingual Plane; in any other locale only
    // plain ASCII is safe.
    const size_t n = std::strlen(path);
    const bool readable =
        isAscii(path) || (userLocale().utf8() && isUtf8(path, n) && !hasSupplementary(path, n));
    if (readable) *out = path;
    return readable;
}

std::string jvmText(const char* text) { return text; }

std::string jvmTextFromUtf8(const char* text) {
    const UserLocale& locale = userLocale();
    if (isAscii(text) || locale.utf8()) return text;
    // Another encoding: encoded character by character in the user's locale.
    const std::u16string chars = utf8ToUtf16(text, std::strlen(text));
    const locale_t previous = uselocale(locale.get());
    std::string out;
    mbstate_t state{};
    for (size_t i = 0; i < chars.size(); ++i) {
        char32_t cp = chars[i];
        if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < chars.size() && chars[i + 1] >= 0xDC00 && chars[i + 1] < 0xE000) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (chars[i + 1] - 0xDC00);
            ++i;
        }
        char bytes[MB_LEN_MAX];
        const size_t n = wcrtomb(bytes, static_cast<wchar_t>(cp), &state);
        if (n == static_cast<size_t>(-1)) {
            out += '?';
            state = mbstate_t{};
        } else {
            out.append(bytes, n);
        }
    }
    uselocale(previous);
    return out;
}

uint32_t tempPath(char* buf, uint32_t size, uint32_t maxUnits) {
    const char* dir = std::getenv("TMPDIR");
    if (dir == nullptr || *dir == '\0') dir = "/tmp";
    // A temporary path the VM cannot read falls back to the system's own, and so does one that
    // a user with fewer rights could change under an elevated process.
    std::string unused;
    if (!jvmPath(dir, &unused)) dir = "/tmp";
    char checked[PATH_MAX];
    if (processElevated() && pathExists(dir) && !trustedForElevated(dir, checked, sizeof checked)) dir = "/tmp";
    const size_t n = std::strlen(dir);
    const bool slash = dir[n - 1] == '/';
    const size_t need = n + (slash ? 0 : 1);
    if (need + 1 > maxUnits || need + 1 > size) return static_cast<uint32_t>(need + 1);
    std::memcpy(buf, dir, n);
    if (!slash) buf[n] = '/';
    buf[need] = '\0';
    return static_cast<uint32_t>(need);
}

bool isDirectory(const char* path) {
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool pathExists(const char* path) {
    struct stat st;
    return stat(path, &st) == 0;
}

bool createFolder(const char* path, bool privateFolder) { return mkdir(path, privateFolder ? 0700 : 0777) == 0; }

void setHidden(const char*) {}

bool removeFolder(const char* path) { return rmdir(path) == 0; }

bool deleteFile(const char* path) { return unlink(path) == 0; }

void makeWritable(const char*) {}

void markExecutable(const char* path) {
    struct stat st;
    if (stat(path, &st) == 0) chmod(path, (st.st_mode & 07777) | S_IXUSR);
}

bool writeWholeFile(const char* path, const void* data, uint32_t size) {
    const int fd = open(path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    const ssize_t n = size > 0 ? write(fd, data, size) : 0;
    const int saved = errno;
    close(fd);
    errno = saved;
    return n >= 0 && static_cast<uint32_t>(n) == size;
}

bool OutputFile::create(const char* path) {
    close();
    const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    handle_ = reinterpret_cast<void*>(static_cast<intptr_t>(fd) + 1);
    return true;
}

bool OutputFile::write(const void* data, uint32_t size) {
    const int fd = static_cast<int>(reinterpret_cast<intptr_t>(handle_) - 1);
    const auto* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<uint32_t>(n);
    }
    return true;
}

bool OutputFile::close() {
    if (handle_ == nullptr) return true;
    const int fd = static_cast<int>(reinterpret_cast<intptr_t>(handle_) - 1);
    handle_ = nullptr;
    const int saved = errno;
    const bool ok = ::close(fd) == 0;
    if (ok) errno = saved;
    return ok;
}

uint32_t tickCountMs() {
    struct timespec ts;
    clock_gettime(CLOCK_BOOTTIME, &ts);
    return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000u +
                                 static_cast<uint64_t>(ts.tv_nsec) / 1000000u);
}

uint32_t processId() { return static_cast<uint32_t>(getpid()); }

int64_t perfCounter() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

int64_t perfFrequency() { return 1000000000; }

void sleepMs(uint32_t ms) {
    struct timespec ts;
    ts.tv_sec = ms / 1000;
    ts.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {}
}

uint32_t getEnv(const char* name, char* buf, uint32_t size) {
    const char* value = std::getenv(name);
    if (value == nullptr) return 0;
    const size_t n = std::strlen(value);
    if (n + 1 > size) return static_cast<uint32_t>(n + 1);
    std::memcpy(buf, value, n + 1);
    return static_cast<uint32_t>(n);
}

bool setEnv(const char* name, const char* value) { return setenv(name, value, 1) == 0; }

bool clearClasspathEnv(const char* name) { return unsetenv(name) == 0; }

bool removeEnv(const char* name) { return unsetenv(name) == 0; }

const char* vmLibraryPathVariable() { return "LD_LIBRARY_PATH"; }

bool setCurrentFolder(const char* path) { return chdir(path) == 0; }

uint32_t currentFolder(char* buf, uint32_t size) {
    if (getcwd(buf, size) == nullptr) return 0;
    return static_cast<uint32_t>(std::strlen(buf));
}

bool Process::start(const char* const* argv, uint32_t flags) {
    close();
    if (argv == nullptr || argv[0] == nullptr) return false;
    // posix_spawn does not copy the address space (which holds a whole VM by the
    // time the clean-up child starts) and reports a failed exec to the caller.
    // The arguments go over as they are: no text is split again, so quotes and
    // blanks in a path reach the child unchanged.
    posix_spawnattr_t attr;
    if (posix_spawnattr_init(&attr) != 0) return false;
    const bool detached = (flags & kDetached) != 0;
    if (detached) {
        // A session of its own: the clean-up child outlives the launcher, and
        // nothing waits for it; once the launcher has ended it belongs to init.
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    }
    // A detached child holds none of the launcher's standard streams: a pipe that reads the
    // launcher's output ends with the launcher, and nothing the child does reaches it.
    posix_spawn_file_actions_t actions;
    const bool hasActions = detached && posix_spawn_file_actions_init(&actions) == 0;
    if (hasActions) {
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    pid_t pid = 0;
    const int err = posix_spawn(&pid, argv[0], hasActions ? &actions : nullptr, &attr,
                                const_cast<char* const*>(argv), environ);
    if (hasActions) posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (err != 0) {
        errno = err;
        return false;
    }
    handle_ = detached ? 1 : pid;
    waitable_ = !detached;
    return true;
}

int Process::wait() {
    if (!waitable_ || handle_ <= 0) return -1;
    int status = 0;
    pid_t done = -1;
    while ((done = waitpid(static_cast<pid_t>(handle_), &status, 0)) < 0 && errno == EINTR) {}
    waitable_ = false;
    return done > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void waitProcessEnd(uint32_t, uint32_t) {}

void Process::close() {
    handle_ = 0;
    waitable_ = false;
}

namespace {
pthread_mutex_t gExitLock = PTHREAD_MUTEX_INITIALIZER;
}

void createExitLock() {}

void enterExitLock() { pthread_mutex_lock(&gExitLock); }

void endProcessNow(int32_t code) {
    std::fflush(nullptr);
    _exit(code);
}

void setStdErrorHandleToOutput() {}

int fileNumber(FILE* f) { return fileno(f); }

int duplicateDescriptor(int from, int to) { return dup2(from, to); }

Library::~Library() {
    if (handle_ != nullptr) dlclose(handle_);
}

bool Library::load(const char* path) {
    if (handle_ != nullptr) dlclose(handle_);
    handle_ = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    return handle_ != nullptr;
}

void* Library::symbol(const char* name) const { return handle_ != nullptr ? dlsym(handle_, name) : nullptr; }

namespace {
struct ThreadStart {
    unsigned (*body)(void*);
    void* arg;
};
void* threadMain(void* p) {
    ThreadStart start = *static_cast<ThreadStart*>(p);
    delete static_cast<ThreadStart*>(p);
    start.body(start.arg);
    return nullptr;
}
}  // namespace

bool startThread(unsigned (*body)(void*), void* arg) {
    pthread_t thread;
    auto* start = new ThreadStart{body, arg};
    if (pthread_create(&thread, nullptr, threadMain, start) != 0) {
        delete start;
        return false;
    }
    pthread_detach(thread);
    return true;
}

bool Worker::start(unsigned (*body)(void*), void* arg) {
    join();
    auto* thread = new pthread_t;
    auto* start = new ThreadStart{body, arg};
    if (pthread_create(thread, nullptr, threadMain, start) != 0) {
        delete start;
        delete thread;
        return false;
    }
    handle_ = thread;
    state_.store(1);
    return true;
}

void Worker::joinThread() {
    auto* thread = static_cast<pthread_t*>(handle_);
    handle_ = nullptr;
    pthread_join(*thread, nullptr);
    delete thread;
}

namespace {

volatile sig_atomic_t gStopSignal = 0;
const int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP};

void onStopSignal(int signal) {
    if (gStopSignal == 0) gStopSignal = signal;
}

}  // namespace

void catchStopSignals() {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : kStopSignals) {
        struct sigaction old;
        // A signal the caller ignores (nohup) stays ignored, as it does for the java command.
        if (sigaction(signal, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        sigaction(signal, &action, nullptr);
    }
}

int stopSignal() { return gStopSignal; }

int stopExitCode(int signal) { return 128 + signal; }

void releaseStopSignals() {
    for (const int signal : kStopSignals) {
        struct sigaction old;
        if (sigaction(signal, nullptr, &old) != 0 || old.sa_handler != onStopSignal) continue;
        struct sigaction action;
        std::memset(&action, 0, sizeof action);
        action.sa_handler = SIG_DFL;
        sigemptyset(&action.sa_mask);
        sigaction(signal, &action, nullptr);
    }
}

bool isConsoleProgram() { return false; }

bool hasOwnConsole() { return false; }

void messageBox(const char* text, const char* caption, Icon) {
    std::fprintf(stderr, "[%s]\n%s\n", caption, text);
    std::fflush(stderr);
}

void writeReport(const char* text) {
    // The texts are written with CR LF line ends; a terminal here wants LF alone.
    for (const char* p = text; *p != '\0'; ++p) {
        if (p[0] == '\r' && p[1] == '\n') continue;
        std::fputc(*p, stderr);
    }
    std::fflush(stderr);
}

bool reportHasBox() { return false; }

void openUrl(const char* url) {
    // xdg-open is looked up on PATH like a shell would; without it nothing opens.
    if (std::getenv("PATH") == nullptr) return;
    char* argv[] = {const_cast<char*>("xdg-open"), const_cast<char*>(url), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ) == 0) waitpid(pid, nullptr, 0);
}

}  // namespace plat
