// The temporary folder, the extracted files and the clean-up child.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>

#include "harness.h"
#include "pack/pe/win_resources.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
namespace pack = carrier::pack;

// Runs small packages and checks from outside what the launcher puts on disk and what its clean-up
// child takes away again. The folder is gone soon after a run, so most packages carry a test
// installer that environment variables tell to copy the folder, hold a file open or plant a link
// while the launcher waits. Tests take the folder's name from the "temp.folder" log line, turn it
// into a host path and poll until it disappears, because the child works on after the launcher has
// ended.
carrier::pack::FileEntry textFile(const std::string& path, const std::string& content) {
    return {path, Bytes(content.begin(), content.end())};
}

// A package whose installer copies the temporary folder away while the
// launcher runs, so the test can see what was extracted.
pack::PackageSpec snapshotPackage() {
    auto spec = baseSpec("main=x.Y\n");
    // The list covers a nested path whose parents must be made, a file of zero bytes, and one name
    // twice, where the later entry must win.
    spec.files = {textFile("top.txt", "top"), textFile("lib/native/x.dll", "x"), textFile("empty.txt", ""),
                  textFile("dup.txt", "first"), textFile("dup.txt", "second")};
    // No runtime is set up for these packages, so the launcher turns to the installer, still finds
    // none afterwards and ends with 15.
    spec.installer = pack::FileEntry{exeName("setup"), readBytes(target().installer)};
    return spec;
}

std::string leafOf(const std::string& folder) {
    // Without a separator find_last_of gives npos, and npos + 1 wraps to 0, so the whole string is
    // returned.
    const auto at = folder.find_last_of(target().windows ? '\\' : '/');
    return folder.substr(at + 1);
}

TEST(TempFolder, FilesAreExtractedIntoAFreshFolderThatTheChildRemoves) {
    Sandbox box;
    const std::string exe = writePackage(box, snapshotPackage());
    auto options = box.options();
    options.env["CARRIER_TEST_INSTALLER_SNAPSHOT"] = box.path("snapshot");
    const RunResult run = runExe(exe, {"-D*", "-Q*"}, options);
    EXPECT_EQ(run.code, 15) << run.out;

    const char sep = target().windows ? '\\' : '/';
    // The logged path ends in a separator and the sandbox's own does not, hence the one added
    // here.
    EXPECT_EQ(run.logValue("temp.path"), targetPath(box.temp()) + sep);
    const std::string folder = run.logValue("temp.folder");
    EXPECT_EQ(folder.rfind(run.logValue("temp.path"), 0), 0u);
    const std::string leaf = leafOf(folder);
    // An X and at least two upper-case hexadecimal digits: "X1F" passes, "X1" is too short and
    // "X1f" has a wrong character.
    EXPECT_TRUE(leaf.size() >= 3 && leaf[0] == 'X' &&
                leaf.find_first_not_of("0123456789ABCDEF", 1) == std::string::npos)
        << folder;
    // Entries are logged under their package names, with forward slashes on Windows too.
    for (const char* name : {"top.txt", "lib/native/x.dll", "empty.txt", "dup.txt"}) {
        EXPECT_TRUE(run.logHas(std::string("extracted=") + name)) << name;
    }
    EXPECT_TRUE(run.logHas("extracted=" + exeName("setup")));
    EXPECT_EQ(run.logValue("getjava"), folder + sep + exeName("setup"));

    // The extracted files, and the mark that says the folder is in use.
    EXPECT_EQ(listTree(box.path("snapshot")),
              (std::vector<std::string>{".carrier-lock", "dup.txt", "empty.txt", "lib/", "lib/native/",
                                        "lib/native/x.dll", exeName("setup"), "top.txt"}));
    EXPECT_EQ(readFile(box.path("snapshot/dup.txt")), "second");
    EXPECT_EQ(readFile(box.path("snapshot/lib/native/x.dll")), "x");

    // The child removes the folder after the launcher has returned, so its absence has to be
    // waited for; only then can the temporary path be expected to be empty.
    EXPECT_TRUE(waitGone(hostPath(folder), 20000)) << "clean-up child left " << folder;
    EXPECT_TRUE(listTree(box.temp()).empty());
}

TEST(TempFolder, AFailedFileGives41AndTheFolderIsStillRemoved) {
    Sandbox box;
    auto spec = baseSpec("main=x.Y\n");
    // "blocker" is extracted as a file, so the folder that "blocker/inner.txt" needs cannot be
    // made. "after.txt" follows it to show that one failed entry does not stop the later ones,
    // though the run still ends with 41.
    spec.files = {textFile("blocker", "a file"), textFile("blocker/inner.txt", "never"), textFile("after.txt", "a")};
    const std::string exe = writePackage(box, spec);
    const RunResult run = runExe(exe, {"-D*"}, box.options());
    EXPECT_EQ(run.code, 41);
    // The text is matched only up to "winerr=", which leaves the system's error number open.
    EXPECT_NE(run.report().find("ERROR #41: Unable to write a file to the temp folder [winerr="), std::string::npos)
        << run.out;
    EXPECT_NE(run.report().find("PROBLEM: Can not create folders/files on the hard drive"), std::string::npos);
    EXPECT_TRUE(run.logHas("extracted=after.txt"));
    EXPECT_TRUE(waitGone(hostPath(run.logValue("temp.folder")), 20000));
}

TEST(TempFolder, EntriesLeavingTheFolderCreateNothingOutsideIt) {
    Sandbox box;
    // The package is put together section by section on top of the bare launcher instead of by
    // buildPackage.
    Bytes bytes = readBytes(target().stub);
    pack::appendSection(bytes, 'V', Bytes{'a', '=', '1', '\n', 0});
    for (const std::string path : {"../escape.txt", "../../escape2.txt", "/abs.txt"}) {
        // The length byte counts the path and the zero byte after it: "../escape.txt" has 13
        // characters and is stored with 14. One byte holds it, so a path here can have at most 254
        // characters.
        Bytes entry{static_cast<uint8_t>(path.size() + 1)};
        for (char c : path) entry.push_back(static_cast<uint8_t>(c));
        for (int b : {0, 0, 0, 0, 0, 0, 1, 0, 0, 0, int{'E'}}) entry.push_back(static_cast<uint8_t>(b));
        // The entry must be complete before it is scrambled, as bytes added later would stay
        // plain.
        pack::scramble(entry);
        pack::appendSection(bytes, 'F', entry);
    }
    const auto stamp = pack::findStamp(bytes);
    // Four sections: one 'V' and three 'F'. The size is taken after the last of them was appended,
    // since the launcher checks both count and length and would otherwise end before it extracts
    // anything.
    ASSERT_EQ(pack::writeStamp(bytes, *stamp, 4, static_cast<int32_t>(bytes.size()), "Demo", "demo").error(), "");
    const std::string exe = box.path(exeName("evil"));
    writeBytes(exe, bytes, true);
    const RunResult run = runExe(exe, {"-D*", "-Q*"}, box.options());
    EXPECT_EQ(run.code, 41) << run.out;
    // This wait has to come before the listing below, in which a folder not yet removed would show
    // up.
    EXPECT_TRUE(waitGone(hostPath(run.logValue("temp.folder")), 20000));
    // From the launcher's folder in tmp, "../escape.txt" would land in tmp and "../../escape2.txt"
    // beside the package, so this one listing covers both. The absolute path needs its own check.
    EXPECT_EQ(listTree(box.dir()), (std::vector<std::string>{exeName("evil"), "tmp/"}));
    EXPECT_FALSE(exists("/abs.txt"));
}

TEST(TempFolder, ExecutablePathWithSpacesIsCleanedUp) {
    Sandbox box;
    // The child is the same executable started again, so the space in its name must survive on the
    // child's command line.
    const std::string exe = writePackage(box, snapshotPackage(), "my app");
    const RunResult run = runExe(exe, {"-D*", "-Q*"}, box.options());
    EXPECT_EQ(run.code, 15);
    EXPECT_TRUE(waitGone(hostPath(run.logValue("temp.folder")), 20000));
}

TEST(TempFolder, NoFolderAndNoChildWhenTheRunFailsEarly) {
    Sandbox box;
    auto spec = snapshotPackage();
    auto built = pack::buildPackage(spec);
    ASSERT_TRUE(built.ok());
    // One byte less than the stamped length is enough for error 90, which must come before the
    // folder is made.
    built->pop_back();
    const std::string exe = box.path(exeName("short"));
    writeBytes(exe, *built, true);
    const RunResult run = runExe(exe, {"-D*", "-Q*"}, box.options());
    EXPECT_EQ(run.code, 90);
    EXPECT_EQ(run.logValue("temp.folder"), "<no temp.folder line>");
    // Checked without waiting: no folder may have been made, so there is nothing for a child to
    // remove.
    EXPECT_TRUE(listTree(box.temp()).empty());
}

TEST(TempFolder, TwoLaunchersAtOnceGetTwoFoldersAndBothAreCleaned) {
    Sandbox box;
    const std::string exe = writePackage(box, snapshotPackage());
    // The async policy forces a thread for each run. The default policy may put a call off until
    // get(), and the two launchers would then run one after the other.
    auto first = std::async(std::launch::async, [&] { return runExe(exe, {"-D*", "-Q*"}, box.options()); });
    auto second = std::async(std::launch::async, [&] { return runExe(exe, {"-D*", "-Q*"}, box.options()); });
    const RunResult a = first.get(), b = second.get();
    EXPECT_EQ(a.code, 15);
    EXPECT_EQ(b.code, 15);
    EXPECT_NE(a.logValue("temp.folder"), b.logValue("temp.folder"));
    EXPECT_TRUE(waitGone(hostPath(a.logValue("temp.folder")), 20000));
    EXPECT_TRUE(waitGone(hostPath(b.logValue("temp.folder")), 20000));
}

}  // namespace
}  // namespace e2e

namespace e2e {
namespace {

TEST(TempFolder, ChildRetriesFilesThatAreStillHeldOpen) {
    if (!target().windows) GTEST_SKIP() << "an open file blocks its deletion on Windows only";
    Sandbox box;
    const std::string exe = writePackage(box, snapshotPackage());
    auto options = box.options();
    options.env["CARRIER_TEST_INSTALLER_HOLD"] = "1500";
    const RunResult run = runExe(exe, {"-D*", "-Q*"}, options);
    EXPECT_EQ(run.code, 15) << run.out;
    const std::string folder = hostPath(run.logValue("temp.folder"));
    // Shows that the child's first attempts really met a held file; had the folder been gone
    // already, the wait below would prove nothing about retries.
    EXPECT_TRUE(exists(folder + "/held.txt")) << "the held file must outlive the launcher";
    EXPECT_TRUE(waitGone(folder, 25000)) << "the child's retries must win once the file is free";
}

// The clean-up child outlives the launcher (here while a file of the folder is held): it holds
// none of the launcher's handles, so the pipe or file the launcher's output went to is free the
// moment the launcher has ended (a console package's "app.exe >out.txt" in a batch file, then
// "type out.txt"). The pipe's end is read while the child is still provably waiting.
TEST(TempFolder, TheChildHoldsNoneOfTheLaunchersHandles) {
    if (!target().windows) GTEST_SKIP() << "handle inheritance is Windows' own";
    Sandbox box;
    auto spec = snapshotPackage();
    carrier::pack::win::WindowsOptions console;
    console.console = true;
    // The options change the launcher's bytes inside the spec, so this must come before
    // writePackage copies them into the package.
    ASSERT_EQ(carrier::pack::win::applyWindowsOptions(spec.stub, console).error(), "");
    const std::string exe = writePackage(box, spec, "tool");
    const char* prefix = std::getenv("WINEPREFIX");
    // runExe sends output to files, which cannot show who still holds them, so the command is run
    // through a pipe here. The temporary path is not passed on, as the Sandbox constructor has
    // already put it in Wine's registry.
    const std::string command = "CARRIER_TEST_INSTALLER_HOLD=8000 WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml=' "
                                "WINEPREFIX='" +
                                std::string(prefix != nullptr && *prefix != '\0'
                                                ? prefix
                                                : std::string(CARRIER_SOURCE_DIR) + "/build/wineprefix") +
                                "' /usr/lib/wine/wine64 '" + exe + "' -Q* -D* </dev/null 2>/dev/null";
    FILE* out = popen(command.c_str(), "r");
    ASSERT_NE(out, nullptr);
    std::string text;
    char buf[4096];
    // fread returns 0 at the end of the pipe, which is reached only when the last process holding
    // its write end has closed it.
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, out)) > 0) text.append(buf, n);
    // The launcher has ended and nothing else holds its standard output: the folder, whose held
    // file keeps the child waiting for seconds yet, must still be there.
    std::vector<std::string> left;
    // Listed straight after the pipe's end. Had the child kept the pipe open, the loop would have
    // lasted until the folder was removed, and the list would be empty instead of holding one
    // entry.
    for (const auto& e : fs::directory_iterator(box.temp())) left.push_back(e.path().string());
    pclose(out);
    EXPECT_EQ(left.size(), 1u) << "standard output stayed open until the clean-up child had ended:\n" << text;
    // There is no RunResult here, so the raw log line with its leading "!" is looked for, as proof
    // that this run did make a folder.
    const auto at = text.find("!temp.folder=");
    ASSERT_NE(at, std::string::npos) << text;
    // These paths come from the host's own listing and need no hostPath.
    for (const std::string& folder : left) EXPECT_TRUE(waitGone(folder, 25000));
}

}  // namespace
}  // namespace e2e

namespace e2e {
namespace {

TEST(TempFolder, ChildRemovesALinkButNeverWhatItPointsTo) {
    Sandbox box;
    // Content at two depths, so that a clean-up that went through the link would show in the final
    // listing.
    fs::create_directories(box.path("outside/deep"));
    writeBytes(box.path("outside/precious.txt"), Bytes{'k'}, false);
    writeBytes(box.path("outside/deep/also.txt"), Bytes{'k'}, false);
    const std::string exe = writePackage(box, snapshotPackage());
    auto options = box.options();
    options.env["CARRIER_TEST_INSTALLER_LINK"] = targetPath(box.path("outside"));
    options.env["CARRIER_TEST_INSTALLER_LOG"] = box.path("installer.log");
    const RunResult run = runExe(exe, {"-D*", "-Q*"}, options);
    EXPECT_EQ(run.code, 15) << run.out;
    const std::string log = readFile(box.path("installer.log"));
    if (target().windows && log.find("link failed") != std::string::npos) {
        GTEST_SKIP() << "this Wine prefix cannot make directory links";
    }
    // The exact text means that the installer ran once and reported no failed link. Without a link
    // the checks below would pass for nothing, so the test stops here.
    ASSERT_EQ(log, "installer ran\n");
    EXPECT_TRUE(waitGone(hostPath(run.logValue("temp.folder")), 20000));
    // Compared only after the folder is gone, when the child has already dealt with the link.
    EXPECT_EQ(listTree(box.path("outside")), (std::vector<std::string>{"deep/", "deep/also.txt", "precious.txt"}));
}

}  // namespace
}  // namespace e2e
