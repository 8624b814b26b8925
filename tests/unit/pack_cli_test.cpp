// The carrier-pack tool itself: build, inspect, exit codes and no partial output.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "pack/pack.h"
#include "package/vars.h"
#include "support/args.h"

namespace {

namespace fs = std::filesystem;
using carrier::pack::Bytes;

struct ToolRun {
    int code = -1;
    std::string out;
    std::string err;
};

std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class PackCli : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "carrier-pack-cli-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        Bytes stub(600, 0x11);
        const Bytes stamp = carrier::pack::blankStamp();
        stub.insert(stub.end(), stamp.begin(), stamp.end());
        stub.insert(stub.end(), 9, 0x22);
        write("stub", stub);
        write("boot.class", Bytes{0xCA, 0xFE, 0xBA, 0xBE, 1, 2, 3});
        write("app.jar", Bytes{'P', 'K', 3, 4, 'a', 'p', 'p'});
        write("native.so", Bytes{0x7F, 'E', 'L', 'F'});
        write("res.jar", Bytes{'P', 'K', 5, 6});
        write("getjava", Bytes{'#', '!', '/', 'b', 'i', 'n'});
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string path(const std::string& name) const { return dir_ + "/" + name; }
    void write(const std::string& name, const Bytes& data) const {
        std::ofstream(path(name), std::ios::binary)
            .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    }
    Bytes read(const std::string& name) const {
        const std::string text = readText(path(name));
        return Bytes(text.begin(), text.end());
    }
    std::set<std::string> listing() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_)) names.insert(entry.path().filename().string());
        return names;
    }

    // addressSpace: when not 0, the most memory the tool may map, as a limit set by the user.
    ToolRun run(const std::vector<std::string>& args, const char* tool = CARRIER_PACK_TOOL,
                rlim_t addressSpace = 0) const {
        const std::string outPath = path(".stdout"), errPath = path(".stderr");
        const pid_t pid = ::fork();
        if (pid == 0) {
            if (addressSpace != 0) {
                const struct rlimit limit = {addressSpace, addressSpace};
                ::setrlimit(RLIMIT_AS, &limit);
            }
            const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(out, 1);
            ::dup2(err, 2);
            std::vector<char*> argv = {const_cast<char*>(tool)};
            for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
            argv.push_back(nullptr);
            ::execv(tool, argv.data());
            ::_exit(127);
        }
        ToolRun result;
        int status = 0;
        if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) result.code = WEXITSTATUS(status);
        result.out = readText(outPath);
        result.err = readText(errPath);
        fs::remove(outPath);
        fs::remove(errPath);
        return result;
    }

    // A valid build of the package "out", without the options each test adds.
    std::vector<std::string> buildArgs(const std::string& out = "out") const {
        return {"build", "--stub",  path("stub"), "--name",          "Hello", "--main", "com.example.Main",
                "--out", path(out), "--boot",     path("boot.class")};
    }
    // The build of buildArgs with --no-check and extra, which must succeed.
    ToolRun buildChecked(const std::vector<std::string>& extra) const {
        std::vector<std::string> args = buildArgs();
        args.push_back("--no-check");
        args.insert(args.end(), extra.begin(), extra.end());
        const ToolRun result = run(args);
        EXPECT_EQ(result.code, 0) << result.err;
        return result;
    }

    std::string dir_;
};

void expectOneErrorLine(const ToolRun& run, const std::string& phrase) {
    EXPECT_EQ(run.err.rfind("carrier-pack: ", 0), 0u) << run.err;
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
    EXPECT_NE(run.err.find(phrase), std::string::npos) << run.err;
}

TEST_F(PackCli, BuildsAPackageThatInspectAccepts) {
    std::vector<std::string> args = buildArgs();
    for (const char* extra : {"--jar",
                              "app.jar",
                              "--file",
                              "native.so=lib/x.so",
                              "--embed-jar",
                              "res.jar",
                              "--var",
                              "windowed=yes",
                              "--heap",
                              "512",
                              "--jvm-option",
                              "-Xss2m",
                              "--jvm-option=-Dk=v",
                              "--min-java",
                              "1.8",
                              "--max-java",
                              "21",
                              "--private-runtime",
                              "rt/lib/server/libjvm.so",
                              "--installer",
                              "getjava"}) {
        const std::string arg = extra;
        const bool isFile = arg == "app.jar" || arg == "res.jar" || arg == "getjava" || arg.rfind("native.so", 0) == 0;
        args.push_back(isFile ? path(arg) : arg);
    }
    const ToolRun version = run({"--version"});
    ASSERT_EQ(version.code, 0);
    ASSERT_EQ(version.out.rfind("carrier-pack ", 0), 0u) << version.out;
    const std::string versionLine = version.out.substr(0, version.out.find('\n'));

    const ToolRun build = run(args);
    ASSERT_EQ(build.code, 0) << build.err;
    EXPECT_EQ(listing(),
              (std::set<std::string>{"stub", "boot.class", "app.jar", "native.so", "res.jar", "getjava", "out"}))
        << "no temporary file may be left behind";
    struct stat info;
    ASSERT_EQ(::stat(path("out").c_str(), &info), 0);
    EXPECT_NE(info.st_mode & S_IXUSR, 0u);

    const carrier::pack::PackageInfo package = carrier::pack::readPackage(read("out"));
    EXPECT_TRUE(package.ok()) << package.problems.front();
    std::string kinds;
    for (const auto& s : package.sections) kinds += s.kind;
    EXPECT_EQ(kinds, "VFFZBJ");
    EXPECT_EQ(package.sections[2].entry->path, "lib/x.so");
    EXPECT_EQ(package.sections[5].entry->path, "getjava");
    EXPECT_EQ(package.stamp.appName, "Hello");
    EXPECT_EQ(package.stamp.exeName, "out");
    EXPECT_EQ(*package.vars,
              "main=com.example.Main\n"
              "packager=" +
                  versionLine +
                  "\n"
                  "jars=app.jar\nsysloader=1\nembedorder=1\nembednames=res.jar\nminver=1.8\nmaxver=21\nmx=512\njop=-Xss2m -Dk=v\n"
                  "jvm=rt/lib/server/libjvm.so\nruntimesearch=wide\njavacommand=1\nappcache=1\nvmclasspath=1\naotlinking=1\ncrtargs=1\nplainreport=1\nwindowed=yes\n");

    const ToolRun inspect = run({"inspect", path("out")});
    EXPECT_EQ(inspect.code, 0) << inspect.err;
    EXPECT_NE(inspect.out.find("section #1: F at"), std::string::npos) << inspect.out;
    EXPECT_NE(inspect.out.find("entry 'app.jar' (7 bytes)"), std::string::npos) << inspect.out;
    EXPECT_NE(inspect.out.find("  jars=app.jar\n"), std::string::npos) << inspect.out;
    EXPECT_NE(inspect.out.find("package ok"), std::string::npos) << inspect.out;
}

TEST_F(PackCli, UsageErrorsExitWithTwo) {
    const struct {
        std::vector<std::string> extra;
        const char* phrase;
    } cases[] = {
        {{"--frobnicate", "x"}, "unknown option '--frobnicate'"},
        {{"--heap"}, "--heap needs a value"},
        {{"--name", "Again"}, "--name is given twice"},
        {{"stray"}, "unexpected argument 'stray'"},
        {{"--var", "novalue"}, "KEY=VALUE"},
        {{"--var", "a=b\nc"}, "line break"},
        {{"--var", "b=c=d", "--var", "c=1"}, "earlier line"},
        {{"--var", "main=Other"}, "given twice"},
        {{"--heap", "12x"}, "megabytes"},
        {{"--min-java", "latest"}, "version"},
        {{"--exe-name", std::string(68, 'e')}, "at most 67"},
        {{"--file", "x=../evil"}, "'..'"},
        {{"--file", "x=/etc/evil"}, "is absolute"},
        {{"--jar", "app.jar", "--file", "other.jar=app.jar"}, "two files go to 'app.jar'"},
        {{"--file", "x=trovalinboot.class"}, "two files go to"},
        {{"--download-url", "javaw.exe"}, "http:// or https://"},
        {{"--download-url", "file:///C:/evil.exe"}, "http:// or https://"},
        {{"--legacy-discovery=yes"}, "--legacy-discovery takes no value"},
        {{"--legacy-discovery", "--legacy-discovery"}, "--legacy-discovery is given twice"},
        {{"--var", "runtimesearch=off"}, "'runtimesearch' is given twice"},
        {{"--file", "x=logs/a:b.txt"}, "contains ':'"},
        {{"--file", "x=dir/"}, "names no file"},
        {{"--file", "x=dir/."}, "names no file"},
        {{"--jar", "app.jar=./app.jar"}, "beside the executable"},
        {{"--jar", "app.jar=lib/a;b.jar"}, "contains ';'"},
        {{"--jar", "app.jar=lib:b.jar"}, "contains ':'"},
        {{"--file", "x=A.txt", "--file", "y=a.txt"}, "differ only in case"},
        {{"--file", "x=aux.txt"}, "device name"},
        {{"--file", "x=lib/com1"}, "device name"},
        {{"--file", "x=notes."}, "ending with a dot"},
        {{"--file", "x=notes /a.txt"}, "ending with a space"},
        {{"--var", std::string(99, 'k') + "=1"}, "at most 98"},
        {{"--jvm-option", "-Dtitle=\"My App\""}, "cannot be passed"},
        {{"--jvm-option", "\"-Dx=1"}, "cannot be passed"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = buildArgs();
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const ToolRun result = run(args);
        EXPECT_EQ(result.code, 2) << c.phrase;
        expectOneErrorLine(result, c.phrase);
        EXPECT_FALSE(fs::exists(path("out"))) << c.phrase;
    }
    const ToolRun missing = run({"build", "--stub", path("stub"), "--name", "A", "--out", path("out")});
    EXPECT_EQ(missing.code, 2);
    expectOneErrorLine(missing, "missing --main");
    for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"pack"}, {"inspect"}}) {
        const ToolRun result = run(args);
        EXPECT_EQ(result.code, 2) << testing::PrintToString(args);
        expectOneErrorLine(result, "");
    }
}

// The wider runtime search is asked for unless --legacy-discovery; a download
// page is written with "=" and "%" escaped; a package that needs more than Java 8
// and names no page of its own gets a warning, which fails nothing.
TEST_F(PackCli, RuntimeSearchVariablesAndTheDownloadPageWarning) {
    const struct {
        std::vector<std::string> extra;
        std::string varsTail;  // what follows the packager line (every package gets sysloader and mx)
        bool warns;
    } cases[] = {
        {{}, "sysloader=1\nmx=auto\nruntimesearch=wide\njavacommand=1\nappcache=1\nvmclasspath=1\naotlinking=1\ncrtargs=1\nplainreport=1\n", false},
        {{"--legacy-discovery"}, "sysloader=1\nmx=auto\njavacommand=1\nappcache=1\nvmclasspath=1\naotlinking=1\ncrtargs=1\nplainreport=1\n", false},
        // the application cache is switched off by its option alone
        {{"--no-app-cache"}, "sysloader=1\nmx=auto\nruntimesearch=wide\njavacommand=1\ncrtargs=1\nplainreport=1\n", false},
        {{"--min-java", "1.8"}, "sysloader=1\nminver=1.8\nmx=auto\nruntimesearch=wide\njavacommand=1\nappcache=1\nvmclasspath=1\naotlinking=1\ncrtargs=1\nplainreport=1\n", false},
        {{"--min-java", "8"}, "sysloader=1\nminver=8\nmx=auto\nruntimesearch=wide\njavacommand=1\nappcache=1\nvmclasspath=1\naotlinking=1\ncrtargs=1\nplainreport=1\n", false},
        {{"--min-java", "11"}, "sysloader=1\nminver=11\nmx=auto\nruntimesearch=wide\njavacommand=1\nappcache=1\nvmclasspath=1\naotlinking=1\ncrtargs=1\nplainreport=1\n", true},
        {{"--min-java", "1.9"}, "sysloader=1\nminver=1.9\nmx=auto\nruntimesearch=wide\njavacommand=1\nappcache=1\nvmclasspath=1\naotlinking=1\ncrtargs=1\nplainreport=1\n", true},
        {{"--min-java", "17", "--legacy-discovery"}, "sysloader=1\nminver=17\nmx=auto\njavacommand=1\nappcache=1\nvmclasspath=1\naotlinking=1\ncrtargs=1\nplainreport=1\n", true},
        {{"--min-java", "17", "--download-url", "https://example.org/get?os=win&jvm=17%20x"},
         "sysloader=1\nminver=17\nmx=auto\nruntimesearch=wide\ndownloadurl=https://example.org/"
         "get?os%3Dwin&jvm%3D17%2520x\njavacommand=1\nappcache=1\nvmclasspath=1\naotlinking=1\ncrtargs=1\nplainreport=1\n",
         false},
        {{"--download-url=http://example.org/java", "--legacy-discovery"},
         "sysloader=1\nmx=auto\ndownloadurl=http://example.org/java\njavacommand=1\nappcache=1\nvmclasspath=1\naotlinking=1\ncrtargs=1\nplainreport=1\n",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.extra));
        std::vector<std::string> args = buildArgs();
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const ToolRun result = run(args);
        ASSERT_EQ(result.code, 0) << result.err;
        const carrier::pack::PackageInfo package = carrier::pack::readPackage(read("out"));
        ASSERT_TRUE(package.vars.has_value());
        const std::string vars = *package.vars;
        const size_t tail = vars.find('\n', vars.find("packager=")) + 1;
        EXPECT_EQ(vars.substr(tail), c.varsTail);
        EXPECT_EQ(result.err.find("carrier-pack: warning: --min-java") == 0, c.warns) << result.err;
        if (c.warns) {
            EXPECT_NE(result.err.find("--download-url"), std::string::npos) << result.err;
        }
    }
}

// Only carrier-pack's own boot class is marked for the VM's own loader: without --boot, or with
// --boot naming the same bytes; any other boot class is left to the class path.
TEST_F(PackCli, OnlyItsOwnBootClassIsMarkedForTheVmsOwnLoader) {
    std::filesystem::copy_file(CARRIER_OWN_BOOT_CLASS, path("own.class"));
    const struct {
        std::vector<std::string> boot;
        bool own;
    } cases[] = {{{}, true}, {{"--boot", path("own.class")}, true}, {{"--boot", path("boot.class")}, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.boot));
        std::vector<std::string> args = {"build", "--stub", path("stub"), "--name", "Hello", "--main",
                                         "com.example.Main", "--out", path("out")};
        args.insert(args.end(), c.boot.begin(), c.boot.end());
        const ToolRun result = run(args);
        ASSERT_EQ(result.code, 0) << result.err;
        const carrier::pack::PackageInfo package = carrier::pack::readPackage(read("out"));
        ASSERT_TRUE(package.vars.has_value());
        EXPECT_EQ(package.vars->find("\nownboot=1\n") != std::string::npos, c.own) << *package.vars;
        EXPECT_NE(package.vars->find("\njavacommand=1\n"), std::string::npos) << *package.vars;
    }
}

// Options go into the "jop" value so that the launcher's splitter gives each back whole.
TEST_F(PackCli, JvmOptionsWithSpacesArriveWholeAndTooManyAreRefused) {
    std::vector<std::string> args = buildArgs();
    for (const char* option : {"-Dapp.title=My App", "-Xss2m", "-Dq=a\"b"}) {
        args.push_back("--jvm-option");
        args.push_back(option);
    }
    args.push_back("--var=" + std::string(98, 'k') + "=long key");
    const ToolRun build = run(args);
    ASSERT_EQ(build.code, 0) << build.err;
    const std::string vars = *carrier::pack::readPackage(read("out")).vars;
    std::string jop = carrier::varLookup(vars.c_str(), "jop", "");
    char* tokens[carrier::kArgSlots];
    const int count = carrier::tokenizeArgs(nullptr, jop.data(), tokens);
    EXPECT_EQ(std::vector<std::string>(tokens, tokens + count),
              (std::vector<std::string>{"-Dapp.title=My App", "-Xss2m", "-Dq=a\"b"}))
        << vars;
    EXPECT_STREQ(carrier::varLookup(vars.c_str(), std::string(98, 'k').c_str(), ""), "long key");

    std::vector<std::string> tooMany = buildArgs();
    for (int i = 0; i < 96; ++i) tooMany.push_back("--jvm-option=-Dk" + std::to_string(i));
    const ToolRun refused = run(tooMany);
    EXPECT_EQ(refused.code, 2);
    expectOneErrorLine(refused, "96 JVM options; the launcher passes at most 95");
}

TEST_F(PackCli, FailuresExitWithOneAndKeepTheOldOutput) {
    write("plain", Bytes(400, 0x00));
    write("out", Bytes{'o', 'l', 'd'});
    write("empty.jar", {});
    const struct {
        std::vector<std::string> change;  // option and value replacing or added to the valid build
        std::string phrase;
    } cases[] = {
        {{"--stub", path("plain")}, "no launcher stamp"},
        {{"--boot", path("missing.class")}, "cannot read '" + path("missing.class") + "'"},
        {{"--embed-jar", path("empty.jar")}, "embedded jar #1 is empty"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = buildArgs();
        if (c.change[0] == "--stub")
            args[2] = c.change[1];
        else if (c.change[0] == "--boot")
            args[10] = c.change[1];
        else
            args.insert(args.end(), c.change.begin(), c.change.end());
        const ToolRun result = run(args);
        EXPECT_EQ(result.code, 1) << c.phrase;
        expectOneErrorLine(result, c.phrase);
        EXPECT_EQ(read("out"), (Bytes{'o', 'l', 'd'})) << c.phrase;
    }
    const ToolRun noFolder = run({"build", "--stub", path("stub"), "--name", "A", "--main", "M", "--out",
                                  path("nowhere/out"), "--boot", path("boot.class")});
    EXPECT_EQ(noFolder.code, 1);
    expectOneErrorLine(noFolder, "cannot create a temporary file");
    EXPECT_EQ(listing(), (std::set<std::string>{"stub", "boot.class", "app.jar", "native.so", "res.jar", "getjava",
                                                "plain", "out", "empty.jar"}));
}

TEST_F(PackCli, InspectFailsOnDamagedPackages) {
    ASSERT_EQ(run(buildArgs()).code, 0);
    Bytes damaged = read("out");
    damaged.back() ^= 0x01;  // inside the last (B) section's payload
    write("damaged", damaged);
    Bytes truncated = read("out");
    truncated.resize(truncated.size() - 1);
    write("truncated", truncated);
    const std::pair<const char*, const char*> cases[] = {
        {"damaged", "launcher error 91"},
        {"truncated", "launcher error 90"},
        {"stub", "launcher error 96"},
        {"missing", "cannot read"},
    };
    for (const auto& c : cases) {
        const ToolRun result = run({"inspect", path(c.first)});
        EXPECT_EQ(result.code, 1) << c.first;
        expectOneErrorLine(result, c.second);
    }
}

TEST_F(PackCli, HelpAndVersionSucceed) {
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--help"}, {"build", "--help"}}) {
        const ToolRun help = run(args);
        EXPECT_EQ(help.code, 0);
        EXPECT_NE(help.out.find("--embed-jar FILE"), std::string::npos) << help.out;
        EXPECT_EQ(help.err, "");
        for (const char* option : {"--icon FILE.ico", "--app-version", "--vendor", "--description", "--copyright",
                                   "--execution-level", "--console", "@FILE"}) {
            EXPECT_NE(help.out.find(option), std::string::npos) << option;
        }
        // Users read what an option does, not the package variable it writes.
        for (const char* key : {"(minver)", "(maxver)", "(mx)", "(jop", "(jvm)"}) {
            EXPECT_EQ(help.out.find(key), std::string::npos) << key;
        }
    }
}

TEST_F(PackCli, ArgumentFilesHoldOneOptionALine) {
    const std::string text =
        "# the package of Hello\n"
        "--stub " +
        path("stub") +
        "\n"
        "  --name \"Hello World\"  \r\n"
        "\n"
        "--main=com.example.Main\n"
        "--out\n" +
        path("out") +
        "\n"
        "--var k=v with  spaces\n";
    write("options", Bytes(text.begin(), text.end()));
    const ToolRun build = run({"build", "@" + path("options"), "--boot", path("boot.class"), "--heap", "64"});
    ASSERT_EQ(build.code, 0) << build.err;
    const carrier::pack::PackageInfo package = carrier::pack::readPackage(read("out"));
    ASSERT_TRUE(package.ok());
    EXPECT_EQ(package.stamp.appName, "Hello World");
    EXPECT_NE(package.vars->find("main=com.example.Main\n"), std::string::npos) << *package.vars;
    EXPECT_NE(package.vars->find("\nmx=64\n"), std::string::npos) << *package.vars;
    EXPECT_NE(package.vars->find("\nk=v with  spaces\n"), std::string::npos) << *package.vars;

    const ToolRun missing = run({"build", "@" + path("no-such-options")});
    EXPECT_EQ(missing.code, 2);
    expectOneErrorLine(missing, "cannot read '" + path("no-such-options") + "'");
}

TEST_F(PackCli, WindowsOptionsAreCheckedAndNeedAWindowsStub) {
    write("app.ico", Bytes{0, 0, 1, 0, 1, 0});
    const struct {
        std::vector<std::string> extra;
        int code;
        const char* phrase;
    } cases[] = {
        {{"--execution-level", "admin"}, 2, "asInvoker, highestAvailable or requireAdministrator"},
        {{"--app-version", "1.2.x"}, 2, "--app-version needs one to four numbers"},
        {{"--app-version", "1.2.3.4.5"}, 2, "such as 1.2, 1.2.3.4 or v1.2.3-beta"},
        {{"--app-version", "1.2.3.70000"}, 2, "got '1.2.3.70000'"},
        {{"--console=yes"}, 2, "--console takes no value"},
        {{"--vendor", "\xC3"}, 2, "--vendor is not valid UTF-8"},
        {{"--console"}, 1, "--console applies to Windows launchers"},
        {{"--icon", path("app.ico")}, 1, "--icon applies to Windows launchers"},
        {{"--app-version", "1.2.3"}, 1, "--app-version applies to Windows launchers"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = buildArgs();
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const ToolRun result = run(args);
        EXPECT_EQ(result.code, c.code) << c.phrase;
        expectOneErrorLine(result, c.phrase);
        EXPECT_FALSE(fs::exists(path("out"))) << c.phrase;
    }
}

}  // namespace

namespace {

// UTF-8 names, destinations and Vars are carried byte for byte and shown as they are; text
// that is not UTF-8 is refused with one line, since the launcher hands every text to Java as
// UTF-8.
TEST_F(PackCli, KeepsUtf8TextsAndRefusesOthers) {
    const std::string name = "\xD0\x9E\xD1\x82\xD1\x87\xD1\x91\xD1\x82 x\xF0\x9F\x98\x80y";
    const std::string dest = "\xE6\x97\xA5\xE6\x9C\xAC/\xC3\xA9.jar";
    std::vector<std::string> args = buildArgs();
    args[4] = name;
    for (const std::string& extra :
         {std::string("--jar"), path("app.jar") + "=" + dest, std::string("--var"), "title=" + name})
        args.push_back(extra);
    const ToolRun build = run(args);
    ASSERT_EQ(build.code, 0) << build.err;
    const carrier::pack::PackageInfo package = carrier::pack::readPackage(read("out"));
    ASSERT_TRUE(package.ok());
    EXPECT_EQ(package.stamp.appName, name);
    EXPECT_EQ(package.sections[1].entry->path, dest);
    EXPECT_NE(package.vars->find("\ntitle=" + name + "\n"), std::string::npos) << *package.vars;
    const ToolRun inspect = run({"inspect", path("out")});
    EXPECT_EQ(inspect.code, 0) << inspect.err;
    for (const std::string& shown : {"application '" + name + "'", "entry '" + dest + "'", "  title=" + name}) {
        EXPECT_NE(inspect.out.find(shown), std::string::npos) << shown << "\n" << inspect.out;
    }

    const struct {
        const char* what;
        size_t at;  // the argument replaced, or 0 to add it
        std::vector<std::string> extra;
        const char* phrase;
    } refused[] = {
        {"a Latin-1 name", 4, {"caf\xE9"}, "--name is not UTF-8 (byte 3)"},
        {"a Latin-1 Vars value", 0, {"--var", "title=caf\xE9"}, "Vars key 'title' has a value that is not UTF-8"},
        {"a Latin-1 destination",
         0,
         {"--jar", path("app.jar") + "=caf\xE9.jar"},
         "file destination 'caf\xE9.jar' is not UTF-8 (byte 3)"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> bad = buildArgs("bad");
        if (c.at != 0)
            bad[c.at] = c.extra[0];
        else
            bad.insert(bad.end(), c.extra.begin(), c.extra.end());
        const ToolRun r = run(bad);
        EXPECT_EQ(r.code, 2) << "a usage error";
        expectOneErrorLine(r, c.phrase);
        EXPECT_EQ(listing().count("bad"), 0u);
    }
}

}  // namespace

namespace {

// --jlink-jdk names the JDK whose jmods make the runtime: it must be a JDK with jmods, built for
// the launcher's platform, and a jlink of its version must be at hand; a Windows launcher takes
// no image of the machine's own JDK. Each refusal is one line, before anything is linked.
TEST_F(PackCli, JlinkJdkMustBeAJdkForTheLaunchersPlatform) {
    const auto fakeJdk = [&](const std::string& name, const std::string& release, bool jmods) {
        fs::create_directories(path(name));
        if (!release.empty()) std::ofstream(path(name + "/release")) << release;
        if (jmods) fs::create_directories(path(name + "/jmods"));
        return path(name);
    };
    const std::string linuxJdk =
        fakeJdk("linux-jdk", "JAVA_VERSION=\"17.0.9\"\nOS_NAME=\"Linux\"\nOS_ARCH=\"x86_64\"\n", true);
    // No JDK 19 is installed anywhere: it had no long-term support.
    const std::string windowsJdk =
        fakeJdk("windows-jdk", "JAVA_VERSION=\"19.0.2\"\nOS_NAME=\"Windows\"\nOS_ARCH=\"x86_64\"\n", true);
    const std::string runtimeOnly =
        fakeJdk("jre", "JAVA_VERSION=\"21.0.1\"\nOS_NAME=\"Windows\"\nOS_ARCH=\"x86_64\"\n", false);
    const std::string notJdk = fakeJdk("empty", "", false);
    const std::string windowsStub = std::string(CARRIER_SOURCE_DIR) + "/build/windows-x64/carrier-launcher.exe";
    const bool haveWindowsStub = fs::exists(windowsStub);

    const struct {
        bool windows;  // the real windows-x64 stub instead of the test's own
        std::vector<std::string> extra;
        const char* phrase;
    } cases[] = {
        {false, {"--jlink-jdk", windowsJdk}, "--jlink-jdk goes with --jlink"},
        {false, {"--jlink", "java.base", "--jlink-jdk", notJdk}, "has no release file"},
        {false, {"--jlink", "java.base", "--jlink-jdk", runtimeOnly}, "has no jmods folder"},
        {false, {"--jlink", "java.base", "--jlink-jdk", windowsJdk}, "no JDK 19 with jlink here"},
        {true, {"--jlink", "java.base"}, "--jlink for a Windows launcher needs --jlink-jdk DIR"},
        {true,
         {"--jlink", "java.base", "--jlink-jdk", linuxJdk},
         "is a JDK for linux-x64; the launcher is windows-x64"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.phrase);
        if (c.windows && !haveWindowsStub) {
            ADD_FAILURE() << "no " << windowsStub << ": build the windows-x64 preset first";
            continue;
        }
        std::vector<std::string> args = buildArgs();
        if (c.windows) args[2] = windowsStub;
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const ToolRun result = run(args);
        EXPECT_EQ(result.code, 1);
        expectOneErrorLine(result, c.phrase);
        EXPECT_FALSE(fs::exists(path("out")));
        EXPECT_FALSE(fs::exists(path("out.runtime"))) << "nothing linked";
    }
}

std::string sha256sum(const std::string& file) {
    std::string hex;
    if (FILE* pipe = ::popen(("sha256sum '" + file + "'").c_str(), "r")) {
        char line[256] = {};
        if (std::fgets(line, sizeof line, pipe) != nullptr) hex = std::string(line).substr(0, 64);
        ::pclose(pipe);
    }
    return hex;
}

// carrier-pack carries the launchers and the boot class of the build that made it: --target
// gives byte for byte the package that --stub with that launcher gives, the default target is
// the host's, and --version names each launcher's SHA-256 as sha256sum shows it.
TEST_F(PackCli, CarriedLaunchersMakeTheSamePackagesAsTheirFiles) {
    // The host's launcher and the boot class come from the tool's own build, the others from
    // the Windows presets' builds.
    const std::string tool = CARRIER_PACK_TOOL;
    const std::string own = tool.substr(0, tool.rfind("/src/pack/"));
    const std::string boot = own + "/boot/trovalinboot.class";
    const ToolRun version = run({"--version"});
    ASSERT_EQ(version.code, 0);
#if defined(__aarch64__)
    const std::string host = "linux-arm64";
#else
    const std::string host = "linux-x64";
#endif
    const std::pair<const char*, std::string> targets[] = {
        {"linux-x64", host == "linux-x64" ? own + "/carrier-launcher" : CARRIER_SOURCE_DIR "/build/linux-x64/carrier-launcher"},
        {"linux-arm64",
         host == "linux-arm64" ? own + "/carrier-launcher" : CARRIER_SOURCE_DIR "/build/linux-arm64/carrier-launcher"},
        {"windows-x64", CARRIER_SOURCE_DIR "/build/windows-x64/carrier-launcher.exe"},
        {"windows-x86", CARRIER_SOURCE_DIR "/build/windows-x86/carrier-launcher.exe"}};
    write("app.jar", Bytes{'P', 'K', 5, 6});
    int compared = 0;
    for (const auto& t : targets) {
        SCOPED_TRACE(t.first);
        const std::string& launcher = t.second;
        if (!fs::exists(launcher)) continue;  // that preset is not built here; the next test covers it
        fs::create_directories(path("a"));
        fs::create_directories(path("b"));
        const std::vector<std::string> common = {"--name", "Hello", "--main", "com.example.Main", "--no-check",
                                                 "--jar", path("app.jar")};
        const std::string app = launcher.size() > 4 && launcher.substr(launcher.size() - 4) == ".exe" ? "app.exe" : "app";
        std::vector<std::string> byTarget = {"build", "--target", t.first, "--out", path("a/" + app)};
        std::vector<std::string> byStub = {"build", "--stub", launcher, "--boot", boot, "--out", path("b/" + app)};
        byTarget.insert(byTarget.end(), common.begin(), common.end());
        byStub.insert(byStub.end(), common.begin(), common.end());
        const ToolRun a = run(byTarget), b = run(byStub);
        ASSERT_EQ(a.code, 0) << a.err;
        ASSERT_EQ(b.code, 0) << b.err;
        EXPECT_TRUE(read("a/" + app) == read("b/" + app)) << "--target " << t.first << " and --stub " << launcher;
        const std::string hash = sha256sum(launcher);
        ASSERT_EQ(hash.size(), 64u);
        EXPECT_NE(version.out.find(std::string(t.first) + std::string(13 - std::strlen(t.first), ' ') + "sha256 " + hash),
                  std::string::npos)
            << version.out;
        if (t.first == host) {
            std::vector<std::string> byDefault = {"build", "--out", path("a/app")};
            byDefault.insert(byDefault.end(), common.begin(), common.end());
            const ToolRun d = run(byDefault);
            ASSERT_EQ(d.code, 0) << d.err;
            EXPECT_TRUE(read("a/app") == read("b/app")) << "the default target is the host's";
        }
        fs::remove_all(path("a"));
        fs::remove_all(path("b"));
        ++compared;
    }
    EXPECT_GE(compared, 1);

    const struct {
        std::vector<std::string> args;
        int code;
        const char* phrase;
    } refused[] = {
        {{"--target", "windows-arm64"}, 2, "--target needs linux-x64, linux-arm64, windows-x64 or windows-x86, got 'windows-arm64'"},
        {{"--target", "linux-x64", "--stub", path("stub")}, 2, "give --stub or --target, not both"},
        {{"--target", "linux-x64", "--console"}, 1, "--console applies to Windows launchers; the linux-x64 launcher"},
    };
    for (const auto& c : refused) {
        std::vector<std::string> args = {"build", "--name", "A", "--main", "M", "--out", path("out"), "--no-check"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ToolRun result = run(args);
        EXPECT_EQ(result.code, c.code) << c.phrase;
        expectOneErrorLine(result, c.phrase);
    }
}

// A carrier-pack built without the other presets' launchers (or a boot class) says which one
// it lacks when a package needs it, and still packs with --stub and --boot.
TEST_F(PackCli, AToolBuiltWithoutALauncherNamesIt) {
    for (const char* target : {"linux-x64", "linux-arm64", "windows-x64", "windows-x86"}) {
        const ToolRun result = run({"build", "--target", target, "--name", "A", "--main", "M", "--out", path("out"),
                                    "--boot", path("boot.class"), "--no-check"},
                                   CARRIER_PACK_BARE_TOOL);
        EXPECT_EQ(result.code, 1) << target;
        expectOneErrorLine(result, "carrier-pack was built without the " + std::string(target) + " stub; pass --stub FILE");
    }
    const ToolRun noBoot = run({"build", "--stub", path("stub"), "--name", "A", "--main", "M", "--out", path("out"),
                                "--no-check"},
                               CARRIER_PACK_BARE_TOOL);
    EXPECT_EQ(noBoot.code, 1);
    expectOneErrorLine(noBoot, "carrier-pack was built without the boot class; pass --boot FILE");
    EXPECT_FALSE(fs::exists(path("out")));
    const ToolRun ok = run(buildArgs(), CARRIER_PACK_BARE_TOOL);
    EXPECT_EQ(ok.code, 0) << ok.err;
    const ToolRun version = run({"--version"}, CARRIER_PACK_BARE_TOOL);
    EXPECT_NE(version.out.find("windows-x86  not built with this carrier-pack"), std::string::npos) << version.out;
}

// A stored (uncompressed) zip of the given entries, as a jar tool writes one with -0.
Bytes storedZip(const std::vector<std::pair<std::string, std::string>>& entries) {
    Bytes zip, central;
    const auto u16 = [](Bytes& b, uint32_t v) {
        b.push_back(static_cast<uint8_t>(v));
        b.push_back(static_cast<uint8_t>(v >> 8));
    };
    const auto u32 = [&](Bytes& b, uint32_t v) {
        u16(b, v & 0xFFFF);
        u16(b, v >> 16);
    };
    for (const auto& entry : entries) {
        const uint32_t offset = static_cast<uint32_t>(zip.size());
        uint32_t crc = 0xFFFFFFFFu;
        for (unsigned char c : entry.second) {
            crc ^= c;
            for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
        }
        crc = ~crc;
        const auto header = [&](Bytes& b, bool centralHeader) {
            u32(b, centralHeader ? 0x02014b50 : 0x04034b50);
            if (centralHeader) u16(b, 20);
            for (uint32_t v : {20u, 0u, 0u, 0u, 0u}) u16(b, v);
            u32(b, crc);
            u32(b, static_cast<uint32_t>(entry.second.size()));
            u32(b, static_cast<uint32_t>(entry.second.size()));
            u16(b, static_cast<uint32_t>(entry.first.size()));
            u16(b, 0);
            if (centralHeader) {
                for (uint32_t v : {0u, 0u, 0u}) u16(b, v);
                u32(b, 0);
                u32(b, offset);
            }
            b.insert(b.end(), entry.first.begin(), entry.first.end());
        };
        header(zip, false);
        zip.insert(zip.end(), entry.second.begin(), entry.second.end());
        header(central, true);
    }
    const uint32_t centralOffset = static_cast<uint32_t>(zip.size());
    zip.insert(zip.end(), central.begin(), central.end());
    u32(zip, 0x06054b50);
    for (uint32_t v : {0u, 0u}) u16(zip, v);
    u16(zip, static_cast<uint32_t>(entries.size()));
    u16(zip, static_cast<uint32_t>(entries.size()));
    u32(zip, static_cast<uint32_t>(central.size()));
    u32(zip, centralOffset);
    u16(zip, 0);
    return zip;
}

std::string varsOf(const Bytes& package) {
    const carrier::pack::PackageInfo info = carrier::pack::readPackage(package);
    return info.vars ? *info.vars : std::string();
}

// Whether vars hold the line key=value; value nullptr: no line of that key at all.
void expectVar(const std::string& vars, const std::string& key, const char* value) {
    if (value == nullptr) {
        EXPECT_EQ(vars.find("\n" + key + "="), std::string::npos) << vars;
    } else {
        EXPECT_NE(vars.find("\n" + key + "=" + value + "\n"), std::string::npos) << vars;
    }
}

// The start of a class file of the given version.
std::string classOf(int major) { return std::string("\xCA\xFE\xBA\xBE\0\0\0", 7) + static_cast<char>(major); }

// Without --min-java the package asks for the oldest Java that loads every packed class: the
// newest class file decides, those for later Javas in a multi-release jar and module-info do not;
// a --min-java below it is kept and warned about.
TEST_F(PackCli, MinimumJavaFromTheClassFiles) {
    write("java11.jar", storedZip({{"a/Old.class", classOf(52)}, {"a/New.class", classOf(55)}}));
    write("multi.jar", storedZip({{"module-info.class", classOf(53)},
                                  {"a/B.class", classOf(52)},
                                  {"META-INF/versions/17/a/B.class", classOf(61)}}));
    write("old.jar", storedZip({{"a/C.class", classOf(48)}}));
    write("Loose.class", Bytes{0xCA, 0xFE, 0xBA, 0xBE, 0, 0, 0, 61});
    const struct {
        std::vector<std::string> extra;
        const char* minver;  // nullptr: none written
        const char* warning;  // nullptr: none
    } cases[] = {
        {{"--jar", path("java11.jar")}, "11", nullptr},
        {{"--jar", path("multi.jar")}, "1.8", nullptr},
        {{"--embed-jar", path("java11.jar"), "--jar", path("multi.jar")}, "11", nullptr},
        {{"--jar", path("old.jar")}, nullptr, nullptr},
        {{"--jar", path("old.jar"), "--file", path("Loose.class") + "=a/Loose.class"}, "17", nullptr},
        {{"--jar", path("java11.jar"), "--min-java", "17"}, "17", nullptr},
        {{"--jar", path("java11.jar"), "--min-java", "1.8"}, "1.8",
         "--min-java 1.8 is below Java 11, which the packed classes need (class file version 55: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.extra));
        const ToolRun result = buildChecked(c.extra);
        if (result.code != 0) continue;
        const std::string vars = varsOf(read("out"));
        expectVar(vars, "minver", c.minver);
        // The carried jars' file names go with them, for the application cache.
        if (c.extra[0] == "--embed-jar") {
            EXPECT_NE(vars.find("\nembednames=java11.jar\n"), std::string::npos) << vars;
        }
        if (c.warning == nullptr) {
            EXPECT_EQ(result.err.find("below"), std::string::npos) << result.err;
        } else {
            EXPECT_NE(result.err.find(c.warning), std::string::npos) << result.err;
            EXPECT_NE(result.err.find("java11.jar!/a/New.class"), std::string::npos) << result.err;
        }
    }
}

// With the application cache carrier-pack records the jars of the class path that the manifest
// Class-Path of a jar before them names at the same place ("viamanifest"): only those, only after
// their namer, only plain relative items, and none without the cache.
TEST_F(PackCli, JarsReachedThroughAnotherJarsClassPath) {
    const auto jarNaming = [](const std::string& classPath) {
        return storedZip({{"META-INF/MANIFEST.MF", "Manifest-Version: 1.0\r\nClass-Path: " + classPath + "\r\n\r\n"}});
    };
    write("main.jar", jarNaming("jline.jar lib/dep.jar  missing.jar"));
    write("jline.jar", jarNaming("lib/../sub/next.jar"));
    write("next.jar", storedZip({{"a/N.class", classOf(52)}}));
    write("dep.jar", storedZip({{"a/D.class", classOf(52)}}));
    write("odd.jar", jarNaming("%6Aline.jar /abs/dep.jar file:dep.jar lib/"));
    write("plain.jar", storedZip({{"a/P.class", classOf(52)}}));
    const struct {
        std::vector<std::string> extra;
        const char* viaManifest;  // nullptr: none written
    } cases[] = {
        {{"--jar", path("main.jar"), "--jar", path("jline.jar")}, "jline.jar"},
        // A jar reached through one that is itself reached so, and one further on.
        {{"--jar", path("main.jar"), "--jar", path("plain.jar"), "--jar", path("jline.jar"), "--jar",
          path("next.jar") + "=sub/next.jar", "--jar", path("dep.jar") + "=lib/dep.jar"},
         "jline.jar;sub/next.jar;lib/dep.jar"},
        // Named from elsewhere (the Class-Path is read from the namer's folder) or before its namer.
        {{"--jar", path("main.jar") + "=app/main.jar", "--jar", path("jline.jar")}, nullptr},
        {{"--jar", path("jline.jar"), "--jar", path("main.jar")}, nullptr},
        {{"--jar", path("main.jar"), "--jar", path("dep.jar")}, nullptr},
        {{"--jar", path("odd.jar"), "--jar", path("jline.jar"), "--jar", path("dep.jar")}, nullptr},
        {{"--jar", path("main.jar"), "--jar", path("jline.jar"), "--no-app-cache"}, nullptr},
        {{"--jar", path("plain.jar")}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.extra));
        if (buildChecked(c.extra).code == 0) expectVar(varsOf(read("out")), "viamanifest", c.viaManifest);
    }
}

// --main-jar takes the main class and the Class-Path from the manifest (a continued line
// included); --input packs a whole folder with its jars on the class path after the main
// jar; --arguments become the defaults main gets; the name defaults to that of --out.
TEST_F(PackCli, MainJarInputAndArgumentsAsInJpackage) {
    const std::string manifest =
        "Manifest-Version: 1.0\r\nMain-Class: com.example.Ma\r\n in\r\nClass-Path: lib/dep.jar lib/mi%20ssing.jar\r\n\r\n";
    write("app.jar", storedZip({{"META-INF/MANIFEST.MF", manifest}}));
    fs::create_directories(path("lib"));
    write("lib/dep.jar", Bytes{'P', 'K', 5, 6});
    const ToolRun mainJar = run({"build", "--stub", path("stub"), "--boot", path("boot.class"), "--main-jar",
                                 path("app.jar"), "--out", path("Hello"), "--no-check", "--arguments",
                                 "one \"two words\"", "--arguments", "three"});
    ASSERT_EQ(mainJar.code, 0) << mainJar.err;
    EXPECT_NE(mainJar.err.find("warning: the Class-Path item 'lib/mi%20ssing.jar'"), std::string::npos) << mainJar.err;
    const carrier::pack::PackageInfo info = carrier::pack::readPackage(read("Hello"));
    ASSERT_TRUE(info.ok());
    EXPECT_EQ(info.stamp.appName, "Hello");
    EXPECT_EQ(info.sections[1].entry->path, "app.jar");
    EXPECT_EQ(info.sections[2].entry->path, "lib/dep.jar");
    EXPECT_EQ(info.vars->rfind("main=com.example.Main\n", 0), 0u) << *info.vars;
    EXPECT_NE(info.vars->find("\njars=app.jar;lib/dep.jar\n"), std::string::npos) << *info.vars;
    EXPECT_NE(info.vars->find("\ndefaultargs=one \"two words\" three\n"), std::string::npos) << *info.vars;

    // An input folder: every file, the jars on the class path in name order after the main jar.
    fs::create_directories(path("in/lib"));
    fs::create_directories(path("in/conf"));
    write("in/main.jar", storedZip({{"META-INF/MANIFEST.MF", "Main-Class: a.B\n"}}));
    write("in/lib/z.jar", Bytes{'P', 'K', 5, 6});
    write("in/lib/a.jar", Bytes{'P', 'K', 5, 6});
    write("in/conf/app.properties", Bytes{'k', '=', 'v'});
    const ToolRun input = run({"build", "--stub", path("stub"), "--boot", path("boot.class"), "--input", path("in"),
                               "--main-jar", "main.jar", "--name", "App", "--out", path("out"), "--no-check", "--verbose"});
    ASSERT_EQ(input.code, 0) << input.err;
    const std::string vars = varsOf(read("out"));
    EXPECT_EQ(vars.rfind("main=a.B\n", 0), 0u) << vars;
    EXPECT_NE(vars.find("\njars=main.jar;lib/a.jar;lib/z.jar\n"), std::string::npos) << vars;
    EXPECT_NE(input.out.find("file: " + path("in/conf/app.properties") + " -> conf/app.properties"), std::string::npos)
        << input.out;
    EXPECT_NE(input.out.find("main class: a.B (from the manifest of main.jar)"), std::string::npos) << input.out;
    EXPECT_NE(input.out.find("  jars=main.jar;lib/a.jar;lib/z.jar"), std::string::npos) << input.out;

    write("plain.jar", storedZip({{"META-INF/MANIFEST.MF", "Manifest-Version: 1.0\n"}}));
    const struct {
        std::vector<std::string> args;
        int code;
        const char* phrase;
    } refused[] = {
        {{"--main-jar", path("plain.jar")}, 2, "names no Main-Class in its manifest; give --main CLASS"},
        {{"--main-jar", path("stub")}, 1, "is not a jar file"},
        {{"--main-jar", path("nothing.jar")}, 1, "cannot read"},
        {{"--input", path("in"), "--main-jar", "other.jar"}, 1, "is not in the --input folder"},
        {{"--input", path("in")}, 2, "--input needs --main-jar or --main"},
        {{"--main", "a.B", "--jlink-options", "--strip-debug"}, 2, "--jlink-options needs --jlink"},
        {{"--main", "a.B", "--arguments", "'say \"hi there\"'"}, 2, "holds both a blank and a double quote"},
    };
    for (const auto& c : refused) {
        std::vector<std::string> args = {"build", "--stub", path("stub"), "--boot", path("boot.class"), "--out",
                                         path("refused"), "--no-check"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ToolRun result = run(args);
        EXPECT_EQ(result.code, c.code) << c.phrase;
        expectOneErrorLine(result, c.phrase);
        EXPECT_FALSE(fs::exists(path("refused"))) << c.phrase;
    }
}

// A Spring Boot executable jar as --main-jar is laid out as Spring Boot's jarmode tools extract it:
// the application's classes and resources (and the jar's own entries, less Spring's loader) as the
// main jar with Start-Class as its Main-Class, the libraries after it in the class-path index's
// order (those it leaves out last), Start-Class as the main class; the same jars embedded; or the
// jar whole. The parts are written in a folder of carrier-pack's own, gone when it ends.
TEST_F(PackCli, SpringBootJarsAreLaidOutForTheApplicationClassLoader) {
    const std::string manifest =
        "Manifest-Version: 1.0\r\nImplementation-Version: 1.0\r\n"
        "Main-Class: org.springframework.boot.loader.launch.JarLauncher\r\nStart-Class: a.App\r\n"
        "Spring-Boot-Classes: BOOT-INF/classes/\r\nSpring-Boot-Lib: BOOT-INF/lib/\r\n"
        "Spring-Boot-Classpath-Index: BOOT-INF/classpath.idx\r\n\r\nName: a/\r\nSealed: false\r\n\r\n";
    const auto text = [](const Bytes& b) { return std::string(b.begin(), b.end()); };
    const Bytes c = storedZip({{"c.txt", "c"}});
    const std::vector<std::pair<std::string, std::string>> entries = {
        {"META-INF/MANIFEST.MF", manifest},
        {"META-INF/services/java.nio.file.spi.FileSystemProvider",
         "org.springframework.boot.loader.nio.file.NestedFileSystemProvider\n"},
        {"org/springframework/boot/loader/launch/JarLauncher.class", classOf(52)},
        {"META-INF/maven/a/app/pom.properties", "version=1.0\n"},
        {"BOOT-INF/classes/a/App.class", classOf(61)},
        {"BOOT-INF/classes/application.properties", "spring.application.name=app\n"},
        {"BOOT-INF/lib/b.jar", text(storedZip({{"b.txt", "b"}}))},
        {"BOOT-INF/lib/c.jar", text(c)},
        {"BOOT-INF/lib/d.jar", text(storedZip({{"d.txt", "d"}}))},
        {"BOOT-INF/classpath.idx", "- \"BOOT-INF/lib/c.jar\"\n- \"BOOT-INF/lib/b.jar\"\n"},
    };
    write("app.jar", storedZip(entries));
    fs::create_directories(path("tmp"));
    const char* tmpdir = std::getenv("TMPDIR");
    const std::string savedTmpdir = tmpdir ? tmpdir : "";
    ::setenv("TMPDIR", path("tmp").c_str(), 1);
    const auto pack = [&](const std::string& layout, const std::string& out) {
        std::vector<std::string> args = {"build", "--stub", path("stub"), "--boot", path("boot.class"), "--main-jar",
                                         path("app.jar"), "--out", path(out), "--no-check", "--verbose"};
        if (!layout.empty()) args.insert(args.end(), {"--spring-boot-layout", layout});
        return run(args);
    };

    const ToolRun extracted = pack("", "extracted");
    ASSERT_EQ(extracted.code, 0) << extracted.err;
    EXPECT_NE(extracted.out.find("Spring Boot jar " + path("app.jar") + ": laid out for the application class loader"),
              std::string::npos)
        << extracted.out;
    const Bytes package = read("extracted");
    const carrier::pack::PackageInfo info = carrier::pack::readPackage(package);
    ASSERT_TRUE(info.ok());
    std::string vars = *info.vars;
    EXPECT_EQ(vars.rfind("main=a.App\n", 0), 0u) << vars;
    EXPECT_NE(vars.find("\njars=app.jar;lib/c.jar;lib/b.jar;lib/d.jar\n"), std::string::npos) << vars;
    EXPECT_NE(vars.find("\nminver=17\n"), std::string::npos) << vars;  // from the classes under BOOT-INF/classes
    ASSERT_GE(info.sections.size(), 5u);
    const std::optional<Bytes> app = carrier::pack::entryData(package, info.sections[1]);
    const std::optional<Bytes> lib = carrier::pack::entryData(package, info.sections[2]);
    ASSERT_TRUE(app && lib);
    EXPECT_EQ(*lib, c);  // the library as the jar holds it
    const std::string appText = text(*app);
    for (const char* kept : {"Main-Class: a.App\r\n", "Implementation-Version: 1.0\r\n", "Name: a/\r\nSealed: false",
                             "a/App.class", "application.properties", "META-INF/maven/a/app/pom.properties"}) {
        EXPECT_NE(appText.find(kept), std::string::npos) << kept;
    }
    for (const char* left : {"Start-Class", "Spring-Boot-", "JarLauncher", "BOOT-INF", "FileSystemProvider"}) {
        EXPECT_EQ(appText.find(left), std::string::npos) << left;
    }

    const ToolRun embedded = pack("embed", "embedded");
    ASSERT_EQ(embedded.code, 0) << embedded.err;
    vars = varsOf(read("embedded"));
    EXPECT_EQ(vars.find("\njars="), std::string::npos) << vars;
    EXPECT_NE(vars.find("\nembedorder=0,0,0,0\n"), std::string::npos) << vars;
    EXPECT_NE(vars.find("\nembednames=app.jar/c.jar/b.jar/d.jar\n"), std::string::npos) << vars;
    EXPECT_EQ(vars.rfind("main=a.App\n", 0), 0u) << vars;

    const ToolRun whole = pack("jar", "whole");
    ASSERT_EQ(whole.code, 0) << whole.err;
    EXPECT_NE(whole.out.find("kept whole"), std::string::npos) << whole.out;
    vars = varsOf(read("whole"));
    EXPECT_EQ(vars.rfind("main=org.springframework.boot.loader.launch.JarLauncher\n", 0), 0u) << vars;
    EXPECT_NE(vars.find("\njars=app.jar\n"), std::string::npos) << vars;
    EXPECT_TRUE(fs::is_empty(path("tmp")));

    // From an input folder the libraries go beside the main jar, ahead of the folder's other jars.
    fs::create_directories(path("in2/apps"));
    write("in2/apps/app.jar", storedZip(entries));
    write("in2/extra.jar", storedZip({{"e.txt", "e"}}));
    const ToolRun input = run({"build", "--stub", path("stub"), "--boot", path("boot.class"), "--input", path("in2"),
                               "--main-jar", "apps/app.jar", "--out", path("input"), "--no-check"});
    ASSERT_EQ(input.code, 0) << input.err;
    vars = varsOf(read("input"));
    EXPECT_NE(vars.find("\njars=apps/app.jar;apps/lib/c.jar;apps/lib/b.jar;apps/lib/d.jar;extra.jar\n"),
              std::string::npos)
        << vars;

    // A library name that would leave lib/ is refused, naming it; so are an unknown layout and the
    // input folder's jars ahead of embedded ones; a plain jar is told the option changes nothing.
    std::vector<std::pair<std::string, std::string>> climbing = entries;
    climbing.push_back({"BOOT-INF/lib/../../x.jar", "x"});
    write("climbing.jar", storedZip(climbing));
    fs::create_directories(path("in"));
    write("in/app.jar", storedZip(entries));
    const struct {
        std::vector<std::string> args;
        int code;
        const char* phrase;
    } refused[] = {
        {{"--main-jar", path("climbing.jar")}, 1, "holds the library 'BOOT-INF/lib/../../x.jar'"},
        {{"--main-jar", path("app.jar"), "--spring-boot-layout", "nested"}, 2, "needs extract, embed or jar"},
        {{"--input", path("in"), "--main-jar", "app.jar", "--spring-boot-layout", "embed"}, 1,
         "the jars of --input would come before"},
    };
    for (const auto& r : refused) {
        std::vector<std::string> args = {"build", "--stub", path("stub"), "--boot", path("boot.class"), "--out",
                                         path("refused"), "--no-check"};
        args.insert(args.end(), r.args.begin(), r.args.end());
        const ToolRun result = run(args);
        EXPECT_EQ(result.code, r.code) << r.phrase;
        expectOneErrorLine(result, r.phrase);
        EXPECT_FALSE(fs::exists(path("refused"))) << r.phrase;
    }
    EXPECT_TRUE(fs::is_empty(path("tmp")));
    write("plain.jar", storedZip({{"META-INF/MANIFEST.MF", "Main-Class: a.B\n"}}));
    const ToolRun plain = run({"build", "--stub", path("stub"), "--boot", path("boot.class"), "--main-jar",
                               path("plain.jar"), "--spring-boot-layout", "jar", "--out", path("plain"), "--no-check"});
    EXPECT_EQ(plain.code, 0) << plain.err;
    EXPECT_NE(plain.err.find("is no Spring Boot jar; --spring-boot-layout changes nothing"), std::string::npos) << plain.err;
    if (tmpdir) ::setenv("TMPDIR", savedTmpdir.c_str(), 1); else ::unsetenv("TMPDIR");
}

// What users of Windows editors and of jpackage run into: option files with a byte-order
// mark or in UTF-16, a version range that rules out every Java, an executable name that does
// not fit the launcher's system, a name limit counted in bytes, versions such as v1.2-beta.
TEST_F(PackCli, ArgumentFilesVersionsAndNamesAsUsersWriteThem) {
    const std::string options = "--name H\xC3\xA9llo\r\n--main com.example.Main\r\n--heap 64\r\n";
    std::string utf16le = "\xFF\xFE";
    for (char16_t unit : std::u16string(u"--name H\u00E9llo\r\n--main com.example.Main\r\n--heap 64\r\n")) {
        utf16le += static_cast<char>(unit & 0xFF);
        utf16le += static_cast<char>(unit >> 8);
    }
    for (const std::string& text : {"\xEF\xBB\xBF" + options, utf16le}) {
        write("options", Bytes(text.begin(), text.end()));
        const ToolRun build = run({"build", "@" + path("options"), "--stub", path("stub"), "--boot",
                                   path("boot.class"), "--out", path("out")});
        ASSERT_EQ(build.code, 0) << build.err;
        const carrier::pack::PackageInfo info = carrier::pack::readPackage(read("out"));
        EXPECT_EQ(info.stamp.appName, "H\xC3\xA9llo");
        EXPECT_NE(info.vars->find("\nmx=64\n"), std::string::npos);
    }
    write("odd", Bytes{0xFF, 0xFE, '-', 0, '-'});
    const ToolRun odd = run({"build", "@" + path("odd")});
    EXPECT_EQ(odd.code, 2);
    expectOneErrorLine(odd, "is not a text file of options (UTF-8 or UTF-16 with a byte-order mark)");

    Bytes elf = read("stub");
    elf[0] = 0x7F, elf[1] = 'E', elf[2] = 'L', elf[3] = 'F';
    write("elf", elf);
    const std::string japanese = "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E";  // three characters, nine bytes
    std::string longName;
    for (int i = 0; i < 8; ++i) longName += japanese;
    const struct {
        std::vector<std::string> args;
        const char* phrase;
    } refused[] = {
        {{"--min-java", "21", "--max-java", "17"}, "--min-java 21 is above --max-java 17: no Java could run the package"},
        {{"--min-java", "1.8", "--max-java", "1.7"}, "--min-java 1.8 is above --max-java 1.7"},
        {{"--name", longName}, "is 72 bytes long in UTF-8; at most 67 bytes fit"},
        {{"--stub", path("elf"), "--out", path("app.exe")}, "ends in .exe, but the launcher makes a Linux executable"},
    };
    for (const auto& c : refused) {
        std::vector<std::string> args = {"build", "--boot", path("boot.class"), "--main", "a.B", "--no-check"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        if (std::find(args.begin(), args.end(), "--stub") == args.end()) {
            for (const char* extra : {"--stub", "stub", "--out", "out"}) args.push_back(extra[0] == '-' ? extra : path(extra));
        }
        const ToolRun result = run(args);
        EXPECT_EQ(result.code, 2) << c.phrase;
        expectOneErrorLine(result, c.phrase);
    }
    const ToolRun range = run({"build", "--stub", path("stub"), "--boot", path("boot.class"), "--main", "a.B",
                               "--no-check", "--min-java", "11", "--max-java", "17", "--out", path("out")});
    EXPECT_EQ(range.code, 0) << range.err;
}

// Inputs made to hurt or to mislead: a jar entry that claims 4 GB, links in an input folder,
// files named as jars that are none, quotes that do not close, a Class-Path that leaves the
// main jar's folder. Each gets a one-line answer that names what is wrong.
// The address space carrier-pack gets there: 1 GiB, so that taking what the entry claims would
// fail; none under AddressSanitizer, which reserves terabytes of shadow memory at the start.
#if defined(__SANITIZE_ADDRESS__)
constexpr rlim_t kOneGibibyteUnlessSanitized = 0;
#else
constexpr rlim_t kOneGibibyteUnlessSanitized = rlim_t{1} << 30;
#endif

TEST_F(PackCli, AJarEntryIsReadOnlyAsFarAsItsDataGoes) {
    // The central record of the only entry says "deflated, 4 GB"; its data is 3 bytes.
    const auto claimingJar = [&](const std::string& name, const std::string& entry) {
        Bytes zip = storedZip({{entry, "abc"}});
        const size_t central = zip.size() - 22 - (46 + entry.size());
        zip[central + 10] = 8;  // deflated
        for (size_t i = 0; i < 4; ++i) zip[central + 24 + i] = 0xFF;
        write(name, zip);
        return path(name);
    };
    const std::string classJar = claimingJar("claims.jar", "com/example/Main.class");
    const std::string manifestJar = claimingJar("manifest.jar", "META-INF/MANIFEST.MF");
    const struct {
        std::vector<std::string> extra;
        std::string phrase;
    } cases[] = {
        {{"--jar", classJar}, "jar '" + classJar + "': entry 'com/example/Main.class' says it holds 4294967295 bytes"},
        {{"--embed-jar", classJar}, "jar '" + classJar + "': entry 'com/example/Main.class' says it holds"},
        {{"--main-jar", manifestJar}, "entry 'META-INF/MANIFEST.MF' says it holds 4294967295 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.phrase);
        std::vector<std::string> args = {"build", "--stub", path("stub"), "--boot", path("boot.class"), "--out",
                                         path("out")};
        if (c.extra[0] != "--main-jar") args.insert(args.end(), {"--main", "com.example.Main"});
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const ToolRun result = run(args, CARRIER_PACK_TOOL, kOneGibibyteUnlessSanitized);
        EXPECT_EQ(result.code, 1);
        expectOneErrorLine(result, c.phrase);
        EXPECT_FALSE(fs::exists(path("out")));
    }
}

TEST_F(PackCli, InputFolderLinksStayInsideAndEarlierPackagesStayOut) {
    fs::create_directories(path("in/lib"));
    write("in/main.jar", storedZip({{"META-INF/MANIFEST.MF", "Main-Class: a.B\n"}}));
    write("in/lib/dep.jar", storedZip({{"x.txt", "x"}}));
    write("secret", Bytes{'s'});
    // A link back to the folder itself, one to a folder inside and one to a file inside.
    fs::create_directory_symlink(".", path("in/again"));
    fs::create_directory_symlink("lib", path("in/lib2"));
    fs::create_symlink("main.jar", path("in/main-link.jar"));
    // Packages start as executables do.
    Bytes elf = read("stub");
    elf[0] = 0x7F, elf[1] = 'E', elf[2] = 'L', elf[3] = 'F';
    write("elf", elf);
    const auto build = [&](const std::string& out) {
        return run({"build", "--stub", path("elf"), "--boot", path("boot.class"), "--input", path("in"),
                    "--main-jar", "main.jar", "--out", path(out), "--no-check"});
    };
    const auto packed = [&](const std::string& name) {
        std::vector<std::string> paths;
        for (const auto& section : carrier::pack::readPackage(read(name)).sections) {
            if (section.kind == 'F') paths.push_back(section.entry->path);
        }
        return paths;
    };
    const ToolRun first = build("in/first");
    ASSERT_EQ(first.code, 0) << first.err;
    // Each folder once: lib2 names lib, which comes first in name order; again names the folder itself.
    EXPECT_EQ(packed("in/first"), (std::vector<std::string>{"main.jar", "lib/dep.jar", "main-link.jar"}));

    // The package written before and the one being written again are left out, with a word.
    const ToolRun second = build("in/second");
    ASSERT_EQ(second.code, 0) << second.err;
    EXPECT_EQ(packed("in/second"), packed("in/first"));
    EXPECT_NE(second.err.find("warning: '" + path("in/first") + "' is a package carrier-pack made; it is left out"),
              std::string::npos)
        << second.err;
    const ToolRun again = build("in/first");
    ASSERT_EQ(again.code, 0) << again.err;
    EXPECT_EQ(packed("in/first"), packed("in/second"));

    // A link that leads out of the folder is refused by name.
    fs::create_symlink(path("secret"), path("in/lib/secret"));
    const ToolRun outside = build("out");
    EXPECT_EQ(outside.code, 1);
    expectOneErrorLine(outside, "--input: '" + path("in/lib/secret") + "' is a link to '" +
                                    fs::canonical(path("secret")).string() + "', outside the input folder");
    EXPECT_FALSE(fs::exists(path("out")));
}

TEST_F(PackCli, MisleadingInputsAreNamed) {
    write("text.jar", Bytes{'h', 'e', 'l', 'l', 'o'});
    write("dep.jar", storedZip({{"x.txt", "x"}}));
    fs::create_directories(path("app/lib"));
    write("app/app.jar", storedZip({{"META-INF/MANIFEST.MF", "Main-Class: a.B\nClass-Path: ../lib/x.jar\n"}}));
    fs::create_directories(path("lib"));
    write("lib/x.jar", storedZip({{"x.txt", "x"}}));
    // Debian's jars name the system's copies of others; a file: URL of a relative path stays inside.
    const auto jarNaming = [](const std::string& classPath) {
        return storedZip({{"META-INF/MANIFEST.MF", "Manifest-Version: 1.0\r\nClass-Path: " + classPath + "\r\n\r\n"}});
    };
    write("sys.jar", jarNaming("dep.jar /usr/share/java/xmlgraphics-commons.jar"));
    write("url.jar", jarNaming("file:dep.jar file:/opt/lib/x.jar /usr/share/java/rhino.jar"));
    write("sysmain.jar", jarNaming("/usr/share/java/xmlgraphics-commons.jar"));
    const struct {
        std::vector<std::string> extra;
        int code;
        std::string phrase;  // for a code of 0, the warning
    } cases[] = {
        {{"--jar", path("text.jar"), "--jar", path("dep.jar")},
         0,
         "warning: '" + path("text.jar") + "' is on the class path but is not a jar (zip) file"},
        {{"--embed-jar", path("text.jar")}, 0, "warning: '" + path("text.jar") + "' is on the class path"},
        {{"--jar", path("sys.jar"), "--jar", path("dep.jar")},
         0,
         "warning: the Class-Path of '" + path("sys.jar") +
             "' names a file outside the package ('/usr/share/java/xmlgraphics-commons.jar'); where it exists, the "
             "application loads classes from it ahead of the jars after 'sys.jar', and no class-data archive holds "
             "them"},
        {{"--embed-jar", path("url.jar")},
         0,
         "warning: the Class-Path of '" + path("url.jar") +
             "' names files outside the package ('file:/opt/lib/x.jar', '/usr/share/java/rhino.jar'); where they "
             "exist, the application loads classes from them ahead of the jars after 'url.jar'"},
        // The main jar's item is left out of the package with that one warning.
        {{"--main-jar", path("sysmain.jar")}, 0, "warning: the Class-Path of '" + path("sysmain.jar") + "' names a file"},
        {{"--arguments", "it's"}, 2, "--arguments: 'it's' opens a ' quote that does not close"},
        {{"--arguments", "don't stop"}, 2, "--arguments: 'don't stop' opens a ' quote"},
        {{"--arguments", "a\"b"}, 2, "--arguments: 'a\"b' opens a \" quote"},
        {{"--jar", path("dep.jar") + "=../dep.jar"}, 2, "jar '../dep.jar' has a '..' component"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.phrase);
        std::vector<std::string> args = buildArgs();
        args.push_back("--no-check");
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const ToolRun result = run(args);
        EXPECT_EQ(result.code, c.code) << result.err;
        if (c.code != 0) {
            expectOneErrorLine(result, c.phrase);
        } else if (c.phrase.empty()) {
            EXPECT_EQ(result.err, "");
        } else {
            EXPECT_EQ(result.err.rfind("carrier-pack: " + c.phrase, 0), 0u) << result.err;
            EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        }
    }
    // A lone quote inside the other kind is kept.
    const ToolRun quoted = run({"build", "--stub", path("stub"), "--boot", path("boot.class"), "--main", "a.B",
                                "--out", path("out"), "--no-check", "--arguments", "\"it's\" 'a\"b'"});
    ASSERT_EQ(quoted.code, 0) << quoted.err;
    EXPECT_EQ(quoted.err, "");
    EXPECT_NE(varsOf(read("out")).find("\ndefaultargs=it's a\"b\n"), std::string::npos) << varsOf(read("out"));

    const ToolRun leaves = run({"build", "--stub", path("stub"), "--boot", path("boot.class"), "--main-jar",
                                path("app/app.jar"), "--out", path("out2"), "--no-check"});
    EXPECT_EQ(leaves.code, 1);
    expectOneErrorLine(leaves, "the Class-Path item '../lib/x.jar' of app.jar leads out of the main jar's folder");
}

// A package that carries its runtime never sends its users to a download page.
TEST_F(PackCli, ARuntimeInThePackageNeedsNoDownloadPage) {
    fs::create_directories(path("rt/lib/server"));
    write("rt/lib/server/libjvm.so", Bytes{0x7F, 'E', 'L', 'F'});
    write("rt/release", Bytes{'J'});
    fs::create_directories(path("jdk/jmods"));
    std::ofstream(path("jdk/release")) << "JAVA_VERSION=\"21.0.1\"\nOS_NAME=\"Linux\"\nOS_ARCH=\"x86_64\"\n";
    const struct {
        std::vector<std::string> extra;
        bool built;
    } cases[] = {
        {{"--runtime", path("rt")}, true},
        // No jlink runs from this JDK folder: the warning comes before, or not at all.
        {{"--jlink", "java.base", "--jlink-jdk", path("jdk")}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.extra[0]);
        std::vector<std::string> args = buildArgs();
        args.insert(args.end(), {"--min-java", "17"});
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const ToolRun result = run(args);
        EXPECT_EQ(result.code == 0, c.built) << result.err;
        EXPECT_EQ(result.err.find("download page"), std::string::npos) << result.err;
    }
}

// jpackage's words: aliases where the meaning is the same, --dest for a folder, the nearest
// known option for an unknown one, and an --out that names a folder.
TEST_F(PackCli, JpackageWordsAndTheNearestOption) {
    const ToolRun aliased = run({"build", "--stub", path("stub"), "--boot", path("boot.class"), "--main-class", "a.B",
                                 "-n", "Named", "--java-options", "-Xss2m", "--out", path("out"), "--no-check"});
    ASSERT_EQ(aliased.code, 0) << aliased.err;
    const carrier::pack::PackageInfo info = carrier::pack::readPackage(read("out"));
    EXPECT_EQ(info.stamp.appName, "Named");
    EXPECT_EQ(info.vars->rfind("main=a.B\n", 0), 0u) << *info.vars;
    EXPECT_NE(info.vars->find("\njop=-Xss2m\n"), std::string::npos) << *info.vars;

    // --dest makes the folder and names the file after the application.
    const ToolRun dest = run({"build", "--stub", path("stub"), "--boot", path("boot.class"), "--main", "a.B",
                              "--name", "Hello", "--dest", path("made/here"), "--no-check"});
    ASSERT_EQ(dest.code, 0) << dest.err;
    EXPECT_EQ(carrier::pack::readPackage(read("made/here/Hello")).stamp.appName, "Hello");

    fs::create_directories(path("folder"));
    const struct {
        std::vector<std::string> args;
        int code;
        std::string phrase;
    } refused[] = {
        {{"--main", "a.B", "--out", path("out"), "--mian", "x"}, 2, "unknown option '--mian'; did you mean --main?"},
        {{"--main", "a.B", "--out", path("out"), "--type", "exe"}, 2, "unknown option '--type'; did you mean --target?"},
        {{"--main", "a.B", "--out", path("out"), "--zzzzzzzz"}, 2, "unknown option '--zzzzzzzz'"},
        {{"--main", "a.B", "--out", path("folder")}, 2,
         "--out '" + path("folder") + "' is a folder; give the executable's file name in it, or --dest"},
        {{"--main", "a.B", "--out", path("nowhere/out")}, 1,
         "the folder '" + path("nowhere") + "' does not exist; make it, or give --dest, which makes it"},
        {{"--main", "a.B", "--out", path("x"), "--dest", path("d")}, 2, "give --out or --dest, not both"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.phrase);
        std::vector<std::string> args = {"build", "--stub", path("stub"), "--boot", path("boot.class"), "--no-check"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ToolRun result = run(args);
        EXPECT_EQ(result.code, c.code);
        expectOneErrorLine(result, c.phrase);
        EXPECT_EQ(result.err.find(".tmp-"), std::string::npos) << result.err;
    }
    for (const char* version : {"-v", "version"}) {
        const ToolRun shown = run({version});
        EXPECT_EQ(shown.code, 0) << version;
        EXPECT_EQ(shown.out.rfind("carrier-pack ", 0), 0u) << shown.out;
    }
}

// Completion, the help and the Maven plugin all come from, or are held to, the one table.
TEST_F(PackCli, CompletionAndTheMavenPluginFollowTheOptionTable) {
    const ToolRun completion = run({"completion", "bash"});
    ASSERT_EQ(completion.code, 0) << completion.err;
    const ToolRun help = run({"--help"});
    for (const char* option : {"--main-jar", "--dest", "--execution-level", "--win-console", "-n", "--no-app-cache"}) {
        EXPECT_NE(completion.out.find(std::string(" ") + option + " "), std::string::npos) << option;
        EXPECT_NE(help.out.find(std::string(" ") + option + " "), std::string::npos) << option;
    }
    EXPECT_NE(completion.out.find("compgen -W 'asInvoker highestAvailable requireAdministrator'"), std::string::npos);
    // The script is one bash understands, and it completes an option.
    write("completion.bash", Bytes(completion.out.begin(), completion.out.end()));
    const std::string script = ". '" + path("completion.bash") +
                               "'; COMP_WORDS=(carrier-pack build --exe); COMP_CWORD=2; _carrier_pack; "
                               "echo \"${COMPREPLY[*]}\"";
    FILE* bash = ::popen(("bash -c \"$(cat <<'EOF'\n" + script + "\nEOF\n)\"").c_str(), "r");
    ASSERT_NE(bash, nullptr);
    char line[256] = {};
    const bool got = std::fgets(line, sizeof line, bash) != nullptr;
    ::pclose(bash);
    ASSERT_TRUE(got);
    EXPECT_EQ(std::string(line), "--exe-name --execution-level\n");

    // Every option the Maven plugin passes is one carrier-pack takes, and what it passes for
    // Windows targets alone is what carrier-pack takes for Windows launchers alone (and the JDK
    // that links a Windows runtime).
    const std::string mojo =
        readText(std::string(CARRIER_SOURCE_DIR) + "/maven-plugin/src/main/java/dev/carrier/maven/PackMojo.java");
    ASSERT_FALSE(mojo.empty());
    const auto optionsIn = [](const std::string& text) {
        std::set<std::string> found;
        for (size_t at = text.find("\"--"); at != std::string::npos; at = text.find("\"--", at + 1)) {
            found.insert(text.substr(at + 1, text.find('"', at + 1) - at - 1));
        }
        return found;
    };
    for (const std::string& option : optionsIn(mojo)) {
        EXPECT_NE(help.out.find("  " + option + " "), std::string::npos) << option << " is not carrier-pack's";
    }
    const size_t windowsStart = mojo.find("List<String[]> windowsOptions()");
    ASSERT_NE(windowsStart, std::string::npos);
    std::set<std::string> windows = optionsIn(mojo.substr(windowsStart, mojo.find("return options;", windowsStart) - windowsStart));
    windows.erase("--jlink-jdk");
    const size_t section = help.out.find("Windows executables only:\n");
    std::set<std::string> helpWindows;
    for (size_t at = help.out.find("\n  --", section); at != std::string::npos && at < help.out.find("\n\n", section);
         at = help.out.find("\n  --", at + 1)) {
        helpWindows.insert(help.out.substr(at + 3, help.out.find_first_of(" \n", at + 3) - at - 3));
    }
    EXPECT_EQ(windows, helpWindows);
}

// The zsh completion comes from the same table: zsh, at a prompt of its own, lists options and
// the words of an option for a tab.
TEST_F(PackCli, ZshCompletionListsTheOptionsAndTheirWords) {
    if (std::system("command -v zsh >/dev/null 2>&1") != 0) GTEST_SKIP() << "zsh is not installed (./dev installs it)";
    const ToolRun completion = run({"completion", "zsh"});
    ASSERT_EQ(completion.code, 0) << completion.err;
    EXPECT_EQ(completion.out.rfind("#compdef carrier-pack carrier-pack.exe\n", 0), 0u);
    for (const char* option : {"--main-jar", "--dest", "--win-console", "-n", "--no-app-cache"}) {
        EXPECT_NE(completion.out.find(std::string(")") + option + "["), std::string::npos) << option;
    }
    EXPECT_NE(completion.out.find("'*--jar["), std::string::npos) << "--jar is repeatable";
    const ToolRun other = run({"completion", "fish"});
    EXPECT_EQ(other.code, 2);
    EXPECT_EQ(other.err, "carrier-pack: completion needs 'bash' or 'zsh'\n");

    fs::create_directories(path("zsh"));
    write("zsh/_carrier-pack", Bytes(completion.out.begin(), completion.out.end()));
    // Each read waits for its text; a completion that never shows it ends with the timeout.
    const std::string script =
        "zmodload zsh/zpty\n"
        "zpty z 'zsh -f -i'\n"
        "zpty -w z \"PROMPT='>>'; fpath=('" + path("zsh") + "' \\$fpath); autoload -Uz compinit; compinit -u -D\"\n"
        "zpty -w -n z $'carrier-pack build --main\\t'\n"
        "zpty -r z out '*--main-jar*' && print -r -- options-listed\n"
        "zpty -w -n z $'\\C-u'\n"
        "zpty -w -n z $'carrier-pack build --execution-level \\t'\n"
        "zpty -r z out '*requireAdministrator*' && print -r -- words-listed\n"
        "zpty -d z\n";
    write("complete.zsh", Bytes(script.begin(), script.end()));
    FILE* zsh = ::popen(("timeout 20 zsh -f '" + path("complete.zsh") + "' 2>&1").c_str(), "r");
    ASSERT_NE(zsh, nullptr);
    std::string out;
    char line[256];
    while (std::fgets(line, sizeof line, zsh) != nullptr) out += line;
    ::pclose(zsh);
    EXPECT_EQ(out, "options-listed\nwords-listed\n");
}

}  // namespace
