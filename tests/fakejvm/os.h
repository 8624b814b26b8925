// The few operating-system services the fake VM needs, one implementation per OS in os.cpp.
#ifndef CARRIER_FAKEJVM_OS_H
#define CARRIER_FAKEJVM_OS_H

#include <cstdint>
#include <string>
#include <vector>

namespace fakejvm {

void sleepMs(int32_t ms);

// Starts a detached thread running body(code); false when the thread could not be made.
bool startThread(void (*body)(int32_t), int32_t code);

// The bytes of the running process's executable file, empty when unreadable.
std::vector<unsigned char> readExecutable();

// The size of what a path from an option text names (0 for a folder, -1 when nothing is there),
// read the way a VM reads option texts (the ANSI code page on Windows, the bytes as they are
// elsewhere).
int64_t optionPathSize(const std::string& path);

// The access list of a folder named by UTF-16 units: an SDDL text on Windows ("D:P(A;...)..."),
// the permission bits elsewhere ("mode=0700"); empty when it cannot be read.
std::string folderAccess(const std::u16string& path);

// The SID of the process's user as text (Windows), empty elsewhere.
std::string userSid();

// The ANSI code page (Windows), 0 elsewhere.
unsigned codePage();

// True when the process's environment holds the variable.
bool environmentHas(const char* name);

// What the descriptors above 2 of the process name, separated by semicolons (POSIX; empty on
// Windows, whose handles are not inherited unless asked for).
std::string openDescriptors();
// Opens path and leaves it open, inheritable across exec (POSIX; nothing on Windows): what a
// VM that failed while it started leaves behind.
void leaveOpen(const std::string& path);

}  // namespace fakejvm

#endif
