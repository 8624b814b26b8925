// Limits of paths and command texts, and what the system allows, for this build's OS.
#pragma once

#include <cstdint>

#if !defined(_WIN32)
#include <climits>
#endif

namespace plat {

// Limits. Windows counts a path in UTF-16 units, terminator included (MAX_PATH),
// and its command text fills a fixed number of argument slots; a UTF-8 buffer
// for such a path needs up to three bytes per unit. POSIX has no such path
// limit below PATH_MAX and hands over argv whole, so no argument is ever cut.
#if defined(_WIN32)
constexpr uint32_t kMaxPathUnits = 260;
constexpr int kMaxPath = 3 * kMaxPathUnits;  // bytes of UTF-8, NUL included
constexpr uint32_t kTempQueryUnits = 230;
constexpr int kArgSlots = 100;  // the command text's arguments, the program's slot and the null included
constexpr bool kArgSlotsFixed = true;
// A file the process itself still has open or mapped cannot be deleted before the process ends.
constexpr bool kOpenFilesDeletable = false;
#else
constexpr uint32_t kMaxPathUnits = PATH_MAX;
constexpr int kMaxPath = PATH_MAX;
constexpr uint32_t kTempQueryUnits = PATH_MAX - 64;  // room for the folder's own name
constexpr int kArgSlots = 100;                       // texts the launcher splits itself (options)
constexpr bool kArgSlotsFixed = false;
constexpr bool kOpenFilesDeletable = true;
#endif

}  // namespace plat
