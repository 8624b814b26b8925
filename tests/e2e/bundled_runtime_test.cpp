// A Java runtime carried in the package (an R section): unpacked once into the user's cache,
// shared by later starts, repaired when altered, swept when unused, and never touched by a
// package whose runtime section is damaged. The VM is the test double on both targets; on
// linux-x64 a jlink image of the machine's JDK also runs the sample for real.
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <fcntl.h>
#include <future>
#include <sstream>

#include "harness.h"
#include "pack/cli/system_runner.h"
#include "pack/java/runtime_image.h"
#include "package/runtime_image.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
namespace pack = carrier::pack;

const std::string kBuild = CARRIER_LINUX_BUILD;

std::string vmRelative() { return target().windows ? "bin/server/jvm.dll" : "lib/server/libjvm.so"; }

// A small runtime image: the VM test double where a real image keeps its VM library, and a
// few other files, one of them a program.
std::string writeImage(const Sandbox& box) {
    const std::string image = box.path("image");
    fs::create_directories(image + "/" + fs::path(vmRelative()).parent_path().string());
    fs::create_directories(image + "/bin");
    writeBytes(image + "/" + vmRelative(), readBytes(target().library("carrier_fakejvm")), false);
    const std::string release = "JAVA_VERSION=\"17.0.15\"\n";
    writeBytes(image + "/release", Bytes(release.begin(), release.end()), false);
    writeBytes(image + "/bin/java" + target().exeSuffix, Bytes(64, 0x90), true);
    fs::create_directories(image + "/lib");
    writeBytes(image + "/lib/modules", Bytes(100000, 0x42), false);
    return image;
}

pack::PackageSpec runtimeSpec(const std::string& image) {
    pack::PackageSpec spec = baseSpec("main=app.Main\n");
    spec.runtimeImage.emplace();
    size_t files = 0;
    EXPECT_EQ(pack::readRuntimeImage(image, *spec.runtimeImage, &files).error(), "");
    EXPECT_EQ(files, 4u);
    return spec;
}

// The cache folder the launcher is pointed at, and the environment that points it there.
struct Cache {
    std::string base;
    RunOptions options;
    std::string runtimes() const { return base + "/carrier/runtimes"; }
    // The one runtime folder in the cache, or "" when there is not exactly one.
    std::string only() const {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(runtimes(), ec))
            if (e.is_directory() && e.path().filename().string()[0] != '.') names.push_back(e.path().string());
        return names.size() == 1 ? names[0] : "";
    }
};

Cache cacheFor(const Sandbox& box) {
    Cache cache{box.path("cache"), box.options()};
    fs::create_directories(cache.base);
    if (target().windows) {
        // Wine's registry profile wins over the Unix environment; the token tool, which starts the
        // launcher with the limited token (as a user's ordinary programs run under UAC), sets the
        // variable again (tests/tools/token.cpp).
        cache.options.env["LOCALAPPDATA"] = targetPath(cache.base);
        cache.options.limited = true;
    } else {
        cache.options.env["XDG_CACHE_HOME"] = cache.base;
        cache.options.env["PATH"] = "/nonexistent";  // no java anywhere but the package
    }
    return cache;
}

RunResult start(const std::string& exe, const Cache& cache) { return runExe(exe, {"-D*"}, cache.options); }

// carrier-pack runs jlink and the VM: longer than a start.
RunOptions packing(const std::map<std::string, std::string>& env) {
    RunOptions o;
    o.env = env;
    o.timeoutMs = 120000;
    return o;
}

const char kNoTokenTool[] = "the token tool is built with the windows-x64 preset";

TEST(BundledRuntime, ElevatedStartUnpacksIntoItsOwnFolder) {
    if (!target().windows) GTEST_SKIP() << "Windows elevation";
    Sandbox box;
    const Cache cache = cacheFor(box);
    const std::string exe = writePackage(box, runtimeSpec(writeImage(box)));
    RunOptions elevated = cache.options;
    elevated.uac = true;
    elevated.limited = false;
    for (int i = 0; i < 2; ++i) {
        const RunResult run = runExe(exe, {"-D*"}, elevated);
        EXPECT_EQ(run.code, 0) << run.out;
        EXPECT_TRUE(run.logHas("runtime.cache=none")) << run.out;
        const std::string folder = run.logValue("temp.folder");
        EXPECT_EQ(run.logValue("jvm"), folder + "\\runtime\\bin\\server\\jvm.dll");
        EXPECT_TRUE(run.logHas("vm.java.returned")) << "the bundled VM library was loaded and ran";
        EXPECT_TRUE(waitGone(hostPath(folder), 20000)) << "the runtime goes with the run's folder";
    }
    EXPECT_FALSE(exists(cache.base + "/carrier")) << "nothing written to the user's cache";
}

TEST(BundledRuntime, UnpackedOnceSharedRepairedAndUsedAheadOfEverySource) {
    if (target().windows && tokenTool().empty()) GTEST_SKIP() << kNoTokenTool;
    Sandbox box;
    const Cache cache = cacheFor(box);
    const std::string exe = writePackage(box, runtimeSpec(writeImage(box)));

    const RunResult first = start(exe, cache);
    EXPECT_EQ(first.code, 0) << first.out;
    EXPECT_TRUE(first.logHas("runtime.cache=extracted")) << first.out;
    const std::string folder = cache.only();
    ASSERT_NE(folder, "") << "one runtime in the cache";
    EXPECT_EQ(first.logValue("jvm"), targetPath(folder + "/" + vmRelative()));
    EXPECT_EQ(readBytes(folder + "/lib/modules"), Bytes(100000, 0x42));
    if (!target().windows) {
        EXPECT_NE(fs::status(folder + "/bin/java").permissions() & fs::perms::owner_exec, fs::perms::none);
        EXPECT_EQ(fs::status(cache.runtimes()).permissions() & (fs::perms::group_all | fs::perms::others_all),
                  fs::perms::none)
            << "the cache is the user's alone";
    }

    const RunResult second = start(exe, cache);
    EXPECT_EQ(second.code, 0);
    EXPECT_TRUE(second.logHas("runtime.cache=hit")) << second.out;

    // A runtime found incomplete or altered is unpacked again.
    const struct {
        const char* name;
        void (*damage)(const std::string& folder);
    } damages[] = {
        {"a file removed", [](const std::string& f) { fs::remove(f + "/release"); }},
        {"the VM library cut short", [](const std::string& f) { fs::resize_file(f + "/" + vmRelative(), 10); }},
        {"another file cut short", [](const std::string& f) { fs::resize_file(f + "/lib/modules", 50000); }},
        {"a file grown", [](const std::string& f) { std::ofstream(f + "/release", std::ios::app) << "X=1\n"; }},
        {"the marker removed", [](const std::string& f) { fs::remove(f + "/carrier-runtime.marker"); }},
    };
    for (const auto& d : damages) {
        d.damage(folder);
        const RunResult run = start(exe, cache);
        EXPECT_EQ(run.code, 0) << d.name;
        EXPECT_TRUE(run.logHas("runtime.cache=extracted")) << d.name << run.out;
        EXPECT_EQ(readFile(folder + "/release"), "JAVA_VERSION=\"17.0.15\"\n") << d.name;
        EXPECT_EQ(readBytes(folder + "/lib/modules"), Bytes(100000, 0x42)) << d.name;
        EXPECT_EQ(fs::file_size(folder + "/" + vmRelative()), readBytes(target().library("carrier_fakejvm")).size());
        EXPECT_EQ(cache.only(), folder) << d.name;
        EXPECT_TRUE(waitGone(hostPath(run.logValue("temp.folder")), 20000)) << "the run's own folder still goes";
    }
}

// Changes the cheap check at the start cannot see: the same size, other bytes.
void alterInPlace(const std::string& file, size_t at) {
    Bytes bytes = readBytes(file);
    ASSERT_GT(bytes.size(), at + 16);
    for (size_t i = at; i < at + 16; ++i) bytes[i] ^= 0x5A;
    writeBytes(file, bytes, (fs::status(file).permissions() & fs::perms::owner_exec) != fs::perms::none);
}

size_t countLines(const RunResult& run, const std::string& line) {
    size_t n = 0;
    for (const std::string& l : run.log()) n += l == line ? 1 : 0;
    return n;
}

// A VM that fails to start from the cached runtime has the copy read in full: an altered copy
// is unpacked again and the launcher starts once more in its own place (POSIX) or as its child
// (Windows), with the same arguments, working folder and output, and ends with the new start's
// status; an intact copy, or a second failure, is reported as it is, never looped on.
TEST(BundledRuntime, AVmFailingFromAnAlteredCopyGetsItRepairedAndOneMoreStart) {
    if (target().windows && tokenTool().empty()) GTEST_SKIP() << kNoTokenTool;
    const struct {
        const char* name;
        const char* script;  // the fake VM's behaviour
        std::string alter;   // the file changed in place, "" for none
        int code;            // the status the run ends with
        size_t repeats;      // starts made once more
        const char* verified;
    } cases[] = {
        {"the VM library no longer loads", "exit:7", vmRelative(), 7, 1, "altered"},
        {"another file altered, the VM fails to be created", "create-fail:3", "lib/modules", 12, 1, "altered"},
        {"an intact copy and a VM that fails", "create-fail:3", "", 12, 0, "intact"},
    };
    for (const auto& c : cases) {
        Sandbox box;
        Cache cache = cacheFor(box);
        cache.options.cwd = box.path("work");
        fs::create_directories(cache.options.cwd);
        const std::string record = box.path("vm.record");
        cache.options.env["CARRIER_FAKEJVM_RECORD"] = targetPath(record);
        cache.options.env["CARRIER_FAKEJVM_CREATE_FAIL_SAYS"] = "fakejvm: the VM could not be created";
        pack::PackageSpec spec = runtimeSpec(writeImage(box));
        spec.varsText += std::string("fakejvm=") + c.script + "\n";
        const std::string exe = writePackage(box, spec);
        const RunResult first = runExe(exe, {"-D*"}, cache.options);
        ASSERT_TRUE(first.logHas("runtime.cache=extracted")) << c.name << first.out;
        const std::string folder = cache.only();
        if (!c.alter.empty()) alterInPlace(folder + "/" + c.alter, 0);

        const RunResult run = runExe(exe, {"-D*", "two words", "x"}, cache.options);
        EXPECT_EQ(run.code, c.code) << c.name << run.out << run.err;
        EXPECT_TRUE(run.logHas("runtime.cache=hit")) << c.name << ": the sizes alone do not tell";
        EXPECT_TRUE(run.logHas(std::string("runtime.cache.verified=") + c.verified)) << c.name << run.out;
        EXPECT_EQ(countLines(run, "runtime.repeat"), c.repeats) << c.name << run.out;
        EXPECT_EQ(countLines(run, "C.repeat"), c.repeats) << c.name << ": the new start never starts again";
        EXPECT_EQ(countLines(run, "runtime.cache.verified=altered"), c.repeats) << c.name << ": no second repair";
        EXPECT_EQ(countLines(run, "cwd=" + targetPath(cache.options.cwd)), 1 + c.repeats) << c.name << run.out;
        if (target().windows && c.repeats > 0) {
            // The waiting start ends with the status of its child, whose output came through.
            EXPECT_EQ(countLines(run, "C.repeat.ended(" + std::to_string(c.code) + ")"), 1u) << c.name << run.out;
        }
        if (c.repeats > 0) {
            // The repeated start begins from the environment the first one found, not the one
            // it left (the launch puts its folders in front of PATH).
            std::vector<std::string> paths;
            for (const std::string& l : run.log())
                if (l.rfind("path=", 0) == 0) paths.push_back(l);
            ASSERT_EQ(paths.size(), 2u) << c.name << run.out;
            const std::string& lastPath = paths.back();
            const std::string temp = targetPath(box.temp());
            EXPECT_EQ(lastPath.find(temp), lastPath.rfind(temp)) << lastPath;
            if (!target().windows) {
                EXPECT_EQ(lastPath.substr(lastPath.size() - 13), ":/nonexistent") << lastPath;
            }
            // Behind the run's own folder, both starts put the same in front of the same PATH.
            const char list = target().windows ? ';' : ':';
            EXPECT_EQ(paths.front().substr(paths.front().find(list)), lastPath.substr(lastPath.find(list)));
            EXPECT_TRUE(run.logHas("runtime.cache=extracted")) << c.name << ": unpacked again" << run.out;
            EXPECT_EQ(readBytes(folder + "/" + vmRelative()), readBytes(target().library("carrier_fakejvm")));
            EXPECT_EQ(readBytes(folder + "/lib/modules"), Bytes(100000, 0x42));
        }
        const std::string recorded = readFile(record);
        EXPECT_NE(recorded.find("\nstartRepeatedMark=unset\n"), std::string::npos) << c.name << recorded;
        if (c.code == 7) {
            // The repeated start's own view: the arguments as given, the VM created.
            EXPECT_TRUE(run.logHas("vm.java.invoke")) << run.out;
            EXPECT_NE(recorded.find("\nbootArgs.5=two words\n"), std::string::npos) << recorded;
            EXPECT_NE(recorded.find("\nbootArgs.6=x\n"), std::string::npos) << recorded;
        }
        if (c.code == 12) {
            EXPECT_NE(run.report().find("12: "), std::string::npos) << c.name << run.err;
            // What the failed VM left open is not handed to the repeated start, and what it said
            // is shown once: the repeated start's, the first attempt's going to the log alone.
            EXPECT_EQ(recorded.find(".held"), std::string::npos) << c.name << recorded;
            if (!target().windows) {
                std::istringstream lines(run.out);
                size_t shown = 0;
                for (std::string line; std::getline(lines, line);)
                    shown += line == "fakejvm: the VM could not be created" ? 1 : 0;
                EXPECT_EQ(shown, 1u) << c.name << run.out;
                EXPECT_EQ(countLines(run, "vm.output=fakejvm: the VM could not be created"), c.repeats)
                    << c.name << run.out;
            }
        }
        if (target().windows) {
            // The clean-up children remove the runs' folders once their launchers ended.
            for (const RunResult* r : {&first, &run})
                for (const std::string& line : r->log())
                    if (line.rfind("temp.folder=", 0) == 0) {
                        EXPECT_TRUE(waitGone(hostPath(line.substr(12)), 20000)) << line;
                    }
        }
        EXPECT_EQ(fs::directory_iterator(box.temp()) == fs::directory_iterator(), true) << c.name << ": no run folder left";
    }
}

// The marker of the copy that an earlier launcher wrote (sizes, no hashes) still passes the
// start's check: the runtime is not unpacked again for it.
TEST(BundledRuntime, ACopyWithTheEarlierMarkerIsStillUsed) {
    if (target().windows && tokenTool().empty()) GTEST_SKIP() << kNoTokenTool;
    Sandbox box;
    const Cache cache = cacheFor(box);
    const std::string exe = writePackage(box, runtimeSpec(writeImage(box)));
    ASSERT_EQ(start(exe, cache).code, 0);
    const std::string marker = cache.only() + "/carrier-runtime.marker";
    std::string text = readFile(marker);
    ASSERT_EQ(text.rfind("carrier-runtime 3\n", 0), 0u) << text;
    // "SIZE HASH PATH" becomes "SIZE PATH", the version 2.
    std::string earlier = "carrier-runtime 2\n";
    size_t at = text.find('\n') + 1;
    for (int header = 0; header < 3; ++header) {
        const size_t end = text.find('\n', at) + 1;
        earlier += text.substr(at, end - at);
        at = end;
    }
    while (at < text.size()) {
        const size_t end = text.find('\n', at) + 1;
        const std::string line = text.substr(at, end - at);
        const size_t blank = line.find(' ');
        earlier += line.substr(0, blank) + line.substr(blank + 17);
        at = end;
    }
    writeBytes(marker, Bytes(earlier.begin(), earlier.end()), false);
    const RunResult run = start(exe, cache);
    EXPECT_EQ(run.code, 0) << run.out;
    EXPECT_TRUE(run.logHas("runtime.cache=hit")) << earlier << run.out;
}

// A cache at a path the VM cannot decode (a name outside the locale's encoding, as under cron
// or a service without LANG) is not used: the runtime is unpacked into the run's own folder,
// whose path falls back to one the VM reads.
TEST(BundledRuntime, ACachePathTheVmCannotReadIsNotUsed) {
    if (target().windows) GTEST_SKIP() << "the locale's encoding of POSIX (Windows paths are UTF-16)";
    Sandbox box;
    Cache cache = cacheFor(box);
    cache.base = box.path("cache-\xc3\xa9");
    fs::create_directories(cache.base);
    cache.options.env["XDG_CACHE_HOME"] = cache.base;
    cache.options.env["LC_ALL"] = "C";
    const std::string exe = writePackage(box, runtimeSpec(writeImage(box)));
    const RunResult run = start(exe, cache);
    EXPECT_EQ(run.code, 0) << run.out;
    EXPECT_TRUE(run.logHas("runtime.cache.unreadable=" + cache.runtimes())) << run.out;
    EXPECT_EQ(run.logValue("jvm"), run.logValue("temp.folder") + "/runtime/" + vmRelative()) << run.out;
    EXPECT_TRUE(run.logHas("vm.java.returned")) << run.out;
}

TEST(BundledRuntime, TwoFirstStartsAtOnceBothRun) {
    if (target().windows && tokenTool().empty()) GTEST_SKIP() << kNoTokenTool;
    Sandbox box;
    const Cache cache = cacheFor(box);
    const std::string exe = writePackage(box, runtimeSpec(writeImage(box)));
    auto a = std::async(std::launch::async, [&] { return start(exe, cache); });
    auto b = std::async(std::launch::async, [&] { return start(exe, cache); });
    const RunResult ra = a.get(), rb = b.get();
    EXPECT_EQ(ra.code, 0) << ra.out;
    EXPECT_EQ(rb.code, 0) << rb.out;
    EXPECT_NE(cache.only(), "");
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(cache.runtimes())) left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{".lock", fs::path(cache.only()).filename().string()}))
        << "no staging folder is left behind";
}

TEST(BundledRuntime, DamagedRuntimeSectionEndsInTheIntegrityErrorAndTouchesNoCache) {
    Sandbox box;
    const Cache cache = cacheFor(box);
    pack::PackageSpec spec = runtimeSpec(writeImage(box));
    const pack::Result<pack::Bytes> built = pack::buildPackage(spec);
    ASSERT_TRUE(built.ok()) << built.error();
    Bytes bytes = *built;
    const pack::PackageInfo info = pack::readPackage(bytes);
    ASSERT_EQ(info.sections.back().kind, carrier::kRuntimeImageKind);
    bytes[info.sections.back().payloadOffset() + 5000] ^= 0x20;
    const std::string exe = box.path(exeName("damaged"));
    writeBytes(exe, bytes, true);
    const RunResult run = runExe(exe, {"-Q*"}, cache.options);
    EXPECT_EQ(run.code, 91) << run.out;
    EXPECT_FALSE(exists(cache.base + "/carrier")) << "nothing written to the cache";

    // With its runtime already cached by a sound copy, the damaged package still ends in 91, once
    // the check that ran while the VM started is done and before the boot class is called.
    const std::string sound = box.path(exeName("sound"));
    writeBytes(sound, *built, true);
    ASSERT_EQ(start(sound, cache).code, 0);
    const std::string runtime = cache.only();
    ASSERT_NE(runtime, "");
    const RunResult later = start(exe, cache);
    EXPECT_EQ(later.code, 91) << later.out;
    EXPECT_EQ(later.logValue("runtime.cache"), "hit");
    EXPECT_FALSE(later.logHas("vm.java.invoke")) << "the boot class was called";
    EXPECT_EQ(cache.only(), runtime);
}

TEST(BundledRuntime, UnusedRuntimesAreSweptButNotOneInUse) {
    if (target().windows) GTEST_SKIP() << "the runtime in use is held with a POSIX lock from this test";
    Sandbox box;
    const Cache cache = cacheFor(box);
    const std::string exe = writePackage(box, runtimeSpec(writeImage(box)));
    ASSERT_EQ(start(exe, cache).code, 0);

    // Two runtimes of other packages, last used 31 days ago; one of them is still in use.
    const time_t old = std::time(nullptr) - 31 * 24 * 3600;
    for (const char* key : {"00000000000000AA", "00000000000000BB"}) {
        const std::string folder = cache.runtimes() + "/" + key;
        fs::create_directories(folder + "/lib");
        writeBytes(folder + "/lib/x", Bytes(1, 1), false);
        writeBytes(folder + "/carrier-runtime.marker", Bytes(3, 'm'), false);
        const struct utimbuf times { old, old };
        ASSERT_EQ(utime((folder + "/carrier-runtime.marker").c_str(), &times), 0);
    }
    const int inUse = open((cache.runtimes() + "/00000000000000BB/carrier-runtime.marker").c_str(), O_RDONLY);
    ASSERT_GE(inUse, 0);
    ASSERT_EQ(flock(inUse, LOCK_SH), 0);
    // Ours was just used: it stays whatever its age.
    const RunResult run = start(exe, cache);
    close(inUse);
    EXPECT_EQ(run.code, 0);
    EXPECT_TRUE(run.logHas("runtime.cache.removed=00000000000000AA")) << run.out;
    EXPECT_FALSE(exists(cache.runtimes() + "/00000000000000AA"));
    EXPECT_TRUE(exists(cache.runtimes() + "/00000000000000BB/lib/x")) << "a runtime in use is never removed";
    EXPECT_TRUE(run.logHas("runtime.cache=hit"));
}

TEST(BundledRuntime, ACacheOthersCanWriteIsNotUsed) {
    if (target().windows) GTEST_SKIP() << "POSIX folder modes";
    Sandbox box;
    const Cache cache = cacheFor(box);
    fs::create_directories(cache.runtimes());
    fs::permissions(cache.runtimes(), fs::perms::all);
    const std::string exe = writePackage(box, runtimeSpec(writeImage(box)));
    const RunResult run = start(exe, cache);
    EXPECT_EQ(run.code, 0) << run.out;
    EXPECT_TRUE(run.logHas("runtime.cache.refused=" + cache.runtimes())) << run.out;
    const std::string jvm = run.logValue("jvm");
    EXPECT_EQ(jvm.rfind(box.temp(), 0), 0u) << "unpacked into the run's own folder: " << jvm;
    EXPECT_EQ(cache.only(), "");
    EXPECT_TRUE(waitGone(run.logValue("temp.folder"), 20000)) << "the runtime goes with the run's folder";
}

// The hello sample with a jlink image of the machine's JDK (java.base alone), made once per build:
// under a name of its own, then renamed into place, since tests running side by side share it.
// Under Wine, the Temurin JRE for Windows as its vendor ships it.
void helloWithJavaBase(pack::PackageSpec* spec) {
    const std::string image = target().windows ? realJavaHome() : kBuild + "/tests/e2e/runtime-java.base";
    if (target().windows) {
        ASSERT_TRUE(exists(image + "/" + vmRelative())) << "no Java runtime for Windows at " << image
                                                        << " (./dev test fetches it: tools/fetch_jre.sh windows-x64-21)";
    } else if (!exists(image + "/lib/server/libjvm.so")) {
        const std::string staging = image + ".making-" + std::to_string(getpid());
        std::error_code ec;
        fs::remove_all(staging, ec);
        pack::cli::SystemRunner runner;
        ASSERT_EQ(pack::runJlink(runner, "java.base", staging).error(), "");
        if (std::rename(staging.c_str(), image.c_str()) != 0) fs::remove_all(staging, ec);
        ASSERT_TRUE(exists(image + "/lib/server/libjvm.so"));
    }
    *spec = baseSpec("main=hello.Main\njars=hello.jar\n");
    spec->files.push_back({"hello.jar", readBytes(kBuild + "/examples/hello/hello.jar")});
    spec->bootClass = readBytes(kBuild + "/boot/trovalinboot.class");
    spec->runtimeImage.emplace();
    ASSERT_EQ(pack::readRuntimeImage(image, *spec->runtimeImage, nullptr).error(), "");
}

// The real thing: a jlink image of the machine's JDK, on a machine set up with no Java at all.
// In the realjvm suite, which the sanitizer run leaves out: HotSpot and ASan do not share a process.
TEST_F(realjvm, BundledJlinkedRuntimeRunsTheSampleWithoutAnyInstalledJava) {
    Sandbox box;
    Cache cache = cacheFor(box);
    cache.options.env["JAVA_HOME"] = "\x01";  // unset
    pack::PackageSpec spec;
    helloWithJavaBase(&spec);
    if (HasFatalFailure()) return;
    const std::string exe = writePackage(box, spec);
    for (const char* expected : {"runtime.cache=extracted", "runtime.cache=hit"}) {
        const RunResult run = runExe(exe, {"-D*", "bundled", "user"}, cache.options);
        EXPECT_EQ(run.code, 0) << run.out << run.err;
        EXPECT_NE(run.out.find("Hello, bundled user!"), std::string::npos) << run.out;
        EXPECT_TRUE(run.logHas(expected)) << run.out;
    }
}

// The real VM on a damaged cached runtime: lib/modules cut short is caught by the start's own
// check and unpacked again before the VM starts; altered in place (the same size), the VM
// crashes while it starts, the copy is found altered, unpacked again, and the one repeated
// start runs the application.
TEST_F(realjvm, ADamagedCachedRuntimeIsRepairedAndTheApplicationRuns) {
    Sandbox box;
    Cache cache = cacheFor(box);
    cache.options.env["JAVA_HOME"] = "\x01";  // unset
    cache.options.cwd = box.path("work");
    fs::create_directories(cache.options.cwd);
    pack::PackageSpec spec;
    helloWithJavaBase(&spec);
    if (HasFatalFailure()) return;
    const std::string exe = writePackage(box, spec);
    ASSERT_EQ(runExe(exe, {"first"}, cache.options).code, 0);
    const std::string modules = cache.only() + "/lib/modules";
    const Bytes whole = readBytes(modules);
    const struct {
        const char* name;
        void (*damage)(const std::string& file);
        size_t repeats;
    } cases[] = {
        {"cut short", [](const std::string& f) { fs::resize_file(f, fs::file_size(f) / 2); }, 0},
        {"altered in place", [](const std::string& f) { alterInPlace(f, 0); }, 1},
    };
    for (const auto& c : cases) {
        c.damage(modules);
        const RunResult run = runExe(exe, {"-D*", "mended", "user"}, cache.options);
        EXPECT_EQ(run.code, 0) << c.name << run.out << run.err;
        EXPECT_NE(run.out.find("Hello, mended user!"), std::string::npos) << c.name << run.out << run.err;
        EXPECT_EQ(countLines(run, "runtime.repeat"), c.repeats) << c.name << run.out;
        EXPECT_EQ(countLines(run, "runtime.cache=extracted"), 1u) << c.name << run.out;
        EXPECT_TRUE(readBytes(modules) == whole) << c.name;
        // The crash of the first attempt is the log's alone when the repeated start runs. On
        // Windows the VM writes its banner to the console itself, before the launcher can hold it
        // back: not done there yet.
        if (target().windows) continue;
        const std::string banner = "A fatal error has been detected";
        size_t shown = 0;
        for (const std::string* text : {&run.out, &run.err}) {
            std::istringstream lines(*text);
            for (std::string line; std::getline(lines, line);)
                shown += line.find(banner) != std::string::npos && line[0] != '!' ? 1 : 0;
        }
        EXPECT_EQ(shown, 0u) << c.name << run.out << run.err;
    }
}

// An image made with plain jlink (JDK 17's leaves no class-data sharing archive) gets its archive
// at pack time, made in a copy: the user's folder is left as it was, and the packed runtime's VM
// maps the archive (-Xshare:on refuses to start without one).
TEST_F(realjvm, APlainJlinkImageGetsItsSharingArchiveAtPackTime) {
    if (target().windows) GTEST_SKIP() << "jlink here links this machine's JDK: Linux images only";
    const std::string image = kBuild + "/tests/e2e/runtime-plain-java.base";
    if (!exists(image + "/lib/server/libjvm.so")) {
        fs::remove_all(image);
        const RunResult linked = runExe(jdkHome() + "/bin/jlink", {"--add-modules", "java.base", "--output", image});
        ASSERT_EQ(linked.code, 0) << linked.out << linked.err;
    }
    ASSERT_FALSE(exists(image + "/lib/server/classes.jsa")) << "plain jlink of this JDK made an archive";
    Sandbox box;
    const std::string exe = box.path("app");
    const RunResult packed = runExe(kBuild + "/src/pack/carrier-pack",
                                    {"build", "--stub", target().stub, "--name", "Hello", "--main", "hello.Main",
                                     "--jar", kBuild + "/examples/hello/hello.jar", "--runtime", image,
                                     "--jvm-option", "-Xshare:on", "--out", exe},
                                    packing({}));
    ASSERT_EQ(packed.code, 0) << packed.out << packed.err;
    EXPECT_NE(packed.out.find("class-data sharing archive added"), std::string::npos) << packed.out;
    EXPECT_FALSE(exists(image + "/lib/server/classes.jsa")) << "the user's image is not written to";
    Cache cache = cacheFor(box);
    cache.options.env["JAVA_HOME"] = "\x01";  // unset
    const RunResult run = runExe(exe, {"-D*", "shared", "user"}, cache.options);
    EXPECT_EQ(run.code, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("Hello, shared user!"), std::string::npos) << run.out << run.err;
    EXPECT_TRUE(exists(cache.only() + "/lib/server/classes.jsa")) << "the archive travels in the package";
}

// --jlink-jdk: the runtime is made of another JDK's jmods by a jlink of that JDK's version found
// on the machine, not by JAVA_HOME's of a newer one. Here both are Linux JDKs (a Windows JDK's
// jmods go the same way for a Windows launcher); the package runs the sample with no Java set.
TEST_F(realjvm, JlinkJdkImageIsMadeOfThatJdksJmodsByAJlinkOfItsVersion) {
    if (target().windows) GTEST_SKIP() << "the Java runtimes for Windows reached here are JREs, which have no jmods";
    const std::string newer = "/usr/lib/jvm/temurin-25-jdk-amd64";
    const std::string older = jdkHome();
    pack::JdkRelease release;
    ASSERT_EQ(pack::readJdkRelease(older, release).error(), "");
    if (!exists(newer + "/bin/jlink") || !exists(older + "/jmods"))
        GTEST_SKIP() << "needs " << newer << " and the jmods of " << older;
    Sandbox box;
    const std::string exe = box.path("app");
    const RunResult packed = runExe(kBuild + "/src/pack/carrier-pack",
                                    {"build", "--stub", target().stub, "--name", "Hello", "--main", "hello.Main",
                                     "--jar", kBuild + "/examples/hello/hello.jar", "--jlink", "java.base",
                                     "--jlink-jdk", older, "--out", exe},
                                    packing({{"JAVA_HOME", newer}}));
    ASSERT_EQ(packed.code, 0) << packed.out << packed.err;
    pack::JdkRelease image;
    ASSERT_EQ(pack::readJdkRelease(exe + ".runtime", image).error(), "");
    EXPECT_EQ(image.version, release.version) << "linked from the jmods of " << older;
    Cache cache = cacheFor(box);
    cache.options.env["JAVA_HOME"] = "\x01";  // unset
    const RunResult run = runExe(exe, {"-D*", "linked", "user"}, cache.options);
    EXPECT_EQ(run.code, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("Hello, linked user!"), std::string::npos) << run.out;
    EXPECT_TRUE(run.logHas("runtime.cache=extracted")) << run.out;
}

}  // namespace
}  // namespace e2e
