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
// The environment as the start found it: the launch changes PATH and others on its way, and
// the repeated start must begin where this one began. setenv and unsetenv replace entries of
// environ and never write into the texts, so the pointers stay good.
std::vector<char*>* gEnvironment = nullptr;
int gFolder = -1;  // the working folder at the start
bool gRepeated = false;

}  // namespace

void rememberStart(char** argv) {
    gArgv = argv;
    if (std::getenv(kMark) != nullptr) {
        gRepeated = true;
        unsetenv(kMark);
        return;  // never repeated again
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
    execve(program, gArgv, env.data());
    return false;
}

}  // namespace plat
