// carrier-pack's icon reader on any file, and the icon it then puts into a stub.
#include <cstdint>
#include <set>
#include <string>

#include "pe_fixture.h"

namespace pack = carrier::pack;
namespace win = carrier::pack::win;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const pack::Bytes stub = carrier::fuzz::smallImage(carrier::fuzz::launcherResources());
    const pack::Bytes ico(data, data + size);
    const pack::Result<std::vector<win::IconImage>> read = win::readIconFile(ico);
    const std::string error = read.error();
    const std::vector<win::IconImage> images = read.ok() ? *read : std::vector<win::IconImage>();
    // Images that name the same bytes share them: what is held stays within the file's size.
    std::set<const pack::Bytes*> held;
    size_t heldBytes = 0;
    for (const win::IconImage& image : images) {
        if (held.insert(image.data.get()).second) heldBytes += image.data->size();
    }
    if (heldBytes > size) __builtin_trap();

    pack::Bytes edited = stub;
    win::WindowsOptions options;
    options.icon = ico;
    const std::string applied = win::applyWindowsOptions(edited, options).error();
    if (applied.empty() != error.empty()) __builtin_trap();
    if (!applied.empty()) return 0;
    // One copy of the bytes, and per image a group entry and its path through the tree.
    if (edited.size() > stub.size() + size + images.size() * 80 + 0x1000) __builtin_trap();
    const auto described = win::describeWindows(edited);
    if (!described || !described->error.empty() || described->icons.size() != images.size()) __builtin_trap();
    return 0;
}
