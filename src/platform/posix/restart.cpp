#include "platform/restart.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

extern char** environ;

namespace plat {

namespace {

constexpr char kMark[] = "CARRIER_START_REPEATED";

char** gArgv = nullptr;
int gFolder = -1;  // the working folder at the start
bool gRepeated = false;

}  // namespace

void rememberStart(char** argv) {
    gArgv = argv;
    gFolder = open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (std::getenv(kMark) != nullptr) {
        gRepeated = true;
        unsetenv(kMark);
    }
}

bool startRepeated() { return gRepeated; }

void repeatStart(const char* program) {
    if (gRepeated || gArgv == nullptr) return;
    // The folder the start began in, which the package may have changed since.
    if (gFolder < 0 || fchdir(gFolder) != 0) return;
    std::vector<char*> env;
    for (char** e = environ; *e != nullptr; ++e) env.push_back(*e);
    char mark[sizeof kMark + 2];
    std::snprintf(mark, sizeof mark, "%s=1", kMark);
    env.push_back(mark);
    env.push_back(nullptr);
    std::fflush(nullptr);
    // Signals that a VM thread held back stay held across exec: the new start gets none blocked.
    sigset_t none;
    sigemptyset(&none);
    pthread_sigmask(SIG_SETMASK, &none, nullptr);
    execve(program, gArgv, env.data());
}

}  // namespace plat
