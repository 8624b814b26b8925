// Helpers for the end-to-end tests: the launcher of the target under test, its
// packages, and runs of it with captured output.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "pack/pack.h"

namespace e2e {

using carrier::pack::Bytes;

struct Target {
    std::string name;       // linux-x64, linux-arm64 (under qemu), windows-x64 or windows-x86
    bool windows = false;   // run under Wine
    std::string wine;       // the Wine loader for the target's programs
    std::string buildDir;   // the build folder of the target
    std::string stub;       // the launcher stub
    std::string installer;  // the stand-in runtime installer
    std::string exeSuffix;  // ".exe" or ""
    std::string libPrefix, libSuffix;
    std::string library(const std::string& base) const {
        return buildDir + "/tests/fakejvm/" + libPrefix + base + libSuffix;
    }
};
const Target& target();

struct RunResult {
    int code = -1;
    std::string out;
    std::string err;
    bool timedOut = false;
    // Debug log lines with their " [ms]" suffix removed.
    std::vector<std::string> log() const;
    bool logHas(const std::string& line) const;
    std::string logValue(const std::string& key) const;  // value of the first "key=..." line
    // The error report as written: standard output with CR LF under Windows; standard error with
    // LF on Linux, given back with CR LF so that both compare with the same texts.
    std::string report() const;
};

struct RunOptions {
    std::map<std::string, std::string> env;  // set (or, with an empty value "\x01", unset)
    std::string cwd;
    int timeoutMs = 60000;
    // Windows: run with the limited twin of the full token Wine gives every process, as a user's
    // ordinary programs run under UAC (through tests/tools/token.cpp).
    bool limited = false;
    // Windows: in a Wine prefix whose machine has UAC switched on, where that full token counts as
    // elevated (Wine's own machines have it off).
    bool uac = false;
    // Called with the process (and process group) id once the program is started.
    std::function<void(int)> started;
};
RunResult runExe(const std::string& exe, const std::vector<std::string>& args, const RunOptions& options = {});
// The user's temporary folder of the prefix with UAC on (RunOptions::uac), as the registry names it.
std::string uacTempFolder();
// Points the user's temporary path of the prefix that options choose at hostFolder.
void useWineTemp(const RunOptions& options, const std::string& hostFolder);

std::string readFile(const std::string& path);
Bytes readBytes(const std::string& path);
void writeBytes(const std::string& path, const Bytes& bytes, bool executable);
bool exists(const std::string& path);
std::vector<std::string> listTree(const std::string& folder);  // relative paths, sorted

// The Windows token tool of the windows-x64 build (tests/tools/token.cpp); "" when it is not built.
std::string tokenTool();

// Host path <-> the path the launcher sees (Z:\... and C:\... under Wine).
std::string targetPath(const std::string& hostPath);
std::string hostPath(const std::string& targetPath);

// A folder of its own for each test, with the launcher's temporary path inside it.
class Sandbox {
public:
    Sandbox();
    ~Sandbox();
    const std::string& dir() const { return dir_; }
    const std::string& temp() const { return temp_; }
    // Environment that points the launcher's temporary path into the sandbox.
    RunOptions options() const;
    std::string path(const std::string& name) const { return dir_ + "/" + name; }

private:
    std::string dir_;
    std::string temp_;
};

carrier::pack::PackageSpec baseSpec(const std::string& vars);
// Builds the package (failing the test on error) and writes it executable.
std::string writePackage(const Sandbox& box, const carrier::pack::PackageSpec& spec, const std::string& name = "app");
std::string exeName(const std::string& base);

// The JDK of /usr/bin/java: the runtime a user of this machine gets ("" when there is none).
std::string jdkHome();
// The real Java runtime of the target (host path): the JDK above on Linux; under Wine the Temurin
// JRE for Windows that ./dev fetches (tools/fetch_jre.sh), or the one CARRIER_REAL_JRE names.
std::string realJavaHome();

// The cases a real Java VM runs (the sanitizer run leaves the suite out by its name). The
// windows-x86 launcher loads only a 32-bit VM, and the Java runtimes fetched for Windows are
// 64-bit, so there each case is skipped, with the reason, unless realJavaHome() is a 32-bit one.
class realjvm : public testing::Test {
protected:
    void SetUp() override;
};

// Waits (bounded) until path no longer exists.
bool waitGone(const std::string& path, int timeoutMs);
// Waits (bounded) until the condition holds.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs);

}  // namespace e2e
