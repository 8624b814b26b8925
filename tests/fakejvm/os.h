// The few operating-system services the fake VM needs, one implementation per OS in os.cpp.
#ifndef CARRIER_FAKEJVM_OS_H
#define CARRIER_FAKEJVM_OS_H

#include <cstdint>
#include <string>

namespace fakejvm {

void sleepMs(int32_t ms);

// Starts a detached thread running body(code); false when the thread could not be made.
bool startThread(void (*body)(int32_t), int32_t code);

// Full path of the executable of the running process, empty when unknown.
std::string executablePath();

}  // namespace fakejvm

#endif
