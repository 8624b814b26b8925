// carrier-pack: makes a Java application and a launcher stub into one executable.
#include <cstdio>
#include <cwchar>
#include <exception>
#include <string>
#include <vector>

#include "pack/cli.h"
#include "pack/pack.h"
#include "pack/sha256.h"
#include "pack/stubs.h"
#include "platform/utf8.h"

namespace {

// The help text names the launcher's limit as it is.
static_assert(carrier::kMaxJopOptions == 95, "--jvm-option's help names the limit");

const char kUsage[] =
    "usage: carrier-pack build --main-jar JAR --out FILE [options]\n"
    "       carrier-pack build --main CLASS --jar JAR... --out FILE [options]\n"
    "       carrier-pack inspect FILE\n"
    "       carrier-pack --help | --version\n"
    "\n"
    "build makes one executable of a launcher and a Java application; inspect shows\n"
    "what a package holds and whether its launcher will accept it.\n"
    "\n"
    "What to build:\n"
    "  --target KIND           the system the executable runs on: linux-x64, linux-arm64,\n"
    "                          windows-x64 or windows-x86 (default: the one carrier-pack runs on)\n"
    "  --stub FILE             a launcher of your own to start from instead of a carried one\n"
    "  --name APP              the application's name, shown in messages (at most 67 bytes in\n"
    "                          UTF-8; default: the name of --out without .exe)\n"
    "  --main CLASS            the class whose main method starts the application\n"
    "  --out FILE              where to write the executable (with .exe for Windows)\n"
    "  --exe-name NAME         the file name messages give the executable (default: that of --out)\n"
    "\n"
    "The application's files:\n"
    "  --main-jar FILE         the main jar: the main class (unless --main) and the jars of the\n"
    "                          Class-Path come from its manifest; with --input, FILE is\n"
    "                          relative to that folder\n"
    "  --input DIR             every file under DIR, at the same place beside the jars; the jars\n"
    "                          among them go on the class path after the main jar\n"
    "  --jar FILE[=DEST]       a jar for the class path, unpacked to DEST (default: its own name)\n"
    "  --file SRC[=DEST]       any other file to unpack next to the jars\n"
    "  --embed-jar FILE        a jar read in place, without unpacking it\n"
    "  --installer FILE        a Java installer to run when no suitable Java is found\n"
    "\n"
    "Java:\n"
    "  --min-java VERSION      the oldest Java the application runs on, such as 1.8 or 17\n"
    "  --max-java VERSION      the newest Java the application runs on\n"
    "  --heap MB|auto          the most memory Java may use for objects, in megabytes;\n"
    "                          auto (the default) leaves it to Java, as the java command does\n"
    "  --jvm-option OPTION     an option for Java itself, such as -Xss2m, passed whole\n"
    "                          (repeatable, at most 95)\n"
    "  --private-runtime PATH  use the Java shipped with the application: its JVM library,\n"
    "                          relative to the executable's folder\n"
    "  --runtime DIR           carry this Java runtime (a jlink image or a JDK folder); it is\n"
    "                          unpacked once per user and used ahead of any installed Java\n"
    "  --jlink MODULES         make that runtime with the JDK's jlink first (for example\n"
    "                          java.base,java.sql); the image is left beside --out\n"
    "  --jlink-jdk DIR         make it of that JDK's jmods, for another platform (a Windows\n"
    "                          JDK for a Windows launcher); a JDK of the same version here\n"
    "                          (JAVA_HOME, PATH or /usr/lib/jvm) links it\n"
    "  --jlink-options OPTIONS the options jlink gets instead of --strip-debug --no-man-pages\n"
    "                          --no-header-files --compress=2\n"
    "  --arguments ARGS        arguments main gets when the executable is started without any\n"
    "                          (repeatable; split at blanks, quotes keep blanks)\n"
    "  --var KEY=VALUE         a setting for the launcher that has no option of its own (repeatable)\n"
    "\n"
    "Windows executables only:\n"
    "  --icon FILE.ico         the icon Explorer and the taskbar show (every size in the file)\n"
    "  --app-version VERSION   the version in the file's properties, such as 1.2, 1.2.3.4 or\n"
    "                          v1.2.3-beta\n"
    "  --vendor TEXT           the company named in the file's properties\n"
    "  --description TEXT      the file description (default: the application's name)\n"
    "  --copyright TEXT        the copyright notice in the file's properties\n"
    "  --execution-level LEVEL the rights Windows asks the user for at each start:\n"
    "                          asInvoker (the default: none), highestAvailable, or\n"
    "                          requireAdministrator\n"
    "  --console               a console program: started from a command prompt it prints\n"
    "                          there, and the prompt waits for it and gets its exit status\n"
    "\n"
    "  --boot FILE             the launcher's Java part (default: the one built with carrier-pack)\n"
    "  --no-check              do not check that the main class is in the packed jars\n"
    "                          and has a public static void main(String[])\n"
    "  --download-url URL      the page the launcher sends users to for a runtime\n"
    "                          (default: the built-in Java download page)\n"
    "  --legacy-discovery      look for Java only under the legacy registry key\n"
    "  --no-app-cache          write the jars into the run's folder at every start instead of\n"
    "                          keeping them, and an archive of their classes, in the user's cache\n"
    "  --verbose               tell what goes into the package\n"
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
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (args.empty()) return fail(kUsageError, "no command; try 'carrier-pack --help'");
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    if (args[0] == "--version") {
        printVersion();
        return 0;
    }
    if (args[0] == "build") return runBuild(rest);
    if (args[0] == "inspect") return runInspect(rest);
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
