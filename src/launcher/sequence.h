// The launch sequence: the stages in their order, each filling its part of the launch; the
// first failure is reported. Returns the exit code; the process may end earlier only
// through the exit module (a stop signal, the VM's exit).
#pragma once

#include <cstdint>

#include "launcher/launch.h"

namespace carrier {

int32_t runLaunchSequence(Launch& launch);

}  // namespace carrier
