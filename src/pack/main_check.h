// Pack-time checks of the packed classes: the main class, and jars that locate jar files.
#pragma once

#include <string>
#include <vector>

#include "pack/pack.h"

namespace carrier::pack::cli {

// The class must be in one of the jars (or be one of the packed files) and declare or inherit a
// public static void main(String[]); a failure with the one-line refusal. When no jar
// can be read there is nothing to tell from, and nothing is refused.
// A jar's entry by name. False when the archive cannot be read at all; found tells whether
// the entry exists, data holds its bytes.
bool readJarEntry(const Bytes& jar, const std::string& name, bool& found, Bytes& data);

Status checkMainClass(const std::string& mainClass, const std::vector<const Bytes*>& jars,
                      const std::vector<FileEntry>& files);

// The classes (binary names with slashes) of a jar that find the jar file holding a class or a
// resource: they call ProtectionDomain.getCodeSource, or JarURLConnection.getJarFile or
// getJarFileURL. Such code opens or lists a jar as a file; an embedded jar has no file of its
// own. Empty for a jar that cannot be read.
std::vector<std::string> jarLocatingClasses(const Bytes& jar);

}  // namespace carrier::pack::cli
