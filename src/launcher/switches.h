// The launcher's own switches at the front of the command line.
#pragma once

#include "launcher/launch.h"

namespace carrier {

// Applies arguments[0] when it is a switch; false for the first argument that is not one.
// "-deltree*" marks the launch as the clean-up child, with its folder and pattern when
// exactly two arguments follow it; "-archive*" marks it as the archive run. No switch after
// either is read.
bool applySwitch(Launch* launch, int remaining, char** arguments);
// Reads the switches at the front of arguments into the launch and returns how many there
// were; the application's arguments are those that follow.
int readSwitches(Launch* launch, int count, char** arguments);

}  // namespace carrier
