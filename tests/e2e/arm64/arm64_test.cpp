// The aarch64 launcher under qemu with a real aarch64 Java: Temurin 21 for aarch64 from Maven
// Central (tools/fetch_jre.sh linux-aarch64-21, which ctest's linux-arm64.jre runs first). Each
// VM start costs seconds under emulation, so every case here proves something of its own, and
// a package and its `java -cp` reference run side by side.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <future>
#include <sstream>

#include "harness.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
namespace pack = carrier::pack;

const std::string kBuild = CARRIER_LINUX_BUILD;
const std::string kJre = std::string(CARRIER_SOURCE_DIR) + "/build/jre/linux-aarch64-21";
const std::string kHelloJar = kBuild + "/examples/hello/hello.jar";
const std::string kProbeJar = kBuild + "/tests/e2e/apps/probe.jar";
const std::string kAppsDir = kBuild + "/tests/e2e/apps/";
constexpr int kVmTimeoutMs = 300000;  // a VM start under qemu on a busy machine

// The aarch64 Java as JAVA_HOME, no other runtime in sight, and no browser for an error's
// recovery to open.
RunOptions vmOptions(const Sandbox& box) {
    RunOptions o = box.options();
    o.env["JAVA_HOME"] = kJre;
    o.env["PATH"] = "/nonexistent";
    o.timeoutMs = kVmTimeoutMs;
    return o;
}

// The package's run and the reference `java -cp` run, side by side.
std::pair<RunResult, RunResult> runBoth(const std::string& exe, const std::vector<std::string>& args,
                                        const RunOptions& options, const std::vector<std::string>& javaArgs) {
    auto java = std::async(std::launch::async, [&] {
        RunOptions o;
        o.timeoutMs = kVmTimeoutMs;
        return runExe(kJre + "/bin/java", javaArgs, o);
    });
    RunResult run = runExe(exe, args, options);
    return {run, java.get()};
}

// The run's folder goes once the launcher has ended: the clean-up child, the launcher started
// once more through binfmt_misc, removed it.
void expectTempEmptied(const Sandbox& box) {
    EXPECT_TRUE(waitUntil([&] { return listTree(box.temp()).empty(); }, 60000))
        << "left in the temporary folder: " << (listTree(box.temp()).empty() ? "" : listTree(box.temp())[0]);
}

class Arm64 : public testing::Test {
protected:
    void SetUp() override {
        if (target().name != "linux-arm64") GTEST_SKIP() << "the aarch64 launcher";
        ASSERT_TRUE(exists(kJre + "/lib/server/libjvm.so")) << "run tools/fetch_jre.sh linux-aarch64-21";
    }
};

pack::PackageSpec appSpec(const std::string& jar, bool embedded, const std::string& main) {
    auto spec = baseSpec("main=" + main + "\nownboot=1\n" + (embedded ? "" : "jars=app.jar\n"));
    if (embedded)
        spec.zJars.push_back(readBytes(jar));
    else
        spec.files.push_back({"app.jar", readBytes(jar)});
    spec.bootClass = readBytes(kBuild + "/boot/trovalinboot.class");
    return spec;
}

// Exit status, standard output and standard error as `java -cp` of the same Java gives them:
// main returning, System.exit, an exception escaping main, and arguments the shell would mangle.
TEST_F(Arm64, ApplicationsRunAsUnderJava) {
    const struct {
        const char* name;
        std::string jar;
        bool embedded;
        std::string main;
        std::vector<std::string> args;
        int code;
    } cases[] = {
        {"the sample, main returns", kHelloJar, false, "hello.Main", {"Carrier", "user"}, 0},
        {"arguments with spaces and quotes",
         kProbeJar,
         true,
         "probe.Main",
         {"args", "two words", "say \"hi\"", "  padded  ", "", "it's"},
         0},
        {"System.exit(3)", kProbeJar, false, "probe.Main", {"exit", "3"}, 3},
        {"an exception escaping main", kProbeJar, true, "probe.Main", {"throw"}, 1},
    };
    Sandbox box;
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string exe = writePackage(box, appSpec(c.jar, c.embedded, c.main), "app" + std::to_string(index++));
        std::vector<std::string> javaArgs = {"-cp", c.jar, c.main};
        javaArgs.insert(javaArgs.end(), c.args.begin(), c.args.end());
        const auto [run, java] = runBoth(exe, c.args, vmOptions(box), javaArgs);
        ASSERT_FALSE(run.timedOut || java.timedOut);
        EXPECT_EQ(java.code, c.code) << java.out << java.err;
        EXPECT_EQ(run.code, java.code) << run.out << run.err;
        EXPECT_EQ(run.out, java.out);
        EXPECT_EQ(run.err, java.err);
        expectTempEmptied(box);
    }
}

// loader.Main in the three layouts: every jar extracted, every jar read inside the executable,
// and the main jar extracted with the others embedded; one class path in its order each time.
TEST_F(Arm64, OneClassPathInEveryLayout) {
    const char* const jars[] = {"loader-main.jar", "loader-a.jar", "loader-b.jar", "loader-mr.jar"};
    std::string classPath;
    for (const char* jar : jars) classPath += (classPath.empty() ? "" : ":") + kAppsDir + jar;
    Sandbox box;
    const struct {
        const char* name;
        std::string layout;  // X extracted, E embedded, per jar
    } layouts[] = {{"extracted", "XXXX"}, {"embedded", "EEEE"}, {"mixed", "XEEE"}};
    std::vector<std::string> exes;
    for (const auto& l : layouts) {
        const std::string name = std::string("layout-") + l.name;
        fs::create_directories(box.path(name));
        auto spec = baseSpec("main=loader.Main\nsysloader=1\nownboot=1\n");
        spec.bootClass = readBytes(kBuild + "/boot/trovalinboot.class");
        std::string list, embedOrder;
        int extractedBefore = 0;
        for (size_t i = 0; i < l.layout.size(); ++i) {
            if (l.layout[i] == 'E') {
                spec.zJars.push_back(readBytes(kAppsDir + jars[i]));
                embedOrder += (embedOrder.empty() ? "" : ",") + std::to_string(extractedBefore);
            } else {
                spec.files.push_back({jars[i], readBytes(kAppsDir + jars[i])});
                list += (list.empty() ? "" : ";") + std::string(jars[i]);
                ++extractedBefore;
            }
        }
        if (!list.empty()) spec.varsText += "jars=" + list + "\n";
        if (!embedOrder.empty()) spec.varsText += "embedorder=" + embedOrder + "\n";
        // The main jar's Class-Path names loader-extra.jar, resolved beside the main jar.
        if (l.layout[0] == 'E')
            fs::copy_file(kAppsDir + "loader-extra.jar", box.path(name + "/loader-extra.jar"));
        else
            spec.files.push_back({"loader-extra.jar", readBytes(kAppsDir + "loader-extra.jar")});
        exes.push_back(writePackage(box, spec, name + "/app"));
    }
    for (size_t i = 0; i < exes.size(); ++i) {
        SCOPED_TRACE(layouts[i].name);
        const auto [run, java] = runBoth(exes[i], {}, vmOptions(box), {"-cp", classPath, "loader.Main"});
        ASSERT_EQ(java.code, 0) << java.err;
        EXPECT_NE(java.out.find("every which.txt: [main, extra, a, b]\n"), std::string::npos) << java.out;
        EXPECT_EQ(run.code, 0) << run.err;
        EXPECT_EQ(run.out, java.out);
        EXPECT_EQ(run.err, java.err);
        expectTempEmptied(box);
    }
}

// carrier-pack on this x86-64 machine packs the aarch64 JRE with the aarch64 launcher; the first
// start unpacks it into the user's cache, a later one uses it from there, with no other Java in
// sight.
TEST_F(Arm64, BundledRuntimeFirstAndLaterStart) {
    Sandbox box;
    const std::string exe = box.path("hello");
    RunOptions packing;
    packing.timeoutMs = kVmTimeoutMs;
    const RunResult pack = runExe(kBuild + "/src/pack/carrier-pack",
                                  {"build", "--target", "linux-arm64", "--main-jar", kHelloJar, "--runtime", kJre,
                                   "--out", exe},
                                  packing);
    ASSERT_EQ(pack.code, 0) << pack.out << pack.err;
    RunOptions o = vmOptions(box);
    o.env["XDG_CACHE_HOME"] = box.path("cache");
    o.env["JAVA_HOME"] = "";
    fs::create_directories(box.path("cache"));
    const char* const expected[] = {"runtime.cache=extracted", "runtime.cache=hit"};
    for (const char* cache : expected) {
        SCOPED_TRACE(cache);
        const RunResult run = runExe(exe, {"-D*", "Carrier", "user"}, o);
        EXPECT_EQ(run.code, 0) << run.out << run.err;
        EXPECT_TRUE(run.logHas(cache)) << run.out;
        EXPECT_EQ(run.logValue("jvm").rfind(box.path("cache") + "/carrier/runtimes/", 0), 0u) << run.out;
        EXPECT_NE(run.out.find("\nHello, Carrier user!\n"), std::string::npos) << run.out;
    }
}

// The runtimes a user has installed: a JDK folder of an aarch64 system's catalog
// (/usr/lib/jvm/java-21-...-arm64), and JAVA_HOME. An x86-64 JDK beside it in the catalog, or
// named by JAVA_HOME, is passed over with the reason in the debug log and the search goes on;
// with nothing else installed that ends in the missing-runtime error, as with no Java at all.
TEST_F(Arm64, InstalledRuntimesOfThisMachineAreFoundOthersPassedOver) {
    const std::string x64 = jdkHome();
    ASSERT_TRUE(exists(x64 + "/lib/server/libjvm.so")) << x64;
    Sandbox box;
    const std::string roots = box.path("jvm");
    fs::create_directories(roots);
    fs::create_directory_symlink(kJre, roots + "/java-21-temurin-arm64");
    const std::string x64Lib = x64 + "/lib/server/libjvm.so";
    const std::string passedOver = "jvm.othermachine=" + x64Lib + " (a library for x86-64; this launcher loads aarch64)";
    const std::string exe = writePackage(box, appSpec(kHelloJar, false, "hello.Main"));
    const std::string notFound = "ERROR #10: A Java Runtime Environment for '";
    const struct {
        const char* name;
        std::string javaHome;
        bool catalog;      // the catalog root holds the aarch64 JRE
        bool runs;         // else the missing-runtime error
        bool passesOver;   // the x86-64 JDK's library is named in the log
    } cases[] = {
        {"the catalog's aarch64 JDK, JAVA_HOME at an x86-64 JDK", x64, true, true, true},
        {"JAVA_HOME at the aarch64 JDK", kJre, false, true, false},
        {"JAVA_HOME at an x86-64 JDK and nothing else", x64, false, false, true},
        {"no runtime at all", "", false, false, false},
    };
    std::vector<std::future<RunResult>> runs;
    for (const auto& c : cases) {
        RunOptions o = vmOptions(box);
        o.env["JAVA_HOME"] = c.javaHome;
        o.env["CARRIER_JVM_ROOTS"] = c.catalog ? roots : box.path("no-runtimes");
        runs.push_back(std::async(std::launch::async, [exe, o] { return runExe(exe, {"-D*", "Carrier", "user"}, o); }));
    }
    for (size_t i = 0; i < runs.size(); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.name);
        const RunResult run = runs[i].get();
        ASSERT_FALSE(run.timedOut);
        EXPECT_EQ(run.logHas(passedOver), c.passesOver) << run.out;
        if (c.runs) {
            EXPECT_EQ(run.code, 0) << run.out << run.err;
            EXPECT_EQ(run.logValue("jvm"), (c.catalog ? roots + "/java-21-temurin-arm64" : kJre) + "/lib/server/libjvm.so");
            EXPECT_NE(run.out.find("\nHello, Carrier user!\n"), std::string::npos) << run.out;
        } else {
            EXPECT_EQ(run.code, 10) << run.out << run.err;
            EXPECT_NE(run.report().find(notFound), std::string::npos) << run.err;
        }
    }
}

}  // namespace
}  // namespace e2e
