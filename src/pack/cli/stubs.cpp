#include "pack/cli/stubs.h"

// Each file is pulled in whole by the assembler. The build copies the launchers of the
// other presets next to carrier-pack's objects first, and an empty file stands for one
// that was not built.
#if defined(_WIN32)
#define CARRIER_RODATA ".section .rdata,\"dr\"\n"
#else
#define CARRIER_RODATA ".section .rodata\n"
#endif

// The labels are this object's own: addressed relative to the code, never through the GOT,
// whose aarch64 entries for labels of one section (taken as the section plus an offset)
// would all hold the section's start.
#if defined(_WIN32)
#define CARRIER_LOCAL
#else
#define CARRIER_LOCAL __attribute__((visibility("hidden")))
#endif

#define CARRIER_CARRY(name, file)                                                     \
    asm(CARRIER_RODATA ".balign 16\n"                                                 \
                       "carrier_carried_" #name "_start:\n"                           \
                       ".incbin \"" file "\"\n"                                       \
                       "carrier_carried_" #name "_end:\n"                             \
                       ".byte 0\n"                                                    \
                       ".text\n");                                                    \
    extern "C" CARRIER_LOCAL const uint8_t carried_##name##_start[] asm("carrier_carried_" #name "_start"); \
    extern "C" CARRIER_LOCAL const uint8_t carried_##name##_end[] asm("carrier_carried_" #name "_end");

CARRIER_CARRY(linux_x64, CARRIER_CARRIED_LINUX_X64)
CARRIER_CARRY(windows_x64, CARRIER_CARRIED_WINDOWS_X64)
CARRIER_CARRY(windows_x86, CARRIER_CARRIED_WINDOWS_X86)
CARRIER_CARRY(linux_arm64, CARRIER_CARRIED_LINUX_ARM64)
CARRIER_CARRY(boot, CARRIER_CARRIED_BOOT)

namespace carrier::pack::stubs {

namespace {

Carried carried(const char* target, const uint8_t* start, const uint8_t* end) {
    return {target, start, static_cast<size_t>(end - start)};
}

}  // namespace

const Carried* launchers() {
    static const Carried all[kTargetCount] = {
        carried("linux-x64", carried_linux_x64_start, carried_linux_x64_end),
        carried("windows-x64", carried_windows_x64_start, carried_windows_x64_end),
        carried("windows-x86", carried_windows_x86_start, carried_windows_x86_end),
        carried("linux-arm64", carried_linux_arm64_start, carried_linux_arm64_end),
    };
    return all;
}

const Carried& bootClass() {
    static const Carried boot = carried("boot", carried_boot_start, carried_boot_end);
    return boot;
}

const Carried* find(const std::string& target) {
    for (size_t i = 0; i < kTargetCount; ++i) {
        if (target == launchers()[i].target) return &launchers()[i];
    }
    return nullptr;
}

const char* hostTarget() {
#if defined(_WIN32) && defined(_WIN64)
    return "windows-x64";
#elif defined(_WIN32)
    return "windows-x86";
#elif defined(__aarch64__)
    return "linux-arm64";
#else
    return "linux-x64";
#endif
}

std::string targetList() { return "linux-x64, linux-arm64, windows-x64 or windows-x86"; }

}  // namespace carrier::pack::stubs
