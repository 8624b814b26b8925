// The running process and the processes, threads and libraries it starts.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>

#include "platform/limits.h"

namespace plat {

// Full path of the running executable into buf (bytes, NUL included); 0 on
// failure. A path longer than kMaxPathUnits comes back cut, like the Windows query.
uint32_t moduleFileName(char* buf, uint32_t size);

// The command text behind the program name (Windows); nullptr elsewhere.
const char* commandText();

uint32_t tickCountMs();
uint32_t processId();
int64_t perfCounter();
int64_t perfFrequency();
void sleepMs(uint32_t ms);

// Unpredictable bits from the system's random source; false when it has none.
bool randomBits(uint64_t* value);

// Processes. argv ends with nullptr; argv[0] is the program. Windows joins the
// arguments into one command text the way the launcher splits its own (a quoted
// token ends at the next quote), so an argument holding a quote is refused there.
constexpr uint32_t kDetached = 0x8;  // DETACHED_PROCESS
// Windows: a console program started without a console window of its own (a child of a detached
// process would otherwise get a new one); no effect elsewhere.
constexpr uint32_t kNoWindow = 0x08000000;  // CREATE_NO_WINDOW
class Process {
public:
    Process() = default;
    ~Process() { close(); }
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    bool start(const char* const* argv, uint32_t flags);
    bool started() const { return handle_ != 0; }
    // Waits for the child to end and gives its exit status: -1 when it cannot be told (a child
    // ended by a signal, a detached POSIX child).
    int wait();
    void close();
    // The process handle (Windows) or id (POSIX) for the debug log; 1 for a
    // detached POSIX child, which nothing may wait for.
    intptr_t value() const { return handle_; }

private:
    intptr_t handle_ = 0;
    bool waitable_ = false;
};

// Waits (at most timeoutMs) until the process with this id has ended: Windows keeps a file the
// process holds open from being renamed or removed. Elsewhere an open file can be, and this
// returns at once.
void waitProcessEnd(uint32_t id, uint32_t timeoutMs);

// The exit lock: created as the entry starts, taken once, never released.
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

// True when the process runs with raised rights: on Windows the full token of an administrator under
// User Account Control (the same user's ordinary processes hold the limited one); elsewhere root as
// the real, effective or saved user (so also a process that has dropped from root for now), or a
// process the kernel started with raised rights (set-user-ID, capabilities).
bool processElevated();

}  // namespace plat
