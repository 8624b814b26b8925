// The application cache with a real Java VM (linux-x64): the jars are kept in the user's cache,
// and a class-data archive of the application is made there after the first start and mapped by
// every later one, as the VM's own class loading log shows. Named realjvm, as the other suites
// that need the JDK, so that the sanitizer run leaves it out.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "harness.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

const std::string kBuild = CARRIER_LINUX_BUILD;
const std::string kHelloJar = kBuild + "/examples/hello/hello.jar";
const std::string kLoaderDir = kBuild + "/tests/e2e/apps/";
// A class-data archive of another VM build than the JDK's.
const std::string kOtherBuildArchive = "/usr/lib/jvm/temurin-25-jdk-amd64/lib/server/classes.jsa";

const char kWindowsSkip[] =
    "these cases drive the machine's JDK (Linux paths, its java); on Windows the archive has its own case, "
    "realjvm.WindowsAppCacheArchiveIsMadeUsedAndLeavesNothingBehind";

// A run with the cache in the sandbox and the JDK as the current runtime.
RunResult runCached(const Sandbox& box, const std::string& exe, const std::vector<std::string>& args,
                    const std::map<std::string, std::string>& env = {}) {
    RunOptions options = box.options();
    options.env["JAVA_HOME"] = jdkHome();
    options.env["JAVA_TOOL_OPTIONS"] = "\x01";
    options.env["_JAVA_OPTIONS"] = "\x01";
    options.env["XDG_CACHE_HOME"] = box.path("cache");
    for (const auto& e : env) options.env[e.first] = e.second;
    return runExe(exe, args, options);
}

std::vector<std::string> filesIn(const std::string& folder, const std::string& suffix) {
    std::vector<std::string> found;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().string();
        if (it->is_regular_file() && name.size() >= suffix.size() &&
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
            found.push_back(name);
    }
    std::sort(found.begin(), found.end());
    return found;
}

// The archives the detached run has put in place (each with its stamp), once it has.
std::vector<std::string> archivesMade(const Sandbox& box, size_t count) {
    waitUntil([&] { return filesIn(box.path("cache"), ".ok").size() >= count; }, 120000);
    return filesIn(box.path("cache"), ".jsa");
}

bool loadedShared(const std::string& log, const std::string& cls) {
    return log.find(cls + " source: shared objects file") != std::string::npos;
}

// What loader.Main printed from its first line on, its own lines alone, with the sandbox and the
// run's own folder written alike for every sandbox and run in the class path it printed.
std::string probeLines(const RunResult& run, const Sandbox& box) {
    std::string lines;
    const std::string sandbox = box.path("");
    const std::string runs = "<box>/tmp/";
    std::istringstream in(run.out.substr(std::min(run.out.find("first which.txt"), run.out.size())));
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line[0] == '!') continue;  // the launcher's log
        for (size_t p = line.find(sandbox); p != std::string::npos; p = line.find(sandbox, p + 1))
            line.replace(p, sandbox.size(), "<box>/");
        for (size_t p = line.find(runs); p != std::string::npos; p = line.find(runs, p + 1)) {
            const size_t end = line.find_first_of(":/", p + runs.size());
            line.replace(p + runs.size(), (end == std::string::npos ? line.size() : end) - p - runs.size(), "<run>");
        }
        lines += line + "\n";
    }
    return lines;
}

// A package of the hello sample, extracted or embedded, that logs its class loading to logFile.
carrier::pack::PackageSpec helloSpec(bool embedded, bool cache, const std::string& logFile) {
    auto spec = baseSpec("main=hello.Main\nownboot=1\nsysloader=1\nmx=auto\n" +
                         std::string(embedded ? "" : "jars=app.jar\n") + (cache ? "appcache=1\n" : "") +
                         "jop=-Xlog:class+load=info:file=" + logFile + "\n");
    if (embedded)
        spec.zJars.push_back(readBytes(kHelloJar));
    else
        spec.files.push_back({"app.jar", readBytes(kHelloJar)});
    spec.bootClass = readBytes(kBuild + "/boot/trovalinboot.class");
    return spec;
}

// First start: the jars go into the cache, the run records its classes and the archive is made
// in the background; the later start maps it: the application's own class comes from the
// shared objects file. The output is java's every time, and the archive's making prints nothing.
TEST_F(realjvm, AppCacheArchiveIsMadeOnceAndUsedByLaterStarts) {
    if (target().windows) GTEST_SKIP() << kWindowsSkip;
    const RunResult java = runExe(jdkHome() + "/bin/java", {"-cp", kHelloJar, "hello.Main", "a", "b"});
    ASSERT_EQ(java.code, 0);
    for (const bool embedded : {false, true}) {
        SCOPED_TRACE(embedded ? "embedded" : "extracted");
        Sandbox box;
        fs::remove_all(box.path("cache"));
        const std::string log = box.path("load.log");
        const std::string exe = writePackage(box, helloSpec(embedded, true, log), "hello");
        const RunResult first = runCached(box, exe, {"-D*", "a", "b"});
        EXPECT_EQ(first.code, 0) << first.err;
        const std::vector<std::string> firstLog = first.log();
        EXPECT_NE(std::find(firstLog.begin(), firstLog.end(), "appcache=written"), firstLog.end()) << first.out;
        EXPECT_FALSE(loadedShared(readFile(log), "hello.Main"));
        const std::vector<std::string> archives = archivesMade(box, 1);
        ASSERT_EQ(archives.size(), 1u);
        EXPECT_EQ(filesIn(box.path("cache"), ".jar").size(), 1u);  // the jar, once

        const RunResult later = runCached(box, exe, {"a", "b"});
        EXPECT_EQ(later.code, 0);
        EXPECT_EQ(later.out, java.out);
        EXPECT_EQ(later.err, java.err);
        EXPECT_TRUE(loadedShared(readFile(log), "hello.Main")) << readFile(log).substr(0, 2000);
        EXPECT_TRUE(loadedShared(readFile(log), "java.lang.Object"));
        // The run folder held no copy of the jar: nothing of it was written again.
        const RunResult debug = runCached(box, exe, {"-D*"});
        const std::vector<std::string> lines = debug.log();
        EXPECT_NE(std::find(lines.begin(), lines.end(), "appcache=hit"), lines.end()) << debug.out;
        EXPECT_NE(std::find(lines.begin(), lines.end(), "appcache.archive=mapped"), lines.end()) << debug.out;
        for (const std::string& line : lines) EXPECT_EQ(line.find("extracted=app.jar"), std::string::npos);
    }
}

// The cache keeps each embedded jar under the file name carrier-pack recorded ("embednames"), in
// a folder of its place, so java.class.path names the user's jars; a name that could leave its
// folder, and packages that recorded none, keep the place's number.
TEST_F(realjvm, AppCacheKeepsTheEmbeddedJarsFileNames) {
    if (target().windows) GTEST_SKIP() << kWindowsSkip;
    const struct {
        const char* names;  // nullptr: no "embednames"
        std::vector<std::string> files;
    } cases[] = {
        {"js.jar/js.jar", {"/embedded/1/js.jar", "/embedded/2/js.jar"}},
        {"../jline.jar", {"/embedded/1.jar", "/embedded/2/jline.jar"}},
        {"..\\..\\evil.jar/c:evil.jar", {"/embedded/1.jar", "/embedded/2.jar"}},
        {nullptr, {"/embedded/1.jar", "/embedded/2.jar"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.names != nullptr ? c.names : "none");
        Sandbox box;
        fs::remove_all(box.path("cache"));
        auto spec = helloSpec(true, true, box.path("load.log"));
        spec.zJars.push_back(readBytes(kHelloJar));
        if (c.names != nullptr) spec.varsText += std::string("embednames=") + c.names + "\n";
        const std::string exe = writePackage(box, spec, "hello");
        const RunResult run = runCached(box, exe, {"-D*", "x"});
        EXPECT_EQ(run.code, 0) << run.err;
        std::vector<std::string> jars = filesIn(box.path("cache"), ".jar");
        ASSERT_EQ(jars.size(), c.files.size()) << run.out;
        std::sort(jars.begin(), jars.end());
        for (size_t i = 0; i < jars.size(); ++i) {
            const std::string& want = c.files[i];
            EXPECT_EQ(jars[i].compare(jars[i].size() - want.size(), want.size(), want), 0) << jars[i];
        }
    }
}

// What the archive was made for is what it is used for: a jar beside the executable that
// changes gives a new archive, and the class comes from the new jar at once; a cached jar or an
// archive that was damaged is noticed and made again, and never yields a class of the old one.
// On the JDK, and on Java 25 with the classes linked ahead of time ("aotlinking").
TEST_F(realjvm, AppCacheChangedOrDamagedFilesGiveANewArchiveNeverAWrongClass) {
    if (target().windows) GTEST_SKIP() << kWindowsSkip;
    if (!exists(kOtherBuildArchive)) GTEST_SKIP() << "no archive of another VM build at " << kOtherBuildArchive;
    struct Case {
        std::string home;
        std::string otherBuildArchive;
        std::string vars;
    };
    std::vector<Case> cases = {{jdkHome(), kOtherBuildArchive, ""}};
    const std::string java25 = "/usr/lib/jvm/temurin-25-jdk-amd64";
    if (jdkHome() != java25 && exists(java25 + "/release"))
        cases.push_back({java25, jdkHome() + "/lib/server/classes.jsa", "vmclasspath=1\naotlinking=1\n"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.home);
        const std::map<std::string, std::string> env = {{"JAVA_HOME", c.home}};
        Sandbox box;
        fs::remove_all(box.path("cache"));
        fs::remove(box.path("which.jar"));
        const std::string log = box.path("load.log");
        auto spec = baseSpec("main=loader.Main\nownboot=1\nsysloader=1\nmx=auto\nappcache=1\n"
                             "jars=loader-main.jar;loader-extra.jar;loader-mr.jar;./which.jar\n" + c.vars +
                             "jop=-Xlog:class+load=info:file=" + log + "\n");
        spec.bootClass = readBytes(kBuild + "/boot/trovalinboot.class");
        for (const char* jar : {"loader-main.jar", "loader-extra.jar", "loader-mr.jar"})
            spec.files.push_back({jar, readBytes(kLoaderDir + jar)});
        const std::string exe = writePackage(box, spec, "app");
        fs::copy_file(kLoaderDir + "loader-a.jar", box.path("which.jar"));

        // loader-b.jar is signed: the VM never archives its classes, so only loader.Main shows.
        const auto which = [&](const char* expected, bool shared) {
            const RunResult run = runCached(box, exe, {"-D*"}, env);
            EXPECT_EQ(run.code, 0) << run.err;
            EXPECT_NE(run.out.find(std::string("shared.Which: ") + expected + "\n"), std::string::npos) << run.out;
            EXPECT_EQ(loadedShared(readFile(log), "shared.Which"), shared && expected[0] == 'a');
            EXPECT_EQ(loadedShared(readFile(log), "loader.Main"), shared) << run.out;
        };
        which("a", false);
        ASSERT_EQ(archivesMade(box, 1).size(), 1u);
        const std::string firstArchive = filesIn(box.path("cache"), ".jsa")[0];
        which("a", true);

        // Another jar beside the executable: another archive, in place of the one the old jar had.
        fs::remove(box.path("which.jar"));
        fs::copy_file(kLoaderDir + "loader-b.jar", box.path("which.jar"));
        which("b", false);
        ASSERT_TRUE(waitUntil([&] { return archivesMade(box, 1) != std::vector<std::string>{firstArchive}; }, 120000));
        ASSERT_EQ(archivesMade(box, 1).size(), 1u);
        which("b", true);

        // A damaged archive: the stamp no longer matches, and the archive is made again.
        std::string current;
        for (const std::string& archive : filesIn(box.path("cache"), ".jsa"))
            if (current.empty() || fs::last_write_time(archive) > fs::last_write_time(current)) current = archive;
        {
            std::fstream damaged(current, std::ios::in | std::ios::out | std::ios::binary);
            damaged.seekp(4096);
            damaged.write("damage", 6);
        }
        which("b", false);
        EXPECT_TRUE(waitUntil([&] { return exists(current.substr(0, current.size() - 4) + ".ok"); }, 120000));
        which("b", true);

        // An archive the VM passes over (here: one of another VM build, with a stamp that matches)
        // is noticed once the VM has started, and made again from the kept class list on the way out.
        const std::string ok = current.substr(0, current.size() - 4) + ".ok";
        fs::permissions(current, fs::perms::owner_write, fs::perm_options::add);
        fs::copy_file(c.otherBuildArchive, current, fs::copy_options::overwrite_existing);
        struct stat st {};
        ASSERT_EQ(stat(current.c_str(), &st), 0);
        const long long modified = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
        char stamp[40];
        std::snprintf(stamp, sizeof stamp, "%016llX%016llX", static_cast<long long>(st.st_size), modified);
        writeBytes(ok, Bytes(stamp, stamp + 32), false);
        const RunResult rejected = runCached(box, exe, {"-D*"}, env);
        EXPECT_TRUE(rejected.logHas("appcache.archive=rejected")) << rejected.out;
        EXPECT_NE(rejected.out.find("shared.Which: b\n"), std::string::npos) << rejected.out;
        // the VM's own words about the archive stay out of sight
        for (const std::string* stream : {&rejected.out, &rejected.err}) {
            EXPECT_EQ(stream->find("[cds"), std::string::npos) << *stream;
            EXPECT_EQ(stream->find("shared archive"), std::string::npos) << *stream;
        }
        EXPECT_TRUE(waitUntil([&] { return exists(ok); }, 120000));
        which("b", true);

        // A damaged cached jar: written again from the package before the VM starts.
        const std::vector<std::string> jars = filesIn(box.path("cache"), "loader-main.jar");
        ASSERT_EQ(jars.size(), 1u);
        writeBytes(jars[0], readBytes(kHelloJar), false);
        const RunResult repaired = runCached(box, exe, {"-D*"}, env);
        const std::vector<std::string> lines = repaired.log();
        EXPECT_NE(std::find(lines.begin(), lines.end(), "appcache=repaired"), lines.end()) << repaired.out;
        EXPECT_NE(repaired.out.find("shared.Which: b\n"), std::string::npos) << repaired.out;
        EXPECT_EQ(readBytes(jars[0]), readBytes(kLoaderDir + "loader-main.jar"));
    }
}

// With "vmclasspath" the VM is given the same class path at every start, so the archive is
// taken on every Java from 17 up (the VM's own log shows the application's class from the shared
// objects file), while the application still finds resources in the package's order: the
// run's folder first, then the jars. With "aotlinking" the archive that Java 25 is given holds
// the classes linked ahead of time, as its AOT cache does; without it, on Java 17 and 21, and
// with a module option among the package's VM options (which the VM would pass such an archive
// over for), it is the plain archive of before.
TEST_F(realjvm, AppCacheArchiveIsTakenOnEveryJavaAndTheClassPathKeepsItsOrder) {
    if (target().windows) GTEST_SKIP() << kWindowsSkip;
    // Java 21 passes over every archive of a class path that names a jar both itself and through
    // another jar's Class-Path, as the probe's does (loader-main.jar names loader-extra.jar; java
    // -cp with its own archive as well): there the hello sample shows the archive taken, and the
    // probe with "viamanifest", which leaves loader-extra.jar to that Class-Path, does too, its
    // class from the archive as well.
    struct Case {
        std::string home;
        bool probe;
        bool aotLinking;  // the package has "aotlinking", and the VM reads it (Java 24 or later)
        bool java25;      // the VM's log says whether the archive has classes linked ahead of time
        std::string moduleOption = "";
        bool viaManifest = false;
    };
    const std::string java25 = "/usr/lib/jvm/temurin-25-jdk-amd64";
    const std::string java21 = std::string(CARRIER_SOURCE_DIR) + "/build/jre/linux-x64-21";
    std::vector<Case> cases = {{jdkHome(), true, false, false}, {jdkHome(), true, false, false, "", true}};
    if (exists(java21 + "/release")) {
        cases.push_back({java21, false, false, false});
        cases.push_back({java21, true, false, false, "", true});
    }
    if (exists(java25 + "/release")) {
        cases.push_back({java25, true, true, true});
        cases.push_back({java25, true, false, true});
        cases.push_back({java25, true, true, true, "--add-opens=java.base/java.lang=ALL-UNNAMED"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.home + (c.aotLinking ? " aotlinking " : " ") + c.moduleOption +
                     (c.viaManifest ? " viamanifest" : ""));
        Sandbox box;
        fs::remove_all(box.path("cache"));
        const std::string log = box.path("load.log");
        auto spec = baseSpec("main=loader.Main\nownboot=1\nsysloader=1\nmx=auto\nappcache=1\nvmclasspath=1\n"
                             "jars=loader-main.jar;loader-extra.jar;loader-mr.jar;loader-a.jar\n"
                             "jop=" + c.moduleOption + (c.viaManifest ? " -Dloader.showClassPath=true" : "") +
                             " -Xlog:class+load=info:file=" + log + "\n");
        spec.bootClass = readBytes(kBuild + "/boot/trovalinboot.class");
        for (const char* jar : {"loader-main.jar", "loader-extra.jar", "loader-mr.jar", "loader-a.jar"})
            spec.files.push_back({jar, readBytes(kLoaderDir + jar)});
        spec.files.push_back({"which.txt", Bytes{'r', 'u', 'n', '\n'}});
        if (!c.probe) {
            spec = helloSpec(false, true, log);
            spec.varsText += "vmclasspath=1\naotlinking=1\n";
        }
        if (c.aotLinking) spec.varsText += "aotlinking=1\n";
        if (c.viaManifest) spec.varsText += "viamanifest=loader-extra.jar\n";
        if (c.java25) spec.varsText.insert(spec.varsText.find("class+load=info") + 15, ",aot=info");
        const std::string exe = writePackage(box, spec, "app");
        const RunResult first = runCached(box, exe, {}, {{"JAVA_HOME", c.home}});
        ASSERT_EQ(first.code, 0) << first.err;
        ASSERT_EQ(archivesMade(box, 1).size(), 1u);
        const RunResult later = runCached(box, exe, {"-D*"}, {{"JAVA_HOME", c.home}});
        EXPECT_TRUE(later.logHas("appcache.archive=mapped")) << later.out;
        EXPECT_TRUE(later.logHas("vm.loaderclasspath=1")) << later.out;
        EXPECT_TRUE(loadedShared(readFile(log), c.probe ? "loader.Main" : "hello.Main"));
        if (c.viaManifest) {
            // The jar reached through the Class-Path is in the archive, and the class in both
            // jars is the main jar's, as without "viamanifest".
            EXPECT_TRUE(loadedShared(readFile(log), "extra.Extra")) << readFile(log).substr(0, 3000);
            EXPECT_TRUE(loadedShared(readFile(log), "both.Twice")) << readFile(log).substr(0, 3000);
            EXPECT_NE(later.out.find("class of two jars: main\n"), std::string::npos) << later.out;
            // The application sees what the same package without it shows: the class path,
            // resources in their order, the same classes.
            auto plainSpec = spec;
            plainSpec.varsText.erase(plainSpec.varsText.find("viamanifest="));
            const std::string plainExe = writePackage(box, plainSpec, "plain");
            const std::vector<std::string> made = filesIn(box.path("cache"), ".ok");
            const RunResult plain = runCached(box, plainExe, {"-D*"}, {{"JAVA_HOME", c.home}});
            ASSERT_EQ(plain.code, 0) << plain.err;
            const std::string shown = probeLines(later, box);
            EXPECT_NE(shown.find("java.class.path: <box>/tmp/<run>:"), std::string::npos) << shown;
            EXPECT_EQ(shown, probeLines(plain, box));
            // Its own archive (another class path) is made before the sandbox goes.
            waitUntil([&] { return filesIn(box.path("cache"), ".ok") != made; }, 120000);
        }
        if (c.java25)
            EXPECT_NE(readFile(log).find(std::string("Using AOT-linked classes: ") +
                                         (c.aotLinking && c.moduleOption.empty() ? "true" : "false")),
                      std::string::npos)
                << readFile(log).substr(0, 3000);
        if (!c.probe) continue;
        const size_t from = first.out.find("first which.txt");
        EXPECT_NE(later.out.find("first which.txt: run"), std::string::npos) << later.out;
        ASSERT_NE(from, std::string::npos);
        EXPECT_EQ(probeLines(first, box), probeLines(later, box));
    }
}

// An archive damaged without a change of size or time (a disk fault, a copy that keeps times)
// passes the stamp, and the VM, which checks only its header, ends in a crash: that start fails,
// but the archive is removed and switched off for its key, and every later start runs.
TEST_F(realjvm, AppCacheArchiveThatCrashesTheVmIsRemovedAfterTheFirstCrash) {
    if (target().windows) GTEST_SKIP() << kWindowsSkip;
    // On the JDK, and on Java 25 with the classes linked ahead of time.
    std::vector<std::pair<std::string, std::string>> cases = {{jdkHome(), ""}};
    const std::string java25 = "/usr/lib/jvm/temurin-25-jdk-amd64";
    if (jdkHome() != java25 && exists(java25 + "/release")) cases.push_back({java25, "vmclasspath=1\naotlinking=1\n"});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        const std::map<std::string, std::string> env = {{"JAVA_HOME", c.first}};
        Sandbox box;
        fs::remove_all(box.path("cache"));
        const std::string exe = writePackage(box, [&] {
            auto spec = helloSpec(false, true, box.path("load.log"));
            spec.varsText += c.second;
            return spec;
        }(), "hello");
        const RunResult first = runCached(box, exe, {"a"}, env);
        ASSERT_EQ(first.code, 0) << first.err;
        const std::vector<std::string> archives = archivesMade(box, 1);
        ASSERT_EQ(archives.size(), 1u);
        {
            const auto modified = fs::last_write_time(archives[0]);
            fs::permissions(archives[0], fs::perms::owner_write, fs::perm_options::add);
            std::fstream damaged(archives[0], std::ios::in | std::ios::out | std::ios::binary);
            damaged.seekp(1000000);
            const std::string bytes(4096, '\xff');
            damaged.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
            damaged.close();
            fs::last_write_time(archives[0], modified);
        }
        // In the sandbox, where the VM writes its crash report.
        const RunResult crashed = runCached(box, "/bin/sh", {"-c", "cd \"$1\" && exec \"$0\" -D* a", exe, box.dir()}, env);
        EXPECT_NE(crashed.code, 0) << "the damage did not end the VM: " << crashed.out;
        for (int i = 0; i < 2; ++i) {
            const RunResult later = runCached(box, exe, {"-D*", "a"}, env);
            EXPECT_EQ(later.code, 0) << later.out << later.err;
            EXPECT_NE(later.out.find("Hello, a!"), std::string::npos) << later.out;
            EXPECT_TRUE(later.logHas("appcache.archive=off")) << later.out;
        }
        EXPECT_FALSE(exists(archives[0]));
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(box.dir(), ec))
            if (entry.path().filename().string().rfind("hs_err", 0) == 0) fs::remove(entry.path(), ec);
    }
}

// What a key leaves is removed once it can no longer be used: a dump that fails (here the files
// the run may write are limited to 1 MiB, as on a disk with room for the jars but not the archive)
// is remembered, so later starts record nothing and start no run; once a jar changes, the new
// key's first start removes what the old key left (its off mark, its kept class list, its
// archive), and no class list or request of a run stays behind.
TEST_F(realjvm, AppCacheFailedDumpsAndOldKeysLeaveNothingBehind) {
    if (target().windows) GTEST_SKIP() << kWindowsSkip;
    Sandbox box;
    fs::remove_all(box.path("cache"));
    fs::remove(box.path("which.jar"));
    auto spec = baseSpec("main=loader.Main\nownboot=1\nsysloader=1\nmx=auto\nappcache=1\n"
                         "jars=loader-main.jar;loader-extra.jar;loader-mr.jar;./which.jar\n");
    spec.bootClass = readBytes(kBuild + "/boot/trovalinboot.class");
    for (const char* jar : {"loader-main.jar", "loader-extra.jar", "loader-mr.jar"})
        spec.files.push_back({jar, readBytes(kLoaderDir + jar)});
    const std::string exe = writePackage(box, spec, "app");
    fs::copy_file(kLoaderDir + "loader-a.jar", box.path("which.jar"));
    const std::string cache = box.path("cache");
    const auto count = [&](const std::string& suffix) { return filesIn(cache, suffix).size(); };
    const auto lists = [&] {
        size_t n = 0;
        for (const std::string& file : filesIn(cache, "")) n += file.find(".jsa.lst-") != std::string::npos;
        return n;
    };

    const RunResult full = runCached(box, "/bin/sh", {"-c", "ulimit -f 1024; exec \"$0\" \"$@\"", exe, "-D*"});
    EXPECT_EQ(full.code, 0) << full.err;
    EXPECT_NE(full.out.find("appcache.archive=record"), std::string::npos) << full.out;
    ASSERT_TRUE(waitUntil([&] { return count(".off") == 1; }, 120000)) << "the failed dump was not remembered";
    EXPECT_EQ(count(".jsa"), 0u);
    for (int i = 0; i < 2; ++i) {
        const RunResult later = runCached(box, exe, {"-D*"});
        EXPECT_TRUE(later.logHas("appcache.archive=off")) << later.out;
        EXPECT_NE(later.out.find("shared.Which: a\n"), std::string::npos) << later.out;
    }
    EXPECT_EQ(lists(), 0u);

    // Another jar beside the executable: the old key's off mark goes with the new key's first start.
    fs::remove(box.path("which.jar"));
    fs::copy_file(kLoaderDir + "loader-b.jar", box.path("which.jar"));
    const RunResult changed = runCached(box, exe, {"-D*"});
    EXPECT_NE(changed.out.find("appcache.archive.stale="), std::string::npos) << changed.out;
    EXPECT_EQ(count(".off"), 0u);
    ASSERT_EQ(archivesMade(box, 1).size(), 1u);
    const std::string oldArchive = filesIn(cache, ".jsa")[0];

    // And again: the archive of the key before goes as well; one archive, one kept list remain.
    fs::remove(box.path("which.jar"));
    fs::copy_file(kLoaderDir + "loader-a.jar", box.path("which.jar"));
    const RunResult back = runCached(box, exe, {"-D*"});
    EXPECT_NE(back.out.find("shared.Which: a\n"), std::string::npos) << back.out;
    EXPECT_FALSE(exists(oldArchive));
    ASSERT_TRUE(waitUntil([&] { return count(".ok") == 1 && count(".jsa") == 1; }, 120000));
    EXPECT_NE(filesIn(cache, ".jsa")[0], oldArchive);
    EXPECT_EQ(count(".jsa.lst"), 1u);
    EXPECT_EQ(lists(), 0u);
    EXPECT_EQ(count(".req"), 0u);
    EXPECT_TRUE(runCached(box, exe, {"-D*"}).logHas("appcache.archive=mapped"));
}

// Without the Vars key the start is exactly today's: no cache, no archive, no option of its own
// for the VM; and a VM too old or no real runtime (the fake VM) gets no archive options either.
TEST_F(realjvm, AppCacheOffOrNoArchiveFeatureStartsAsToday) {
    if (target().windows) GTEST_SKIP() << kWindowsSkip;
    Sandbox box;
    fs::remove_all(box.path("cache"));
    const std::string log = box.path("load.log");
    const std::string exe = writePackage(box, helloSpec(false, false, log), "plain");
    const RunResult run = runCached(box, exe, {"-D*"});
    EXPECT_EQ(run.code, 0);
    for (const std::string& line : run.log()) EXPECT_NE(line.rfind("appcache", 0), 0u) << line;
    EXPECT_NE(run.out.find("!extracted=app.jar"), std::string::npos) << run.out;
    EXPECT_FALSE(exists(box.path("cache/carrier/apps")));

    // The fake VM: the jars are cached, the VM gets no archive option.
    auto spec = helloSpec(false, true, log);
    const std::string fake = writePackage(box, spec, "fake");
    RunOptions options = box.options();
    options.env["XDG_CACHE_HOME"] = box.path("cache");
    const RunResult faked = runExe(fake, {"-D*", "-jvm:" + target().library("carrier_fakejvm")}, options);
    bool planned = false;
    for (const std::string& line : faked.log()) planned = planned || line.rfind("appcache.archive=none", 0) == 0;
    EXPECT_TRUE(planned) << faked.out;
    EXPECT_EQ(faked.out.find("SharedArchiveFile"), std::string::npos);
    EXPECT_EQ(faked.out.find("DumpLoadedClassList"), std::string::npos);
}

// Elevated (root) with a cache folder that a lesser user owns: the cache is not used and the
// jars are written into the run's folder, as the runtime cache does.
TEST_F(realjvm, AppCacheElevatedFollowsTheTrustRules) {
    if (target().windows) GTEST_SKIP() << kWindowsSkip;
    if (geteuid() != 0) GTEST_SKIP() << "needs root (run as root on CI)";
    Sandbox box;
    fs::remove_all(box.path("cache"));
    fs::create_directories(box.path("cache"));
    // nobody's folder: a user with fewer rights than root could change what it holds
    ASSERT_EQ(chown(box.path("cache").c_str(), 65534, 65534), 0);
    const std::string log = box.path("load.log");
    const std::string exe = writePackage(box, helloSpec(false, true, log), "hello");
    const RunResult run = runCached(box, exe, {"-D*", "a"});
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_NE(run.out.find("Hello"), std::string::npos);
    EXPECT_NE(run.out.find("!extracted=app.jar"), std::string::npos) << run.out;
    EXPECT_FALSE(exists(box.path("cache/carrier")));
}

}  // namespace
}  // namespace e2e
