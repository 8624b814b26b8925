// The way out and the clean-up child under attack and under load: links at the
// folder's name or swapped in during the walk, long paths, killed launchers,
// an abort while exiting, many launchers at once.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <chrono>
#include <future>
#include <set>
#include <sstream>

#include "harness.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
namespace pack = carrier::pack;

pack::FileEntry textFile(const std::string& path, const std::string& content) {
    return {path, Bytes(content.begin(), content.end())};
}

std::string fakeJvm() { return targetPath(target().library("carrier_fakejvm")); }

// A folder outside the launcher's reach whose files must survive every run.
struct Outside {
    explicit Outside(const Sandbox& box) : dir(box.path("outside")) {
        fs::create_directories(dir + "/deep");
        writeBytes(dir + "/held.txt", Bytes{'o'}, false);
        writeBytes(dir + "/precious.txt", Bytes{'k'}, false);
        writeBytes(dir + "/deep/also.txt", Bytes{'k'}, false);
    }
    std::vector<std::string> files() const { return listTree(dir); }
    static std::vector<std::string> all() { return {"deep/", "deep/also.txt", "held.txt", "precious.txt"}; }
    std::string dir;
};

// The temporary folders (name pattern X...) in the sandbox's temporary path.
std::vector<std::string> tempFolders(const Sandbox& box) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(box.temp(), ec)) {
        const std::string name = e.path().filename().string();
        if (!name.empty() && name[0] == 'X') out.push_back(name);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// A link planted at the name the next launcher will give its folder is never
// walked, and does not stop the start: the folder gets an unforeseeable name.
// A dangling link takes the name as well as one to a folder.
TEST(Cleanup, APlantedLinkAtTheFolderNameIsNeverWalked) {
    for (const bool dangling : {false, true}) {
        SCOPED_TRACE(dangling ? "a dangling link" : "a link to a folder");
        Sandbox box;
        const Outside outside(box);
        auto spec = baseSpec("main=x.Y\n");
        spec.files = {textFile("a.txt", "a")};
        const std::string exe = writePackage(box, spec);
        const std::string info = box.path("info"), go = box.path("go");

        // The helper starts the launcher held, tells its process id and clock, and
        // lets it go once the links are in place.
        auto run = std::async(std::launch::async, [&] {
            return runExe(target().installer,
                          {"--suspended", targetPath(info), targetPath(go), targetPath(exe), "-D*", "-Q*"},
                          box.options());
        });
        ASSERT_TRUE(waitUntil([&] { return exists(info); }, 30000));
        unsigned pid = 0, seconds = 0;
        std::istringstream(readFile(info)) >> std::hex >> pid >> seconds;
        for (unsigned s = seconds; s < seconds + 4; ++s) {
            char leaf[32];
            std::snprintf(leaf, sizeof leaf, "X%X%X", s & 0xFFFFu, pid);
            fs::create_directory_symlink(dangling ? box.path("nowhere") : outside.dir, box.temp() + "/" + leaf);
        }
        writeBytes(go, Bytes{}, false);
        const RunResult r = run.get();
        EXPECT_EQ(r.code, 10) << r.out;
        EXPECT_TRUE(r.logHas("C.exiting"));
        const std::string used = r.logValue("temp.folder.retry");
        ASSERT_NE(used, "<no temp.folder.retry line>") << r.out;
        const std::string leaf = used.substr(used.find_last_of("/\\") + 1);
        EXPECT_EQ(r.logValue("temp.folder"), used.substr(0, used.size() - 17)) << "the plain name is tried first";
        EXPECT_EQ(leaf.size(), r.logValue("temp.folder").size() - used.find_last_of("/\\") - 1 + 17) << used;
        EXPECT_TRUE(waitGone(hostPath(used), 20000)) << "the folder it made goes as ever";
        // A child would have started before the launcher ended; give it the time
        // it would need to do harm.
        EXPECT_FALSE(waitUntil([&] { return outside.files() != Outside::all(); }, dangling ? 0 : 3000));
        EXPECT_EQ(outside.files(), Outside::all());
        EXPECT_EQ(tempFolders(box).size(), 4u) << "the links stay where they were planted";
        EXPECT_FALSE(exists(box.path("nowhere"))) << "nothing made where a link points";
    }
}

// The link-swap race: while the child waits for a file that is still held,
// the folder it is walking is renamed and a link to another folder takes its
// name. Nothing behind the link is touched.
TEST(Cleanup, AFolderSwappedForALinkDuringTheWalkIsNeverFollowed) {
    Sandbox box;
    const Outside outside(box);
    auto spec = baseSpec("main=x.Y\n");
    spec.files = {textFile("held.txt", "inside"), textFile("other.txt", "x")};
    spec.installer = pack::FileEntry{exeName("setup"), readBytes(target().installer)};
    const std::string exe = writePackage(box, spec);
    const std::string waiting = box.path("waiting"), release = box.path("release");
    auto options = box.options();
    if (target().windows) {
        options.env["CARRIER_TEST_INSTALLER_HOLD"] = "until:" + targetPath(release);
    } else {
        options.env["LD_PRELOAD"] = target().buildDir + "/tests/installer/libcarrier_test_hold.so";
        options.env["ASAN_OPTIONS"] = "verify_asan_link_order=0:detect_leaks=0";
        options.env["CARRIER_TEST_HOLD_NAME"] = "held.txt";
        options.env["CARRIER_TEST_HOLD_WAITING"] = waiting;
        options.env["CARRIER_TEST_HOLD_RELEASE"] = release;
    }
    const RunResult r = runExe(exe, {"-D*", "-Q*"}, options);
    EXPECT_EQ(r.code, 15) << r.out;
    const std::string folder = hostPath(r.logValue("temp.folder"));
    ASSERT_TRUE(exists(folder + "/held.txt"));
    // On POSIX the child has met the held file once the shim says so; on
    // Windows the helper holds it from before the launcher ended.
    if (!target().windows) {
        ASSERT_TRUE(waitUntil([&] { return exists(waiting); }, 20000));
    }

    const std::string moved = folder + ".moved";
    ASSERT_EQ(std::rename(folder.c_str(), moved.c_str()), 0);
    fs::create_directory_symlink(outside.dir, folder);
    writeBytes(release, Bytes{}, false);

    // The child now either deletes the real held file (through the folder it
    // holds) or would reach through the link.
    waitUntil([&] { return !exists(moved + "/held.txt") || !exists(outside.dir + "/held.txt"); },
              target().windows ? 3000 : 20000);
    EXPECT_EQ(outside.files(), Outside::all());
    if (!target().windows) {
        EXPECT_FALSE(exists(moved + "/held.txt")) << "the held folder is still cleaned";
    }
    fs::remove(folder);
}

// Where files in use can be deleted, the launcher removes its own folder before it ends and
// starts no child; on Windows the child does it once the launcher has ended.
TEST(Cleanup, TheFolderIsGoneAsTheLauncherEnds) {
    Sandbox box;
    auto spec = baseSpec("main=x.Y\n");
    spec.files = {textFile("lib/deep/a.txt", "a"), textFile("b.txt", "b")};
    const std::string exe = writePackage(box, spec);
    const RunResult r = runExe(exe, {"-D*", "-Q*", "-jvm:" + fakeJvm()}, box.options());
    EXPECT_EQ(r.code, 0) << r.out;
    const std::string folder = hostPath(r.logValue("temp.folder"));
    if (target().windows) {
        EXPECT_EQ(r.logValue("temp.removed"), "<no temp.removed line>");
        EXPECT_TRUE(waitGone(folder, 20000));
    } else {
        EXPECT_EQ(r.logValue("temp.removed"), "yes");
        EXPECT_FALSE(exists(folder));
    }
    EXPECT_TRUE(tempFolders(box).empty());
}

TEST(Cleanup, LongPathsAreRemovedWhole) {
    Sandbox box;
    // Folders the application made, far below the folder.
    auto spec = baseSpec("main=x.Y\n");
    spec.installer = pack::FileEntry{exeName("setup"), readBytes(target().installer)};
    const std::string exe = writePackage(box, spec);
    auto options = box.options();
    options.env["CARRIER_TEST_INSTALLER_DEEP"] = "6";
    const RunResult r = runExe(exe, {"-D*", "-Q*"}, options);
    EXPECT_EQ(r.code, 15) << r.out;
    EXPECT_TRUE(waitGone(hostPath(r.logValue("temp.folder")), 20000));
    EXPECT_TRUE(tempFolders(box).empty());

    // A hand-typed clean-up of a run folder whose files lie deeper than 260 characters.
    const std::string top = box.temp() + "/X1A2B";
    std::string bottom = top;
    for (int i = 0; i < 5; ++i) bottom += "/" + std::string(60, static_cast<char>('p' + i));
    fs::create_directories(bottom);
    writeBytes(bottom + "/file.txt", Bytes{'x'}, false);
    writeBytes(top + "/near.txt", Bytes{'x'}, false);
    writeBytes(top + "/.carrier-lock", Bytes{'1'}, false);
    const RunResult d = runExe(exe, {"-deltree*", targetPath(top), "X1A2B"}, box.options());
    EXPECT_EQ(d.code, 0);
    EXPECT_FALSE(exists(top));
    EXPECT_TRUE(exists(box.temp()));
}

// The clean-up switch is on every package's command line, so anyone can give it any folder: it
// removes only a run folder of this launcher (its name in the temporary path, its mark, its
// user's own), and leaves everything else as it was.
TEST(Cleanup, TheCleanUpSwitchRemovesOnlyRunFolders) {
    Sandbox box;
    const std::string exe = writePackage(box, baseSpec("main=x.Y\n"));
    const auto plant = [&](const std::string& folder, bool mark) {
        fs::create_directories(folder + "/sub");
        writeBytes(folder + "/sub/file.txt", Bytes{'x'}, false);
        if (mark) writeBytes(folder + "/.carrier-lock", Bytes{'1'}, false);
    };
    struct Case {
        std::string folder;  // host path
        std::string pattern;
        bool mark;
    };
    const std::vector<Case> refused = {
        {box.path("tree"), "tree", true},                     // outside the temporary path
        {box.path("X5F5F"), "X5F5F", true},                   // a run folder's name outside it
        {box.temp() + "/unrelated", "unrelated", true},       // not a run folder's name
        {box.temp() + "/X7A7A", "X7A7A", false},              // no mark
        {box.temp() + "/X8B8B", "X8", true},                  // a pattern that is not its name
        {box.temp() + "/X9C9C/sub/..", "X9C9C", true},        // not the folder itself
    };
    for (const Case& c : refused) {
        const std::string real = c.folder.substr(0, c.folder.find("/sub/.."));
        plant(real, c.mark);
        const RunResult d = runExe(exe, {"-deltree*", targetPath(c.folder), c.pattern}, box.options());
        EXPECT_EQ(d.code, 0);
        EXPECT_TRUE(exists(real + "/sub/file.txt")) << c.folder;
    }
    plant(box.temp() + "/XACAC", true);
    runExe(exe, {"-deltree*", targetPath(box.temp() + "/XACAC"), "XACAC"}, box.options());
    EXPECT_FALSE(exists(box.temp() + "/XACAC"));
}

// Runs the package until the test kills it; returns once its folder is marked.
struct Lingering {
    Lingering(const Sandbox& box, const std::string& exe) {
        auto options = box.options();
        options.started = [this](int p) { pid = p; };
        const auto before = tempFolders(box);
        run = std::async(std::launch::async, [exe, options] {
            return runExe(exe, {"-D*", "-Q*", "-jvm:" + fakeJvm()}, options);
        });
        waitUntil(
            [&] {
                for (const auto& f : tempFolders(box)) {
                    if (std::find(before.begin(), before.end(), f) == before.end() &&
                        exists(box.temp() + "/" + f + "/.carrier-lock") &&
                        fs::file_size(box.temp() + "/" + f + "/.carrier-lock") > 0) {
                        folder = f;
                        return true;
                    }
                }
                return false;
            },
            30000);
    }
    ~Lingering() {
        if (run.valid()) kill();
    }
    RunResult kill() {
        waitUntil([&] { return pid.load() != 0; }, 30000);
        ::kill(-pid.load(), SIGKILL);
        return run.get();
    }
    std::atomic<int> pid{0};
    std::string folder;
    std::future<RunResult> run;
};

TEST(Cleanup, AKilledLaunchersFolderIsRemovedByTheNextStart) {
    Sandbox box;
    auto spec = baseSpec("main=x.Y\nfakejvm=linger:60000\n");
    spec.files = {textFile("lib/a.jar", "a"), textFile("b.txt", "b")};
    const std::string exe = writePackage(box, spec);
    // Folders of the same name pattern that are not abandoned launcher folders.
    fs::create_directories(box.temp() + "/XDEAD1/sub");
    writeBytes(box.temp() + "/XDEAD1/sub/file.txt", Bytes{'u'}, false);
    fs::create_directories(box.temp() + "/XBEEF2");
    writeBytes(box.temp() + "/XBEEF2/.carrier-lock", Bytes{}, false);

    Lingering killed(box, exe);
    ASSERT_FALSE(killed.folder.empty());
    const RunResult k = killed.kill();
    EXPECT_EQ(k.code, 128 + SIGKILL);
    ASSERT_TRUE(exists(box.temp() + "/" + killed.folder)) << "a killed launcher leaves its folder";

    Lingering alive(box, exe);
    ASSERT_FALSE(alive.folder.empty());
    EXPECT_FALSE(exists(box.temp() + "/" + killed.folder)) << "the second start removed it";
    std::vector<std::string> expected{alive.folder, "XBEEF2", "XDEAD1"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(tempFolders(box), expected);

    // A start while the other still runs leaves its folder alone.
    auto plain = baseSpec("main=x.Y\n");
    const std::string other = writePackage(box, plain, "other");
    const RunResult o = runExe(other, {"-D*", "-Q*"}, box.options());
    EXPECT_EQ(o.code, 10) << o.out;
    EXPECT_FALSE(o.logHas("temp.abandoned=" + alive.folder));
    EXPECT_TRUE(exists(box.temp() + "/" + alive.folder + "/b.txt"));
    EXPECT_TRUE(waitGone(hostPath(o.logValue("temp.folder")), 20000));

    alive.kill();
    const RunResult after = runExe(other, {"-D*", "-Q*"}, box.options());
    EXPECT_TRUE(after.logHas("temp.abandoned=" + alive.folder)) << after.out;
    EXPECT_TRUE(waitGone(hostPath(after.logValue("temp.folder")), 20000));
    EXPECT_EQ(tempFolders(box), (std::vector<std::string>{"XBEEF2", "XDEAD1"}));
    EXPECT_TRUE(exists(box.temp() + "/XDEAD1/sub/file.txt"));
}

// The clean-up switch given the folder of a start that still runs waits for that start to end
// (within its own time budget) before it removes anything, and then removes the folder.
TEST(Cleanup, TheCleanUpSwitchWaitsForTheFoldersStartToEnd) {
    Sandbox box;
    auto spec = baseSpec("main=x.Y\nfakejvm=linger:60000\n");
    spec.files = {textFile("lib/a.jar", "a"), textFile("b.txt", "b")};
    const std::string exe = writePackage(box, spec);
    Lingering alive(box, exe);
    ASSERT_FALSE(alive.folder.empty());
    const std::string folder = box.temp() + "/" + alive.folder;
    auto cleanUp = std::async(std::launch::async, [&] {
        return runExe(exe, {"-deltree*", targetPath(folder), alive.folder}, box.options());
    });
    EXPECT_EQ(cleanUp.wait_for(std::chrono::milliseconds(1500)), std::future_status::timeout)
        << "the clean-up waits while the start runs";
    EXPECT_TRUE(exists(folder + "/b.txt")) << "nothing of a running start's folder is removed";
    alive.kill();
    const RunResult d = cleanUp.get();
    EXPECT_EQ(d.code, 0) << d.out;
    EXPECT_FALSE(exists(folder)) << "removed once its start has ended" << d.out;
}

// A VM whose exit handler would call the abort hook on the thread that is
// already inside the exit path: the process ends once, with the first code, and
// starts one child. It ends without running exit handlers (other threads may
// still use what they would tear down), so that handler never runs at all.
TEST(Cleanup, AnAbortWhileExitingEndsTheProcessOnce) {
    Sandbox box;
    const std::string exe = writePackage(box, baseSpec("main=x.Y\nfakejvm=exit-abort:7\n"));
    auto options = box.options();
    options.timeoutMs = 30000;
    const RunResult r = runExe(exe, {"-D*", "-Q*", "-jvm:" + fakeJvm()}, options);
    ASSERT_FALSE(r.timedOut) << r.out;
    EXPECT_EQ(r.code, 7) << r.out;
    const auto lines = r.log();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "C.exiting"), 1) << r.out;
    EXPECT_FALSE(r.logHas("C.exit.again(666)")) << r.out;
    EXPECT_TRUE(waitGone(hostPath(r.logValue("temp.folder")), 20000));
}

TEST(Cleanup, FiftyLaunchesAtOnceAllRunAndLeaveNothing) {
    Sandbox box;
    auto spec = baseSpec("main=x.Y\n");
    spec.files = {textFile("lib/a.jar", "a"), textFile("b.txt", "b")};
    const std::string exe = writePackage(box, spec);
    std::vector<std::future<RunResult>> runs;
    for (int i = 0; i < 50; ++i) {
        runs.push_back(std::async(std::launch::async, [&] {
            auto options = box.options();
            options.timeoutMs = 240000;
            return runExe(exe, {"-D*", "-Q*", "-jvm:" + fakeJvm()}, options);
        }));
    }
    std::set<std::string> folders;
    for (auto& run : runs) {
        const RunResult r = run.get();
        EXPECT_EQ(r.code, 0) << r.out;
        folders.insert(r.logValue("temp.folder"));
    }
    EXPECT_EQ(folders.size(), 50u);
    EXPECT_TRUE(waitUntil([&] { return tempFolders(box).empty(); }, 60000)) << tempFolders(box).size();
}

}  // namespace
}  // namespace e2e
