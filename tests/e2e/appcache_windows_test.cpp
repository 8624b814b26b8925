// The application cache's class-data archive on the real Windows VM (Temurin for Windows under
// Wine, fetched by tools/fetch_jre.sh into build/jre): made in the background after the first
// start, in the per-user cache under the profile, and mapped by the later start, as the VM's own
// class loading log shows. A VM start under Wine takes seconds: the test keeps to a few.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "harness.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

const std::string kHelloJar = std::string(CARRIER_LINUX_BUILD) + "/examples/hello/hello.jar";
const std::string kWindowsJre = std::string(CARRIER_SOURCE_DIR) + "/build/jre/windows-x64-21";

// The files of the cache whose names hold part (or end with it, for an extension).
std::vector<std::string> cacheFiles(const std::string& folder, const std::string& part) {
    std::vector<std::string> found;
    std::error_code ec;
    const bool ending = part.back() != '-';
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const size_t at = name.rfind(part);
        if (it->is_regular_file() && at != std::string::npos && (!ending || at + part.size() == name.size()))
            found.push_back(it->path().string());
    }
    std::sort(found.begin(), found.end());
    return found;
}

bool sharedInLog(const std::string& log, const std::string& cls) {
    return log.find(cls + " source: shared objects file") != std::string::npos;
}

// First start, later start; then a start whose archive stamp is gone records again while a
// read-only temporary file and a class list of a run that never finished lie beside it (what the
// launcher of before left at every start on Windows): the new archive replaces the read-only one,
// and nothing of the failed attempts stays.
TEST_F(realjvm, WindowsAppCacheArchiveIsMadeUsedAndLeavesNothingBehind) {
    if (target().name != "windows-x64") GTEST_SKIP() << "the Windows VM runs under the 64-bit Wine only";
    if (!exists(kWindowsJre + "/bin/server/jvm.dll"))
        GTEST_SKIP() << "no Temurin for Windows at " << kWindowsJre << " (tools/fetch_jre.sh windows-x64-21)";
    Sandbox box;
    fs::remove_all(box.path("cache"));
    fs::create_directories(box.path("cache"));
    auto spec = baseSpec("main=hello.Main\nownboot=1\nsysloader=1\nmx=auto\njars=app.jar\nappcache=1\nvmclasspath=1\nruntimesearch=wide\n"
                         "jop=-Xlog:class+load=info:file=load.log\n");
    spec.files.push_back({"app.jar", readBytes(kHelloJar)});
    spec.bootClass = readBytes(std::string(CARRIER_LINUX_BUILD) + "/boot/trovalinboot.class");
    const std::string exe = writePackage(box, spec, "hello");
    RunOptions options = box.options();
    options.cwd = box.dir();
    options.limited = true;  // as a user's programs run: the per-user cache is used
    options.env["LOCALAPPDATA"] = targetPath(box.path("cache"));
    options.env["JAVA_HOME"] = targetPath(kWindowsJre);
    options.timeoutMs = 120000;
    const std::string log = box.path("load.log");
    const auto archiveReady = [&] { return cacheFiles(box.path("cache"), ".ok").size() == 1; };

    const RunResult first = runExe(exe, {"-D*", "a"}, options);
    ASSERT_EQ(first.code, 0) << first.out << first.err;
    EXPECT_TRUE(first.logHas("appcache=written")) << first.out;
    EXPECT_FALSE(sharedInLog(readFile(log), "hello.Main"));
    ASSERT_TRUE(waitUntil(archiveReady, 180000)) << "no archive was made";

    const RunResult later = runExe(exe, {"-D*", "a"}, options);
    EXPECT_EQ(later.code, 0);
    EXPECT_TRUE(later.logHas("appcache.archive=mapped")) << later.out;
    EXPECT_TRUE(sharedInLog(readFile(log), "hello.Main")) << readFile(log).substr(0, 2000);
    EXPECT_NE(later.out.find("Hello"), std::string::npos) << later.out;

    ASSERT_EQ(cacheFiles(box.path("cache"), ".ok").size(), 1u);
    const std::string stamp = cacheFiles(box.path("cache"), ".ok")[0];
    const std::string archive = stamp.substr(0, stamp.size() - 3) + ".jsa";
    fs::remove(stamp);
    for (const char* leftover : {".tmp-4242", ".lst-4242"}) {
        writeBytes(archive + leftover, Bytes(4096, 'x'), false);
        chmod((archive + leftover).c_str(), 0444);
    }
    const RunResult again = runExe(exe, {"-D*", "a"}, options);
    EXPECT_EQ(again.code, 0);
    EXPECT_NE(again.out.find("appcache.archive=record"), std::string::npos) << again.out;
    ASSERT_TRUE(waitUntil(archiveReady, 180000)) << "no archive was made again";
    EXPECT_TRUE(waitUntil([&] { return cacheFiles(box.path("cache"), ".tmp-").empty(); }, 10000));
    EXPECT_TRUE(cacheFiles(box.path("cache"), ".lst-").empty());
    EXPECT_TRUE(cacheFiles(box.path("cache"), ".req").empty());
    EXPECT_EQ(cacheFiles(box.path("cache"), ".jsa"), std::vector<std::string>{archive});

    const RunResult mapped = runExe(exe, {"-D*"}, options);
    EXPECT_TRUE(mapped.logHas("appcache.archive=mapped")) << mapped.out;
    EXPECT_TRUE(sharedInLog(readFile(log), "hello.Main"));
}

}  // namespace
}  // namespace e2e
