// Starting the launcher once more, after it repaired what made its VM fail: the same program,
// arguments, working folder and standard handles, marked so that the new start never does the
// same again. POSIX replaces the process (exec); Windows, which has no exec, starts the new
// start as a child, waits for it and hands back its status.
#pragma once

#include <cstdint>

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

}  // namespace plat
