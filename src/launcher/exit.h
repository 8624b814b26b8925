// The way out: the clean-up child for the temporary folder, then the process exit.
#pragma once

#include <cstdint>

namespace carrier {

// Ends the process with code; starts the clean-up child first when the active
// launch has a temporary folder. Taken once: a second caller waits forever.
[[noreturn]] void exitLauncher(int32_t code);
// The same way out, then the launcher is started again in this process's place (where the
// system can); ends with code when it cannot.
[[noreturn]] void repeatLauncher(int32_t code);
// The clean-up child's work: deletes the files under folder whose paths hold pattern, then the folders.
void deleteTree(const char* folder, const char* pattern);

}  // namespace carrier
