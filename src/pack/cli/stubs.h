// The launchers and the boot class carrier-pack was built with, carried inside it, so
// that a package needs no file from a build tree. A launcher that was not built when
// carrier-pack was is carried as nothing and named as missing when asked for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace carrier::pack::stubs {

struct Carried {
    const char* target;  // "linux-x64", "windows-x64", "windows-x86", "linux-arm64"; "boot" for the boot class
    const uint8_t* data;
    size_t size;  // 0: not built with this carrier-pack
};

constexpr size_t kTargetCount = 4;
// The launchers, in the order of kTargets.
const Carried* launchers();
const Carried& bootClass();
// The launcher of the given target, or nullptr for a name that is no target.
const Carried* find(const std::string& target);
// The kind of system carrier-pack itself runs on.
const char* hostTarget();
// "linux-x64, linux-arm64, windows-x64 or windows-x86".
std::string targetList();

}  // namespace carrier::pack::stubs
