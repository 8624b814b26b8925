// The carrier-pack command line: one function per command, and the file helpers they share.
#pragma once

#include <string>
#include <vector>

#include "pack/pack.h"

namespace carrier::pack::cli {

constexpr int kFailure = 1;
constexpr int kUsageError = 2;

// Prints "carrier-pack: <message>" on standard error and returns code.
int fail(int code, const std::string& message);

int runBuild(const std::vector<std::string>& args);
int runInspect(const std::vector<std::string>& args);

// Replaces each "@FILE" argument with the arguments written in FILE: one a line, and a
// line "--option value" gives two. Blank lines and lines starting with '#' are skipped;
// double quotes around a value are removed.
Result<std::vector<std::string>> expandArgumentFiles(const std::vector<std::string>& args);

Result<Bytes> readWholeFile(const std::string& path);
// Writes a temporary file next to path and renames it over path, executable.
Status writeExecutable(const std::string& path, const Bytes& data);
std::string baseName(const std::string& path);

}  // namespace carrier::pack::cli
