// What --main-jar and --input add to a package, as jpackage reads them: the main class
// and Class-Path from the main jar's manifest, every file of an input folder.
#pragma once

#include <string>
#include <vector>

#include "pack/status.h"

namespace carrier::pack::cli {

struct InputFile {
    std::string path;  // where carrier-pack reads it
    std::string dest;  // where the launcher writes it, relative with '/'
};

struct AppInputs {
    std::vector<InputFile> jars;   // the class path in order: the main jar first
    std::vector<InputFile> files;  // the other files of the input folder
    std::string mainClass;         // from the manifest; empty when it names none
    std::vector<std::string> warnings;
};

// mainJar may be empty (only --input given); with inputDir, mainJar is relative to it.
Result<AppInputs> readAppInputs(const std::string& mainJar, const std::string& inputDir);

// The value of a main-section attribute of a manifest (continuation lines joined), or "".
std::string manifestAttribute(const std::string& manifest, const std::string& name);

// jpackage's splitting of --arguments and --jlink-options: at blanks, with double or
// single quotes around a part that holds blanks.
std::vector<std::string> splitOptionText(const std::string& text);

}  // namespace carrier::pack::cli
