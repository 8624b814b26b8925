// The launcher's section scan, shared by the reader and the stub check of the builder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace carrier::pack {

// The header offset of the first valid header at or after from (rounded down to 16)
// whose payload fits in the file; the payload itself is not checked here.
std::optional<size_t> nextSection(const uint8_t* bytes, size_t length, size_t from);

}  // namespace carrier::pack
