// carrier-pack's check of the main class against real jars: a misspelt or main-less --main is
// refused at pack time in one line, --no-check lets it through, and jars that cannot be read
// refuse nothing. carrier-pack runs on the build host, so the table runs once, with linux-x64.
#include <gtest/gtest.h>

#include "harness.h"

namespace e2e {
namespace {

const std::string kBuild = CARRIER_LINUX_BUILD;
const std::string kApps = kBuild + "/tests/e2e/apps/";

struct CheckCase {
    const char* name;
    std::string main;
    std::vector<std::string> inputs;  // carrier-pack options naming the jars
    int code;
    std::string refusal;  // the one line on standard error, empty when packed
};

TEST(PackCheck, MainClassIsCheckedInThePackedJars) {
    if (target().windows) GTEST_SKIP() << "carrier-pack runs on the build host; the linux-x64 run covers it";
    Sandbox box;
    writeBytes(box.path("notes.jar"), Bytes{'n', 'o', 't', ' ', 'a', ' ', 'j', 'a', 'r'}, false);
    const std::string notFound =
        "carrier-pack: main class 'probe.Mian' is not in the packed jars (check --main, or pass "
        "--no-check)\n";
    const CheckCase cases[] = {
        {"present", "probe.Main", {"--jar", kApps + "probe.jar"}, 0, ""},
        {"misspelt", "probe.Mian", {"--jar", kApps + "probe.jar"}, 1, notFound},
        {"misspelt, not checked", "probe.Mian", {"--jar", kApps + "probe.jar", "--no-check"}, 0, ""},
        {"in an embedded jar", "loader.Main", {"--embed-jar", kApps + "loader-main.jar"}, 0, ""},
        {"in the second jar",
         "loader.Main",
         {"--jar", kApps + "loader-a.jar", "--jar", kApps + "loader-main.jar"},
         0,
         ""},
        {"misspelt among embedded jars", "probe.Mian", {"--embed-jar", kApps + "probe.jar"}, 1, notFound},
        {"an interface without main",
         "loader.Service",
         {"--jar", kApps + "loader-main.jar"},
         1,
         "carrier-pack: main class 'loader.Service' has no public static void main(String[]) method (or pass "
         "--no-check)\n"},
        {"a class without main",
         "shared.Which",
         {"--embed-jar", kApps + "loader-a.jar"},
         1,
         "carrier-pack: main class 'shared.Which' has no public static void main(String[]) method (or pass "
         "--no-check)\n"},
        {"no jar that can be read", "probe.Mian", {"--jar", box.path("notes.jar")}, 0, ""},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = box.path("checked" + std::to_string(index++));
        std::vector<std::string> args{
            "build", "--stub", kBuild + "/carrier-launcher", "--name", "Checked", "--main", c.main, "--out", out};
        args.insert(args.end(), c.inputs.begin(), c.inputs.end());
        const RunResult run = runExe(kBuild + "/src/pack/carrier-pack", args);
        EXPECT_EQ(run.code, c.code) << run.err;
        EXPECT_EQ(exists(out), c.code == 0);
        if (c.code != 0) {
            EXPECT_EQ(run.err, c.refusal);
        }
    }
}

// An embedded jar whose code finds the jar file of a class or resource (through its code source
// or a jar: URL) is named in a warning with what to do, and packed as asked; the same jar packed
// with a real file, and jars without such code, pack without a word.
TEST(PackCheck, EmbeddedJarsThatLocateJarFilesAreNamed) {
    if (target().windows) GTEST_SKIP() << "carrier-pack runs on the build host; the linux-x64 run covers it";
    Sandbox box;
    const struct {
        const char* name;
        std::vector<std::string> inputs;
        std::string warning;  // standard error, empty for none
    } cases[] = {
        {"embedded, no application cache",
         {"--no-app-cache", "--embed-jar", kApps + "selfjar.jar", "--embed-jar", kApps + "probe.jar"},
         "carrier-pack: warning: embedded jar 'selfjar.jar' has code that finds the jar file of a class or "
         "resource (selfjar/Main); where the application opens or lists a jar found that way, pack that jar "
         "with --jar, which gives it a real file\n"},
        {"embedded, in the application cache", {"--embed-jar", kApps + "selfjar.jar", "--embed-jar", kApps + "probe.jar"}, ""},
        {"extracted", {"--no-app-cache", "--jar", kApps + "selfjar.jar", "--embed-jar", kApps + "probe.jar"}, ""},
        {"no such code", {"--embed-jar", kApps + "probe.jar", "--embed-jar", kApps + "loader-b.jar"}, ""},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = box.path("located" + std::to_string(index++));
        std::vector<std::string> args{
            "build", "--stub", kBuild + "/carrier-launcher", "--name", "Located", "--main", "selfjar.Main", "--out", out,
            "--no-check"};
        args.insert(args.end(), c.inputs.begin(), c.inputs.end());
        const RunResult run = runExe(kBuild + "/src/pack/carrier-pack", args);
        EXPECT_EQ(run.code, 0) << run.err;
        EXPECT_TRUE(exists(out));
        EXPECT_EQ(run.err, c.warning);
    }
}

}  // namespace
}  // namespace e2e
