/*
 * Checks how a Java runtime is found: first a private one named in the vars text, then an
 * override, then the catalog of installed runtimes, and at last an installer followed by a second
 * look at the catalog. The fixture builds small JDK folders in a scratch folder and points
 * CARRIER_JVM_ROOTS and JAVA_HOME at them, so the results do not depend on the machine's own
 * runtimes. Some tests call one step directly, others go through discover, which runs the whole
 * stage. Log lines and notices are captured from stdout and stderr, and a capture that is begun
 * has to be ended before the next one on the same stream.
 */
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "package/vars.h"
#include "platform/platform.h"
#include "runtime/discovery.h"
#include "runtime/installer.h"
#include "test_env.h"
#include "support/debug_log.h"
#include "support/text.h"

namespace {

namespace fs = std::filesystem;

// The mode matters for installers: a script needs 0755 to be started, and 0644 gives a file that
// exists but cannot run.
void writeFile(const std::string& path, const std::string& content, int mode = 0644) {
    // The temporary stream closes at the end of this statement, so the content is written and no
    // writer holds the file when a test starts it as a script.
    std::ofstream(fs::u8path(path)) << content;
#ifndef _WIN32
    chmod(path.c_str(), static_cast<mode_t>(mode));
#else
    (void)mode;
#endif
}

// Makes one level only, so parents have to be made first. An existing folder is no error, and a
// real failure is not reported here but shows in the expectations that follow.
void makeFolder(const std::string& path) {
    std::error_code ec;
    fs::create_directory(fs::u8path(path), ec);
}

// The catalog these fixtures lay out, and the installers they write, are POSIX's (folders under
// CARRIER_JVM_ROOTS, shell scripts); on Windows the catalog is the registry, which the
// windows-x64 end-to-end tests fill under Wine.
#ifdef _WIN32
#define SKIP_WITHOUT_POSIX_CATALOG() GTEST_SKIP() << "POSIX's runtime catalog; Windows has the registry"
#else
// The Windows form returns from the function it stands in, so it belongs at the top of a test's
// body, before anything is laid out. Here it is an empty statement that still takes its semicolon.
#define SKIP_WITHOUT_POSIX_CATALOG() static_cast<void>(0)
#endif

// A fixture folder with a runtime catalog root ("jvm"), a place for a
// JAVA_HOME outside it ("home") and an executable's folder ("app").
class Discovery : public testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test's body from running, so no test works on paths
        // built from an empty base.
        ASSERT_TRUE(scratch_.made());
        base_ = scratch_.path();
        for (const char* sub : {"/jvm", "/home", "/app"}) makeFolder(base_ + sub);
        testenv::putVariable("CARRIER_JVM_ROOTS", root().c_str());
        testenv::putVariable("JAVA_HOME", "");  // no current version unless a test names one
        // Kept as a member because the request holds only a plain pointer to the text; app()
        // returns a temporary that would be gone by the time of the call.
        moduleDir_ = app();
    }
    void TearDown() override { carrier::setDebugFlag(false); }

    // The discovery stage as the launch sequence calls it.
    carrier::Error discover(const char* vars, const char** runtime, const char* jvmOverride = nullptr) {
        // The name app.exe comes back in the text of error 10. The installer is passed by address
        // because the stage may clear its path, which the tests look at afterwards.
        carrier::DiscoveryRequest request;
        request.vars = vars;
        request.moduleDir = moduleDir_.c_str();
        request.exeNameNow = "app.exe";
        request.jvmOverride = jvmOverride;
        request.installer = &installer_;
        return carrier::discoverRuntime(request, runtime);
    }

    std::string root() const { return base_ + "/jvm"; }
    std::string app() const { return base_ + "/app"; }

    // A JDK folder whose release file names the version; lib tells whether
    // its VM library is there.
    std::string addJdk(const std::string& parent, const std::string& folder, const std::string& version,
                       bool lib = true) {
        // The returned path is that of the VM library even when lib is false and no such file was
        // made. The library is an empty file, as the lookup needs it to exist and does not load
        // it. The parent folder has to exist already.
        const std::string jdk = parent + "/" + folder;
        makeFolder(jdk);
        writeFile(jdk + "/release", "IMPLEMENTOR=\"Test\"\nJAVA_VERSION=\"" + version + "\"\nOS_NAME=\"Linux\"\n");
        if (lib) {
            makeFolder(jdk + "/lib");
            makeFolder(jdk + "/lib/server");
            writeFile(jdk + "/lib/server/libjvm.so", "");
        }
        return jdk + "/lib/server/libjvm.so";
    }

    testenv::ScratchFolder scratch_{"carrier-discovery"};
    std::string base_;
    std::string moduleDir_;
    carrier::Installer installer_;
    // As members these are constructed before SetUp changes the two variables and destroyed after
    // TearDown.
    testenv::SavedVariable roots_{"CARRIER_JVM_ROOTS"};
    testenv::SavedVariable javaHome_{"JAVA_HOME"};
};

// Lets a null result be compared and printed as text, since a std::string cannot be made from a
// null pointer.
std::string orNone(const char* text) { return text != nullptr ? text : "(none)"; }

struct Registered {
    const char* folder;
    const char* version;
    bool lib;
};

TEST_F(Discovery, InstalledRuntimeChoice) {
    SKIP_WITHOUT_POSIX_CATALOG();
    // current: the version of JAVA_HOME's JDK, kept outside the roots.
    // expected: a folder under the roots, "home" for JAVA_HOME's, or nullptr.
    const struct {
        const char* minver;
        const char* maxver;
        const char* current;
        // Has no effect when current is null, because no JAVA_HOME folder is made then.
        bool currentLib;
        const char* expected;
        std::vector<Registered> registered;
        const char* name;
    } cases[] = {
        // clang-format off
        {"1.4", "9999", "1.6.0_10", true, "home", {{"j7", "1.7.0", true}}, "current in range beats a higher one"},
        {"1.5", "1.6", "1.4.2", true, "b",
         {{"a", "1.5.0_12", true}, {"b", "1.6.0_03", true}, {"c", "1.8.0", true}}, "current out of range"},
        {"1.4", "9999", nullptr, true, "a", {{"a", "1.6.0_03", true}, {"b", "1.6", true}}, "1.6.0_03 above 1.6"},
        {"1.4", "9999", nullptr, true, "b", {{"a", "1.6", true}, {"b", "1.6.0_03", true}}, "either order"},
        {"1.4", "9999", nullptr, true, "a", {{"a", "1.6.0_03", true}, {"b", "1.6.0.3", true}}, "equal: first wins"},
        {"1.4", "9999", nullptr, true, "a", {{"a", "1.6.0_03", true}, {"b", "1.7.0", false}}, "no library: skipped"},
        {"1.4", "9999", "1.6.0", false, "a", {{"a", "1.5.0", true}}, "current without library"},
        {"1.5.0_12", "9999", nullptr, true, "a", {{"a", "1.5.0_12", true}, {"b", "1.4.2", true}}, "minimum inclusive"},
        {"1.4", "1.5.0_12", nullptr, true, "a", {{"a", "1.5.0_12", true}, {"b", "1.5.0_13", true}}, "maximum inclusive"},
        {"1.4", "1.6", nullptr, true, "a", {{"a", "1.6.0_99", true}, {"b", "1.7.0", true}}, "maxver 1.6: all updates"},
        {"1.4", "9999", nullptr, true, nullptr, {{"a", "1.3.1", true}}, "below the default minimum"},
        {"1.7", "1.5", "1.6.0", true, nullptr, {{"a", "1.6.0", true}}, "minimum above maximum"},
        {"1.4", "1.6", "1.8.0", true, "a", {{"a", "1.5.0", true}}, "current above the range"},
        {"0", "9999", nullptr, true, nullptr, {{"a", "beta", true}}, "version key 0 never wins"},
        {"1.4", "9999", nullptr, true, nullptr, {}, "empty catalog"},
        // clang-format on
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A root of its own for each case keeps the JDKs of earlier cases out of the catalog. The
        // counter moves on here, so the first case has root 0 and, if it needs one, home 1.
        const std::string caseRoot = root() + "/" + std::to_string(n++);
        makeFolder(caseRoot);
        testenv::putVariable("CARRIER_JVM_ROOTS", caseRoot.c_str());
        for (const auto& r : c.registered) addJdk(caseRoot, r.folder, r.version, r.lib);
        std::string homeLib;
        if (c.current != nullptr) {
            const std::string home = base_ + "/home/" + std::to_string(n);
            makeFolder(home);
            homeLib = addJdk(home, "jdk", c.current, c.currentLib);
            testenv::putVariable("JAVA_HOME", (home + "/jdk").c_str());
        } else {
            // Without this the JAVA_HOME of an earlier case would still name a current version.
            testenv::putVariable("JAVA_HOME", "");
        }
        const carrier::VersionKey minimum = carrier::makeVersionKey(c.minver, 0);
        // The second argument differs so that a short bound takes in its whole range: a maximum of
        // 1.6 admits 1.6.0_99 but not 1.7.0, while a minimum of 1.4 starts at the lowest 1.4.
        const carrier::VersionKey maximum = carrier::makeVersionKey(c.maxver, 9999);
        std::string expected = "(none)";
        if (c.expected != nullptr)
            expected =
                std::string(c.expected) == "home" ? homeLib : caseRoot + "/" + c.expected + "/lib/server/libjvm.so";
        EXPECT_EQ(orNone(carrier::findInstalledRuntime(minimum, maximum, nullptr)), expected);
    }
}

TEST_F(Discovery, CatalogAnswersLikeTheRegistry) {
    SKIP_WITHOUT_POSIX_CATALOG();
    addJdk(root(), "java-17-openjdk-amd64", "17.0.15");
    // Debian's alias link names the same JDK; it must not count twice.
    std::error_code linked;
    fs::create_directory_symlink(fs::u8path(root() + "/java-17-openjdk-amd64"),
                                 fs::u8path(root() + "/java-1.17.0-openjdk-amd64"), linked);
    // Without the link the checks for a JDK with two names would have only one name to look at.
    ASSERT_FALSE(linked) << linked.message();
    // This JDK has a release file but no library, so its version is listed below while asking for
    // its library gives null.
    addJdk(root(), "broken", "11.0.2", false);
    makeFolder(root() + "/not-a-jdk");

    EXPECT_EQ(carrier::readCurrentVersion(), nullptr) << "empty JAVA_HOME: no current version";
    const std::string home = base_ + "/home";
    // The same version as in the catalog, in another folder, so the path that comes back tells
    // which of the two was asked first.
    const std::string homeLib = addJdk(home, "jdk", "17.0.15");
    testenv::putVariable("JAVA_HOME", (home + "/jdk").c_str());
    EXPECT_EQ(orNone(carrier::readCurrentVersion()), "17.0.15");
    EXPECT_EQ(orNone(carrier::readRuntimeLib("17.0.15")), homeLib) << "JAVA_HOME answers first for its version";
    testenv::putVariable("JAVA_HOME", (base_ + "/nowhere").c_str());
    EXPECT_EQ(carrier::readCurrentVersion(), nullptr);

    // Both names of the JDK point at one library; the first folder in name
    // order ("java-1.17...") is the link.
    EXPECT_EQ(orNone(carrier::readRuntimeLib("17.0.15")), root() + "/java-1.17.0-openjdk-amd64/lib/server/libjvm.so");
    EXPECT_EQ(carrier::readRuntimeLib("11.0.2"), nullptr) << "library missing";
    EXPECT_EQ(carrier::readRuntimeLib("1.6.0"), nullptr) << "no such subkey";
    EXPECT_EQ(carrier::readRuntimeLib(nullptr), nullptr);

    // Enumeration: folders in name order, one subkey per version, folders
    // without a release file left out; a name must fit the caller's buffer.
    plat::RuntimeKey* key = plat::openRuntimeKey(nullptr);
    // Fatal, because the calls below use the key.
    ASSERT_NE(key, nullptr);
    std::vector<std::string> names;
    char name[1024];
    // A false return ends the list, but a name too long for the buffer returns false as well, so
    // the buffer has to be ample for the loop to see all names.
    for (uint32_t i = 0; plat::enumRuntimeSubkey(key, i, name, sizeof name); ++i) names.emplace_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"11.0.2", "17.0.15"}));
    EXPECT_FALSE(plat::enumRuntimeSubkey(key, 0, name, 6)) << "\"11.0.2\" needs 7 bytes";
    EXPECT_TRUE(plat::enumRuntimeSubkey(key, 0, name, 7));
    EXPECT_FALSE(plat::readRuntimeString(key, "RuntimeLib", name, sizeof name)) << "the root has no library";
    plat::closeRuntimeKey(key);
}

// The value is joined to the executable's folder as written and then only tested for existence. An
// empty value therefore names the folder itself and counts as found, while vars without a jvm
// entry give null and no log line.
TEST_F(Discovery, PrivateRuntimeBesideTheExecutable) {
    makeFolder(app() + "/jre");
    writeFile(app() + "/jre/jvm.so", "");
    carrier::setDebugFlag(true);
    // This local hides the method of the same name, which is why the calls below go through
    // this->app().
    const std::string app = this->app() + plat::pathSeparator();  // the value follows as it is written
    const struct {
        const char* vars;
        std::string expected;
        std::string log;
    } cases[] = {
        {"jvm=jre/jvm.so\n", app + "jre/jvm.so", "!private.jvm=" + app + "jre/jvm.so (found) ["},
        {"jvm=jre/missing.so\n", "(none)", "!private.jvm=" + app + "jre/missing.so (NOT FOUND) ["},
        {"jvm=\n", app, "!private.jvm=" + app + " (found) ["},
        {"mx=64\n", "(none)", ""},
    };
    for (const auto& c : cases) {
        testing::internal::CaptureStdout();
        const std::string got = orNone(carrier::findPrivateRuntime(this->app().c_str(), c.vars));
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(got, c.expected) << c.vars;
        if (c.log.empty()) {
            EXPECT_EQ(out, "") << c.vars;
        } else {
            // Only the start of the line is compared, up to the bracket; what the log puts behind
            // it is left open.
            EXPECT_EQ(out.rfind(c.log, 0), 0u) << out;
        }
    }
    // An executable in a root folder: the folder keeps its separator, which the path and the
    // log line do not double.
    const bool posix = plat::pathSeparator() == '/';
    // These cases rest on folders the system already has, /tmp or C:\windows, since a test cannot
    // count on writing to a root. The expected path is /tmp and not //tmp.
    const std::string root = posix ? "/" : "C:\\";
    const std::string inRoot = root + (posix ? "tmp" : "windows");
    testing::internal::CaptureStdout();
    EXPECT_EQ(orNone(carrier::findPrivateRuntime(root.c_str(), posix ? "jvm=tmp\n" : "jvm=windows\n")), inRoot);
    const std::string rootLog = testing::internal::GetCapturedStdout();
    EXPECT_EQ(rootLog.rfind("!private.jvm=" + inRoot + " (found) [", 0), 0u) << rootLog;
    carrier::setDebugFlag(false);
    // A value of 5000 characters has to end in null, not in a path cut to fit.
    const std::string tooLong = "jvm=" + std::string(5000, 'x') + "\n";
    EXPECT_EQ(carrier::findPrivateRuntime(this->app().c_str(), tooLong.c_str()), nullptr);
}

// The override is taken as given, so the paths under /x need not exist, and even an empty one
// stops the search; only null means there is none. The version range binds the catalog alone: a
// private runtime passes with minver=9, and an override with a minimum above the maximum.
TEST_F(Discovery, StageOrderPrivateOverrideRegistry) {
    SKIP_WITHOUT_POSIX_CATALOG();
    writeFile(app() + "/private.so", "");
    const std::string registered = addJdk(root(), "jdk6", "1.6.0_03");

    const struct {
        const char* name;
        const char* vars;
        const char* override;
        std::string expected;
    } cases[] = {
        {"private first, ahead of the override", "jvm=private.so\n", "/x/override.so", app() + "/private.so"},
        {"private ignores the version range", "jvm=private.so\nminver=9\n", nullptr, app() + "/private.so"},
        {"override used without any check", "mx=1\n", "/x/override.so", "/x/override.so"},
        {"empty override is still an override", "mx=1\n", "", ""},
        {"override with minimum above maximum", "minver=1.7\nmaxver=1.5\n", "/x/o.so", "/x/o.so"},
        {"missing private falls through", "jvm=nothing.so\n", nullptr, registered},
        {"registry in the default range", "mx=1\n", nullptr, registered},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A value no search returns, so a stage that left the result untouched would be noticed.
        const char* runtime = "unset";
        EXPECT_FALSE(discover(c.vars, &runtime, c.override).failed());
        EXPECT_EQ(orNone(runtime), c.expected);
    }
}

TEST_F(Discovery, NoRuntimeAndNoInstallerIsError10) {
    SKIP_WITHOUT_POSIX_CATALOG();
    // Below the minimum of 1.6 asked for, so the catalog is not empty and yet has nothing to
    // offer.
    addJdk(root(), "jdk5", "1.5.0");
    // The cast gives both items one type, which the loop needs to deduce its list.
    for (const char* installer : {static_cast<const char*>(nullptr), "/nonexistent/getjava"}) {
        installer_.path = installer;
        const char* runtime = "unset";
        const carrier::Error error = discover("minver=1.6\n", &runtime);
        EXPECT_EQ(error.code, 10);
        EXPECT_STREQ(error.text, "10: A Java Runtime Environment for 'app.exe' could not be found");
        EXPECT_EQ(runtime, nullptr);
        // Compares the pointers themselves: the stage has to leave the recorded path as it was,
        // even when no file is there to run.
        EXPECT_EQ(installer_.path, installer) << "only error 15 drops the installer";
        EXPECT_EQ(carrier::installerAvailable(installer_), installer != nullptr);
    }
}

TEST_F(Discovery, InstallerRunsThenTheRegistryIsAskedAgain) {
    SKIP_WITHOUT_POSIX_CATALOG();
    // The installer registers a runtime the way a real one would: it adds a
    // JDK to the catalog.
    const std::string installed = root() + "/jdk9";
    const std::string installer = base_ + "/getjava";
    // The script writes the library and a release file naming 9.0.4, which is all the catalog
    // needs to list a JDK. The root is empty until it runs, so the runtime can only come from the
    // second look.
    writeFile(installer,
              "#!/bin/sh\nmkdir -p '" + installed + "/lib/server'\n: > '" + installed +
                  "/lib/server/libjvm.so'\necho 'JAVA_VERSION=\"9.0.4\"' > '" + installed + "/release'\n",
              0755);
    // The installer holds a plain pointer, so the string has to live until the last check of the
    // path.
    installer_.path = installer.c_str();
    carrier::setDebugFlag(true);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const char* runtime = nullptr;
    const carrier::Error error = discover("mx=1\n", &runtime);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string notice = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(error.failed());
    EXPECT_EQ(orNone(runtime), installed + "/lib/server/libjvm.so");
    EXPECT_NE(notice.find("will now be installed..."), std::string::npos) << notice;
    EXPECT_NE(out.find("!getjava=" + installer + " ["), std::string::npos) << out;
    EXPECT_EQ(out.find("!getjava=process=0 ["), std::string::npos) << "the installer must have started: " << out;
    // The line for the started process has to come before the one for its end.
    EXPECT_LT(out.find("!getjava=process="), out.find("!getjava=DONE ["));
    EXPECT_EQ(orNone(installer_.path), installer) << "a successful install keeps the path";
}

TEST_F(Discovery, InstallerThatRegistersNothingIsError15) {
    SKIP_WITHOUT_POSIX_CATALOG();
    const std::string marker = base_ + "/ran";
    const std::string installer = base_ + "/getjava";
    // The script leaves a marker but adds nothing to the catalog, which tells an installer that
    // ran in vain from one that was never started.
    writeFile(installer, "#!/bin/sh\n: > '" + marker + "'\n", 0755);
    installer_.path = installer.c_str();
    testing::internal::CaptureStderr();
    const char* runtime = "unset";
    const carrier::Error error = discover("mx=1\n", &runtime);
    // Ends the capture and drops the notice, which another test checks.
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(error.code, 15);
    EXPECT_STREQ(error.text, "15: Failure locating a Java Runtime Environment after trying to install Java");
    EXPECT_EQ(runtime, nullptr);
    EXPECT_TRUE(fs::exists(fs::u8path(marker))) << "the installer ran and was waited for";
    // Error 15 clears the path, so the installer no longer counts as available, unlike after error
    // 10 or a successful install.
    EXPECT_EQ(installer_.path, nullptr);
    EXPECT_FALSE(carrier::installerAvailable(installer_));
}

TEST_F(Discovery, RunInstallerNeedsAFile) {
    // The installer has no path yet, and that gives false just as a path without a file does.
    EXPECT_FALSE(carrier::runInstaller(installer_, false));
    installer_.path = "/nonexistent/getjava";
    EXPECT_FALSE(carrier::runInstaller(installer_, false));
    EXPECT_TRUE(carrier::installerAvailable(installer_)) << "availability asks only for the recorded path";

    // A file that cannot be started still counts as run.
    const std::string notExecutable = base_ + "/getjava.txt";
    writeFile(notExecutable, "not a program", 0644);
    installer_.path = notExecutable.c_str();
    carrier::setDebugFlag(true);
    testing::internal::CaptureStdout();
    // True tells that there was a file to run, not that it started: the log shows process 0 and
    // still goes on to DONE.
    EXPECT_TRUE(carrier::runInstaller(installer_, false));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("!getjava=process=0 ["), std::string::npos) << out;
    EXPECT_NE(out.find("!getjava=DONE ["), std::string::npos) << out;
}

}  // namespace
