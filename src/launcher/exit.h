// The way out, and the only module that ends the process: the clean-up child for the
// temporary folder, then the process exit.
#pragma once

#include <cstdint>

namespace carrier {

// Readies the way out (its lock) as the start begins, before anything can take it.
void prepareExit();
// Ends the process with code; starts the clean-up child first when the active
// launch has a temporary folder. Taken once: a second caller waits forever.
[[noreturn]] void exitLauncher(int32_t code);
// The same way out, then the launcher is started again in this process's place (where the
// system can); ends with code when it cannot.
[[noreturn]] void repeatLauncher(int32_t code);
// The clean-up child: removes folder (with deleteTree) when both texts are given, then ends with 0.
[[noreturn]] void exitCleanUpChild(const char* folder, const char* pattern);
// The clean-up child's work: deletes the files under folder whose paths hold pattern, then the folders.
void deleteTree(const char* folder, const char* pattern);

}  // namespace carrier
