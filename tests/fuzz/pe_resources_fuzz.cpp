// carrier-pack's PE reader and resource writer on any file: what inspect shows of a
// Windows executable, and the edit build makes to a stub.
#include <cstdint>
#include <set>
#include <string>

#include "pack/pe/pe_image.h"
#include "pack/pe/pe_resources.h"
#include "pack/pe/win_resources.h"

namespace pack = carrier::pack;
namespace pe = carrier::pack::pe;
namespace win = carrier::pack::win;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const pack::Bytes file(data, data + size);
    win::describeWindows(file);
    const pack::Result<pe::Image> image = pe::readImage(file);
    if (!image.ok()) return 0;
    const pack::Result<std::vector<pe::Resource>> read = pe::readResources(file, *image);
    const std::vector<pe::Resource> resources = read.ok() ? *read : std::vector<pe::Resource>();
    // The data held for the resources stays within the file's size, however many entries name it.
    std::set<const pack::Bytes*> held;
    size_t heldBytes = 0;
    for (const pe::Resource& r : resources) {
        if (held.insert(r.data.get()).second) heldBytes += r.data->size();
    }
    if (heldBytes > size) __builtin_trap();
    if (!read.ok()) return 0;

    pack::Bytes edited = file;
    win::WindowsOptions options;
    options.version.strings = {{"ProductName", "Fuzz"}};
    if (!win::applyWindowsOptions(edited, options).error().empty()) return 0;
    // The edited image grows by what the tree and the new resources take, never by copies.
    if (edited.size() > 16 * size + (1u << 20)) __builtin_trap();
    const pack::Result<pe::Image> again = pe::readImage(edited);
    if (!again.ok()) __builtin_trap();
    if (!pe::readResources(edited, *again).ok()) __builtin_trap();
    const auto described = win::describeWindows(edited);
    if (!described || !described->version || described->version->value("ProductName") != "Fuzz") __builtin_trap();
    return 0;
}
