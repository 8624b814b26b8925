// Which runtime the launcher picks: registry fixtures under Wine, a fixture
// runtime catalog on Linux, the private runtime, -jvm: and the installer.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "harness.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

// Runs the built launcher against prepared sets of runtimes and reads from its log which library
// it picked. A test makes a Sandbox and a Registry on top of it, adds runtimes, writes a package
// and runs it with the environment from Registry::options(). The libraries are placeholder files
// that cannot be loaded, so a choice shows as exit code 11 with a "jvm" line. Under Wine the
// entries sit in one registry key outside the sandbox folder, which is why Registry clears it at
// both ends of its life.
const char* kJavaSoft = "HKLM\\SOFTWARE\\JavaSoft\\Java Runtime Environment";

// OtherMachine (Linux): a library built for another processor (an aarch64 ELF file here).
enum class Lib { Good, NoFile, NoValue, NotString, OtherMachine };

struct Runtime {
    std::string version;
    Lib lib = Lib::Good;
};

// The assertion returns from this helper only: after a failed reg command the test is marked as
// failed but its caller goes on.
void reg(const std::vector<std::string>& args) {
    const RunResult r = runExe("reg.exe", args);
    ASSERT_EQ(r.code, 0) << "reg " << ::testing::PrintToString(args) << r.out << r.err;
}

// The registered runtimes of one test: registry keys under Wine, JDK folders
// (and JAVA_HOME for the current one) on Linux. Library files are plain files:
// discovery only checks that they exist, so the run ends with 11 naming them.
class Registry {
public:
    // Keys left by an earlier test would join this test's choice, so they go first. The exit code
    // is ignored because the key may not exist. Only a reference to the sandbox is kept, so the
    // sandbox must outlive this object.
    explicit Registry(const Sandbox& box) : box_(box) {
        if (target().windows) runExe("reg.exe", {"delete", "HKLM\\SOFTWARE\\JavaSoft", "/f"});
        fs::create_directories(roots());
    }
    ~Registry() {
        if (target().windows) runExe("reg.exe", {"delete", "HKLM\\SOFTWARE\\JavaSoft", "/f"});
    }

    std::string roots() const { return box_.path("jvms"); }

    // The library path a version's entry names, as the launcher will see it.
    std::string libraryOf(const std::string& version) const {
        // The Wine path is in Windows form because the same string is written to the registry and
        // later compared with the launcher's log. On Linux 1.6.0_03 becomes
        // <roots>/jdk-1.6.0_03/lib/server/libjvm.so.
        if (target().windows) return targetPath(box_.path("jre-" + version + "/bin/server/jvm.dll"));
        return folderOf(version) + "/lib/server/libjvm.so";
    }

    // On Linux a catalog entry has no value of its own: an entry without a usable
    // value is one without its library file, or without a version in "release".
    void add(const Runtime& r) {
        const std::string lib = libraryOf(r.version);
        // Under Wine, NoValue and NotString still get their library file, so that the registry
        // value alone makes the entry unusable.
        if (r.lib == Lib::Good || (target().windows && r.lib != Lib::NoFile)) {
            fs::create_directories(fs::path(hostPath(lib)).parent_path());
            writeBytes(hostPath(lib), Bytes{'M', 'Z'}, false);
        }
        if (r.lib == Lib::OtherMachine) {
            // 64 bytes are one whole ELF64 header. The first seven say ELF, 64-bit, little-endian,
            // version 1; type and machine are two-byte fields at 16 and 18, and as 183 fits in one
            // byte the upper one stays zero.
            Bytes elf(64, 0);
            const uint8_t ident[] = {0x7F, 'E', 'L', 'F', 2, 1, 1};
            std::copy(std::begin(ident), std::end(ident), elf.begin());
            elf[16] = 3;     // ET_DYN
            elf[18] = 183;   // EM_AARCH64
            fs::create_directories(fs::path(lib).parent_path());
            writeBytes(lib, elf, false);
        }
        if (target().windows) {
            const std::string key = std::string(kJavaSoft) + "\\" + r.version;
            // NoValue leaves a bare version key. NotString writes the correct path under another
            // value type, so the type is the only thing wrong with it.
            if (r.lib == Lib::NoValue)
                reg({"add", key, "/f"});
            else
                reg({"add", key, "/v", "RuntimeLib", "/t", r.lib == Lib::NotString ? "REG_EXPAND_SZ" : "REG_SZ", "/d",
                     lib, "/f"});
        } else {
            // A NoFile entry has had no folder made for it up to here, and writing "release" needs
            // one.
            fs::create_directories(folderOf(r.version));
            writeBytes(
                folderOf(r.version) + "/release",
                r.lib == Lib::NotString ? Bytes{} : text("IMPLEMENTOR=\"test\"\nJAVA_VERSION=\"" + r.version + "\"\n"),
                false);
        }
    }

    // Under Wine this takes effect at once. On Linux it is only remembered and reaches the
    // launcher through JAVA_HOME, so it must come before options().
    void setCurrent(const std::string& version) {
        current_ = version;
        if (target().windows) reg({"add", kJavaSoft, "/v", "CurrentVersion", "/t", "REG_SZ", "/d", version, "/f"});
    }

    RunOptions options() const {
        RunOptions o = box_.options();
        if (!target().windows) {
            // Replaces the sandbox's folder without runtimes. JAVA_HOME is set even when there is
            // no current version, since otherwise the launcher would inherit the one of the
            // machine running the tests.
            o.env["CARRIER_JVM_ROOTS"] = roots();
            o.env["JAVA_HOME"] = current_.empty() ? "" : folderOf(current_);
        }
        return o;
    }

private:
    std::string folderOf(const std::string& version) const { return roots() + "/jdk-" + version; }
    static Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

    const Sandbox& box_;
    std::string current_;
};

struct ChoiceCase {
    const char* name;
    std::string current;            // "CurrentVersion", or empty
    std::vector<Runtime> runtimes;  // registered, in enumeration (name) order
    std::string vars;               // minver / maxver lines
    std::string expected;           // version whose library is chosen; empty: error 10
};

TEST(Discovery, RegisteredRuntimeChoice) {
    std::vector<ChoiceCase> cases = {
        {"current inside the range wins over a higher one", "1.6.0_03", {{"1.6.0_03"}, {"1.7.0_01"}}, "", "1.6.0_03"},
        {"current outside the range: the highest inside",
         "1.4.2",
         {{"1.4.2"}, {"1.5.0_12"}, {"1.6.0_03"}},
         "minver=1.5\n",
         "1.6.0_03"},
        {"1.6 against 1.6.0_03", "", {{"1.6"}, {"1.6.0_03"}}, "", "1.6.0_03"},
        {"equal keys: the first enumerated", "", {{"1.6.0.3"}, {"1.6.0_03"}}, "", "1.6.0.3"},
        {"unusable entries are skipped even when highest",
         "",
         {{"1.7.0"}, {"1.8.0", Lib::NoFile}, {"1.8.1", Lib::NoValue}, {"1.8.2", Lib::NotString}},
         "",
         "1.7.0"},
        {"both bounds inclusive", "", {{"1.6.0_03"}}, "minver=1.6.0_03\nmaxver=1.6.0_03\n", "1.6.0_03"},
        {"maxver 1.6 admits every 1.6 update, no 1.7", "", {{"1.6.0_99"}, {"1.7.0"}}, "maxver=1.6\n", "1.6.0_99"},
        {"minimum above maximum admits nothing", "1.7.0", {{"1.7.0"}}, "minver=1.8\nmaxver=1.6\n", ""},
        {"nothing registered", "", {}, "", ""},
    };
    // A catalog holds only the JDKs of the launcher's own machine, as a registry view does: one
    // for another processor is passed over, even as JAVA_HOME's and the highest.
    if (!target().windows) {
        cases.push_back({"a JDK of another machine is passed over", "1.8.0",
                         {{"1.7.0"}, {"1.8.0", Lib::OtherMachine}}, "", "1.7.0"});
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The sandbox folder is named after the test, so each case wipes the one before it. The
        // registry is declared second and thus destroyed first, while the sandbox it refers to
        // still exists.
        Sandbox box;
        Registry registry(box);
        for (const auto& r : c.runtimes) registry.add(r);
        if (!c.current.empty()) registry.setCurrent(c.current);
        const std::string exe = writePackage(box, baseSpec("main=x.Y\n" + c.vars));
        const RunResult run = runExe(exe, {"-D*", "-Q*"}, registry.options());
        if (c.expected.empty()) {
            EXPECT_EQ(run.code, 10) << run.out;
            // logValue returns this text when the log has no such line, which tells "nothing
            // chosen" apart from a chosen but empty path.
            EXPECT_EQ(run.logValue("jvm"), "<no jvm line>");
        } else {
            EXPECT_EQ(run.code, 11) << run.out;
            EXPECT_EQ(run.logValue("jvm"), registry.libraryOf(c.expected));
        }
    }
}

// All cases share one sandbox in which 1.6.0_03 is registered, current and usable. With no range
// given, as in the second case, a result other than that runtime shows that its source comes
// before the registry.
TEST(Discovery, PrivateRuntimeThenOverrideThenRegistry) {
    Sandbox box;
    Registry registry(box);
    registry.add({"1.6.0_03"});
    registry.setCurrent("1.6.0_03");
    // The private path is logged as the package spells it, joined to the folder, so it needs the
    // target's own separator for the comparison to hold.
    const std::string sep = target().windows ? "\\" : "/";
    const std::string privateLib = "runtime" + sep + "vm.lib";
    fs::create_directories(box.path("runtime"));
    writeBytes(box.path("runtime/vm.lib"), Bytes{'x'}, false);
    // This file is never created: a launcher that checked the override would pass it over and log
    // a different library.
    const std::string override = targetPath(box.path("nothing/here.lib"));

    struct Case {
        const char* name;
        std::string vars;
        std::vector<std::string> args;
        std::string expected;
        std::string privateLine;
    } cases[] = {
        {"private runtime wins over everything, whatever its version",
         "jvm=" + privateLib + "\nminver=99\n",
         {"-jvm:" + override},
         targetPath(box.path("runtime/vm.lib")),
         targetPath(box.dir()) + sep + privateLib + " (found)"},
        {"a missing private runtime falls through to -jvm:",
         "jvm=runtime" + sep + "absent.lib\n",
         {"-jvm:" + override},
         override,
         targetPath(box.dir()) + sep + "runtime" + sep + "absent.lib (NOT FOUND)"},
        {"-jvm: is used unchecked even outside the range",
         "minver=99\n",
         {"-jvm:" + override},
         override,
         "<no private.jvm line>"},
        {"an empty -jvm: is an override too", "", {"-jvm:"}, "", "<no private.jvm line>"},
        {"without either: the registry", "", {}, registry.libraryOf("1.6.0_03"), "<no private.jvm line>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string exe = writePackage(box, baseSpec("main=x.Y\n" + c.vars));
        std::vector<std::string> args{"-D*", "-Q*"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult run = runExe(exe, args, registry.options());
        EXPECT_EQ(run.code, 11) << run.out;
        // For the empty -jvm: the expected value is an empty string, so the log must hold a "jvm="
        // line with nothing after it; a missing line would give "<no jvm line>" and fail.
        EXPECT_EQ(run.logValue("jvm"), c.expected);
        EXPECT_EQ(run.logValue("private.jvm"), c.privateLine);
    }
}

// The code tells the three ends apart: 11 when a runtime was found after the installer, 15 when
// the installer ran and there still was none, 10 when there was no installer to run. The runs are
// counted as lines in the installer's own log.
struct InstallerCase {
    const char* name;
    bool carried;
    bool registers;
    int code;
    int runs;
};

TEST(Discovery, PackagedInstallerRunsOnceWithItsNotice) {
    const InstallerCase cases[] = {
        {"installer registers a runtime in range", true, true, 11, 1},
        {"installer registers nothing", true, false, 15, 1},
        {"no installer carried", false, false, 10, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Sandbox box;
        Registry registry(box);
        auto spec = baseSpec("main=x.Y\nminver=1.6\n");
        if (c.carried) spec.installer = carrier::pack::FileEntry{exeName("setup"), readBytes(target().installer)};
        const std::string exe = writePackage(box, spec);
        RunOptions options = registry.options();
        options.env["CARRIER_TEST_INSTALLER_LOG"] = box.path("installer.log");
        const std::string lib = registry.libraryOf("1.6.0_50");
        if (c.registers) {
            // The library exists before the run but cannot be chosen yet: under Wine no key names
            // it, and on Linux its folder has no "release" file and so no version. The first
            // search therefore fails and the installer gets its turn.
            fs::create_directories(fs::path(hostPath(lib)).parent_path());
            writeBytes(hostPath(lib), Bytes{'M', 'Z'}, false);
            // The fields are version and library under Wine, and catalog folder, version and
            // library on Linux.
            options.env["CARRIER_TEST_INSTALLER_REGISTER"] =
                target().windows ? "1.6.0_50|" + lib : registry.roots() + "|1.6.0_50|" + hostPath(lib);
        }
        const RunResult run = runExe(exe, {"-D*", "-Q*"}, options);
        EXPECT_EQ(run.code, c.code) << run.out;
        // A log that was never written reads as an empty string, which gives the count of 0
        // expected without an installer.
        std::string log = readFile(box.path("installer.log"));
        EXPECT_EQ(static_cast<int>(std::count(log.begin(), log.end(), '\n')), c.runs);
        EXPECT_EQ(run.logHas("getjava=DONE"), c.carried);
        if (c.carried) {
            // logValue adds its own "=" to the key, so this finds the line that starts with
            // "getjava=process=".
            EXPECT_NE(run.logValue("getjava=process"), "0");
        }
        if (c.registers) {
            // On Linux the choice must be the "installed-" folder, not the "jdk-" folder prepared
            // above, which shows that the launcher searched again after the installer had ended.
            const std::string expected =
                target().windows ? lib : registry.roots() + "/installed-1.6.0_50/lib/server/libjvm.so";
            EXPECT_EQ(run.logValue("jvm"), expected);
        }
        // The notice is looked for on standard error, on Linux only. 'Demo App' is the name
        // baseSpec gives the package, and without an installer the notice must be absent.
        if (!target().windows) {
            const bool notice = run.err.find("The Java Runtime Environment for 'Demo App' will now be installed...") !=
                                std::string::npos;
            EXPECT_EQ(notice, c.carried) << run.err;
        }
    }
}

}  // namespace
}  // namespace e2e
