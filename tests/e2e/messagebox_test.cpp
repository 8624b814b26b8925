// The report's box on a real display: it holds the run until it is closed, and
// the recovery comes only after that.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>

#include "harness.h"
#include "pack/pe/win_resources.h"

namespace e2e {
namespace {

std::string findOnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        const std::string candidate = dirs.substr(start, end - start) + "/" + name;
        if (end > start && access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return "";
}

// An Xvfb of its own, on a display number that Xvfb picks free and reports
// once it accepts clients.
class VirtualDisplay {
public:
    explicit VirtualDisplay(const std::string& xvfb) {
        int ready[2];
        if (pipe(ready) != 0) return;
        pid_ = fork();
        if (pid_ < 0) {
            close(ready[0]);
            close(ready[1]);
            return;
        }
        if (pid_ == 0) {
            close(ready[0]);
            const int nullFd = open("/dev/null", O_RDWR);
            dup2(nullFd, 0);
            dup2(nullFd, 1);
            dup2(nullFd, 2);
            const std::string fd = std::to_string(ready[1]);
            execl(xvfb.c_str(), "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(ready[1]);
        pollfd wait{ready[0], POLLIN, 0};
        std::string number;
        char c = 0;
        while (poll(&wait, 1, 30000) == 1 && read(ready[0], &c, 1) == 1 && c != '\n') number += c;
        close(ready[0]);
        if (!number.empty()) name_ = ":" + number;
    }
    ~VirtualDisplay() { stop(); }
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    const std::string& name() const { return name_; }  // empty when Xvfb did not come up
    void stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    std::string name_;
};

// xdotool takes the name as a regular expression.
std::string literalPattern(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) out += '\\';
        out += c;
    }
    return out;
}

// All processes of a Wine prefix share one desktop, and the process that made it
// fixed its display driver: after the other tests' runs without a display that is
// no display at all, and a box returns at once. So the box is shown under a prefix
// of its own (its own server and desktop), which borrows the shared prefix's drive
// and a copy of its registry.
class PrivatePrefix {
public:
    explicit PrivatePrefix(const std::string& dir) : dir_(dir) {
        namespace fs = std::filesystem;
        const std::string driveC = hostPath("C:");
        const std::string shared = fs::path(driveC).parent_path().string();
        fs::create_directories(dir + "/dosdevices");
        fs::create_symlink(driveC, dir + "/dosdevices/c:");
        fs::create_symlink("/", dir + "/dosdevices/z:");
        for (const char* file : {"system.reg", "user.reg", "userdef.reg", ".update-timestamp"})
            fs::copy_file(shared + "/" + file, dir + "/" + file);
    }
    ~PrivatePrefix() { endAll(); }
    PrivatePrefix(const PrivatePrefix&) = delete;
    PrivatePrefix& operator=(const PrivatePrefix&) = delete;

    const std::string& dir() const { return dir_; }
    // Only this test's processes run under the prefix.
    void endAll() const {
        RunOptions options;
        options.env["WINEPREFIX"] = dir_;
        runExe("/usr/lib/wine/wineserver", {"-k"}, options);
    }

private:
    std::string dir_;
};

// The first window whose title is exactly caption, waited for within a bound
// (Wine takes a few seconds to show its first window on a fresh display), or
// none when the launcher has ended without one.
std::string waitForWindow(const std::string& xdotool, const RunOptions& display, const std::string& caption,
                          const std::future<RunResult>& launch) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        const RunResult found = runExe(xdotool, {"search", "--name", "^" + literalPattern(caption) + "$"}, display);
        const std::string id = found.out.substr(0, found.out.find('\n'));
        if (found.code == 0 && !id.empty()) return id;
        if (launch.wait_for(std::chrono::milliseconds(200)) == std::future_status::ready) return "";
    }
    return "";
}

// Runs under the private prefix on the display, with the sandbox's temporary folder.
RunOptions optionsOnDisplay(const Sandbox& box, const PrivatePrefix& prefix, const VirtualDisplay& display) {
    RunOptions options = box.options();
    options.env["WINEPREFIX"] = prefix.dir();
    options.env["DISPLAY"] = display.name();
    // The copied registry may name another test's temporary folder.
    for (const char* name : {"TEMP", "TMP"}) {
        const RunResult r = runExe(
            "reg.exe", {"add", "HKCU\\Environment", "/v", name, "/t", "REG_SZ", "/d", targetPath(box.temp()), "/f"},
            options);
        EXPECT_EQ(r.code, 0) << r.out << r.err;
    }
    return options;
}

TEST(MessageBox, TheRecoveryWaitsUntilTheBoxIsClosed) {
    if (!target().windows) GTEST_SKIP() << "on POSIX the box is text on standard error, checked by the Report tests";
    const std::string xvfb = findOnPath("Xvfb");
    const std::string xdotool = findOnPath("xdotool");
    if (xvfb.empty() || xdotool.empty()) GTEST_SKIP() << "needs Xvfb and xdotool on PATH (./dev test installs them)";

    // The caption is the application's name and the executable's: in plain ASCII, and in
    // characters outside any ANSI code page (the box is made from UTF-16).
    const char* const appNames[] = {"Demo App", "\xD0\x9E\xD1\x82\xD1\x87\xD1\x91\xD1\x82 x\xF0\x9F\x98\x80y"};
    for (const char* appName : appNames) {
        SCOPED_TRACE(appName);
        Sandbox box;
        auto spec = baseSpec("fakejvm=create-fail:3\n");
        spec.appName = appName;
        spec.installer = carrier::pack::FileEntry{exeName("setup"), readBytes(target().installer)};
        const std::string exe = writePackage(box, spec);
        const std::string installerLog = box.path("installer.log");

        VirtualDisplay display(xvfb);
        ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
        PrivatePrefix prefix(box.path("prefix"));
        RunOptions options;
        ASSERT_NO_FATAL_FAILURE(options = optionsOnDisplay(box, prefix, display));
        RunOptions onDisplay;
        onDisplay.env["DISPLAY"] = display.name();
        options.env["CARRIER_TEST_INSTALLER_LOG"] = targetPath(installerLog);
        options.timeoutMs = 120000;
        const std::string jvm = "-jvm:" + targetPath(target().library("carrier_fakejvm"));
        auto launch = std::async(std::launch::async, [&] { return runExe(exe, {jvm}, options); });

        const std::string caption = std::string(appName) + " (demo.exe)";
        const std::string window = waitForWindow(xdotool, onDisplay, caption, launch);
        EXPECT_FALSE(window.empty()) << "no box titled " << caption << " appeared";
        if (window.empty()) {
            prefix.endAll();  // a box left open would hold the run
        } else {
            // The -jvm: runtime spared discovery the installer, and the report's
            // recovery has not begun while the box is up.
            EXPECT_FALSE(exists(installerLog));
            EXPECT_EQ(launch.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
            const RunResult key = runExe(xdotool, {"key", "--window", window, "Return"}, onDisplay);
            EXPECT_EQ(key.code, 0) << key.err;
        }
        const RunResult run = launch.get();
        EXPECT_FALSE(run.timedOut);
        EXPECT_EQ(run.code, 12);
        EXPECT_NE(
            run.report().find("ERROR #12: JNI_CreateJavaVM() could not create a Java Runtime Environemnt [err=-3]"),
            std::string::npos)
            << run.out;
        const std::string ran = readFile(installerLog);
        EXPECT_EQ(std::count(ran.begin(), ran.end(), '\n'), 1) << ran;
    }
}

// A console program reports on standard error; the box comes only when its console is
// its own and closes with it (wine start, like a start from Explorer, makes one),
// never when standard error leads elsewhere (here: a file).
TEST(MessageBox, ConsoleProgramsShowTheBoxOnlyInAConsoleOfTheirOwn) {
    if (!target().windows) GTEST_SKIP() << "console programs are Windows launchers";
    const std::string xvfb = findOnPath("Xvfb");
    const std::string xdotool = findOnPath("xdotool");
    if (xvfb.empty() || xdotool.empty()) GTEST_SKIP() << "needs Xvfb and xdotool on PATH (./dev test installs them)";

    Sandbox box;
    auto spec = baseSpec("fakejvm=error:57: boom\n");
    carrier::pack::win::WindowsOptions console;
    console.console = true;
    ASSERT_EQ(carrier::pack::win::applyWindowsOptions(spec.stub, console).error(), "");
    const std::string exe = writePackage(box, spec, "tool");
    VirtualDisplay display(xvfb);
    ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
    PrivatePrefix prefix(box.path("prefix"));
    RunOptions options;
    ASSERT_NO_FATAL_FAILURE(options = optionsOnDisplay(box, prefix, display));
    options.timeoutMs = 120000;
    RunOptions onDisplay;
    onDisplay.env["DISPLAY"] = display.name();
    const std::string jvm = "-jvm:" + targetPath(target().library("carrier_fakejvm"));

    const struct {
        const char* name;
        std::vector<std::string> command;
        bool box;
    } cases[] = {
        {"standard error to a file", {exe, jvm}, false},
        {"a console of its own", {"/usr/lib/wine/wine64", "start", "/wait", targetPath(exe), jvm}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::string> args(c.command.begin() + 1, c.command.end());
        auto launch = std::async(std::launch::async, [&] { return runExe(c.command[0], args, options); });
        const std::string window = waitForWindow(xdotool, onDisplay, "Demo App (demo.exe)", launch);
        EXPECT_EQ(!window.empty(), c.box);
        if (!window.empty()) {
            const RunResult key = runExe(xdotool, {"key", "--window", window, "Return"}, onDisplay);
            EXPECT_EQ(key.code, 0) << key.err;
        } else if (c.box) {
            prefix.endAll();
        }
        const RunResult run = launch.get();
        EXPECT_FALSE(run.timedOut);
        EXPECT_EQ(run.code, 57) << run.out << run.err;
        if (!c.box) {
            EXPECT_NE(run.err.find("ERROR #57: boom"), std::string::npos) << run.err;
            EXPECT_EQ(run.out.find("ERROR #57"), std::string::npos) << run.out;
        }
    }
}

}  // namespace
}  // namespace e2e
