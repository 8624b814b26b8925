// Starting the launcher once more, after it repaired what made its VM fail: the same program,
// arguments, working folder and standard handles, marked so that the new start never does the
// same again. POSIX replaces the process (exec); Windows, which has no exec, starts the new
// start as a child, waits for it and hands back its status.
#pragma once

#include <cstdint>
#include <string>

namespace plat {

// Called once at the start with the process's own arguments (Windows takes its command line
// as the system keeps it, and is given none): keeps them and the working folder, and takes the
// mark of a repeated start off the environment (so that programs the application starts do not
// inherit it).
void rememberStart(char** argv);
// True when this process may still be started once more: not itself the repeated start.
bool mayRepeatStart();
// Starts program once more, marked as repeated. POSIX replaces this process and returns only
// when that cannot be done; Windows returns once the new start has ended, with its status in
// *code. False when there was no new start (a repeated start, or a failure).
bool repeatStart(const char* program, int32_t* code);

// While a VM that may still be repaired and started once more is being created, what it writes to
// the standard output and error is held back: shown once the start goes on (showHeldOutput), kept
// out of sight when the start is repeated. POSIX; Windows holds nothing back. False when nothing
// is held.
bool holdBackOutput();
struct HeldOutput {
    std::string out;
    std::string err;
};
// Ends holding back, with the standard output and error back in place; what was held (nothing
// when nothing was).
HeldOutput releaseHeldOutput();
// Writes what was held to the standard output and error it was meant for.
void showHeldOutput(const HeldOutput& held);

}  // namespace plat
