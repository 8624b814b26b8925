// The extraction entry: the shared layout and path rule, the launcher's
// acceptance and carrier-pack's parser and destination check, on any
// descrambled payload.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "pack/pack.h"
#include "package/extract.h"
#include "package/format.h"

namespace {

// A path the launcher writes must name a file inside its folder: no root, no
// drive or stream, no step up, and a last component that is a file name ("."
// and empty components between others stay where they are).
bool namesAFileInside(const std::string& p) {
    if (p.empty() || carrier::isPathSeparator(p[0]) || p.find(':') != std::string::npos) return false;
    size_t start = 0;
    for (;;) {
        size_t end = start;
        while (end < p.size() && !carrier::isPathSeparator(p[end])) ++end;
        const std::string component = p.substr(start, end - start);
        if (component == "..") return false;
        if (end == p.size()) return !component.empty() && component != ".";
        start = end + 1;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An exact copy, so a read past the end is caught.
    const std::vector<uint8_t> entry(data, data + size);
    const bool accepted = carrier::entryAcceptable(entry.data(), static_cast<uint32_t>(entry.size()));
    carrier::EntryLayout layout;
    const carrier::EntryFault fault = carrier::parseEntryLayout(entry.data(), entry.size(), &layout);
    const carrier::pack::EntryView view = carrier::pack::parseEntry(entry.data(), entry.size());

    // The launcher and the packer read the same layout.
    if ((fault == carrier::EntryFault::None) != view.problem.empty()) __builtin_trap();
    if (fault != carrier::EntryFault::None) {
        if (accepted) __builtin_trap();
        return 0;
    }
    if (view.path != std::string(layout.path, layout.pathLength)) __builtin_trap();
    if (view.dataSize != layout.dataSize || view.dataOffset != layout.dataOffset) __builtin_trap();
    if (static_cast<uint64_t>(layout.dataOffset) + layout.dataSize > size) __builtin_trap();

    const bool pathFit = carrier::entryPathFault(layout.path, layout.pathLength) == carrier::EntryPathFault::None;
    if (accepted != pathFit) __builtin_trap();
    if (accepted && !namesAFileInside(view.path)) __builtin_trap();
    // The packer refuses at least what the launcher refuses.
    if (carrier::pack::checkEntryPath(view.path).error().empty() && !accepted) __builtin_trap();
    return 0;
}
