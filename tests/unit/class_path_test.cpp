#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/platform.h"
#include "runtime/class_path.h"
#include "support/debug_log.h"
#include "support/tracked.h"
#include "test_env.h"

namespace {

using testenv::putVariable;
using testenv::SavedVariable;
using testenv::variable;

// The cases are written with POSIX separators and these two folders; onThisSystem gives
// the text the launcher makes on the system the tests run on.
#ifdef _WIN32
constexpr const char* kTemp = "C:\\Temp\\XAB";
constexpr const char* kModule = "C:\\app";
// Windows keeps a variable's value to 32767 characters.
constexpr size_t kLongValue = 30000;
#else
constexpr const char* kTemp = "/tmp/XAB";
constexpr const char* kModule = "/opt/app";
constexpr size_t kLongValue = 50000;
#endif

void replaceAll(std::string* text, const std::string& from, const std::string& to) {
    for (size_t at = text->find(from); at != std::string::npos; at = text->find(from, at + to.size()))
        text->replace(at, from.size(), to);
}

// The list separator becomes the system's, and the two folders the system's own ones; a
// file's path inside them keeps its own text. The identity on POSIX.
std::string onThisSystem(std::string text) {
    for (char& c : text)
        if (c == ':') c = plat::listSeparator();
    replaceAll(&text, "/tmp/XAB/", std::string(kTemp) + plat::pathSeparator());
    replaceAll(&text, "/opt/app/", std::string(kModule) + plat::pathSeparator());
    replaceAll(&text, "/tmp/XAB", kTemp);
    replaceAll(&text, "/opt/app", kModule);
    return text;
}

void putSystemVariable(const char* name, const char* posixValue) {
    putVariable(name, posixValue != nullptr ? onThisSystem(posixValue).c_str() : nullptr);
}

std::string currentFolder() {
    char folder[plat::kMaxPath];
    const uint32_t n = plat::currentFolder(folder, sizeof folder);
    return n > 0 && n < sizeof folder ? std::string(folder, n) : std::string();
}

class EnvironmentStage : public testing::Test {
protected:
    void SetUp() override {
        startFolder_ = currentFolder();
        ASSERT_FALSE(startFolder_.empty());
    }
    void TearDown() override {
        ASSERT_TRUE(plat::setCurrentFolder(startFolder_.c_str()));
        carrier::setDebugFlag(false);
    }

    SavedVariable classpath_{"CLASSPATH"};
    SavedVariable path_{"PATH"};
    SavedVariable libraryVariable_{"LD_LIBRARY_PATH"};
    std::string startFolder_;
};

TEST_F(EnvironmentStage, ClassPathFromJarsAndClasspathVariable) {
    const struct {
        const char* vars;
        const char* classpathVariable;  // nullptr: unset
        const char* expected;
    } cases[] = {
        {"mx=256\n", nullptr, "/tmp/XAB:/opt/app"},
        {"jars=app.jar;./lib/x.jar\n", nullptr, "/tmp/XAB:/tmp/XAB/app.jar:/opt/app/./lib/x.jar:/opt/app"},
        {"jars=;;app.jar;;./lib/x.jar;\n", nullptr, "/tmp/XAB:/tmp/XAB/app.jar:/opt/app/./lib/x.jar:/opt/app"},
        {"jars=app.jar:./lib/x.jar\n", nullptr, "/tmp/XAB:/tmp/XAB/app.jar:/opt/app/./lib/x.jar:/opt/app"},
        {"jars=;;;\n", nullptr, "/tmp/XAB:/opt/app"},
        {"jars=\n", nullptr, "/tmp/XAB:/opt/app"},
        {"jars=../shared/y.jar\n", nullptr, "/tmp/XAB:/opt/app/../shared/y.jar:/opt/app"},
        {"jars=/abs/z.jar\n", nullptr, "/tmp/XAB:/tmp/XAB//abs/z.jar:/opt/app"},
        {"jars= a b.jar \n", nullptr, "/tmp/XAB:/tmp/XAB/ a b.jar :/opt/app"},
        {"jars=.x.jar\n", nullptr, "/tmp/XAB:/opt/app/.x.jar:/opt/app"},
        {"useclasspath=\n", "/c/one.jar:/c/two.jar", "/tmp/XAB:/opt/app:/c/one.jar:/c/two.jar"},
        {"jars=a.jar\nuseclasspath=yes\n", "/c/one.jar", "/tmp/XAB:/tmp/XAB/a.jar:/opt/app:/c/one.jar"},
        {"useclasspath=\n", nullptr, "/tmp/XAB:/opt/app"},
        {"useclasspath=\n", "", "/tmp/XAB:/opt/app"},
        {"jars=a.jar\n", "/c/one.jar", "/tmp/XAB:/tmp/XAB/a.jar:/opt/app"},
    };
    for (const auto& c : cases) {
        putSystemVariable("CLASSPATH", c.classpathVariable);
        EXPECT_EQ(carrier::buildClassPath(kTemp, kModule, onThisSystem(c.vars).c_str()), onThisSystem(c.expected))
            << c.vars << " CLASSPATH=" << (c.classpathVariable ? c.classpathVariable : "(unset)");
    }
}

// Removed, not emptied: a JVM reads an empty CLASSPATH as the current folder. Windows empties
// it, as the launcher always has there.
TEST_F(EnvironmentStage, ClasspathVariableIsRemoved) {
#ifdef _WIN32
    const char* expected = "";
#else
    const char* expected = "(unset)";
#endif
    for (const char* before : {"/c/one.jar", "", static_cast<const char*>(nullptr)}) {
        putVariable("CLASSPATH", before);
        carrier::clearClasspathVariable();
        EXPECT_EQ(variable("CLASSPATH"), expected) << (before ? before : "(unset)");
    }
}

// PATH is led by the package's folders; the library path is those folders and LD_LIBRARY_PATH,
// behind which the VM puts its own default folders (PATH has no part in it here). Windows has
// no such variable: its library path is the package's folders and the old PATH.
TEST_F(EnvironmentStage, LibraryPathAndNewPathLeadWithThePackageFolders) {
    const std::string longPath = std::string(kLongValue - 10000, 'p') + ":/bin";
    const struct {
        const char* path;             // nullptr: unset
        const char* libraryVariable;  // LD_LIBRARY_PATH, nullptr: unset
        std::string newPath;
        std::string libraryPath;
    } cases[] = {
        {"/usr/bin:/bin", nullptr, "/tmp/XAB:/opt/app:/usr/bin:/bin", "/tmp/XAB:/opt/app"},
        {nullptr, "/opt/lib", "/tmp/XAB:/opt/app:", "/tmp/XAB:/opt/app:/opt/lib"},
        {"", "", "/tmp/XAB:/opt/app:", "/tmp/XAB:/opt/app"},
        {" spaced ", "/a:/b c", "/tmp/XAB:/opt/app: spaced ", "/tmp/XAB:/opt/app:/a:/b c"},
    };
    for (const auto& c : cases) {
        putSystemVariable("PATH", c.path);
        putSystemVariable("LD_LIBRARY_PATH", c.libraryVariable);
        const char* libraryPath = nullptr;
        EXPECT_FALSE(carrier::preparePath(kTemp, kModule, &libraryPath).failed());
        const std::string expectedLibraryPath =
            plat::vmLibraryPathVariable() != nullptr ? c.libraryPath : "/tmp/XAB:/opt/app:" + std::string(c.path ? c.path : "");
        EXPECT_EQ(std::string(libraryPath), onThisSystem(expectedLibraryPath)) << (c.path ? c.path : "(unset)");
        EXPECT_EQ(variable("PATH"), onThisSystem(c.newPath));
        EXPECT_EQ(variable("LD_LIBRARY_PATH"), c.libraryVariable != nullptr ? onThisSystem(c.libraryVariable) : "(unset)")
            << "the VM gets the library path for its start only";
    }

    // The new PATH takes the old value in full, however long.
    putSystemVariable("PATH", longPath.c_str());
    const char* libraryPath = nullptr;
    EXPECT_FALSE(carrier::preparePath(kTemp, kModule, &libraryPath).failed());
    EXPECT_EQ(variable("PATH"), onThisSystem("/tmp/XAB:/opt/app:" + longPath));
}

// Hundreds of jars, or a long CLASSPATH, make a class path far longer than any
// formatting buffer; every item and the executable's folder are still on it.
TEST_F(EnvironmentStage, LongClassPathsAreWhole) {
    std::string jars = "jars=";
    std::string expected = "/tmp/XAB";
    for (int i = 0; i < 400; ++i) {
        const std::string item = "lib/a-rather-long-library-name-" + std::to_string(i) + ".jar";
        jars += item + ";";
        expected += ":/tmp/XAB/" + item;
    }
    expected += ":/opt/app";
    const std::string inherited = std::string(kLongValue, 'c') + ".jar";
    const struct {
        std::string vars;
        const char* classpathVariable;
        std::string expected;
    } cases[] = {
        {jars + "\n", nullptr, expected},
        {"useclasspath=\n", inherited.c_str(), "/tmp/XAB:/opt/app:" + inherited},
        {jars + "\nuseclasspath=\n", inherited.c_str(), expected + ":" + inherited},
    };
    for (const auto& c : cases) {
        putSystemVariable("CLASSPATH", c.classpathVariable);
        const std::string built = carrier::buildClassPath(kTemp, kModule, c.vars.c_str());
        EXPECT_EQ(built.size(), onThisSystem(c.expected).size()) << c.vars.substr(0, 40);
        EXPECT_EQ(built, onThisSystem(c.expected)) << c.vars.substr(0, 40);
    }
}

// The memory a class path takes grows with the class path itself, not with
// the square of the number of items.
TEST_F(EnvironmentStage, ClassPathMemoryGrowsWithItsLength) {
    putVariable("CLASSPATH", nullptr);
    for (const int items : {1000, 30000}) {
        std::string vars = "jars=";
        for (int i = 0; i < items; ++i) vars += "a" + std::to_string(i % 10) + ";";
        vars += "\n";
        const int32_t before = carrier::trackedBytes();
        const char* built = carrier::buildClassPath(kTemp, kModule, vars.c_str());
        const int64_t used = carrier::trackedBytes() - before;
        const int64_t length = static_cast<int64_t>(std::strlen(built));
        EXPECT_GT(length, static_cast<int64_t>(items) * 10);
        // The value read from the Vars text, plus the result with room to grow.
        EXPECT_LE(used, static_cast<int64_t>(vars.size()) + 4 * length) << items << " items";
    }
}

TEST_F(EnvironmentStage, PathLogLineShowsTheNewPath) {
    putSystemVariable("PATH", "/bin");
    carrier::setDebugFlag(true);
    testing::internal::CaptureStdout();
    const char* libraryPath = nullptr;
    (void)carrier::preparePath(kTemp, kModule, &libraryPath);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.rfind(onThisSystem("!path=/tmp/XAB:/opt/app:/bin") + " [", 0), 0u) << out;
}

TEST_F(EnvironmentStage, WorkingFolderFollowsExecwd) {
    testenv::ScratchFolder scratch("carrier-cwd");
    ASSERT_TRUE(scratch.made());
    const char* resolved = scratch.path().c_str();

    carrier::changeWorkingFolder("jars=a.jar\n", resolved);
    EXPECT_EQ(currentFolder(), startFolder_) << "without execwd the folder stays";

    carrier::changeWorkingFolder("execwd=\n", resolved);
    EXPECT_EQ(currentFolder(), scratch.path());

    carrier::setDebugFlag(true);
    testing::internal::CaptureStdout();
    carrier::logWorkingFolder();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.rfind(std::string("!cwd=") + resolved + " [", 0), 0u) << out;

    carrier::setDebugFlag(false);
    testing::internal::CaptureStdout();
    carrier::logWorkingFolder();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    ASSERT_TRUE(plat::setCurrentFolder(startFolder_.c_str()));
}

}  // namespace
