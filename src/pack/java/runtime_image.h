// A Java runtime image for the package's R section: read from a folder (a
// jlink output or a JDK), or made by running the JDK's jlink first.
#pragma once

#include <string>
#include <vector>

#include "pack/java/process_runner.h"
#include "pack/pack.h"

namespace carrier::pack {

// The R payload for every file under dir, in name order.
Status readRuntimeImage(const std::string& dir, Bytes& payload, size_t* fileCount);

// What a JDK's release file says of it: its version and the platform it was
// built for ("linux-x64", "linux-arm64", "windows-x64", "windows-x86"; "" when unknown).
struct JdkRelease {
    std::string version;
    int feature = 0;
    std::string platform;
};
// Reads home/release.
Status readJdkRelease(const std::string& home, JdkRelease& release);

// The warnings of a step that did its work, in order, each without "carrier-pack: warning: ".
using Warnings = std::vector<std::string>;

// A runtime image without a default class-data sharing archive (lib/server/classes.jsa, which
// JDK 17's plain jlink leaves out) whose java runs on this machine gets one: the image is
// copied into a new temporary folder (copy, to be removed by the caller), and the copy's java,
// started by runner, makes the archive.
struct SharingArchive {
    // The folder to read: the copy, or the image itself where it has an archive, does not run
    // here (a Windows image), or none could be made (with a warning).
    std::string dir;
    std::string copy;  // "" when nothing was copied
    std::string note;  // the line for standard output when an archive was added, or ""
    Warnings warnings;
};
SharingArchive withSharingArchive(ProcessRunner& runner, const std::string& dir);

// The platform a launcher stub is built for, in the same names ("" when unknown).
std::string stubPlatform(const Bytes& stub);

// Runs jlink for the comma-separated modules into outDir, with debug
// information, man pages and headers left out and the JDK's compression, or
// with the given options in their place.
// Without targetJdk the image is made of the JDK that carrier-pack finds
// (JAVA_HOME, else the one behind `java` on PATH), as for the machine it runs on.
// With targetJdk (a JDK of another platform, such as a Windows JDK) its jmods
// make the image, linked by a jlink of the same feature version found here
// (JAVA_HOME, PATH, /usr/lib/jvm); its platform must be the stub's.
// jlink and the image's java (which adds the class-data sharing archive) are started by runner;
// the result holds the warnings of an image that was made.
Result<Warnings> runJlink(ProcessRunner& runner, const std::string& modules, const std::string& outDir,
                          const std::string& targetJdk = {}, const std::string& stubPlatform = {},
                          const std::vector<std::string>& options = {});

}  // namespace carrier::pack
