// What carrier-pack prints of a failure or a warning: the library returns them, the command
// line alone writes them out.
#include <cstdio>

#include "pack/cli/cli.h"

namespace carrier::pack::cli {

int fail(int code, const std::string& message) {
    std::fprintf(stderr, "carrier-pack: %s\n", message.c_str());
    return code;
}

void warn(const std::vector<std::string>& warnings) {
    for (const std::string& warning : warnings) std::fprintf(stderr, "carrier-pack: warning: %s\n", warning.c_str());
}

}  // namespace carrier::pack::cli
