// The launcher's front door: switches, identity, debug log and exit code.
#include <gtest/gtest.h>

#include <regex>

#include "harness.h"

namespace e2e {
namespace {

// An unstamped launcher fails the container stage with 96, which is enough to
// watch everything that happens before it.
struct SwitchCase {
    std::vector<std::string> args;
    bool debug;                      // debug log expected
    std::vector<std::string> javaArgs;  // what reaches the program, as logged
};

TEST(Switches, ScanStopsAtTheFirstNonSwitch) {
    const SwitchCase cases[] = {
        {{"-D*", "-Q*", "data.txt", "-D*"}, true, {"data.txt", "-D*"}},
        {{"-D*anything", "-Q*"}, true, {}},
        {{"-Q*", "-D*", "-Dx", "-Q*"}, true, {"-Dx", "-Q*"}},
        {{"-Q*", "-D*", "-D"}, true, {"-D"}},
        {{"-Q*", "-D*", "-d*", "-0*", "-H*", "-5*", "-jvm:", "x y"}, true, {"x y"}},
        {{"-Q*", "-D*", "-deltree*x", "a"}, true, {"-deltree*x", "a"}},
        {{"-Q*", "-Dx", "-D*"}, false, {}},
        {{"-Q*", "-d*"}, false, {}},
    };
    for (const auto& c : cases) {
        const RunResult run = runExe(target().stub, c.args);
        SCOPED_TRACE(::testing::PrintToString(c.args));
        EXPECT_EQ(run.code, 96);
        EXPECT_EQ(!run.log().empty(), c.debug) << run.out;
        if (!c.debug) continue;
        std::vector<std::string> logged;
        for (const auto& line : run.log()) {
            static const std::regex arg("arg([0-9]+)='(.*)'");
            std::smatch m;
            if (std::regex_match(line, m, arg)) {
                EXPECT_EQ(std::stoi(m[1]), static_cast<int>(logged.size()));
                logged.push_back(m[2]);
            }
        }
        EXPECT_EQ(logged, c.javaArgs);
    }
}

TEST(Switches, DeltreeWithWrongArgumentCountEndsQuietlyWithZero) {
    Sandbox box;
    const std::string keep = box.path("keep");
    writeBytes(keep + ".txt", Bytes{'x'}, false);
    const std::vector<std::vector<std::string>> cases = {
        {"-deltree*"},
        {"-deltree*", targetPath(box.dir())},
        {"-deltree*", targetPath(box.dir()), "keep", "extra"},
        {"-D*", "-deltree*", targetPath(box.dir()), "keep", "extra"},
    };
    for (const auto& args : cases) {
        const RunResult run = runExe(target().stub, args);
        EXPECT_EQ(run.code, 0) << ::testing::PrintToString(args);
        EXPECT_EQ(run.out, "");
        EXPECT_TRUE(exists(keep + ".txt"));
    }
}

TEST(DebugLog, EveryLineHasTheLogFormatAndTheRunEndsThroughTheExitPath) {
    const RunResult run = runExe(target().stub, {"-D*", "-Q*", "hello world"});
    ASSERT_EQ(run.code, 96);
    static const std::regex format("![^\r\n]* \\[-?[0-9]+\\]\r");
    std::istringstream in(run.out);
    std::string line;
    int count = 0;
    while (std::getline(in, line)) {
        EXPECT_TRUE(std::regex_match(line, format)) << "bad log line: " << line;
        ++count;
    }
    EXPECT_GE(count, 8);
    const auto log = run.log();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[log.size() - 2], "C.exiting");
    EXPECT_TRUE(std::regex_match(log.back(), std::regex("C\\.exit\\(96\\) \\[m=[0-9]+\\]"))) << log.back();
}

TEST(Identity, NamesPathAndFolderOfTheRunningExecutable) {
    Sandbox box;
    auto spec = baseSpec("mx=256\n");
    spec.appName = "App";
    spec.exeName = exeName("App");
    const std::string exe = writePackage(box, spec, "run me");
    const RunResult run = runExe(exe, {"-D*", "-Q*", "-jvm:" + targetPath(box.path("nothing-here"))}, box.options());
    EXPECT_TRUE(run.logHas("app.name=App")) << run.out;
    EXPECT_TRUE(run.logHas("original.exe.name=" + exeName("App")));
    EXPECT_EQ(run.logValue("module.filename"), targetPath(exe));
    EXPECT_EQ(run.logValue("exe.name.now"), exeName("run me"));
    EXPECT_EQ(run.logValue("module.dir"), targetPath(box.dir()));
}

}  // namespace
}  // namespace e2e
