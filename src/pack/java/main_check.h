// Pack-time checks of the packed classes: the main class, and jars that locate jar files.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "pack/pack.h"

namespace carrier::pack {

// A jar's entry by name. False when the archive cannot be read at all; found tells whether
// the entry exists, data holds its bytes. An entry that claims more bytes than its compressed
// data can give is not read: false, and problem (when given) says so.
bool readJarEntry(const Bytes& jar, const std::string& name, bool& found, Bytes& data,
                  std::string* problem = nullptr);

// Whether the bytes are a zip archive whose central directory can be found.
bool isZip(const Bytes& jar);

// A jar by the name the user gave it, for messages.
struct NamedJar {
    std::string name;
    const Bytes* bytes = nullptr;
};

// The class must be in one of the jars (or be one of the packed files) and declare or inherit a
// public static void main(String[]); a failure with the one-line refusal. When no jar
// can be read there is nothing to tell from, and nothing is refused. An entry on the way that
// claims more than it holds is refused, naming the jar and the entry.
Status checkMainClass(const std::string& mainClass, const std::vector<NamedJar>& jars,
                      const std::vector<FileEntry>& files);

// The classes (binary names with slashes) of a jar that find the jar file holding a class or a
// resource: they call ProtectionDomain.getCodeSource, or JarURLConnection.getJarFile or
// getJarFileURL. Such code opens or lists a jar as a file; an embedded jar has no file of its
// own. Empty for a jar that cannot be read.
std::vector<std::string> jarLocatingClasses(const Bytes& jar);

// Where a jar's central directory lies: [start, end). False when the archive cannot be read.
bool jarCentralDirectory(const Bytes& jar, size_t& start, size_t& end);

// Calls visit with the name and bytes of each entry of a jar that want accepts, in order. False
// when the archive cannot be read.
bool forEachJarEntry(const Bytes& jar, const std::function<bool(const std::string&)>& want,
                     const std::function<void(const std::string&, const Bytes&)>& visit);

// The newest class file among jars and class files (class_version.cpp): its major version (0 for
// none) and where it is.
struct ClassVersion {
    int major = 0;
    std::string where;
};
ClassVersion highestClassVersion(const std::vector<std::string>& paths);
// The Java release that reads a class file version at most, as --min-java takes it: "1.8", "11".
std::string javaForClassMajor(int major);

}  // namespace carrier::pack
