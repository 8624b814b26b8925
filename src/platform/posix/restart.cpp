#include "platform/restart.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

extern char** environ;

namespace plat {

namespace {

constexpr char kMark[] = "CARRIER_START_REPEATED";

char** gArgv = nullptr;
// The environment as the start found it: the launch changes PATH and others on its way, and
// the repeated start must begin where this one began. setenv and unsetenv replace entries of
// environ and never write into the texts, so the pointers stay good.
std::vector<char*>* gEnvironment = nullptr;
int gFolder = -1;  // the working folder at the start
bool gRepeated = false;
// The descriptors above 2 that the start was given, which the repeated start is given too.
std::vector<int>* gInherited = nullptr;

// The open descriptors above 2, in order; false when they cannot be listed.
bool openDescriptors(std::vector<int>* fds) {
    DIR* dir = opendir("/proc/self/fd");
    if (dir == nullptr) return false;
    const int own = dirfd(dir);
    while (const dirent* entry = readdir(dir)) {
        char* end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        if (end != entry->d_name && *end == '\0' && fd > 2 && fd != own) fds->push_back(static_cast<int>(fd));
    }
    closedir(dir);
    std::sort(fds->begin(), fds->end());
    return true;
}

// Closes what this start opened (a failed VM leaves files open, its library among them), so that
// the repeated start begins with the descriptors this one began with.
void closeOwnDescriptors() {
    std::vector<int> open;
    if (openDescriptors(&open)) {
        for (const int fd : open)
            if (gInherited == nullptr || !std::binary_search(gInherited->begin(), gInherited->end(), fd)) close(fd);
        return;
    }
    rlimit limit{};
    const int top = getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < 65536 ? static_cast<int>(limit.rlim_cur)
                                                                                     : 65536;
    for (int fd = 3; fd < top; ++fd)
        if (gInherited == nullptr || !std::binary_search(gInherited->begin(), gInherited->end(), fd)) close(fd);
}

// The standard output and error while they are held back, and where what is written goes.
int gSavedOut = -1;
int gSavedErr = -1;
int gHeldOut = -1;
int gHeldErr = -1;

std::string readHeld(int fd) {
    std::string text;
    char buf[4096];
    for (off_t at = 0;;) {
        const ssize_t n = pread(fd, buf, sizeof buf, at);
        if (n <= 0) break;
        text.append(buf, static_cast<size_t>(n));
        at += n;
    }
    return text;
}

void writeAll(int fd, const std::string& text) {
    for (size_t done = 0; done < text.size();) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

void closeIfOpen(int* fd) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
}

}  // namespace

void rememberStart(char** argv) {
    gArgv = argv;
    if (std::getenv(kMark) != nullptr) {
        gRepeated = true;
        unsetenv(kMark);
        return;  // never repeated again
    }
    gInherited = new std::vector<int>();
    if (!openDescriptors(gInherited)) {
        delete gInherited;
        gInherited = nullptr;
    }
    gFolder = open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    gEnvironment = new std::vector<char*>();
    for (char** e = environ; *e != nullptr; ++e) gEnvironment->push_back(*e);
}

bool mayRepeatStart() { return !gRepeated && gArgv != nullptr && gEnvironment != nullptr && gFolder >= 0; }

bool repeatStart(const char* program, int32_t*) {
    if (!mayRepeatStart()) return false;
    // The folder the start began in, which the package may have changed since.
    if (fchdir(gFolder) != 0) return false;
    std::vector<char*> env = *gEnvironment;
    char mark[sizeof kMark + 2];
    std::snprintf(mark, sizeof mark, "%s=1", kMark);
    env.push_back(mark);
    env.push_back(nullptr);
    std::fflush(nullptr);
    // Signals that a VM thread held back stay held across exec: the new start gets none blocked.
    sigset_t none;
    sigemptyset(&none);
    pthread_sigmask(SIG_SETMASK, &none, nullptr);
    closeOwnDescriptors();
    execve(program, gArgv, env.data());
    return false;
}

bool holdBackOutput() {
    if (gHeldOut >= 0) return true;
    std::fflush(nullptr);
    gHeldOut = memfd_create("carrier-vm-output", MFD_CLOEXEC);
    gHeldErr = memfd_create("carrier-vm-errors", MFD_CLOEXEC);
    gSavedOut = fcntl(1, F_DUPFD_CLOEXEC, 3);
    gSavedErr = fcntl(2, F_DUPFD_CLOEXEC, 3);
    if (gHeldOut < 0 || gHeldErr < 0 || gSavedOut < 0 || gSavedErr < 0 || dup2(gHeldOut, 1) < 0 ||
        dup2(gHeldErr, 2) < 0) {
        if (gSavedOut >= 0) dup2(gSavedOut, 1);
        if (gSavedErr >= 0) dup2(gSavedErr, 2);
        for (int* fd : {&gHeldOut, &gHeldErr, &gSavedOut, &gSavedErr}) closeIfOpen(fd);
        return false;
    }
    return true;
}

HeldOutput releaseHeldOutput() {
    HeldOutput held;
    if (gHeldOut < 0) return held;
    std::fflush(nullptr);
    dup2(gSavedOut, 1);
    dup2(gSavedErr, 2);
    held.out = readHeld(gHeldOut);
    held.err = readHeld(gHeldErr);
    for (int* fd : {&gHeldOut, &gHeldErr, &gSavedOut, &gSavedErr}) closeIfOpen(fd);
    return held;
}

void showHeldOutput(const HeldOutput& held) {
    std::fflush(nullptr);
    writeAll(1, held.out);
    writeAll(2, held.err);
}

}  // namespace plat
