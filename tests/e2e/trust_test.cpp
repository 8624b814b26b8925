// A launcher started as root next to a user with fewer rights: nothing that user can change
// decides what runs. The tests run as root with a throwaway user who owns the planted folders;
// they skip without root, and on Windows, whose elevated starts keep rules of their own.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "harness.h"
#include "pack/java/runtime_image.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
namespace pack = carrier::pack;

constexpr const char kUser[] = "carrier-probe";

// The throwaway user, made for these tests and removed after them.
class Trust : public testing::Test {
protected:
    static void SetUpTestSuite() {
        if (geteuid() != 0) return;
        if (getpwnam(kUser) == nullptr) {
            made_ = std::system((std::string("useradd -M -d /nonexistent -s /usr/sbin/nologin ") + kUser +
                                 " >/dev/null 2>&1")
                                    .c_str()) == 0;
        }
        if (const passwd* pw = getpwnam(kUser)) uid_ = pw->pw_uid;
    }
    static void TearDownTestSuite() {
        if (made_) std::system((std::string("userdel ") + kUser + " >/dev/null 2>&1").c_str());
        made_ = false;
    }
    void SetUp() override {
        const std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
        const bool both = name == "AnotherUsersRunFoldersAreLeftAlone";
        const bool windowsOnly = name.rfind("UnderUac", 0) == 0;
        if (target().windows && !both && !windowsOnly)
            GTEST_SKIP() << "Linux folders and links; UnderUac* are the Windows cases";
        if (!target().windows && windowsOnly) GTEST_SKIP() << "Windows tokens and account control";
        if (geteuid() != 0) GTEST_SKIP() << "needs root, to start the launcher as root beside another user";
        if (uid_ == 0) GTEST_SKIP() << "could not make the throwaway user " << kUser;
    }
    // Gives path (not following a link) to the throwaway user.
    static void give(const std::string& path) { ASSERT_EQ(lchown(path.c_str(), uid_, uid_), 0) << path; }
    static uid_t uid_;
    static bool made_;
};
uid_t Trust::uid_ = 0;
bool Trust::made_ = false;

std::string fakeJvm() { return target().library("carrier_fakejvm"); }

// A JDK folder the way the catalog and JAVA_HOME name them, with the VM test double as its library.
std::string placeJdk(const std::string& folder, const std::string& version = "17.0.6") {
    fs::create_directories(folder + "/lib/server");
    fs::copy_file(fakeJvm(), folder + "/lib/server/libjvm.so", fs::copy_options::overwrite_existing);
    std::ofstream(folder + "/release") << "JAVA_VERSION=\"" << version << "\"\n";
    return folder + "/lib/server/libjvm.so";
}

std::string recorded(const std::string& recordFile, const std::string& key) {
    std::ifstream in(recordFile);
    std::string line;
    while (std::getline(in, line))
        if (line.compare(0, key.size() + 1, key + "=") == 0) return line.substr(key.size() + 1);
    return "<none>";
}

// The VM library is loaded by the path that was checked. A link of the user's on the way to a
// root-owned runtime is read once, when the path is resolved for the check; the library is then
// loaded by the resolved path, so flipping the link after the check changes nothing. The same
// link pointing at the user's own library from the start is refused.
TEST_F(Trust, TheVmLibraryLoadedIsTheOneThatWasChecked) {
    Sandbox box;
    const std::string good = placeJdk(box.path("system-jdk"));
    const std::string mine = box.path("mine");
    fs::create_directories(mine);
    const std::string evil = placeJdk(mine + "/evil-jdk");
    for (const std::string& p : {mine, mine + "/evil-jdk", mine + "/evil-jdk/lib", mine + "/evil-jdk/lib/server", evil})
        give(p);
    fs::create_directory_symlink(box.path("system-jdk"), mine + "/jdk");
    give(mine + "/jdk");
    const std::string exe = writePackage(box, baseSpec("main=x.Y\n"));
    const std::string through = mine + "/jdk/lib/server/libjvm.so";

    auto options = box.options();
    const std::string record = box.path("vm.record");
    options.env["CARRIER_FAKEJVM_RECORD"] = record;
    const RunResult r = runExe(exe, {"-D*", "-Q*", "-jvm:" + through}, options);
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(r.logValue("jvm.checked"), good) << r.out;
    EXPECT_EQ(recorded(record, "library"), good) << "the loader was given the checked path, not the user's link";

    fs::remove(mine + "/jdk");
    fs::create_directory_symlink(mine + "/evil-jdk", mine + "/jdk");
    give(mine + "/jdk");
    fs::remove(record);
    auto reported = options;
    reported.env["PATH"] = "/nonexistent";  // the report's recovery opens no browser
    const RunResult refused = runExe(exe, {"-D*", "-jvm:" + through}, reported);
    EXPECT_EQ(refused.code, 16) << refused.out;
    EXPECT_NE(refused.report().find("16: The Java VM DLL or a folder above it can be changed by users with fewer "
                                    "rights than this process"),
              std::string::npos)
        << refused.report();
    EXPECT_NE(refused.report().find(through), std::string::npos) << "the report names the path";
    EXPECT_FALSE(exists(record)) << "the user's library never ran";

    // A runtime beside the executable in a folder of the user's is refused the same way.
    fs::remove(mine + "/jdk");
    fs::create_directory_symlink(box.path("system-jdk"), mine + "/jdk");
    give(mine + "/jdk");
    const RunResult plain = runExe(exe, {"-D*", "-Q*", "-jvm:" + good}, options);
    EXPECT_EQ(plain.code, 0) << plain.out;
}

// Packages of the registered-runtimes search take JAVA_HOME and the catalog roots from the
// environment, which sudo may keep: as root, a runtime there that the user can change is passed
// over, and the machine's own is taken.
TEST_F(Trust, TheLegacySearchPassesOverRuntimesTheUserCanChange) {
    Sandbox box;
    const std::string home = box.path("home");
    fs::create_directories(home + "/jdks");
    give(home);
    give(home + "/jdks");
    const std::string userJdk = placeJdk(home + "/jdks/jdk-17");
    const std::string machineJdk = placeJdk(box.path("machine/jdk-17"), "17.0.5");
    const std::string exe = writePackage(box, baseSpec("main=x.Y\nminver=17\n"));

    auto options = box.options();
    options.env["JAVA_HOME"] = home + "/jdks/jdk-17";
    options.env["CARRIER_JVM_ROOTS"] = home + "/jdks";
    const RunResult userOnly = runExe(exe, {"-D*", "-Q*"}, options);
    EXPECT_EQ(userOnly.code, 10) << userOnly.out;
    EXPECT_TRUE(userOnly.logHas("jvm.untrusted=" + userJdk)) << userOnly.out;
    EXPECT_EQ(userOnly.logValue("jvm"), "<no jvm line>");

    options.env["CARRIER_JVM_ROOTS"] = home + "/jdks:" + box.path("machine");
    const RunResult both = runExe(exe, {"-D*", "-Q*"}, options);
    EXPECT_EQ(both.code, 0) << both.out;
    EXPECT_EQ(both.logValue("jvm"), machineJdk) << both.out;
}

// Root with the user's XDG_CACHE_HOME: the user owns the folder above the cache and could swap
// the cached runtime for their own copy, so the runtime is unpacked for the run instead.
TEST_F(Trust, ACacheInTheUsersFoldersIsNotUsedAsRoot) {
    Sandbox box;
    const std::string image = box.path("image");
    placeJdk(image);
    fs::create_directories(image + "/bin");
    writeBytes(image + "/bin/java", Bytes(64, 0x90), true);
    fs::create_directories(image + "/lib");
    writeBytes(image + "/lib/modules", Bytes(1000, 0x42), false);
    pack::PackageSpec spec = baseSpec("main=app.Main\n");
    spec.runtimeImage.emplace();
    size_t files = 0;
    ASSERT_EQ(pack::readRuntimeImage(image, *spec.runtimeImage, &files).error(), "");
    const std::string exe = writePackage(box, spec);

    const std::string cache = box.path("user-cache");
    fs::create_directories(cache);
    give(cache);
    auto options = box.options();
    options.env["XDG_CACHE_HOME"] = cache;
    options.env["PATH"] = "/nonexistent";
    const RunResult r = runExe(exe, {"-D*"}, options);
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_TRUE(r.logHas("runtime.cache.refused=" + cache)) << r.out;
    EXPECT_EQ(r.logValue("jvm"), r.logValue("temp.folder") + "/runtime/lib/server/libjvm.so") << r.out;
    EXPECT_FALSE(exists(cache + "/carrier")) << "nothing written to the user's folder";

    // The user's HOME without a cache folder yet: the check comes first, and nothing is made
    // there (a ~/.cache of root's would keep the user out of their own cache).
    const std::string home = box.path("user-home");
    fs::create_directories(home);
    give(home);
    auto withHome = options;
    withHome.env["XDG_CACHE_HOME"] = "\x01";  // unset
    withHome.env["HOME"] = home;
    const RunResult fromHome = runExe(exe, {"-D*"}, withHome);
    EXPECT_EQ(fromHome.code, 0) << fromHome.out;
    EXPECT_TRUE(fromHome.logHas("runtime.cache.refused=" + home + "/.cache")) << fromHome.out;
    EXPECT_TRUE(fs::is_empty(home)) << "no ~/.cache made in the user's home";

    // The same cache in root's own folders is used as ever.
    const std::string own = box.path("root-cache");
    fs::create_directories(own);
    options.env["XDG_CACHE_HOME"] = own;
    const RunResult cached = runExe(exe, {"-D*"}, options);
    EXPECT_EQ(cached.code, 0) << cached.out;
    EXPECT_TRUE(cached.logHas("runtime.cache=extracted")) << cached.out;
}

// Root with the user's TMPDIR: the user could swap the run folder for one holding their own
// jar between its creation and the class loading. The run goes to the system's folder instead.
TEST_F(Trust, ATemporaryFolderOfTheUsersIsNotUsedAsRoot) {
    Sandbox box;
    const std::string tmp = box.path("user-tmp");
    fs::create_directories(tmp);
    give(tmp);
    const std::string exe = writePackage(box, baseSpec("main=x.Y\n"));
    auto options = box.options();
    options.env["TMPDIR"] = tmp;
    const RunResult r = runExe(exe, {"-D*", "-Q*", "-jvm:" + fakeJvm()}, options);
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(r.logValue("temp.path"), "/tmp/") << r.out;
    EXPECT_TRUE(fs::is_empty(tmp)) << "nothing made in the user's folder";
    EXPECT_FALSE(exists(r.logValue("temp.folder"))) << "the run's folder went with it";
}

// The executable's folder is on the class path (and the library path and PATH), and "jars" items with a
// leading full stop lie beside it. Root starting a package from a folder of the user's: the folder is left
// off all three; a jar of the package's there ends the start with error 25, which names it; an inherited
// CLASSPATH ("useclasspath", kept by sudo) keeps only what root alone can change. From root's own
// folder everything is used as ever, by its resolved path.
TEST_F(Trust, TheExecutablesFolderIsUsedOnlyWhenNoLesserUserCanChangeIt) {
    Sandbox box;
    const std::string mine = box.path("mine");
    const std::string own = box.path("own");
    for (const std::string& folder : {mine, own}) {
        fs::create_directories(folder + "/lib");
        writeBytes(folder + "/lib/dep.jar", Bytes(16, 0x50), false);
    }
    for (const std::string& p : {mine, mine + "/lib", mine + "/lib/dep.jar"}) give(p);
    const std::string plain = writePackage(box, baseSpec("main=x.Y\n"), "plain");
    const std::string withJar = writePackage(box, baseSpec("main=x.Y\njars=./lib/dep.jar;./lib/gone.jar\n"), "jar");
    const std::string inheriting = writePackage(box, baseSpec("main=x.Y\nuseclasspath=\nexecwd=\n"), "inherit");
    for (const std::string& folder : {mine, own}) {
        for (const std::string& exe : {plain, withJar, inheriting})
            fs::copy_file(exe, folder + "/" + fs::path(exe).filename().string());
    }
    give(mine + "/plain");
    auto options = box.options();
    options.env["PATH"] = "/nonexistent";  // the report's recovery opens no browser
    const std::string list = ":";

    // A folder of the user's: on none of the three paths.
    const RunResult left = runExe(mine + "/plain", {"-D*", "-Q*", "-jvm:" + fakeJvm()}, options);
    EXPECT_EQ(left.code, 0) << left.out;
    EXPECT_TRUE(left.logHas("module.dir.untrusted=" + mine)) << left.out;
    EXPECT_EQ(left.logValue("java.class.path"), left.logValue("temp.folder")) << left.out;
    EXPECT_EQ(left.logValue("java.library.path"), left.logValue("temp.folder")) << left.out;
    EXPECT_EQ(left.logValue("path"), left.logValue("temp.folder") + list + "/nonexistent") << left.out;

    // A jar of the package's in that folder: refused by name before anything is loaded.
    const std::string record = box.path("vm.record");
    auto recorded = options;
    recorded.env["CARRIER_FAKEJVM_RECORD"] = record;
    const RunResult refused = runExe(mine + "/jar", {"-D*", "-jvm:" + fakeJvm()}, recorded);
    EXPECT_EQ(refused.code, 25) << refused.out;
    EXPECT_NE(refused.report().find("25: A class path file or a folder above it can be changed by users with fewer "
                                    "rights than this process"),
              std::string::npos)
        << refused.report();
    EXPECT_NE(refused.report().find(mine + "/./lib/dep.jar"), std::string::npos) << refused.report();
    EXPECT_FALSE(exists(record)) << "no VM was started";

    // The user's CLASSPATH entries, absolute and relative (read against the executable's folder, the
    // working folder with execwd), are left off; root's own are kept by their resolved paths.
    auto inherited = options;
    inherited.env["CLASSPATH"] = mine + "/lib/dep.jar" + list + own + "/lib/../lib/dep.jar" + list + "lib/dep.jar";
    const RunResult fromMine = runExe(mine + "/inherit", {"-D*", "-Q*", "-jvm:" + fakeJvm()}, inherited);
    EXPECT_EQ(fromMine.code, 0) << fromMine.out;
    EXPECT_EQ(fromMine.logValue("java.class.path"), fromMine.logValue("temp.folder") + list + own + "/lib/dep.jar")
        << fromMine.out;
    const auto lines = fromMine.log();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "classpath.untrusted=" + mine + "/lib/dep.jar"), 2)
        << "the absolute entry and the relative one" << fromMine.out;

    // From root's own folder: the folder, the package's jars (by their resolved paths; the missing
    // one too, as java -cp keeps it, since no lesser user can put it there) and the inherited
    // entries are all used.
    const RunResult ownJar = runExe(own + "/jar", {"-D*", "-Q*", "-jvm:" + fakeJvm()}, options);
    EXPECT_EQ(ownJar.code, 0) << ownJar.out;
    EXPECT_EQ(ownJar.logValue("java.class.path"),
              ownJar.logValue("temp.folder") + list + own + "/lib/dep.jar" + list + own + "/lib/gone.jar" + list + own)
        << ownJar.out;
    EXPECT_EQ(ownJar.logValue("java.library.path"), ownJar.logValue("temp.folder") + list + own) << ownJar.out;
    const RunResult ownInherit = runExe(own + "/inherit", {"-D*", "-Q*", "-jvm:" + fakeJvm()}, inherited);
    EXPECT_EQ(ownInherit.code, 0) << ownInherit.out;
    EXPECT_EQ(ownInherit.logValue("java.class.path"), ownInherit.logValue("temp.folder") + list + own + list + own +
                                                          "/lib/dep.jar" + list + own + "/lib/dep.jar")
        << ownInherit.out;

    // A folder that others may add to is no place for classes, even with its sticky bit.
    fs::permissions(own, fs::perms::others_write | fs::perms::sticky_bit, fs::perm_options::add);
    const RunResult open = runExe(own + "/plain", {"-D*", "-Q*", "-jvm:" + fakeJvm()}, options);
    EXPECT_EQ(open.code, 0) << open.out;
    EXPECT_TRUE(open.logHas("module.dir.untrusted=" + own)) << open.out;
    EXPECT_EQ(open.logValue("java.class.path"), open.logValue("temp.folder")) << open.out;
}

// Elevated under UAC (the full token in the tests' prefix with UAC on), where Wine gives the files of
// another Unix account the owner Anonymous Logon: the user's temporary folder gives way to the
// system's, and a package's jar in a folder of the user's ends the start with error 25 before a VM
// is loaded; from root's own folder the same package runs with the jar by its checked path.
TEST_F(Trust, UnderUacTheUsersFoldersGiveWayOrAreRefused) {
    Sandbox box;
    const std::string tmp = box.path("user-tmp");
    fs::create_directories(tmp);
    give(tmp);
    const std::string mine = box.path("mine");
    // Root's own folder, and the VM it names, on the prefix's drive, where every folder above them
    // is root's too, wherever the checkout lies (a clone in /tmp lies under a folder anyone may write).
    const std::string protectedRoot = hostPath("C:\\CarrierTrust");
    std::error_code ec;
    fs::remove_all(protectedRoot, ec);
    const std::string own = protectedRoot + "/own";
    const std::string ownVm = protectedRoot + "/vm/" + fs::path(fakeJvm()).filename().string();
    fs::create_directories(fs::path(ownVm).parent_path());
    fs::copy_file(fakeJvm(), ownVm);
    const std::string exe = writePackage(box, baseSpec("main=x.Y\njars=./lib/dep.jar\n"), "jar");
    for (const std::string& folder : {mine, own}) {
        fs::create_directories(folder + "/lib");
        writeBytes(folder + "/lib/dep.jar", Bytes(16, 0x50), false);
        fs::copy_file(exe, folder + "/jar.exe");
    }
    for (const std::string& p : {mine, mine + "/lib", mine + "/lib/dep.jar", mine + "/jar.exe"}) give(p);
    const std::string jvm = "-jvm:" + targetPath(ownVm);
    auto options = box.options();
    options.uac = true;

    useWineTemp(options, tmp);
    const RunResult moved = runExe(own + "/jar.exe", {"-D*", "-Q*", jvm}, options);
    useWineTemp(options, uacTempFolder());
    EXPECT_EQ(moved.code, 0) << moved.out;
    EXPECT_EQ(moved.logValue("temp.path"), "C:\\windows\\Temp\\") << moved.out;
    EXPECT_TRUE(fs::is_empty(tmp)) << "nothing made in the user's folder";
    EXPECT_TRUE(waitGone(hostPath(moved.logValue("temp.folder")), 30000)) << "the run's folder went with it";

    const std::string record = box.path("vm.record");
    auto recorded = options;
    recorded.env["CARRIER_FAKEJVM_RECORD"] = record;
    const RunResult refused = runExe(mine + "/jar.exe", {"-D*", jvm}, recorded);
    EXPECT_EQ(refused.code, 25) << refused.out;
    EXPECT_NE(refused.report().find(targetPath(mine) + "\\./lib/dep.jar"), std::string::npos) << refused.report();
    EXPECT_TRUE(refused.logHas("module.dir.untrusted=" + targetPath(mine))) << refused.out;
    EXPECT_FALSE(exists(record)) << "no VM was started";

    const RunResult ownJar = runExe(own + "/jar.exe", {"-D*", "-Q*", jvm}, options);
    EXPECT_EQ(ownJar.code, 0) << ownJar.out;
    EXPECT_EQ(ownJar.logValue("java.class.path"),
              ownJar.logValue("temp.folder") + ";" + targetPath(own) + "\\lib\\dep.jar;" + targetPath(own))
        << ownJar.out;
    fs::remove_all(protectedRoot, ec);
}

// Folders of another user are theirs: the start-up sweep neither walks nor removes a run folder
// of theirs that looks abandoned, and the clean-up switch refuses one. Under Wine too, which gives
// a file of another Unix user the owner Anonymous Logon.
TEST_F(Trust, AnotherUsersRunFoldersAreLeftAlone) {
    Sandbox box;
    const std::string exe = writePackage(box, baseSpec("main=x.Y\n"));
    for (const char* name : {"XAAAA1", "XBBBB2"}) {
        const std::string folder = box.temp() + "/" + name;
        fs::create_directories(folder + "/sub");
        writeBytes(folder + "/sub/file.txt", Bytes{'u'}, false);
        writeBytes(folder + "/.carrier-lock", Bytes{'1'}, false);
        for (const std::string& p : {folder, folder + "/sub", folder + "/sub/file.txt", folder + "/.carrier-lock"})
            give(p);
    }
    const RunResult r = runExe(exe, {"-D*", "-Q*", "-jvm:" + targetPath(fakeJvm())}, box.options());
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_FALSE(r.logHas("temp.abandoned=XAAAA1")) << r.out;
    EXPECT_TRUE(exists(box.temp() + "/XAAAA1/sub/file.txt"));

    runExe(exe, {"-deltree*", targetPath(box.temp() + "/XBBBB2"), "XBBBB2"}, box.options());
    EXPECT_TRUE(exists(box.temp() + "/XBBBB2/sub/file.txt"));
}

}  // namespace
}  // namespace e2e
