// A stop from outside while the package's files are being written: the launcher ends with the
// status the java command gives for the signal, leaves no folder behind and no VM crash report.
// The launcher is frozen (SIGSTOP) the moment its large file appears, so the signal lands while
// that file is still being written, on every run. Under Wine, SIGINT is how Ctrl-C reaches a
// console program (Wine turns it into the console's Ctrl-C event).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <map>
#include <thread>

#include "harness.h"
#include "pack/pe/win_resources.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

const std::string kBuild = CARRIER_LINUX_BUILD;
constexpr size_t kBigFile = 64u << 20;
// The real VM does not run under a launcher built with the sanitizers (the realjvm tests are left
// out of that build's run for the same reason).
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

struct StopCase {
    const char* name;
    int signal;
    bool realVm;      // the machine's JDK, whose own handlers take the signal once it runs
    bool mainThread;  // a runtime installer in the package: the files are written before the VM starts
};

// The run folder's big file once it exists, or "".
std::string bigFileIn(const Sandbox& box) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(box.temp(), ec)) {
        const std::string file = e.path().string() + "/big.bin";
        if (fs::exists(file, ec)) return file;
    }
    return "";
}

bool hsErrIn(const std::string& folder) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec))
        if (e.path().filename().string().rfind("hs_err", 0) == 0) return true;
    return false;
}

std::string writeStopPackage(const Sandbox& box, const StopCase& c, const std::string& name) {
    auto spec = baseSpec("main=x.Y\n");
    if (target().windows) {
        // Ctrl-C reaches programs of the console subsystem; a window program has no console.
        carrier::pack::win::WindowsOptions console;
        console.console = true;
        EXPECT_TRUE(carrier::pack::win::applyWindowsOptions(spec.stub, console).ok());
    }
    if (c.realVm) {
        spec = baseSpec("main=hello.Hello\njars=app.jar\n");
        spec.files.push_back({"app.jar", readBytes(kBuild + "/examples/hello/hello.jar")});
        spec.bootClass = readBytes(kBuild + "/boot/trovalinboot.class");
    }
    spec.files.push_back({"big.bin", Bytes(kBigFile, 0x5A)});
    if (c.mainThread) spec.installer = carrier::pack::FileEntry{exeName("setup"), readBytes(target().installer)};
    return writePackage(box, spec, "app" + name);
}

void runStopCase(const Sandbox& box, const StopCase& c, const std::string& exe) {
    auto options = box.options();
    options.cwd = box.dir();
    if (c.realVm) options.env["JAVA_HOME"] = jdkHome();
    std::atomic<int> pid{0};
    options.started = [&](int p) { pid = p; };
    std::vector<std::string> args = {"-D*", "-Q*"};
    if (!c.realVm) args.push_back("-jvm:" + targetPath(target().library("carrier_fakejvm")));
    auto run = std::async(std::launch::async, [&] { return runExe(exe, args, options); });

    // Polled tightly: the file takes some tens of milliseconds to write.
    std::string big;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while ((big = bigFileIn(box)).empty() || pid.load() == 0) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the big file never appeared";
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    ::kill(pid.load(), SIGSTOP);
    std::error_code ec;
    const auto written = fs::file_size(big, ec);
    ::kill(pid.load(), c.signal);
    ::kill(pid.load(), SIGCONT);
    const RunResult r = run.get();

    EXPECT_LT(written, kBigFile) << "the file was still being written when the signal came";
    EXPECT_EQ(r.code, 128 + c.signal) << r.out << r.err;
    EXPECT_TRUE(waitUntil([&] { return fs::is_empty(box.temp(), ec); }, 20000)) << "a folder was left behind";
    EXPECT_FALSE(hsErrIn(box.dir())) << r.out;
    EXPECT_EQ(r.err.find("fatal error"), std::string::npos) << r.err;
}

TEST(Stop, ASignalWhileFilesAreWrittenEndsLikeJavaAndLeavesNothing) {
    // Windows: Ctrl-C. Closing the console, log-off and shut-down have no form under Wine (its
    // SIGTERM and SIGHUP end a program at once, as ending a process from outside does on Windows).
    const std::vector<StopCase> cases =
        target().windows ? std::vector<StopCase>{{"Ctrl-C, files written beside the VM start", SIGINT, false, false},
                                                 {"Ctrl-C, files written before the VM starts", SIGINT, false, true}}
                         : std::vector<StopCase>{
                               {"SIGTERM, files written beside the VM start", SIGTERM, false, false},
                               {"SIGINT, files written before the VM starts", SIGINT, false, true},
                               {"SIGHUP, files written beside the VM start", SIGHUP, false, false},
                               {"SIGTERM, the real VM starting beside the files", SIGTERM, true, false},
                           };
    Sandbox box;
    std::map<std::pair<bool, bool>, std::string> packages;  // one per kind, shared by the signals
    for (const StopCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.realVm && (jdkHome().empty() || kSanitized)) continue;
        std::string& exe = packages[{c.realVm, c.mainThread}];
        if (exe.empty()) exe = writeStopPackage(box, c, std::to_string(packages.size()));
        runStopCase(box, c, exe);
    }
}

}  // namespace
}  // namespace e2e
