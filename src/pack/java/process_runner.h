// How the Java tooling starts a program (jlink, an image's java): through a runner its caller
// hands in, so that the library starts no process of its own accord and a test can watch or
// refuse what it would start.
#pragma once

#include <string>
#include <vector>

namespace carrier::pack {

class ProcessRunner {
public:
    virtual ~ProcessRunner() = default;
    // Starts the program args[0] with args (UTF-8 texts) and waits for it; true when it exits
    // with 0. quiet: its standard output goes nowhere, its standard error stays the caller's.
    virtual bool run(const std::vector<std::string>& args, bool quiet) = 0;
};

}  // namespace carrier::pack
