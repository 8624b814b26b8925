// The pack-time check of the main class.
#pragma once

#include <string>
#include <vector>

#include "pack/pack.h"

namespace carrier::pack::cli {

// The class must be in one of the jars (or be one of the packed files) and declare or inherit a
// public static void main(String[]). Returns the one-line refusal, or the empty text. When no jar
// can be read there is nothing to tell from, and nothing is refused.
// A jar's entry by name. False when the archive cannot be read at all; found tells whether
// the entry exists, data holds its bytes.
bool readJarEntry(const Bytes& jar, const std::string& name, bool& found, Bytes& data);

std::string checkMainClass(const std::string& mainClass, const std::vector<const Bytes*>& jars,
                           const std::vector<FileEntry>& files);

}  // namespace carrier::pack::cli
