// The carrier-pack command line: one function per command, and how it reports.
#pragma once

#include <string>
#include <vector>

#include "pack/file_io.h"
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

// Prints "carrier-pack: warning: <text>" on standard error for each warning, in order.
void warn(const std::vector<std::string>& warnings);

}  // namespace carrier::pack::cli
