// carrier-pack: makes a Java application and a launcher stub into one executable.
#include <cstdio>
#include <cwchar>
#include <exception>
#include <string>
#include <vector>

#include "pack/cli/cli.h"
#include "pack/cli/option_table.h"
#include "pack/pack.h"
#include "pack/cli/sha256.h"
#include "pack/cli/stubs.h"
#include "platform/utf8.h"

namespace {

// The help text names the launcher's limit as it is.
static_assert(carrier::kMaxJopOptions == 95, "--jvm-option's help names the limit");

const char kUsage[] =
    "usage: carrier-pack build --main-jar JAR --out FILE [options]\n"
    "       carrier-pack build --main CLASS --jar JAR... --out FILE [options]\n"
    "       carrier-pack inspect FILE\n"
    "       carrier-pack --help | --version\n"
    "       carrier-pack completion bash | zsh\n"
    "\n"
    "build makes one executable of a launcher and a Java application; inspect shows\n"
    "what a package holds and whether its launcher will accept it.\n";

const char kUsageEnd[] =
    "\n"
    "@FILE stands for the options written in FILE, one a line (\"--name My App\"); blank\n"
    "lines and lines starting with # are skipped.\n"
    "\n"
    "A DEST is a relative path with / or \\ between folders, and a name Windows can hold\n"
    "(no device names such as aux or com1, no trailing dot or space, no two that differ\n"
    "only in case). KEY is at most 98 bytes.\n"
    "\n"
    "Exit status: 0 done, 1 failure or damaged package, 2 usage error.\n";

// The version, then each carried launcher with the SHA-256 of its file, as sha256sum
// shows it for the same launcher.
void printVersion() {
    namespace stubs = carrier::pack::stubs;
    std::printf("carrier-pack %s\n", CARRIER_VERSION);
    const auto line = [](const char* what, const stubs::Carried& carried) {
        if (carried.size == 0) {
            std::printf("  %-12s not built with this carrier-pack\n", what);
        } else {
            std::printf("  %-12s sha256 %s (%zu bytes)\n", what,
                        carrier::pack::sha256Hex(carried.data, carried.size).c_str(), carried.size);
        }
    };
    for (size_t i = 0; i < stubs::kTargetCount; ++i) line(stubs::launchers()[i].target, stubs::launchers()[i]);
    line("boot class", stubs::bootClass());
}

int run(const std::vector<std::string>& args) {
    using namespace carrier::pack::cli;
    // "--help" first or right after the command; later it may be an option's value.
    const auto isHelp = [](const std::string& arg) { return arg == "--help" || arg == "-h"; };
    if ((!args.empty() && isHelp(args[0])) || (args.size() > 1 && isHelp(args[1]))) {
        std::fputs((std::string(kUsage) + optionsHelp() + kUsageEnd).c_str(), stdout);
        return 0;
    }
    if (args.empty()) return fail(kUsageError, "no command; try 'carrier-pack --help'");
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    if (args[0] == "--version" || args[0] == "-v" || args[0] == "version") {
        printVersion();
        return 0;
    }
    if (args[0] == "build") return runBuild(rest);
    if (args[0] == "inspect") return runInspect(rest);
    if (args[0] == "completion") {
        if (rest.size() != 1 || (rest[0] != "bash" && rest[0] != "zsh"))
            return fail(kUsageError, "completion needs 'bash' or 'zsh'");
        std::fputs((rest[0] == "bash" ? bashCompletion() : zshCompletion()).c_str(), stdout);
        return 0;
    }
    return fail(kUsageError, "unknown command '" + args[0] + "'; try 'carrier-pack --help'");
}

}  // namespace

namespace {

int runCommandLine(const std::vector<std::string>& arguments) {
    try {
        const carrier::pack::Result<std::vector<std::string>> args =
            carrier::pack::cli::expandArgumentFiles(arguments);
        if (!args.ok()) return carrier::pack::cli::fail(carrier::pack::cli::kUsageError, args.error());
        return run(*args);
    } catch (const std::exception& e) {
        // Mostly std::bad_alloc for inputs larger than memory.
        return carrier::pack::cli::fail(carrier::pack::cli::kFailure, e.what());
    }
}

}  // namespace

#if defined(_WIN32)
// The command line arrives as UTF-16 and goes on as UTF-8, like every text of a package.
int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        args.push_back(plat::utf16ToUtf8(reinterpret_cast<const char16_t*>(argv[i]), std::wcslen(argv[i])));
    }
    return runCommandLine(args);
}
#else
int main(int argc, char** argv) { return runCommandLine(std::vector<std::string>(argv + 1, argv + argc)); }
#endif
