// Preloaded into a launcher and its clean-up child on POSIX, where an open file
// never stops its deletion: it makes deletes of one file name fail, as a file
// held open does on Windows, until a release file exists.
//   CARRIER_TEST_HOLD_NAME     the file name (last component) to hold
//   CARRIER_TEST_HOLD_WAITING  created at the first delete refused to the clean-up child
//                              (the launcher tries once itself before it starts the child)
//   CARRIER_TEST_HOLD_RELEASE  once this exists, deletes go through
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// True in the clean-up child, which runs with the "-deltree*" switch.
bool inCleanupChild() {
    const int fd = open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char text[4096];
    const ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    if (n <= 0) return false;
    text[n] = '\0';
    for (ssize_t at = 0; at < n; at += static_cast<ssize_t>(std::strlen(text + at)) + 1) {
        if (std::strcmp(text + at, "-deltree*") == 0) return true;
    }
    return false;
}

bool held(const char* path) {
    const char* name = std::getenv("CARRIER_TEST_HOLD_NAME");
    const char* release = std::getenv("CARRIER_TEST_HOLD_RELEASE");
    if (name == nullptr || release == nullptr || path == nullptr) return false;
    const char* slash = std::strrchr(path, '/');
    if (std::strcmp(slash != nullptr ? slash + 1 : path, name) != 0) return false;
    if (access(release, F_OK) == 0) return false;
    const char* waiting = std::getenv("CARRIER_TEST_HOLD_WAITING");
    if (waiting != nullptr && inCleanupChild()) {
        const int fd = open(waiting, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd >= 0) close(fd);
    }
    errno = EBUSY;
    return true;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int unlink(const char* path) {
    using Fn = int (*)(const char*);
    static const Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "unlink"));
    if (held(path)) return -1;
    return real(path);
}

extern "C" __attribute__((visibility("default"))) int unlinkat(int folder, const char* path, int flags) {
    using Fn = int (*)(int, const char*, int);
    static const Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "unlinkat"));
    if (held(path)) return -1;
    return real(folder, path, flags);
}
