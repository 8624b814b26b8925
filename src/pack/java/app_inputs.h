// What --main-jar and --input add to a package, as jpackage reads them: the main class
// and Class-Path from the main jar's manifest, every file of an input folder.
#pragma once

#include <string>
#include <vector>

#include "pack/pack.h"
#include "pack/status.h"

namespace carrier::pack {

struct InputFile {
    std::string path;  // where carrier-pack reads it
    std::string dest;  // where the launcher writes it, relative with '/'
};

struct AppInputs {
    std::vector<InputFile> jars;   // the class path in order: the main jar first
    std::vector<InputFile> files;  // the other files of the input folder
    std::vector<InputFile> embedded;  // jars to embed ahead of the --embed-jar options
    std::string mainClass;         // from the manifest; empty when it names none
    std::vector<std::string> warnings;
    std::vector<std::string> notes;  // what was done with the main jar, when it is worth telling
};

// mainJar may be empty (only --input given); with inputDir, mainJar is relative to it. The
// input folder's links stay inside it; out (the package to be written) and the packages in the
// folder are left out of it.
// A Spring Boot main jar is laid out as springBootLayout says (spring_boot.h).
Result<AppInputs> readAppInputs(const std::string& mainJar, const std::string& inputDir, const std::string& out,
                                const std::string& springBootLayout = "");

// The value of a main-section attribute of a manifest (continuation lines joined), or "".
std::string manifestAttribute(const std::string& manifest, const std::string& name);

// The jars of a class path (in its order) that the manifest Class-Path of a jar before them
// names at the same place, each by its dest: the VM reaches them through that Class-Path where
// the class path names them again. An item the VM and the class loaders might read apart (an
// escaped byte, an absolute path or URL) and a jar that cannot be read name nothing.
std::vector<std::string> jarsReachedThroughClassPath(const std::vector<InputFile>& jars);

// The items of a jar's manifest Class-Path that name a file by its absolute place (a path or a
// file: URL), as written. Such a file stays outside the package: where it exists, the class
// loader reads it after the jar that names it, ahead of the class path's later jars.
std::vector<std::string> absoluteClassPathItems(const Bytes& jar);

// jpackage's splitting of --arguments and --jlink-options: at blanks, with double or
// single quotes around a part that holds blanks. A quote that does not close is refused,
// naming the text; what begins the message.
Result<std::vector<std::string>> splitOptionText(const std::string& what, const std::string& text);

}  // namespace carrier::pack
