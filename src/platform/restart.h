// Starting the launcher once more in its own place, after it repaired what made its VM fail:
// the same program, arguments, working folder and standard handles, marked so that the new
// start never does the same again.
#pragma once

namespace plat {

// Called once at the start with the process's own arguments: keeps them and the working
// folder, and takes the mark of a repeated start off the environment (so that programs the
// application starts do not inherit it).
void rememberStart(char** argv);
// True when this process may still be started once more: not itself the repeated start, and
// on a system that can (not Windows, which reports a failed start as it always did).
bool mayRepeatStart();
// Replaces this process with a new start of program, marked as repeated. Returns only when
// that cannot be done (a repeated start, or a system without this ability).
void repeatStart(const char* program);

}  // namespace plat
