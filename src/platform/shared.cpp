// The parts of the seam that every system shares, built on its own primitives.
#include "platform/environment.h"
#include "platform/files.h"
#include "support/text.h"
#include "support/tracked.h"

namespace plat {

char* joinPath(const char* folder, const char* name) { return carrier::formatText("%s%c%s", folder, pathSeparator(), name); }

const char* envValue(const char* name) {
    char probe[1];
    const uint32_t need = getEnv(name, probe, sizeof probe);
    if (need == 0) return nullptr;
    char* value = static_cast<char*>(carrier::trackedAlloc(static_cast<int32_t>(need)));
    const uint32_t got = getEnv(name, value, need);
    if (got >= need) return nullptr;
    value[got] = '\0';
    return value;
}

bool envSet(const char* name) {
    char probe[1];
    return getEnv(name, probe, sizeof probe) != 0;
}

}  // namespace plat
