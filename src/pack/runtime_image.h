// A Java runtime image for the package's R section: read from a folder (a
// jlink output or a JDK), or made by running the JDK's jlink first.
#pragma once

#include <string>
#include <vector>

#include "pack/pack.h"

namespace carrier::pack {

// The R payload for every file under dir, in name order. Empty on success, else the reason.
std::string readRuntimeImage(const std::string& dir, Bytes& payload, size_t* fileCount);

// Runs jlink from the JDK that carrier-pack finds (JAVA_HOME, else the one
// behind `java` on PATH) for the comma-separated modules into outDir, with
// debug information, man pages and headers left out and the JDK's compression,
// or with the given options in their place.
std::string runJlink(const std::string& modules, const std::string& outDir,
                     const std::vector<std::string>& options = {});

}  // namespace carrier::pack
