// File helpers of carrier-pack: a file read whole, and a package written under a temporary
// name and renamed, so that a failed run never leaves a partial package at the output path.
#pragma once

#include <string>

#include "pack/pack.h"

namespace carrier::pack {

Result<Bytes> readWholeFile(const std::string& path);
// Writes a temporary file next to path and renames it over path, executable.
Status writeExecutable(const std::string& path, const Bytes& data);
// The last part of a path, for messages.
std::string baseName(const std::string& path);

}  // namespace carrier::pack
