// The wider runtime search: each source on its own (modern and vendor registry
// keys, per-user installs, the other registry view, JAVA_HOME, java on PATH,
// SDK manager folders), the machine type of the VM library, and the version
// range; the same fixtures in a package without the search's variable give
// exactly the legacy result. Then the report of error 10 with the package's own
// download page and the line on the runtime that came closest.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "harness.h"
#include "pack/pe/win_resources.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

enum class Source {
    JdkKey,        // HKLM\SOFTWARE\JavaSoft\JDK\<version>, JavaHome
    JreKeyLib,     // HKLM\SOFTWARE\JavaSoft\JRE\<version>, RuntimeLib only
    AdoptiumKey,   // HKLM\SOFTWARE\Eclipse Adoptium\JDK\<version>\hotspot\MSI, Path
    ZuluKey,       // HKLM\SOFTWARE\Azul Systems\Zulu\zulu-<major>, InstallationPath
    PerUserKey,    // HKCU\SOFTWARE\Eclipse Adoptium\JDK\<version>\hotspot\MSI, Path
    OtherViewKey,  // the JDK key written in the registry view of the other bitness
    JavaHome,      // the JAVA_HOME variable
    PathJava,      // the java command on PATH (a link to it on Linux)
    HomeJdks,      // ~/.jdks/<folder>
    HomeSdkman,    // ~/.sdkman/candidates/java/<folder>
};

bool windowsOnly(Source s) { return s <= Source::OtherViewKey; }
// Sources the user names without administrator rights.
bool userSource(Source s) {
    return s == Source::PerUserKey || s == Source::JavaHome || s == Source::PathJava || s == Source::HomeJdks ||
           s == Source::HomeSdkman;
}

// On Linux root counts as elevated; under Wine the full token in a prefix whose machine has UAC on.
// There Wine reports the Unix account it runs as the owner of that account's files, so the folders
// the tests make pass the checks only when that account is root, as on Linux.
bool launcherElevated() { return geteuid() == 0; }
// The registry and the starts of a case go to the prefix where the launcher is elevated, if any.
RunOptions machineOptions() {
    RunOptions o;
    o.uac = target().windows && launcherElevated();
    return o;
}
bool linuxOnly(Source s) { return s == Source::HomeJdks || s == Source::HomeSdkman; }

struct Placed {
    Source source;
    std::string version;
    bool ownMachine = true;  // else a library of the other bitness
    bool current = false;    // named by the key's CurrentVersion
    bool writable = false;   // in a folder the user's ordinary processes may change
};

bool launcherIs32Bit() { return target().name == "windows-x86"; }

// The registry views as reg.exe names them: the launcher's own, where the installers of the runtimes
// it can load write their keys, and the other bitness's. Every machine key names its view, since
// the reg.exe that writes it is 64-bit when the token tool starts it and the target's otherwise.
std::string ownView() { return launcherIs32Bit() ? "/reg:32" : "/reg:64"; }
std::string otherView() { return launcherIs32Bit() ? "/reg:64" : "/reg:32"; }

// The first bytes of a VM library for this launcher's machine or the other bitness.
Bytes libraryHead(bool own) {
    if (target().windows) {
        Bytes h(0x80 + 24, 0);
        h[0] = 'M';
        h[1] = 'Z';
        h[0x3C] = 0x80;
        h[0x80] = 'P';
        h[0x81] = 'E';
        const bool i386 = own ? launcherIs32Bit() : !launcherIs32Bit();
        const uint16_t machine = i386 ? 0x14C : 0x8664;
        h[0x84] = static_cast<uint8_t>(machine);
        h[0x85] = static_cast<uint8_t>(machine >> 8);
        return h;
    }
    Bytes h(64, 0);
    h[0] = 0x7F;
    h[1] = 'E';
    h[2] = 'L';
    h[3] = 'F';
    h[4] = own ? 2 : 1;
    h[5] = 1;
    h[18] = own ? 62 : 3;
    return h;
}

void reg(const std::vector<std::string>& args) {
    const RunResult r = runExe("reg.exe", args, machineOptions());
    ASSERT_EQ(r.code, 0) << "reg " << ::testing::PrintToString(args) << r.out << r.err;
}

// The machine keys in both views; the user's keys are one for both bitnesses.
void cleanRegistry() {
    if (!target().windows) return;
    for (const char* key :
         {"HKLM\\SOFTWARE\\JavaSoft", "HKLM\\SOFTWARE\\Eclipse Adoptium", "HKLM\\SOFTWARE\\Azul Systems"}) {
        for (const std::string& view : {ownView(), otherView()})
            runExe("reg.exe", {"delete", key, "/f", view}, machineOptions());
    }
    runExe("reg.exe", {"delete", "HKCU\\SOFTWARE\\Eclipse Adoptium", "/f"}, machineOptions());
}

// The runtimes of one case, each in a folder of its own with its release file
// and VM library, recorded where its source says.
class Machine {
public:
    explicit Machine(const Sandbox& box) : box_(box) {
        cleanRegistry();
        fs::create_directories(box_.path("home"));
        fs::create_directories(box_.path("pathbin"));
    }
    ~Machine() {
        cleanRegistry();
        std::error_code ec;
        if (target().windows) fs::remove_all(hostPath(kProtectedRoot), ec);
    }

    // On Windows a runtime lies under Program Files, where an elevated launcher may load it,
    // unless the case wants it elsewhere.
    std::string folderOf(size_t i, const Placed& p) const {
        const std::string name = std::to_string(i) + "-" + p.version;
        if (p.source == Source::HomeJdks) return box_.path("home/.jdks/jdk-" + name);
        if (p.source == Source::HomeSdkman) return box_.path("home/.sdkman/candidates/java/" + name);
        // On Windows every runtime but those in a folder anyone may change lies where each folder
        // above it is the administrators', wherever the checkout is.
        if (target().windows && !p.writable) return hostPath(kProtectedRoot + name);
        return box_.path((p.writable ? "open/" : "rt/") + name);
    }
    // The folder as the launcher sees it.
    std::string targetFolderOf(size_t i, const Placed& p) const {
        const std::string host = folderOf(i, p);
        if (!target().windows || host.rfind(hostPath(kProtectedRoot), 0) != 0) return targetPath(host);
        return kProtectedRoot + host.substr(hostPath(kProtectedRoot).size());
    }
    std::string libraryOf(size_t i, const Placed& p) const {
        return targetFolderOf(i, p) + (target().windows ? "\\bin\\server\\jvm.dll" : "/lib/server/libjvm.so");
    }

    void place(size_t i, const Placed& p) {
        const std::string folder = folderOf(i, p);
        const std::string lib = hostPath(libraryOf(i, p));
        fs::create_directories(fs::path(lib).parent_path());
        writeBytes(lib, libraryHead(p.ownMachine), false);
        const std::string release = "IMPLEMENTOR=\"Test\"\nJAVA_VERSION=\"" + p.version + "\"\n";
        writeBytes(folder + "/release", Bytes(release.begin(), release.end()), false);
        if (p.writable) fs::permissions(folder, fs::perms::all);
        const std::string home = targetFolderOf(i, p);
        const std::string major = p.version.substr(0, p.version.find('.'));
        switch (p.source) {
            case Source::JdkKey:
            case Source::OtherViewKey: {
                const std::string key = "HKLM\\SOFTWARE\\JavaSoft\\JDK";
                const std::vector<std::string> view = {p.source == Source::OtherViewKey ? otherView() : ownView()};
                addValue(key + "\\" + p.version, "JavaHome", home, view);
                if (p.current) addValue(key, "CurrentVersion", p.version, view);
                break;
            }
            case Source::JreKeyLib:
                addValue("HKLM\\SOFTWARE\\JavaSoft\\JRE\\" + p.version, "RuntimeLib", libraryOf(i, p), {ownView()});
                break;
            case Source::AdoptiumKey:
                addValue("HKLM\\SOFTWARE\\Eclipse Adoptium\\JDK\\" + p.version + ".7\\hotspot\\MSI", "Path",
                         home + "\\", {ownView()});
                break;
            case Source::ZuluKey:
                addValue("HKLM\\SOFTWARE\\Azul Systems\\Zulu\\zulu-" + major, "InstallationPath", home, {ownView()});
                break;
            case Source::PerUserKey:
                addValue("HKCU\\SOFTWARE\\Eclipse Adoptium\\JDK\\" + p.version + "\\hotspot\\MSI", "Path", home, {});
                break;
            case Source::JavaHome:
                javaHome_ = home;
                break;
            case Source::PathJava: {
                const std::string java = folder + "/bin/" + exeName("java");
                fs::create_directories(folder + "/bin");
                writeBytes(java, Bytes{'#', '!'}, true);
                // On Linux the command on PATH is a link, as /usr/bin/java is.
                if (!target().windows) fs::create_symlink(java, box_.path("pathbin/java"));
                pathEntry_ = target().windows ? home + "\\bin" : box_.path("pathbin");
                break;
            }
            case Source::HomeJdks:
            case Source::HomeSdkman:
                break;
        }
    }

    RunOptions options() const {
        RunOptions o = box_.options();
        o.uac = machineOptions().uac;
        o.env["JAVA_HOME"] = javaHome_.empty() ? "\x01" : javaHome_;
        if (target().windows) {
            o.env["WINEPATH"] = pathEntry_.empty() ? "\x01" : pathEntry_;
        } else {
            // The machine's own java stays off PATH, its home folder out of sight.
            o.env["PATH"] = pathEntry_.empty() ? box_.path("no-bin") : pathEntry_;
            o.env["HOME"] = box_.path("home");
        }
        return o;
    }

private:
    static constexpr const char* kProtectedRoot = "C:\\Program Files\\CarrierTest\\";

    static void addValue(const std::string& key, const std::string& name, const std::string& value,
                         const std::vector<std::string>& view) {
        std::vector<std::string> args = {"add", key, "/v", name, "/t", "REG_SZ", "/d", value, "/f"};
        args.insert(args.end(), view.begin(), view.end());
        reg(args);
    }

    const Sandbox& box_;
    std::string javaHome_;
    std::string pathEntry_;
};

struct WideCase {
    const char* name;
    std::vector<Placed> runtimes;
    std::string vars;                  // version range
    int expected;                      // index of the runtime taken; -1: none (error 10)
    std::string skippedLine = {};      // a candidate line that must be logged, %0 etc. for a library
    bool legacyFindsOnLinux = false;   // JAVA_HOME is the catalog's current version there
    bool refusedWhenElevated = false;  // the runtime the user names is passed over by an elevated launcher
};

std::vector<WideCase> wideCases() {
    return {
        {"only a JavaSoft\\JDK key with JavaHome", {{Source::JdkKey, "17.0.2"}}, "minver=17\n", 0},
        {"only a JavaSoft\\JRE key with RuntimeLib", {{Source::JreKeyLib, "11.0.21"}}, "minver=11\n", 0},
        {"only an Adoptium key", {{Source::AdoptiumKey, "21.0.1"}}, "minver=17\n", 0},
        {"only a Zulu key", {{Source::ZuluKey, "17.0.8"}}, "minver=17\n", 0},
        {"a per-user install", {{Source::PerUserKey, "21.0.2"}}, "minver=17\n", 0},
        {"a key in the other registry view", {{Source::OtherViewKey, "17.0.4"}}, "minver=17\n", 0},
        {"only JAVA_HOME", {{Source::JavaHome, "17.0.6"}}, "minver=17\n", 0, "", true},
        {"only java on PATH", {{Source::PathJava, "21.0.3"}}, "minver=17\n", 0},
        {"a JDK under ~/.jdks", {{Source::HomeJdks, "17.0.7"}}, "minver=17\n", 0},
        {"a JDK of an SDK manager", {{Source::HomeSdkman, "21.0.4"}}, "minver=17\n", 0},
        {"32-bit and 64-bit libraries side by side: the launcher's own kind",
         {{Source::JdkKey, "17.0.9", false}, {Source::JdkKey, "17.0.2"}},
         "minver=17\n",
         1,
         "search.candidate=%0 version=17.0.9 (VM library built for another machine type)"},
        {"the same in folders",
         {{Source::HomeJdks, "17.0.9", false}, {Source::HomeJdks, "17.0.2"}},
         "minver=17\n",
         1,
         "search.candidate=%0 version=17.0.9 (VM library built for another machine type)"},
        {"the current version below the range next to one inside",
         {{Source::JdkKey, "11.0.2", true, true}, {Source::JdkKey, "17.0.2"}},
         "minver=17\n",
         1,
         "search.candidate=%0 version=11.0.2 (version out of range)"},
        {"JAVA_HOME below the range, a JDK folder inside",
         {{Source::JavaHome, "11.0.2"}, {Source::HomeJdks, "17.0.1"}},
         "minver=17\n",
         1,
         "search.candidate=%0 version=11.0.2 (version out of range)"},
        {"JAVA_HOME above the range, java on PATH inside",
         {{Source::JavaHome, "21.0.1"}, {Source::PathJava, "17.0.3"}},
         "minver=17\nmaxver=17.9\n",
         1},
        {"a JAVA_HOME that the user's ordinary processes may change",
         {{Source::JavaHome, "17.0.6", true, false, true}},
         "minver=17\n",
         0,
         "",
         true,
         true},
        {"a registered JDK in a folder others may change, next to one they may not",
         {{Source::JdkKey, "21.0.1", true, false, true}, {Source::AdoptiumKey, "17.0.2"}},
         "minver=17\n",
         0,
         "",
         false,
         true},
        {"a JDK folder that others may change, next to one they may not",
         {{Source::HomeJdks, "21.0.1", true, false, true}, {Source::HomeJdks, "17.0.2"}},
         "minver=17\n",
         0,
         "",
         false,
         true},
        {"nothing in the range anywhere",
         {{Source::PathJava, "11.0.2"}, {Source::JavaHome, "1.8.0_392"}},
         "minver=17\n",
         -1},
    };
}

bool applies(const WideCase& c) {
    for (const Placed& p : c.runtimes) {
        if (target().windows ? linuxOnly(p.source) : windowsOnly(p.source)) return false;
    }
    return true;
}

// The source the search was reading when it judged the library: the "search.source=" line before
// the library's candidate line.
std::string sourceOf(const RunResult& run, const std::string& library) {
    std::string source = "<no source>";
    for (const std::string& line : run.log()) {
        if (line.rfind("search.source=", 0) == 0) source = line.substr(14);
        if (line.rfind("search.candidate=" + library + " ", 0) == 0) return source;
    }
    return "<no candidate " + library + ">";
}

std::string withLibraries(std::string line, const Machine& machine, const WideCase& c) {
    for (size_t i = 0; i < c.runtimes.size(); ++i) {
        const std::string mark = "%" + std::to_string(i);
        const size_t at = line.find(mark);
        if (at != std::string::npos) line.replace(at, mark.size(), machine.libraryOf(i, c.runtimes[i]));
    }
    return line;
}

TEST(WideDiscovery, EachSourceResolvesAndLegacyPackagesKeepTheLegacyResult) {
    size_t ran = 0;
    for (const WideCase& c : wideCases()) {
        if (!applies(c)) continue;
        SCOPED_TRACE(c.name);
        ++ran;
        Sandbox box;
        Machine machine(box);
        for (size_t i = 0; i < c.runtimes.size(); ++i) machine.place(i, c.runtimes[i]);
        int chosen = c.expected;
        std::string skippedLine = c.skippedLine;
        if (c.refusedWhenElevated && launcherElevated()) {
            // The first runtime is passed over; the next one, if any, is taken.
            chosen = c.runtimes.size() > 1 ? 1 : -1;
            skippedLine = "search.candidate=%0 version=" + c.runtimes[0].version +
                          " (the user's ordinary processes may change it, and this one is elevated)";
        }
        const std::string expected = chosen >= 0 ? machine.libraryOf(chosen, c.runtimes[chosen]) : "";

        const std::string wide = writePackage(box, baseSpec("main=x.Y\nruntimesearch=wide\n" + c.vars), "wide");
        const RunResult run = runExe(wide, {"-D*", "-Q*"}, machine.options());
        if (expected.empty()) {
            EXPECT_EQ(run.code, 10) << run.out;
            EXPECT_TRUE(run.logHas("search.none")) << run.out;
        } else {
            // The libraries are headers only: the load fails, after discovery chose.
            EXPECT_EQ(run.code, 11) << run.out;
            EXPECT_EQ(run.logValue("jvm"), expected) << run.out;
            EXPECT_TRUE(run.logHas("search.taken=" + expected)) << run.out;
            // A JavaSoft key is read from the view it was written in.
            const Source source = c.runtimes[chosen].source;
            if (source == Source::JdkKey || source == Source::OtherViewKey) {
                const std::string hive = source == Source::JdkKey ? "HKLM" : "HKLM (other view)";
                EXPECT_EQ(sourceOf(run, expected), hive + "\\SOFTWARE\\JavaSoft\\JDK") << run.out;
            }
        }
        if (!skippedLine.empty()) {
            EXPECT_TRUE(run.logHas(withLibraries(skippedLine, machine, c))) << run.out;
        }

        const std::string legacy = writePackage(box, baseSpec("main=x.Y\n" + c.vars), "legacy");
        const RunResult old = runExe(legacy, {"-D*", "-Q*"}, machine.options());
        // Elevated, the legacy search passes over what lesser users may change as well.
        const bool legacyFinds =
            c.legacyFindsOnLinux && !target().windows && !(c.refusedWhenElevated && launcherElevated());
        EXPECT_EQ(old.code, legacyFinds ? 11 : 10) << old.out;
        EXPECT_EQ(old.logValue("jvm"), legacyFinds ? machine.libraryOf(0, c.runtimes[0]) : "<no jvm line>");
        for (const std::string& line : old.log()) EXPECT_NE(line.rfind("search.", 0), 0u) << line;
    }
    EXPECT_EQ(ran, target().windows ? 14u : 10u);
}

// What counts as elevated on Windows: the full half of a split token on a machine with UAC on.
// Wine gives every process that full half on a machine with UAC off, where no process of the user
// has fewer rights than another: not elevated, so a runtime in a folder anyone may change is taken,
// as it is with the limited half under UAC; the full half under UAC passes over it.
TEST(WideDiscovery, OnlyTheFullTokenUnderUacIsElevated) {
    if (!target().windows) GTEST_SKIP() << "Windows tokens and account control";
    if (tokenTool().empty()) GTEST_SKIP() << "the token tool is built with the windows-x64 preset";
    Sandbox box;
    Machine machine(box);
    const Placed named{Source::JavaHome, "17.0.6", true, false, true};
    machine.place(0, named);
    const std::string library = machine.libraryOf(0, named);
    const std::string exe = writePackage(box, baseSpec("main=x.Y\nruntimesearch=wide\nminver=17\n"), "wide");

    struct Case {
        const char* name;
        bool uac;
        bool limited;
        bool elevated;
    };
    const Case cases[] = {{"UAC off, full token", false, false, false},
                          {"UAC on, limited token", true, true, false},
                          {"UAC on, full token", true, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunOptions options = machine.options();
        options.uac = c.uac;
        options.limited = c.limited;
        const RunResult run = runExe(exe, {"-D*", "-Q*"}, options);
        if (c.elevated) {
            EXPECT_EQ(run.code, 10) << run.out;
            EXPECT_TRUE(run.logHas("search.candidate=" + library +
                                   " version=17.0.6 (the user's ordinary processes may change it, and this one is "
                                   "elevated)"))
                << run.out;
        } else {
            EXPECT_EQ(run.code, 11) << run.out;  // the library is a header only
            EXPECT_EQ(run.logValue("jvm"), library) << run.out;
        }
    }
}

// The stand-in for the browser: an xdg-open first on the Unix PATH that records
// the address (under Wine, winebrowser looks it up there).
struct PageRecorder {
    std::string bin, record;
    explicit PageRecorder(const Sandbox& box) : bin(box.path("browser")), record(box.path("browser/opened.txt")) {
        fs::create_directories(bin);
        std::ofstream(bin + "/xdg-open") << "#!/bin/sh\necho \"$*\" >> '" << record << "'\n";
        fs::permissions(bin + "/xdg-open", fs::perms::owner_all);
    }
    std::string opened() const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!exists(record) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return readFile(record);
    }
};

TEST(WideDiscovery, ReportNamesTheNeedAndTheClosestAndOpensThePackagePage) {
    const std::string builtInSite = CARRIER_JAVA_SITE_URL;
    const std::string builtInPage = CARRIER_JAVA_DOWNLOAD_URL;
    const std::string own = "https://example.org/java?version=17&os=windows";
    const std::string ownEncoded = "https://example.org/java?version%3D17&os%3Dwindows";
    // The built-in site keeps its text; a package's own page is introduced as the
    // application's, with the versions the package accepts.
    const auto redirect = [](const std::string& ownPage, const std::string& site) {
        return "A Java Runtime Environment needs to be installed before 'Demo App' can be run\r\n\r\n" +
               (ownPage.empty() ? "You will be redirected to Sun's Java web site:\r\n\r\n\t" + site +
                                      "\r\n\r\nwhere you should install the latest Java Runtime."
                                : "You will be redirected to the application's download page:\r\n\r\n\t" + site +
                                      "\r\n\r\nwhere you can get Java 17 or later.");
    };
    struct Case {
        const char* name;
        std::string vars;
        bool oldRuntime;   // a Java 11 in JAVA_HOME, below the range
        std::string site;  // shown and opened
        std::string note;  // %0 stands for the old runtime's library; empty: no line
    } cases[] = {
        {"wide search with its own page", "runtimesearch=wide\ndownloadurl=" + ownEncoded + "\nminver=17\n", true, own,
         "Java needed: 17 or later. Closest found: version 11.0.2 at %0, not used: version out of range."},
        {"wide search, nothing at all, a range", "runtimesearch=wide\nminver=17\nmaxver=21\n", false, "",
         "Java needed: 17 to 21. No Java runtime was found on this computer."},
        {"own page without the wide search", "downloadurl=" + ownEncoded + "\nminver=17\n", true, own, ""},
        {"neither", "minver=17\n", true, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sandbox box;
        Machine machine(box);
        const Placed old{Source::JavaHome, "11.0.2"};
        if (c.oldRuntime) machine.place(0, old);
        PageRecorder browser(box);
        RunOptions options = machine.options();
        options.env["PATH"] = target().windows ? browser.bin + ":/usr/bin:/bin" : browser.bin;
        const std::string exe = writePackage(box, baseSpec("main=x.Y\n" + c.vars), "app");
        const RunResult run = runExe(exe, {}, options);
        EXPECT_EQ(run.code, 10) << run.out;

        const std::string site = c.site.empty() ? builtInSite : c.site;
        std::string note = c.note;
        if (note.find("%0") != std::string::npos) note.replace(note.find("%0"), 2, machine.libraryOf(0, old));
        const std::string report = "ERROR #10: A Java Runtime Environment for '" + exeName("app") +
                                   "' could not be found\r\n\r\n" + redirect(c.site, site) +
                                   (note.empty() ? "" : "\r\n\r\n" + note);
        const std::string written = "\r\n" + std::string(70, '-') + "\r\n" + report + "\r\n\r\n";
        EXPECT_EQ(run.report().rfind(written, 0), 0u) << run.report();
        EXPECT_EQ(browser.opened(), (c.site.empty() ? builtInPage : c.site) + "\n");
    }
}

// A package with "browser=withbox" (carrier-pack writes it for --console) opens the page
// only where its report has a box of its own. A console program whose output goes to files
// (as from a script) has none, and neither has a POSIX launcher; a window program has one.
// The run that must open nothing goes first: its browser would have been seen by the time
// the second run's page is.
TEST(WideDiscovery, AConsolePackageWithoutAConsoleOfItsOwnOpensNoBrowser) {
    Sandbox box;
    Machine machine(box);
    PageRecorder browser(box);
    RunOptions options = machine.options();
    options.env["PATH"] = target().windows ? browser.bin + ":/usr/bin:/bin" : browser.bin;
    const std::string closedPage = "https://example.org/closed", openedPage = "https://example.org/opened";

    carrier::pack::PackageSpec quiet = baseSpec("main=x.Y\ndownloadurl=" + closedPage + "\nbrowser=withbox\n");
    if (target().windows) {
        carrier::pack::win::WindowsOptions console;
        console.console = true;
        ASSERT_EQ(carrier::pack::win::applyWindowsOptions(quiet.stub, console).error(), "");
    }
    const RunResult closed = runExe(writePackage(box, quiet, "closed"), {}, options);
    EXPECT_EQ(closed.code, 10) << closed.out;
    // (a console program writes its report to standard error)
    EXPECT_NE((closed.out + closed.err).find(closedPage), std::string::npos) << "the address stays in the report";

    // On Windows a window program with the same variable; elsewhere a package without it.
    const std::string vars = "main=x.Y\ndownloadurl=" + openedPage + (target().windows ? "\nbrowser=withbox\n" : "\n");
    const RunResult opened = runExe(writePackage(box, baseSpec(vars), "opened"), {}, options);
    EXPECT_EQ(opened.code, 10) << opened.out;
    EXPECT_EQ(browser.opened(), openedPage + "\n");
}

}  // namespace
}  // namespace e2e
