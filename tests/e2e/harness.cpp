#include "harness.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <fstream>
#include <sstream>
#include <thread>

#include "pack/pe/pe_image.h"

namespace fs = std::filesystem;

namespace e2e {

namespace {

std::string winePrefix() {
    const char* p = std::getenv("WINEPREFIX");
    return p != nullptr && *p != '\0' ? p : std::string(CARRIER_SOURCE_DIR) + "/build/wineprefix";
}

}  // namespace

std::string uacTempFolder() { return std::string(CARRIER_LINUX_BUILD) + "/e2e-work/wine-uac-temp"; }

namespace {

// Wine's machines have UAC switched off, so its full token is not elevated in the launcher's eyes.
// This prefix is the tests' own with UAC switched on: its registry is a copy with the policy
// changed, its drives are the same folders. Made once, under a name of its own, and renamed into
// place, so that test programs running side by side make it only once.
std::string uacPrefix() {
    const std::string prefix = std::string(CARRIER_LINUX_BUILD) + "/e2e-work/wine-uac-prefix";
    if (exists(prefix + "/system.reg")) return prefix;
    const std::string base = winePrefix();
    const std::string staging = prefix + ".making-" + std::to_string(getpid());
    std::error_code ec;
    fs::remove_all(staging, ec);
    fs::create_directories(staging + "/dosdevices");
    std::string registry = readFile(base + "/system.reg");
    const std::string off = "\"EnableLUA\"=dword:00000000";
    const size_t at = registry.find(off);
    if (at == std::string::npos) {
        // Not the prefix's path: Wine would make a prefix of its own there, with UAC off and a
        // drive C: of its own, and the later runs would take it for this one.
        fs::remove_all(staging, ec);
        ADD_FAILURE() << "no EnableLUA policy in " << base
                      << "/system.reg (a prefix just made, whose server has not written its registry yet?)";
        return base;
    }
    registry.replace(at, off.size(), "\"EnableLUA\"=dword:00000001");
    std::ofstream(staging + "/system.reg", std::ios::binary) << registry;
    for (const char* file : {"userdef.reg", ".update-timestamp"})
        fs::copy_file(base + "/" + file, staging + "/" + file);
    // The user's temporary path, from the registry as Wine takes it, is a folder of its own and
    // not whichever test's folder the copied registry names.
    const std::string temp = uacTempFolder();
    fs::create_directories(temp);
    std::string escaped;
    for (const char c : targetPath(temp)) escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
    std::istringstream user(readFile(base + "/user.reg"));
    std::ofstream out(staging + "/user.reg", std::ios::binary);
    for (std::string line; std::getline(user, line);) {
        if (line.rfind("\"TEMP\"=", 0) == 0 || line.rfind("\"TMP\"=", 0) == 0)
            line = line.substr(0, line.find('=')) + "=\"" + escaped + "\"";
        out << line << '\n';
    }
    out.close();
    fs::create_directory_symlink(fs::absolute(base + "/drive_c"), staging + "/drive_c");
    fs::create_directory_symlink("../drive_c", staging + "/dosdevices/c:");
    fs::create_directory_symlink("/", staging + "/dosdevices/z:");
    if (std::rename(staging.c_str(), prefix.c_str()) != 0) fs::remove_all(staging, ec);
    return prefix;
}

Target makeTarget() {
    Target t;
    const char* name = std::getenv("CARRIER_E2E_TARGET");
    t.name = name != nullptr ? name : "linux-x64";
    if (t.name == "windows-x64" || t.name == "windows-x86") {
        t.windows = true;
        t.buildDir = t.name == "windows-x64" ? CARRIER_WIN64_BUILD : CARRIER_WIN86_BUILD;
        // Debian's Wine: wine64 starts 64-bit programs, wine (from wine32:i386) 32-bit ones.
        t.wine = t.name == "windows-x64" ? "/usr/lib/wine/wine64" : "/usr/lib/wine/wine";
        t.exeSuffix = ".exe";
        t.libPrefix = "";
        t.libSuffix = ".dll";
    } else {
        t.buildDir = t.name == "linux-arm64" ? CARRIER_ARM64_BUILD : CARRIER_LINUX_BUILD;
        t.libPrefix = "lib";
        t.libSuffix = ".so";
    }
    t.stub = t.buildDir + "/carrier-launcher" + t.exeSuffix;
    t.installer = t.buildDir + "/tests/installer/carrier_test_installer" + t.exeSuffix;
    return t;
}

// Why this machine cannot run the target's programs ("" when it can): a kernel
// without 32-bit support (or a hypervisor that withholds it) refuses the
// 32-bit Wine loader with ENOEXEC, and then no windows-x86 program starts.
std::string cannotRun(const Target& t) {
    // The aarch64 programs start through the kernel's binfmt_misc entry for qemu, so that a
    // launcher that starts itself again (the clean-up child) runs as it would on ARM.
    if (t.name == "linux-arm64") {
        const std::string entry = readFile("/proc/sys/fs/binfmt_misc/qemu-aarch64");
        if (entry.rfind("enabled", 0) != 0)
            return "no enabled qemu-aarch64 entry in /proc/sys/fs/binfmt_misc (./dev test registers it), so no " +
                   t.name + " program can start here";
        if (!exists(t.stub)) return t.stub + " is missing (build the linux-arm64 preset)";
        return {};
    }
    if (!t.windows) return {};
    // The machines this project is tested on refuse 32-bit programs, and no 32-bit Windows Java is
    // fetched for its real-VM cases, so the windows-x86 programs are built and checked but run only
    // when asked for on a machine that runs them.
    const char* x86 = std::getenv("CARRIER_TEST_X86");
    if (t.name == "windows-x86" && !(x86 && std::string(x86) == "1"))
        return "the windows-x86 programs run only with CARRIER_TEST_X86=1 (the test machines refuse 32-bit "
               "programs, and no 32-bit Windows Java is fetched for the real-VM cases)";
    if (::access(t.wine.c_str(), X_OK) != 0) return t.wine + " is not installed (./dev installs it)";
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 1);
        dup2(null, 2);
        execl(t.wine.c_str(), t.wine.c_str(), "--version", static_cast<char*>(nullptr));
        _exit(errno == ENOEXEC ? 126 : 127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 126)
        return "this machine's kernel refuses " + t.wine +
               " (ENOEXEC: it runs no 32-bit programs), so no " + t.name + " program can start here";
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return t.wine + " --version failed";
    return {};
}

// Skips every test of a target that this machine cannot run, with the reason.
class TargetCheck : public testing::Environment {
public:
    void SetUp() override {
        const std::string reason = cannotRun(target());
        if (reason.empty()) return;
        // gtest marks no single test as skipped when the environment skips them
        // all; the marker ctest looks for is printed here so they count as skipped.
        std::printf("[  SKIPPED ] %s\n", reason.c_str());
        std::fflush(stdout);
        GTEST_SKIP() << reason;
    }
};
const testing::Environment* const kTargetCheck = testing::AddGlobalTestEnvironment(new TargetCheck);

}  // namespace

const Target& target() {
    static const Target t = makeTarget();
    return t;
}

std::vector<std::string> RunResult::log() const {
    std::vector<std::string> lines;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] != '!') continue;
        const size_t bracket = line.rfind(" [");
        if (bracket == std::string::npos || line.back() != ']') continue;
        lines.push_back(line.substr(1, bracket - 1));
    }
    return lines;
}

bool RunResult::logHas(const std::string& line) const {
    const auto lines = log();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

std::string RunResult::report() const {
    if (target().windows) return out;
    std::string text;
    for (const char c : err) text += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return text;
}

std::string RunResult::logValue(const std::string& key) const {
    for (const auto& line : log()) {
        if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
    }
    return "<no " + key + " line>";
}

namespace {
RunResult runOnce(const std::string& exe, const std::vector<std::string>& args, const RunOptions& options);
}

std::string tokenTool() {
    const std::string tool = std::string(CARRIER_WIN64_BUILD) + "/tests/tools/carrier_token.exe";
    return exists(tool) ? tool : "";
}

RunResult runExe(const std::string& exe, const std::vector<std::string>& args, const RunOptions& options) {
    RunResult run = runOnce(exe, args, options);
    // Now and then (about once in a thousand runs here) a Wine process ends with
    // status 1 before the program printed anything; no launcher path ends that
    // way, so such a run is repeated once, and said so in the test output.
    if (target().windows && run.code == 1 && run.out.empty()) {
        std::fprintf(stderr, "[harness] %s ended with 1 and no output under Wine (stderr: %s); running it again\n",
                     exe.c_str(), run.err.c_str());
        run = runOnce(exe, args, options);
    }
    return run;
}

namespace {

RunResult runOnce(const std::string& exe, const std::vector<std::string>& args, const RunOptions& options) {
    RunResult run;
    char outName[] = "/tmp/carrier-e2e-outXXXXXX";
    char errName[] = "/tmp/carrier-e2e-errXXXXXX";
    const int outFd = mkstemp(outName);
    const int errFd = mkstemp(errName);
    std::vector<std::string> argv;
    const std::string prefix = !target().windows ? "" : options.uac ? uacPrefix() : winePrefix();
    // Runs with UAC go through the token tool too, which gives the program the variables that
    // Wine's registry profile would override.
    const bool throughTokenTool = target().windows && (options.limited || options.uac);
    if (throughTokenTool) {
        // A program named without a folder (reg.exe) is Wine's own, found where Windows finds it.
        const std::string program = exe.find('/') == std::string::npos ? exe : targetPath(exe);
        argv = {"/usr/lib/wine/wine64", tokenTool(), options.limited ? "limited" : "full", program};
    } else {
        if (target().windows && exe.size() > 4 && exe.substr(exe.size() - 4) == ".exe") argv.push_back(target().wine);
        argv.push_back(exe);
    }
    argv.insert(argv.end(), args.begin(), args.end());

    // The child's environment and arguments are made here, before fork: tests start launches from
    // many threads at once, and a child that allocated between fork and exec could wait forever on
    // an allocator lock that another thread of this process held at the fork.
    std::map<std::string, std::string> env;
    for (char** e = environ; *e; ++e) {
        const char* eq = std::strchr(*e, '=');
        if (eq) env.emplace(std::string(*e, static_cast<size_t>(eq - *e)), eq + 1);
    }
    if (target().windows) {
        env["WINEPREFIX"] = prefix;
        env["WINEDEBUG"] = "-all";
        env["WINEDLLOVERRIDES"] = "mscoree,mshtml=";
        env.erase("DISPLAY");
    }
    for (const auto& [key, value] : options.env) {
        if (value == "\x01")
            env.erase(key);
        else
            env[key] = value;
        // The user's registry profile would win over the Unix value (LOCALAPPDATA and the
        // like); the token tool puts it back. Wine maps PATH, TEMP and the others of its own.
        const bool wineOwn = key == "PATH" || key == "TEMP" || key == "TMP" || key == "HOME" || key == "PWD" ||
                             key.rfind("WINE", 0) == 0;
        if (throughTokenTool && value != "\x01" && !wineOwn) env["CARRIER_TOKEN_ENV_" + key] = value;
    }
    std::vector<std::string> envTexts;
    for (const auto& [key, value] : env) envTexts.push_back(key + "=" + value);
    std::vector<char*> cenv;
    for (auto& text : envTexts) cenv.push_back(text.data());
    cenv.push_back(nullptr);
    std::vector<char*> cargv;
    for (auto& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    const char* cwd = options.cwd.empty() ? nullptr : options.cwd.c_str();

    // Output goes to files, not pipes: the detached clean-up child inherits the
    // launcher's standard handles and would keep a pipe open after the launcher ends.
    // The child makes only calls that are safe after a fork.
    const pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        dup2(outFd, 1);
        dup2(errFd, 2);
        const int nullFd = open("/dev/null", O_RDONLY);
        dup2(nullFd, 0);
        if (cwd && chdir(cwd) != 0) _exit(126);
        execve(cargv[0], cargv.data(), cenv.data());
        _exit(127);
    }
    if (options.started) options.started(pid);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(options.timeoutMs);
    int status = 0;
    for (;;) {
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) break;
        if (std::chrono::steady_clock::now() > deadline) {
            kill(-pid, SIGKILL);
            waitpid(pid, &status, 0);
            run.timedOut = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!run.timedOut) run.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (run.timedOut) std::fprintf(stderr, "[harness] %s timed out\n", exe.c_str());
    close(outFd);
    close(errFd);
    run.out = readFile(outName);
    run.err = readFile(errName);
    unlink(outName);
    unlink(errName);
    return run;
}

}  // namespace

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

Bytes readBytes(const std::string& path) {
    const std::string s = readFile(path);
    return Bytes(s.begin(), s.end());
}

void writeBytes(const std::string& path, const Bytes& bytes, bool executable) {
    // Written aside and renamed: the previous file of that name may still be
    // running as a clean-up child, and a running executable cannot be rewritten.
    const std::string aside = path + ".writing";
    {
        std::ofstream out(aside, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        ASSERT_TRUE(out.good()) << "cannot write " << aside;
    }
    if (executable) chmod(aside.c_str(), 0755);
    ASSERT_EQ(std::rename(aside.c_str(), path.c_str()), 0) << "cannot replace " << path;
}

bool exists(const std::string& path) {
    std::error_code ec;
    return fs::symlink_status(path, ec).type() != fs::file_type::not_found && !ec;
}

std::vector<std::string> listTree(const std::string& folder) {
    std::vector<std::string> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        out.push_back(fs::relative(it->path(), folder).generic_string() + (it->is_directory() ? "/" : ""));
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::string targetPath(const std::string& host) {
    if (!target().windows) return host;
    // A file of the prefix's own drive is seen on it, as Wine names it for its programs.
    const std::string driveC = winePrefix() + "/drive_c";
    std::string p = host;
    if (p.rfind(driveC + "/", 0) == 0 || p == driveC) p = "C:" + p.substr(driveC.size());
    std::replace(p.begin(), p.end(), '/', '\\');
    if (p.rfind("C:", 0) == 0) return p.size() == 2 ? "C:\\" : p;
    return "Z:" + p;
}

std::string hostPath(const std::string& path) {
    if (!target().windows) return path;
    std::string p = path;
    std::replace(p.begin(), p.end(), '\\', '/');
    if (p.size() >= 2 && (p[0] == 'Z' || p[0] == 'z') && p[1] == ':') return p.substr(2);
    if (p.size() >= 2 && (p[0] == 'C' || p[0] == 'c') && p[1] == ':') return winePrefix() + "/drive_c" + p.substr(2);
    return p;
}

Sandbox::Sandbox() {
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = info != nullptr ? std::string(info->test_suite_name()) + "." + info->name() : "sandbox";
    std::replace(name.begin(), name.end(), '/', '_');
    dir_ = std::string(CARRIER_LINUX_BUILD) + "/e2e-work/" + target().name + "/" + name;
    std::error_code ec;
    for (int attempt = 0; attempt < 20 && exists(dir_); ++attempt) {
        fs::remove_all(dir_, ec);
        if (exists(dir_)) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    fs::create_directories(dir_ + "/tmp");
    temp_ = dir_ + "/tmp";
    // Wine takes the temporary path from the user's registry environment, not from the Unix
    // one, so each test points it at its own folder.
    if (target().windows) useWineTemp(RunOptions{}, temp_);
}

void useWineTemp(const RunOptions& options, const std::string& hostFolder) {
    // Wine now and then fails to start reg.exe itself ("ShellExecuteEx failed"): tried again.
    for (const char* name : {"TEMP", "TMP"}) {
        RunResult r;
        for (int attempt = 0; attempt < 3; ++attempt) {
            r = runExe("reg.exe",
                       {"add", "HKCU\\Environment", "/v", name, "/t", "REG_SZ", "/d", targetPath(hostFolder), "/f"},
                       options);
            if (r.code == 0) break;
        }
        EXPECT_EQ(r.code, 0) << "reg add " << name << ": " << r.out << r.err;
    }
}

Sandbox::~Sandbox() = default;

RunOptions Sandbox::options() const {
    RunOptions o;
    if (target().windows) {
        o.env["TEMP"] = targetPath(temp_);
        o.env["TMP"] = targetPath(temp_);
    } else {
        // The machine's own runtimes stay out of sight unless a test names them.
        o.env["TMPDIR"] = temp_;
        o.env["CARRIER_JVM_ROOTS"] = dir_ + "/no-runtimes";
        o.env["JAVA_HOME"] = "";  // set and empty: no current runtime
    }
    return o;
}

carrier::pack::PackageSpec baseSpec(const std::string& vars) {
    carrier::pack::PackageSpec spec;
    spec.stub = readBytes(target().stub);
    spec.appName = "Demo App";
    spec.exeName = exeName("demo");
    spec.varsText = vars;
    return spec;
}

std::string exeName(const std::string& base) { return base + target().exeSuffix; }

std::string writePackage(const Sandbox& box, const carrier::pack::PackageSpec& spec, const std::string& name) {
    auto built = carrier::pack::buildPackage(spec);
    EXPECT_TRUE(built.ok()) << built.error();
    if (built.ok()) carrier::pack::pe::updateChecksum(*built);
    const std::string path = box.path(exeName(name));
    writeBytes(path, *built, true);
    return path;
}

bool waitUntil(const std::function<bool()>& condition, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

bool waitGone(const std::string& path, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (exists(path)) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

std::string jdkHome() {
    std::error_code ec;
    const std::string java = std::filesystem::canonical("/usr/bin/java", ec).string();
    const std::string suffix = "/bin/java";
    if (ec || java.size() <= suffix.size()) return std::string();
    return java.substr(0, java.size() - suffix.size());
}

std::string realJavaHome() {
    if (!target().windows) return jdkHome();
    const char* chosen = std::getenv("CARRIER_REAL_JRE");
    if (chosen != nullptr && *chosen != '\0') return chosen;
    return std::string(CARRIER_SOURCE_DIR) + "/build/jre/" + target().name + "-21";
}

void realjvm::SetUp() {
    if (target().name != "windows-x86") return;
    const std::string library = realJavaHome() + "/bin/server/jvm.dll";
    uint16_t machine = 0;
    if (exists(library)) {
        const auto image = carrier::pack::pe::readImage(readBytes(library));
        if (image.ok()) machine = image->machine;
    }
    if (machine != 0x14C)
        GTEST_SKIP() << "no 32-bit Java for Windows at " << realJavaHome() << " ("
                     << (machine == 0 ? std::string("no VM library")
                                      : std::string(carrier::pack::pe::machineName(machine)) + " VM library")
                     << "), the only kind the windows-x86 launcher loads; the runtimes fetched for Windows "
                        "(tools/fetch_jre.sh) are 64-bit. CARRIER_REAL_JRE names another";
}

}  // namespace e2e
