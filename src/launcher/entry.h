// The launcher's start, from the two process entry points: the switches are read into the
// launch, then the clean-up child's work or the launch sequence runs, and the exit module
// ends the process with the sequence's code.
#pragma once

namespace carrier {

// From a command text that still holds the program's name (Windows).
[[noreturn]] void launcherEntry(const char* commandText);
// From an argv that the shell has split already.
[[noreturn]] void launcherEntryArgv(int argc, char** argv);

}  // namespace carrier
