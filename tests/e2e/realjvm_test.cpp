// Packages run by a real Java VM (the machine's JDK on linux-x64; under Wine, the Temurin JRE for
// Windows that ./dev fetches): the sample application and the probe application behave as they
// do under `java -cp` of the same runtime. The suite is named realjvm so that the sanitizer run
// can leave it out.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "harness.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
namespace pack = carrier::pack;

const std::string kBuild = CARRIER_LINUX_BUILD;
const std::string kHelloJar = kBuild + "/examples/hello/hello.jar";
const std::string kProbeJar = kBuild + "/tests/e2e/apps/probe.jar";
const std::string kNewerJar = kBuild + "/tests/e2e/apps/newer.jar";
const std::string kOwnBoot = kBuild + "/boot/trovalinboot.class";
const std::string kPlainBoot = kBuild + "/tests/e2e/apps/plainboot/trovalinboot.class";

// Temurin's VM under Wine warns that it cannot read the processor group affinity (java.exe as
// much as a package), and Wine adds notes of its own; those lines go, and Windows line ends
// become "\n", on both sides alike.
std::string plainText(const std::string& text) {
    std::string out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.find("Attempt to get process group affinity failed") != std::string::npos) continue;
        if (line.rfind("wine: ", 0) == 0) continue;
        out += line + "\n";
    }
    if (!text.empty() && text.back() != '\n' && !out.empty()) out.pop_back();
    return out;
}
RunResult withoutWineNotices(RunResult run) {
    if (!target().windows) return run;
    run.out = plainText(run.out);
    run.err = plainText(run.err);
    return run;
}

// A path as the program under test is given it, and a list of them as a class path.
std::string arg(const std::string& hostPath) { return targetPath(hostPath); }
std::string classPathOf(const std::vector<std::string>& hostPaths) {
    std::string out;
    for (const auto& p : hostPaths) out += (out.empty() ? "" : target().windows ? ";" : ":") + arg(p);
    return out;
}

// The runtime's VM library (host path) and its java command; the test fails when the runtime
// is missing, with what brings it.
std::string realVmLibrary() {
    const std::string home = realJavaHome();
    const std::string library = home + (target().windows ? "/bin/server/jvm.dll" : "/lib/server/libjvm.so");
    EXPECT_TRUE(exists(library)) << "no Java runtime at " << home
                                 << (target().windows ? " (./dev test fetches it: tools/fetch_jre.sh windows-x64-21)" : "");
    return library;
}

struct Launch {
    std::vector<std::string> switches;  // the launcher's own, before the application's arguments
    bool override = false;              // name the VM library with -jvm: instead of JAVA_HOME
};

// Runs exe with JAVA_HOME at the runtime and no other runtimes in sight. A stand-in xdg-open leads
// PATH, so that the recovery of a runtime error reaches no real browser.
RunResult runReal(const Sandbox& box, const std::string& exe, const Launch& launch,
                  const std::vector<std::string>& args) {
    RunOptions options = box.options();
    const std::string library = realVmLibrary();
    options.env["JAVA_HOME"] = arg(realJavaHome());
    if (!target().windows) {
        fs::create_directories(box.path("no-runtimes"));
        fs::create_directories(box.path("bin"));
        const std::string script = "#!/bin/sh\necho \"$@\" >> '" + box.path("browser.log") + "'\n";
        writeBytes(box.path("bin/xdg-open"), Bytes(script.begin(), script.end()), true);
        options.env["CARRIER_JVM_ROOTS"] = box.path("no-runtimes");
        const char* path = std::getenv("PATH");
        options.env["PATH"] = box.path("bin") + ":" + (path != nullptr ? path : "/usr/bin:/bin");
    }
    std::vector<std::string> all = launch.switches;
    if (launch.override) all.push_back("-jvm:" + arg(library));
    all.insert(all.end(), args.begin(), args.end());
    return withoutWineNotices(runExe(exe, all, options));
}

RunResult runJava(const std::vector<std::string>& args) {
    return withoutWineNotices(runExe(realJavaHome() + (target().windows ? "/bin/java.exe" : "/bin/java"), args));
}

// Standard output without the debug log, lines without their CR; and the log lines in between,
// each as "!" and its text, so that the order of both can be checked.
std::vector<std::string> outputLines(const std::string& text, bool keepLog) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const bool log = !line.empty() && line[0] == '!';
        if (log && !keepLog) continue;
        if (log) line = line.substr(0, line.rfind(" ["));
        lines.push_back(line);
    }
    return lines;
}

pack::PackageSpec appSpec(const std::string& jar, bool embedded, const std::string& main, const char* jop) {
    auto spec = baseSpec("main=" + main + "\nownboot=1\ncrtargs=1\nruntimesearch=wide\n" + (embedded ? "" : "jars=app.jar\n") +
                         (jop != nullptr ? "jop=" + std::string(jop) + "\n" : ""));
    if (embedded)
        spec.zJars.push_back(readBytes(jar));
    else
        spec.files.push_back({"app.jar", readBytes(jar)});
    spec.bootClass = readBytes(kBuild + "/boot/trovalinboot.class");
    return spec;
}

struct RealCase {
    const char* name;
    std::string jar;
    bool embedded;  // a Z section read in place instead of an extracted jar on the class path
    std::string main;
    const char* jop;
    Launch launch;
    std::vector<std::string> args;
    int code;
    std::vector<std::string> out;  // standard output, log lines as "!text", in this order
    std::string report;            // the beginning of the launcher's error report
    bool likeJava;                 // exit code, output and error output as `java -cp JAR MAIN ARGS` gives them
    bool markerWritten = false;    // the lingering thread's file exists once the launcher has ended
    bool noBootClass = false;      // the package carries no boot class
};

TEST_F(realjvm, ApplicationsRunAsUnderJava) {
    ASSERT_TRUE(exists(realVmLibrary()));
    Sandbox box;
    const std::string marker = box.path("lingered.txt");
    const RealCase cases[] = {
        {"the sample",
         kHelloJar,
         false,
         "hello.Main",
         nullptr,
         {},
         {"Carrier", "user"},
         0,
         {"Hello, Carrier user!"},
         "",
         true},
        {"the sample embedded as a Z section, VM named by -jvm:",
         kHelloJar,
         true,
         "hello.Main",
         nullptr,
         {{}, true},
         {},
         0,
         {"Hello, world!"},
         "",
         true},
        {"arguments with spaces and quotes",
         kProbeJar,
         false,
         "probe.Main",
         nullptr,
         {},
         {"args", "two words", "say \"hi\"", "  padded  ", "it's", "", "\"\""},
         0,
         {"argc=6", "arg=[two words]", "arg=[say \"hi\"]", "arg=[  padded  ]", "arg=[it's]", "arg=[]", "arg=[\"\"]"},
         "",
         true},
        {"arguments with backslashes, tabs and text beyond ASCII, as code points",
         kProbeJar,
         true,
         "probe.Main",
         nullptr,
         {},
         {"codepoints", "\xc3\xa9 \xc3\xbc", "q\"x", "a\\\"b", "C:\\w s\\", "t\tb", "\\\\s\\h"},
         0,
         {"cp=[e9 20 fc]", "cp=[71 22 78]", "cp=[61 5c 22 62]", "cp=[43 3a 5c 77 20 73 5c]", "cp=[74 9 62]",
          "cp=[5c 5c 73 5c 68]"},
         "",
         true},
        {"System.exit(3)",
         kProbeJar,
         false,
         "probe.Main",
         nullptr,
         {{"-D*"}},
         {"exit", "3"},
         3,
         {"!vm.java.invoke", "exiting with 3", "!jvm.exitHook=3", "!C.exit(3) [m="},
         "",
         false},
        {"a non-daemon thread outlives main",
         kProbeJar,
         false,
         "probe.Main",
         nullptr,
         {{"-D*"}},
         {"linger", arg(marker)},
         0,
         {"main done", "thread done", "!vm.exit.wait.end", "!C.exit(0) [m="},
         "",
         false,
         true},
        {"a VM option with a quoted token",
         kProbeJar,
         true,
         "probe.Main",
         "\"-Dx.y=a b\" -Dz=1",
         {},
         {"props"},
         0,
         {"x.y=[a b]", "z=[1]"},
         "",
         false},
        {"a missing main class",
         kProbeJar,
         false,
         "does.not.Exist",
         nullptr,
         {},
         {},
         52,
         {},
         "ERROR #52: Main class 'does.not.Exist' not found",
         false},
        {"a main class for a newer Java",
         kNewerJar,
         false,
         "newer.Main",
         nullptr,
         {},
         {},
         31,
         {},
         "ERROR #31: Main class 'newer.Main' needs a newer Java runtime than ",
         false},
        {"no boot class for the VM to find",
         kProbeJar,
         false,
         "probe.Main",
         nullptr,
         {},
         {},
         13,
         {},
         "ERROR #13: The Java VM failed to locate the trovalinboot.class file",
         false,
         false,
         true},
        {"an exception escaping main", kProbeJar, true, "probe.Main", nullptr, {}, {"throw"}, 1, {}, "", true},
        {"OutOfMemoryError escaping main", kProbeJar, false, "probe.Main", "-Xmx24m", {}, {"oom"}, 1, {}, "", true},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto spec = appSpec(c.jar, c.embedded, c.main, c.jop);
        if (c.noBootClass) {
            spec.bootClass.reset();
            spec.varsText.replace(spec.varsText.find("ownboot=1\n"), 10, "");
        }
        const std::string exe = writePackage(box, spec, "app" + std::to_string(index++));
        const RunResult run = runReal(box, exe, c.launch, c.args);
        ASSERT_FALSE(run.timedOut);
        EXPECT_EQ(run.code, c.code) << run.out << run.err;

        const std::vector<std::string> lines = outputLines(run.out, true);
        size_t at = 0;
        for (const auto& wanted : c.out) {
            while (at < lines.size() && lines[at].rfind(wanted, 0) != 0) ++at;
            EXPECT_LT(at, lines.size()) << "missing in order: " << wanted << "\n" << run.out;
            if (at < lines.size()) ++at;
        }
        if (c.markerWritten) {
            EXPECT_EQ(readFile(marker), "written by the thread");
        }
        if (!c.report.empty()) {
            EXPECT_NE(run.report().find(c.report), std::string::npos) << run.out << run.err;
        }

        if (c.likeJava) {
            // The "jop" tokens of these cases are plain, so they go to java as they are.
            std::vector<std::string> javaArgs;
            std::istringstream jop(c.jop != nullptr ? c.jop : "");
            for (std::string token; jop >> token;) javaArgs.push_back(token);
            javaArgs.insert(javaArgs.end(), {"-cp", arg(c.jar), c.main});
            javaArgs.insert(javaArgs.end(), c.args.begin(), c.args.end());
            const RunResult java = runJava(javaArgs);
            EXPECT_EQ(run.code, java.code);
            EXPECT_EQ(outputLines(run.out, false), outputLines(java.out, false));
            EXPECT_EQ(run.err, java.err);
        }
    }
}

// The heap switches as the application sees them: Runtime.maxMemory() equals what the same
// application reports under `java -Xmx<n>m`, and stays below what the next size up gives.
TEST_F(realjvm, HeapSwitchesSetTheMaximumHeapTheApplicationSees) {
    const struct {
        std::vector<std::string> switches;
        int megabytes;
    } cases[] = {
        {{"-5*"}, 640},
        {{"-H*"}, 1024},
        {{}, 256},
    };
    Sandbox box;
    const std::string exe = writePackage(box, appSpec(kProbeJar, false, "probe.Main", nullptr), "heap");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.megabytes);
        const RunResult run = runReal(box, exe, {c.switches}, {"heap"});
        const auto javaWith = [](int mb) {
            return runJava({"-Xmx" + std::to_string(mb) + "m", "-cp", arg(kProbeJar), "probe.Main", "heap"}).out;
        };
        const std::string same = javaWith(c.megabytes);
        const std::string larger = javaWith(c.megabytes + 128);
        ASSERT_EQ(run.code, 0) << run.out << run.err;
        ASSERT_EQ(same.rfind("maxMemoryMiB=", 0), 0u) << same;
        EXPECT_EQ(run.out, same);
        const auto mib = [](const std::string& line) { return std::stol(line.substr(line.find('=') + 1)); };
        EXPECT_LT(mib(run.out), mib(larger));
        EXPECT_LE(mib(run.out), c.megabytes);
    }
}

// mx=auto leaves the maximum heap to the VM: the same as java without -Xmx, which here is more
// than the 256 MB that a package without an mx key gets.
TEST_F(realjvm, AutoHeapIsTheVmDefault) {
    Sandbox box;
    auto spec = appSpec(kProbeJar, false, "probe.Main", nullptr);
    spec.varsText += "mx=auto\n";
    const RunResult run = runReal(box, writePackage(box, spec, "auto"), {}, {"heap"});
    const RunResult java = runJava({"-cp", arg(kProbeJar), "probe.Main", "heap"});
    ASSERT_EQ(run.code, 0) << run.out << run.err;
    EXPECT_EQ(run.out, java.out);
    const auto mib = [](const std::string& line) { return std::stol(line.substr(line.find('=') + 1)); };
    EXPECT_GT(mib(run.out), 256);
}

// The jars of loader.Main: the main jar names loader-extra.jar on its manifest Class-Path.
const std::string kLoaderDir = kBuild + "/tests/e2e/apps/";
const char* const kLoaderJars[] = {"loader-main.jar", "loader-a.jar", "loader-b.jar", "loader-mr.jar"};

// loader.Main packed with its four jars in their order, layout telling for each whether it is
// extracted (X) or embedded (E); the Class-Path jar lies where the main jar's Class-Path is
// resolved from: beside it in the temporary folder when extracted, beside the executable when
// embedded.
std::string writeLoaderPackage(const Sandbox& box, const std::string& layout, const std::string& name) {
    fs::create_directories(box.path(name));
    auto spec = baseSpec("main=loader.Main\nsysloader=1\nownboot=1\nruntimesearch=wide\n");
    spec.bootClass = readBytes(kBuild + "/boot/trovalinboot.class");
    std::string jars, embedOrder;
    int extractedBefore = 0;
    for (size_t i = 0; i < layout.size(); ++i) {
        const std::string jar = kLoaderJars[i];
        if (layout[i] == 'E') {
            spec.zJars.push_back(readBytes(kLoaderDir + jar));
            embedOrder += (embedOrder.empty() ? "" : ",") + std::to_string(extractedBefore);
        } else {
            spec.files.push_back({jar, readBytes(kLoaderDir + jar)});
            jars += (jars.empty() ? "" : ";") + jar;
            ++extractedBefore;
        }
    }
    if (!jars.empty()) spec.varsText += "jars=" + jars + "\n";
    if (!embedOrder.empty()) spec.varsText += "embedorder=" + embedOrder + "\n";
    if (layout[0] == 'E') {
        fs::copy_file(kLoaderDir + "loader-extra.jar", box.path(name + "/loader-extra.jar"));
    } else {
        spec.files.push_back({"loader-extra.jar", readBytes(kLoaderDir + "loader-extra.jar")});
    }
    return writePackage(box, spec, name + "/app");
}

// One class loader serves the whole class path in its order, whichever jars are extracted and
// which are read inside the executable: first and every resource of a name, the first of two
// classes of one name, Class-Path, multi-release versions for this runtime (11, not 9 or 99),
// resource URLs that survive their string and URI forms in any thread and resolve relative
// names, ServiceLoader, the system and context loaders and the manifest's package version.
TEST_F(realjvm, OneClassPathInEveryLayout) {
    std::vector<std::string> jars;
    for (const char* jar : kLoaderJars) jars.push_back(kLoaderDir + jar);
    const std::string classPath = classPathOf(jars);
    const RunResult java = runJava({"-cp", classPath, "loader.Main"});
    ASSERT_EQ(java.code, 0) << java.err;
    // The oracle itself shows each rule, so a JDK that changed them would not pass unnoticed.
    for (const char* line : {"first which.txt: main", "every which.txt: [main, extra, a, b]", "shared.Which: a",
                             "through Class-Path: extra", "class of two jars: main", "multi-release resource: 11", "multi-release class: 11",
                             "round trip dir/with space.txt: same 12 chars", "relative: sibling with a space",
                             "providers: [b]", "system loader serves main: true",
                             "context loader of a new thread: true", "package version: 4.5.6 loader probe"}) {
        EXPECT_NE(java.out.find(std::string(line) + "\n"), std::string::npos) << line << "\n" << java.out;
    }
    const struct {
        const char* name;
        std::string layout;
    } layouts[] = {
        {"extracted", "XXXX"},
        {"embedded", "EEEE"},
        {"mixed: main extracted, the others embedded", "XEEE"},
        {"interleaved: embedded jars between extracted ones", "EXEX"},
    };
    Sandbox box;
    int index = 0;
    for (const auto& l : layouts) {
        SCOPED_TRACE(l.name);
        const std::string exe = writeLoaderPackage(box, l.layout, "layout" + std::to_string(index++));
        const RunResult run = runReal(box, exe, {}, {});
        EXPECT_EQ(run.code, 0) << run.err;
        EXPECT_EQ(run.out, java.out);
        EXPECT_EQ(run.err, java.err);

        // Nothing of the launcher lies below main in a trace the application prints itself.
        EXPECT_EQ(runReal(box, exe, {}, {"frames"}).out, "");
    }
    EXPECT_EQ(runJava({"-cp", classPath, "loader.Main", "frames"}).out, "");
}

// A boot class that carrier-pack did not write is found on the class path, so one that keeps the
// boot contract as an ordinary class would (Class.forName(main), through its own loader) runs;
// carrier-pack marks only its own boot class for the VM's own loader. The marked case shows the
// fault that the mark avoids: such a class defined into the VM's own loader cannot see the
// application.
TEST_F(realjvm, BootClassOfAnotherMakerIsFoundOnTheClassPath) {
    Sandbox box;
    const auto plainSpec = [&](const std::string& extraVars) {
        auto spec = baseSpec("main=hello.Main\njars=app.jar\nsysloader=1\njavacommand=1\nruntimesearch=wide\n" + extraVars);
        spec.files.push_back({"app.jar", readBytes(kHelloJar)});
        spec.bootClass = readBytes(kPlainBoot);
        return spec;
    };
    const RunResult run = runReal(box, writePackage(box, plainSpec(""), "plain"), {}, {"Carrier", "user"});
    EXPECT_EQ(run.code, 0) << run.out << run.err;
    EXPECT_EQ(run.out, "Hello, Carrier user!\n");

    // carrier-pack itself leaves a boot class of another maker to the class path.
    const std::string packed = box.path(exeName("packed"));
    const RunResult pack = runExe(kBuild + "/src/pack/carrier-pack",
                                  {"build", "--stub", target().stub, "--name", "Plain", "--main", "hello.Main", "--jar",
                                   kHelloJar + "=app.jar", "--boot", kPlainBoot, "--out", packed});
    ASSERT_EQ(pack.code, 0) << pack.err;
    const RunResult viaTool = runReal(box, packed, {}, {"Carrier", "user"});
    EXPECT_EQ(viaTool.code, 0) << viaTool.out << viaTool.err;
    EXPECT_EQ(viaTool.out, "Hello, Carrier user!\n");

    const RunResult marked = runReal(box, writePackage(box, plainSpec("ownboot=1\n"), "marked"), {{"-Q*"}}, {});
    EXPECT_EQ(marked.code, 14) << marked.out << marked.err;
    EXPECT_NE(marked.err.find("java.lang.ClassNotFoundException: hello"), std::string::npos) << marked.err;
}

// The jars of folders.Main: one whose folders have entries of their own, one whose folders are
// only the beginning of its file names (and fold/shared/, which both jars have).
const std::string kFoldersDir = kBuild + "/tests/e2e/apps/";
const char* const kFolderJars[] = {"folders-exp.jar", "folders-imp.jar"};

// Folder look-ups (with and without a trailing slash, folders with and without entries of their
// own, names that are not folders) answer as the JDK's own URLClassLoader answers them over the
// same jars, through getResource, getResources, findResource and findResources, and the URLs found
// read and resolve relative names the same way, whichever jars are embedded.
TEST_F(realjvm, FolderLookUpsAnswerAsTheJdksUrlClassLoader) {
    std::vector<std::string> args = {"-cp", arg(kFoldersDir + "folders.jar"), "folders.Main", "jdk"};
    for (const char* jar : kFolderJars) args.push_back(arg(kFoldersDir + jar));
    const RunResult jdk = runJava(args);
    ASSERT_EQ(jdk.code, 0) << jdk.err;
    // The JDK's own rules, so that a JDK that changed them would not pass unnoticed.
    for (const char* line :
         {"getResource 'fold/exp': fold/exp {read 0 bytes: }", "getResource 'fold/exp/': fold/exp/ {read 0 bytes: }",
          "getResource 'fold/imp': none", "getResource 'fold/imp/sub/': none", "getResource 'fold/exp/sub/y.txt/': none",
          "findResources 'fold/shared': [fold/shared {read 0 bytes: }"}) {
        EXPECT_NE(jdk.out.find(std::string("\n") + line), std::string::npos) << line << "\n" << jdk.out;
    }
    // The VM's own application loader, which serves a class path without carried jars, is no
    // URLClassLoader: it is asked through getResource and getResources alone.
    std::string getOnly;
    std::istringstream lines(jdk.out);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("get", 0) == 0) getOnly += line + "\n";
    }
    Sandbox box;
    for (const std::string layout : {"EE", "XE", "EX", "XX"}) {
        SCOPED_TRACE(layout);
        auto spec = baseSpec("main=folders.Main\nsysloader=1\nownboot=1\nruntimesearch=wide\n");
        spec.bootClass = readBytes(kOwnBoot);
        spec.files.push_back({"folders.jar", readBytes(kFoldersDir + "folders.jar")});
        std::string jars = "folders.jar", embedOrder;
        int extractedBefore = 1;
        for (size_t i = 0; i < layout.size(); ++i) {
            if (layout[i] == 'E') {
                spec.zJars.push_back(readBytes(kFoldersDir + kFolderJars[i]));
                embedOrder += std::string(embedOrder.empty() ? "" : ",") + std::to_string(extractedBefore);
            } else {
                ++extractedBefore;
                spec.files.push_back({kFolderJars[i], readBytes(kFoldersDir + kFolderJars[i])});
                jars += std::string(";") + kFolderJars[i];
            }
        }
        spec.varsText += "jars=" + jars + "\n" + (embedOrder.empty() ? "" : "embedorder=" + embedOrder + "\n");
        const RunResult run = runReal(box, writePackage(box, spec, "folders" + layout), {}, {});
        EXPECT_EQ(run.code, 0) << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.out, layout == "XX" ? getOnly : jdk.out);
    }
}

// The VM sees its command line as under java: sun.java.command is the main class and the
// arguments. Its input arguments are the package's options with the launcher's exit and abort
// hooks in front (and on Windows the library path): the VM lists every option it is given but the class path and the command, and
// reports an exit or an abort to the launcher only through those two.
TEST_F(realjvm, TheVmSeesItsCommandLineAsUnderJava) {
    Sandbox box;
    const RunResult java = runJava({"-Dx.y=1", "-cp", arg(kProbeJar), "probe.Main", "vmview", "one", "two words"});
    ASSERT_EQ(java.code, 0) << java.err;
    EXPECT_EQ(java.out, "sun.java.command=[probe.Main vmview one two words]\ninput=[-Dx.y=1]\n");
    for (const bool embedded : {false, true}) {
        SCOPED_TRACE(embedded ? "embedded" : "extracted");
        auto spec = appSpec(kProbeJar, embedded, "probe.Main", "-Dx.y=1");
        spec.varsText += "sysloader=1\njavacommand=1\nmx=auto\n";
        const RunResult run =
            runReal(box, writePackage(box, spec, embedded ? "embedded" : "extracted"), {}, {"vmview", "one", "two words"});
        EXPECT_EQ(run.code, 0) << run.err;
        // On Windows the launcher gives the VM its library path as an option (on Linux through the
        // variable the VM reads), and the VM lists that option too, ahead of the hooks.
        std::string out = run.out;
        const std::string libraryPath = "input=[-Djava.library.path=";
        if (target().windows && out.find(libraryPath) != std::string::npos) {
            const size_t at = out.find(libraryPath);
            out.erase(at, out.find('\n', at) + 1 - at);
        }
        EXPECT_EQ(target().windows, run.out != out) << run.out;
        EXPECT_EQ(out, "sun.java.command=[probe.Main vmview one two words]\ninput=[exit]\ninput=[abort]\n"
                       "input=[-Dx.y=1]\n");
    }
}

// A VM that gives up during its start has its own words shown before the launcher ends, and a
// package whose carried jars the boot class serves as the system class loader starts with no
// notice about that loader or about class data sharing.
TEST_F(realjvm, StartMessagesOfTheVmStayVisible) {
    Sandbox box;
    auto spec = appSpec(kProbeJar, true, "probe.Main", "-Xmx100000g");
    spec.varsText += "sysloader=1\n";
    const RunResult run = runReal(box, writePackage(box, spec, "huge"), {{"-Q*"}}, {"heap"});
    const RunResult java = runJava({"-Xmx100000g", "-cp", arg(kProbeJar), "probe.Main", "heap"});
    ASSERT_NE(java.code, 0);
    EXPECT_NE(run.code, 0);
    EXPECT_NE((run.out + run.err).find(java.out + java.err), std::string::npos) << run.out << run.err << "\njava:\n"
                                                                                << java.out << java.err;

    auto quiet = appSpec(kProbeJar, true, "probe.Main", nullptr);
    quiet.varsText += "sysloader=1\n";
    const std::string plainExe = writePackage(box, quiet, "plain");
    const RunResult plain = runReal(box, plainExe, {}, {"heap"});
    EXPECT_EQ(plain.code, 0);
    EXPECT_EQ(plain.err, "") << "no notice about the system class loader";
    EXPECT_EQ(runReal(box, plainExe, {{"-D*"}}, {"heap"}).logValue("vm.sysloader"), "installed");
}

// A package carrier-pack makes splits its arguments as java.exe splits them (a backslash escapes a
// double quote); a package made before keeps the splitting it always had, where a token that starts
// with a quote runs to the next one and a backslash is an ordinary character.
TEST_F(realjvm, OlderPackagesKeepTheirArgumentSplitting) {
    if (!target().windows) GTEST_SKIP() << "POSIX programs get their arguments split by the shell";
    Sandbox box;
    auto older = appSpec(kProbeJar, true, "probe.Main", nullptr);
    older.varsText.replace(older.varsText.find("crtargs=1\n"), 10, "");
    const std::vector<std::string> args = {"codepoints", "q\"x", "two words"};
    const RunResult run = runReal(box, writePackage(box, older, "older"), {}, args);
    EXPECT_EQ(run.code, 0) << run.out << run.err;
    EXPECT_EQ(run.out, "cp=[71 5c 22 78]\ncp=[74 77 6f 20 77 6f 72 64 73]\n");
    const RunResult java = runJava({"-cp", arg(kProbeJar), "probe.Main", "codepoints", "q\"x", "two words"});
    EXPECT_EQ(java.out, "cp=[71 22 78]\ncp=[74 77 6f 20 77 6f 72 64 73]\n");
}

// The run folder goes once the VM has let go of the files it held: the jars it read, the boot
// class. On Windows the clean-up child removes it after the launcher has ended.
TEST_F(realjvm, TheRunFolderGoesAfterTheVm) {
    Sandbox box;
    const RunResult run = runReal(box, writePackage(box, appSpec(kProbeJar, false, "probe.Main", nullptr), "clean"),
                                  {{"-D*"}}, {"exit", "4"});
    EXPECT_EQ(run.code, 4) << run.out << run.err;
    const std::string folder = hostPath(run.logValue("temp.folder"));
    EXPECT_EQ(folder.rfind(box.temp(), 0), 0u) << folder;
    EXPECT_TRUE(waitGone(folder, 30000)) << folder << " is still there";
    // Beside it, only what the VM keeps in the temporary folder under java as well: its
    // performance data folder.
    for (const std::string& left : listTree(box.temp()))
        EXPECT_EQ(left.rfind("hsperfdata_", 0), 0u) << left;
}

// A console package that carrier-pack made, started by cmd from a batch file as a user's script
// starts it: its output reaches the console and its status %ERRORLEVEL%, as java.exe's do.
TEST_F(realjvm, AConsolePackageGivesCmdItsOutputAndStatus) {
    if (!target().windows) GTEST_SKIP() << "cmd.exe and %ERRORLEVEL% are Windows'";
    Sandbox box;
    const std::string exe = box.path("probe.exe");
    const RunResult pack = runExe(kBuild + "/src/pack/carrier-pack", {"build", "--target", target().name, "--console",
                                                                      "--main-jar", kProbeJar, "--out", exe});
    ASSERT_EQ(pack.code, 0) << pack.out << pack.err;
    const std::string java = arg(realJavaHome() + "/bin/java.exe");
    const std::string script = "@echo off\r\n" + arg(exe) + " exit 7\r\necho status=%ERRORLEVEL%\r\n" + arg(exe) +
                               " args \"a b\" c\r\necho status=%ERRORLEVEL%\r\n\"" + java + "\" -cp " + arg(kProbeJar) +
                               " probe.Main exit 7\r\necho status=%ERRORLEVEL%\r\n";
    writeBytes(box.path("run.bat"), Bytes(script.begin(), script.end()), false);
    RunOptions options = box.options();
    options.env["JAVA_HOME"] = arg(realJavaHome());
    options.timeoutMs = 180000;  // three VM starts
    const RunResult run = withoutWineNotices(runExe("cmd.exe", {"/c", arg(box.path("run.bat"))}, options));
    EXPECT_EQ(run.code, 7) << "cmd ends with the level the batch file's last program left" << run.out << run.err;
    EXPECT_EQ(run.out, "exiting with 7\nstatus=7\nargc=2\narg=[a b]\narg=[c]\nstatus=0\nexiting with 7\nstatus=7\n")
        << run.err;
}

// The runtime found where its vendor's installer puts it, with JAVA_HOME unset: the JRE in
// Program Files, named by the installer's own key or by the JavaSoft key it may also write.
TEST_F(realjvm, ARuntimeInstalledAsItsInstallerInstallsItIsFound) {
    if (!target().windows) GTEST_SKIP() << "Windows registry keys";
    const std::string folder = "C:\\Program Files\\Eclipse Adoptium\\jre-21.0.9.10-hotspot";
    const std::string hostFolder = hostPath(folder);
    const struct {
        const char* name;
        std::string key;
        std::vector<std::string> values;  // name, data pairs
    } cases[] = {
        {"the installer's own key", "HKLM\\SOFTWARE\\Eclipse Adoptium\\JRE\\21.0.9.10\\hotspot\\MSI",
         {"Path", folder + "\\"}},
        {"the JavaSoft key", "HKLM\\SOFTWARE\\JavaSoft\\JDK\\21",
         {"JavaHome", folder, "RuntimeLib", folder + "\\bin\\server\\jvm.dll"}},
    };
    Sandbox box;
    auto spec = appSpec(kHelloJar, false, "hello.Main", nullptr);
    const std::string exe = writePackage(box, spec, "installed");
    RunOptions options = box.options();
    options.env["JAVA_HOME"] = "\x01";
    const auto reg = [](const std::vector<std::string>& args) {
        RunResult r;
        for (int attempt = 0; attempt < 3 && r.code != 0; ++attempt) r = runExe("reg.exe", args);
        return r;
    };
    fs::create_directories(fs::path(hostFolder).parent_path());
    std::error_code ec;
    fs::remove(hostFolder, ec);
    fs::create_directory_symlink(realJavaHome(), hostFolder);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (size_t i = 0; i + 1 < c.values.size(); i += 2)
            ASSERT_EQ(reg({"add", c.key, "/v", c.values[i], "/t", "REG_SZ", "/d", c.values[i + 1], "/f"}).code, 0);
        const RunResult run = withoutWineNotices(runExe(exe, {"-D*", "installed", "user"}, options));
        reg({"delete", c.key, "/f"});
        EXPECT_EQ(run.code, 0) << run.out << run.err;
        EXPECT_NE(run.out.find("Hello, installed user!"), std::string::npos) << run.out;
        EXPECT_EQ(run.logValue("jvm"), folder + "\\bin\\server\\jvm.dll") << run.out;
    }
    fs::remove(hostFolder, ec);
    fs::remove(fs::path(hostFolder).parent_path(), ec);
}

}  // namespace
}  // namespace e2e
