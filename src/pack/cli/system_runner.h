// The programs carrier-pack starts for the Java tooling (jlink, an image's java), started on this
// system: the runner the command line hands to the library.
#pragma once

#include "pack/java/process_runner.h"

namespace carrier::pack::cli {

class SystemRunner : public ProcessRunner {
public:
    bool run(const std::vector<std::string>& args, bool quiet) override;
};

}  // namespace carrier::pack::cli
