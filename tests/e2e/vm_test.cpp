// The VM start and the boot call against the JVM test double: the options and
// boot arguments it is handed, and every way the boot call can end.
#include <gtest/gtest.h>

#include <algorithm>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <utility>

#include "harness.h"

namespace e2e {
namespace {

namespace pack = carrier::pack;

// What the test double wrote: its key=value lines in order, values unescaped.
struct Record {
    // A vector of pairs, not a map: the same key can be recorded more than once (FindClass is),
    // and the order of such lines is checked.
    std::vector<std::pair<std::string, std::string>> lines;

    // Gives the first line with this key. A missing key yields a readable placeholder rather than
    // an empty string, so a failed comparison tells an absent line from an empty value; some tests
    // compare with the placeholder text on purpose.
    std::string value(const std::string& key) const {
        for (const auto& line : lines)
            if (line.first == key) return line.second;
        return "<no " + key + " line>";
    }
    // Gives the values of a repeated key in the order they were recorded, or an empty vector when
    // the key is absent.
    std::vector<std::string> values(const std::string& key) const {
        std::vector<std::string> all;
        for (const auto& line : lines)
            if (line.first == key) all.push_back(line.second);
        return all;
    }
    // Absence is recognised by the placeholder that value() returns, so the two texts have to be
    // changed together.
    bool hasKey(const std::string& key) const { return value(key) != "<no " + key + " line>"; }
    // Looks through all lines, unlike value(), so it also finds a later line of a repeated key.
    // The value is compared after unescaping.
    bool has(const std::string& keyValue) const {
        for (const auto& line : lines)
            if (line.first + "=" + line.second == keyValue) return true;
        return false;
    }
};

// Turns \n, \r, \t and \xHH back into the single bytes they stand for. Works on the value of one
// record line, after the split into lines, so a recorded line break can't be taken for the end of
// a line.
std::string unescapeRecorded(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // A backslash that ends the text has nothing to escape and is copied as it is; without the
        // second test the read of the next character would run past the end.
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const char c = text[++i];
        if (c == 'n') {
            out += '\n';
        } else if (c == 'r') {
            out += '\r';
        } else if (c == 't') {
            out += '\t';
        } else if (c == 'x' && i + 2 < text.size()) {
            // Here i is on the x and the two hex digits are behind it. For \x1b the substring is
            // "1b", which gives byte 27; i then moves to the last digit and the loop steps past
            // it.
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            // Any other escaped character stands for itself, which is how a doubled backslash
            // becomes one. An x with fewer than two characters behind it also ends here and stays
            // a plain x.
            out += c;
        }
    }
    return out;
}

// Splits the recorded file into lines and each line into key and value. A line without '=' is
// skipped.
Record readRecord(const std::string& path) {
    Record record;
    const std::string text = readFile(path);
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // The last line counts even when no line break ends it, as may happen when the process
        // stops early.
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        // Only the first '=' separates, because option values have their own:
        // "option.0=-Djava.class.path=/t" becomes the key "option.0" and the value
        // "-Djava.class.path=/t".
        const size_t eq = line.find('=');
        if (eq != std::string::npos)
            record.lines.emplace_back(line.substr(0, eq), unescapeRecorded(line.substr(eq + 1)));
        start = end + 1;
    }
    return record;
}

std::string fakeJvm() { return targetPath(target().library("carrier_fakejvm")); }

// What one run leaves for the checks: how the process ended and what it logged, what the double
// recorded, and the executable that was run.
struct FakeRun {
    RunResult run;
    Record record;
    std::string exe;
    // Read back from the written executable before it runs, so that section offsets can be worked
    // out from the same bytes the launcher saw.
    Bytes package;
};

// Writes the package as name, runs it with args, and reads what the test double recorded. A
// stand-in xdg-open leads PATH, so that no run can reach a real browser whatever it reports.
FakeRun runFake(const Sandbox& box, const pack::PackageSpec& spec, const std::string& name,
                const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {}) {
    FakeRun fake;
    fake.exe = writePackage(box, spec, name);
    fake.package = readBytes(fake.exe);

    const std::string standIn = box.path("bin");
    if (!exists(standIn + "/xdg-open")) {
        std::filesystem::create_directories(standIn);
        // The script appends its arguments to browser.log in the sandbox, so a test can tell
        // afterwards whether a browser was asked for in any of its runs.
        const std::string script = "#!/bin/sh\necho \"$@\" >> '" + box.path("browser.log") + "'\n";
        writeBytes(standIn + "/xdg-open", Bytes(script.begin(), script.end()), true);
    }
    const std::string recordPath = box.path(name + ".record");
    // A run that ends before the double is loaded writes no record. Removing an older one of the
    // same name keeps its lines from being read as this run's.
    std::remove(recordPath.c_str());
    RunOptions options = box.options();
    options.env["CARRIER_FAKEJVM_RECORD"] = targetPath(recordPath);
    const char* path = std::getenv("PATH");
    options.env["PATH"] = standIn + ":" + (path != nullptr ? path : "/usr/bin:/bin");
    options.env["CARRIER_TEST_INSTALLER_LOG"] = targetPath(box.path(name + ".installer"));
    // Set last, so a test's own variables win over the ones above.
    for (const auto& [key, value] : env) options.env[key] = value;
    fake.run = runExe(fake.exe, args, options);
    // EXPECT, because gtest's ASSERT macros need a function that returns void. After a timeout the
    // record is still read and handed back.
    EXPECT_FALSE(fake.run.timedOut) << name;
    fake.record = readRecord(recordPath);
    return fake;
}

std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The tokens are numbered, so a dropped, doubled or moved one shows in the comparison: a count of
// 2 gives -Dk0=v and -Dk1=v.
std::vector<std::string> jopTokens(int count) {
    std::vector<std::string> tokens;
    for (int i = 0; i < count; ++i) tokens.push_back("-Dk" + std::to_string(i) + "=v");
    return tokens;
}

// Each token is followed by a space, the last one too: two tokens give "jop=-Dk0=v -Dk1=v " and a
// line break. The expected option counts leave no room for an empty option from that last space.
std::string jopLine(const std::vector<std::string>& tokens) {
    std::string line = "jop=";
    for (const auto& token : tokens) line += token + " ";
    return line + "\n";
}

// ---------------------------------------------------------------------------------------------
// The options and the init arguments

struct OptionCase {
    const char* name;
    // The package's Vars text. The test also searches it for "ownboot=1" and "jop=" to work out
    // what to expect, so those keys must be spelled exactly as the launcher reads them.
    std::string vars;
    // Put behind -D*, -Q* and -jvm: on the command line. Ordinary arguments for the program may
    // stand here as well, as in the javacommand case.
    std::vector<std::string> switches;
    const char* heap;                // nullptr: no -Xmx, the VM's own default
    std::vector<std::string> extra;  // the options behind the fixed ones
    bool systemLoader = false;       // the launcher tries to make the boot class the system class loader
    bool carriedJar = false;         // the package carries a jar in the executable
};

// The package's files may still be being written while the VM starts, but only when the VM reads
// none of them before the boot call: at that call every file is there, and a file that could not
// be written still ends the run in 41 before the boot class is called.
TEST(VmStart, FilesWrittenWhileTheVmStartsAreAllThereAtTheBootCall) {
    // The overlap is the expected extract.overlap log value: "1" when files may still be being
    // written during the VM start, "0" when an option makes the VM read a packaged file before the
    // boot call, as an agent or an own system class loader does.
    const struct {
        const char* name;
        std::string jop;
        bool blocked;
        const char* overlap;
    } cases[] = {
        {"plain options", "-Xmx64m \"-Dx=a b\" -XX:+UseSerialGC -XX:MaxMetaspaceSize=64m -ea", false, "1"},
        {"an agent reads its jar as the VM starts", "-javaagent:big.jar", false, "0"},
        {"a class loader of the application's", "-Djava.system.class.loader=x.L", false, "0"},
        {"a file that cannot be written", "", true, "1"},
    };
    Sandbox box;
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto spec = baseSpec("main=x.Y\njars=big.jar;small.jar\n" + (c.jop.empty() ? "" : "jop=" + c.jop + "\n"));
        // 24 << 20 is 25,165,824 bytes. A jar that was still incomplete at the boot call would be
        // recorded with a smaller size.
        spec.files = {{"big.jar", Bytes(24 << 20, 'b')}, {"small.jar", Bytes{'s'}}};
        // a file where a folder must go
        if (c.blocked) spec.files.insert(spec.files.end(), {{"blocker", Bytes{'f'}}, {"blocker/in.txt", Bytes{'x'}}});
        const FakeRun fake = runFake(box, spec, "files" + std::to_string(index++), {"-D*", "-Q*", "-jvm:" + fakeJvm()});
        // Checked for the blocked case too: there the overlap is allowed and the failed write has
        // to be noticed afterwards.
        EXPECT_EQ(fake.run.logValue("extract.overlap"), c.overlap);
        // "blocker" is packed as a file, yet "blocker/in.txt" needs a folder of that name, so one
        // of the two can't be written.
        if (c.blocked) {
            EXPECT_EQ(fake.run.code, 41) << fake.run.out;
            EXPECT_FALSE(fake.record.hasKey("bootArgs.count")) << "the boot class was called";
        } else {
            EXPECT_EQ(fake.run.code, 0) << fake.run.out;
            // Entry 0 of the class path is the temp folder itself, so big.jar is entry 1 and
            // small.jar entry 2.
            EXPECT_EQ(fake.record.value("classPath.1.size"), std::to_string(24 << 20));
            EXPECT_EQ(fake.record.value("classPath.2.size"), "1");
        }
        // Stands outside the branch because the temp folder has to go after a failed run just as
        // after a good one.
        EXPECT_TRUE(waitGone(hostPath(fake.run.logValue("temp.folder")), 20000));
    }
}

TEST(VmStart, OptionsAndInitArguments) {
    // Rules the cases pin down: a quote groups words only at the start of a token, so -Dx.y="a b"
    // falls into two options; of the jop tokens the first 95 are kept, so 120 end at -Dk94=v;
    // among heap switches the last one wins, and a switch beats the mx key, mx=auto included.
    const OptionCase cases[] = {
        {"no jop, no switch", "main=x.Y\n", {}, "256", {}},
        {"empty jop", "main=x.Y\njop=\n", {}, "256", {}},
        {"plain and quoted token",
         "main=x.Y\njop=-Dplain \"-Dwith space=1\"\n",
         {},
         "256",
         {"-Dplain", "-Dwith space=1"}},
        {"quotes inside a token", "main=x.Y\njop=-Dx.y=\"a b\" -Dz=1\n", {}, "256", {"-Dx.y=\"a", "b\"", "-Dz=1"}},
        {"95 tokens", "main=x.Y\n" + jopLine(jopTokens(95)), {}, "256", jopTokens(95)},
        {"120 tokens", "main=x.Y\n" + jopLine(jopTokens(120)), {}, "256", jopTokens(95)},
        {"mx key", "mx=512\nmain=x.Y\n", {}, "512", {}},
        {"-H*", "main=x.Y\n", {"-H*"}, "1024", {}},
        {"-5*", "main=x.Y\n", {"-5*"}, "640", {}},
        {"-2* then -H*", "main=x.Y\n", {"-2*", "-H*"}, "1024", {}},
        {"-H* then -2*", "main=x.Y\n", {"-H*", "-2*"}, "256", {}},
        {"mx key and -H*", "mx=512\nmain=x.Y\n", {"-H*"}, "1024", {}},
        {"mx=auto", "mx=auto\nmain=x.Y\n", {}, nullptr, {}},
        {"mx=auto and -3*", "mx=auto\nmain=x.Y\n", {"-3*"}, "384", {}},
        {"sysloader", "main=x.Y\nsysloader=1\nownboot=1\njop=-Da=1\n", {}, "256", {"-Da=1"}, true, true},
        // sun.java.command as java sets it, behind the package's own options, 95 of them included.
        {"javacommand",
         "main=x.Y\njavacommand=1\nownboot=1\njop=-Da=1\n",
         {"one", "two words"},
         "256",
         {"-Da=1", "-Dsun.java.command=x.Y one two words"}},
        {"javacommand, 95 tokens, no arguments",
         "main=x.Y\njavacommand=1\n" + jopLine(jopTokens(120)),
         {},
         "256",
         concat(jopTokens(95), {"-Dsun.java.command=x.Y"})},
        {"sysloader, mx=auto, 95 tokens",
         "main=x.Y\nsysloader=1\nmx=auto\n" + jopLine(jopTokens(120)),
         {},
         nullptr,
         jopTokens(95),
         true,
         true},
        // The VM's own loader serves a class path without carried jars.
        {"sysloader, no carried jar", "main=x.Y\nsysloader=1\n", {}, "256", {}, false, false},
        {"carried jar, no sysloader", "main=x.Y\n", {}, "256", {}, false, true},
    };
    Sandbox box;
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = "options" + std::to_string(index++);
        auto spec = baseSpec(c.vars);
        if (c.carriedJar) spec.zJars.push_back(Bytes(100, 'z'));  // the fake VM never opens it
        // The length comes back in the DefineClass line, which shows that the class handed to the
        // VM is the one from this package.
        spec.bootClass = Bytes(321, 'b');
        const FakeRun fake = runFake(box, spec, name, concat({"-D*", "-Q*", "-jvm:" + fakeJvm()}, c.switches));
        const Record& r = fake.record;
        EXPECT_EQ(fake.run.code, 0) << fake.run.out;
        EXPECT_EQ(r.value("version"), "0x10002");
        EXPECT_EQ(r.value("ignoreUnrecognized"), "1");

        const std::string classPath = fake.run.logValue("java.class.path");
        const std::string libraryPath = fake.run.logValue("java.library.path");
        // rfind with position 0 is a prefix test. It also fails when the temp.folder line is
        // missing, since logValue then returns a placeholder that no path begins with.
        EXPECT_EQ(classPath.rfind(fake.run.logValue("temp.folder"), 0), 0u) << classPath;
        // Each entry pairs an option's text with its expected extraInfo record. The order of the
        // entries is part of the check.
        std::vector<std::pair<std::string, const char*>> fixed = {{"-Djava.class.path=" + classPath, "0"}};
        if (target().windows) {
            fixed.push_back({"-Djava.library.path=" + libraryPath, "0"});
        } else {
            // The VM builds java.library.path from the variable and adds its default folders.
            EXPECT_EQ(r.value("LD_LIBRARY_PATH"), libraryPath);
            EXPECT_EQ(libraryPath.rfind(fake.run.logValue("temp.folder") + ":", 0), 0u) << libraryPath;
        }
        // These two are the JNI hook options, which carry a function in extraInfo; plain text
        // options carry none and are recorded with "0". The exit and abort outcomes further down
        // depend on these hooks.
        fixed.push_back({"exit", "1"});
        fixed.push_back({"abort", "1"});
        if (c.heap != nullptr) fixed.push_back({std::string("-Xmx") + c.heap + "m", "0"});
        // carrier-pack's own boot class goes straight into the VM's own loader; any other is found
        // on the class path. The system class loader is set once the VM runs (this fake has no
        // ClassLoader class, so it stays the VM's own).
        const bool ownBoot = c.vars.find("ownboot=1\n") != std::string::npos;
        EXPECT_EQ(r.value("DefineClass"),
                  ownBoot ? "trovalinboot loader=boot bytes=321" : "<no DefineClass line>");
        const std::vector<std::string> found = r.values("FindClass");
        // An ASSERT, because the next lines index into the vector.
        ASSERT_FALSE(found.empty());
        // With ownboot=1 the boot class goes through DefineClass, so the first FindClass is
        // already the next lookup. Otherwise trovalinboot is looked up first and the next lookup
        // is at index 1. That one is java/lang/ClassLoader when a system class loader is to be
        // set, else java/lang/String for the argument array.
        EXPECT_EQ(found[0] == "trovalinboot", !ownBoot);
        EXPECT_EQ(found[ownBoot ? 0 : 1], c.systemLoader ? "java/lang/ClassLoader" : "java/lang/String");
        // "none" means that the launcher tried and found no ClassLoader class in the double. No
        // line at all means that it didn't try, as with sysloader=1 but no carried jar.
        EXPECT_EQ(fake.run.logValue("vm.sysloader"), c.systemLoader ? "none" : "<no vm.sysloader line>");
        // The count is checked before the single options, so a surplus option at the end can't go
        // unseen and a shortage ends the case here.
        ASSERT_EQ(r.value("nOptions"), std::to_string(fixed.size() + c.extra.size()));
        for (size_t i = 0; i < fixed.size(); ++i) {
            EXPECT_EQ(r.value("option." + std::to_string(i)), fixed[i].first);
            EXPECT_EQ(r.value("option." + std::to_string(i) + ".extraInfo"), fixed[i].second);
        }
        // The extra options start right behind the fixed ones; with four of those, extra option 0
        // is option.4.
        for (size_t i = 0; i < c.extra.size(); ++i) {
            EXPECT_EQ(r.value("option." + std::to_string(fixed.size() + i)), c.extra[i]);
            EXPECT_EQ(r.value("option." + std::to_string(fixed.size() + i) + ".extraInfo"), "0");
        }

        // The JOP= line depends on the key being there, not on its having tokens: an empty jop= is
        // logged as JOP='', and without the key there is no such line.
        const bool jopKey = c.vars.find("jop=") != std::string::npos;
        bool jopLogged = false;
        for (const auto& line : fake.run.log()) jopLogged = jopLogged || line.rfind("JOP=", 0) == 0;
        EXPECT_EQ(jopLogged, jopKey);
        if (jopKey && c.extra.empty()) {
            EXPECT_TRUE(fake.run.logHas("JOP=''"));
        }
    }
}

// Hundreds of jars make a class path far longer than any fixed buffer; the VM
// still gets every item and the executable's folder at the end.
// The package's default arguments are UTF-8; in sun.java.command they take the encoding the VM
// reads its options in, as the user's own arguments have it: the locale's (POSIX).
TEST(VmStart, DefaultArgumentsReachTheJavaCommandInTheVmsEncoding) {
    if (target().windows) GTEST_SKIP() << "Windows texts are UTF-8 at the seam, made the code page's for the VM";
    const struct {
        const char* locale;
        const char* command;
    } cases[] = {
        {"C.UTF-8", "-Dsun.java.command=x.Y caf\xC3\xA9 na\xC3\xAFve"},
        {"C", "-Dsun.java.command=x.Y caf? na?ve"},
    };
    Sandbox box;
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale);
        // No user arguments are passed below, so the defaults are the ones that end up in the
        // command. Each accented letter is two bytes in UTF-8; in the C locale it becomes one '?',
        // not two.
        auto spec = baseSpec("main=x.Y\njavacommand=1\ndefaultargs=caf\xC3\xA9 na\xC3\xAFve\n");
        const FakeRun fake = runFake(box, spec, "command" + std::to_string(index++), {"-Q*", "-jvm:" + fakeJvm()},
                                     {{"LC_ALL", c.locale}});
        EXPECT_EQ(fake.run.code, 0) << fake.run.out;
        std::vector<std::string> options;
        // Collects the option texts without their extraInfo lines and searches them all, so the
        // check doesn't depend on how many options come before sun.java.command.
        for (const auto& [key, value] : fake.record.lines)
            if (key.rfind("option.", 0) == 0 && key.find(".extraInfo") == std::string::npos) options.push_back(value);
        EXPECT_NE(std::find(options.begin(), options.end(), c.command), options.end())
            << testing::PrintToString(options);
    }
}

TEST(VmStart, HundredsOfJarsReachTheVmWhole) {
    Sandbox box;
    std::string jars = "jars=";
    std::vector<std::string> items;
    // The 420 names with their separators make 19,630 characters of the class path. Most of the
    // rest is the temp folder's path, which is repeated in front of each item.
    for (int i = 0; i < 420; ++i) {
        items.push_back("lib/a-library-with-a-rather-long-name-" + std::to_string(i) + ".jar");
        jars += items.back() + ";";
    }
    const FakeRun fake =
        runFake(box, baseSpec("main=x.Y\n" + jars + "\n"), "jars", {"-D*", "-Q*", "-jvm:" + fakeJvm()});
    // The output is cut because it may hold the whole class path, which would bury the failure
    // message.
    EXPECT_EQ(fake.run.code, 0) << fake.run.out.substr(0, 2000);
    const std::string folder = fake.run.logValue("temp.folder");
    const char sep = target().windows ? '\\' : '/';
    const char list = target().windows ? ';' : ':';
    std::string expected = folder;
    // Only the separator behind the folder is the platform's. The '/' inside an item name stays as
    // the package wrote it, on Windows too.
    for (const std::string& item : items) expected += list + folder + sep + item;
    expected += list + targetPath(box.dir());
    const std::string option = fake.record.value("option.0");
    // Checks that the list really is long, so the test keeps its point if the names or the count
    // are changed.
    EXPECT_GT(option.size(), 40000u);
    EXPECT_EQ(option, "-Djava.class.path=" + expected);
}

// ---------------------------------------------------------------------------------------------
// The boot arguments

struct BootArgsCase {
    const char* name;
    bool debug;
    bool privateRuntime;  // the runtime beside the package, named by the Vars key jvm
    int zJars;
    std::vector<std::string> userArgs;
};

// The array handed to boot has five fixed places: mode letters, executable, temp folder, Vars text
// and the offsets of the Z sections. The user's arguments follow from place 5.
TEST(VmStart, BootArgumentsCarryModePathsVarsZOffsetsAndUserArguments) {
    // In the debug case the last user argument looks like a switch. Behind ordinary arguments it
    // has to reach the program unchanged as bootArgs.7.
    const BootArgsCase cases[] = {
        {"no arguments, no Z sections", false, false, 0, {}},
        {"debug, two Z sections, three arguments", true, false, 2, {"first", "two words", "-D*"}},
        {"runtime beside the package, one argument", false, true, 1, {"only"}},
    };
    Sandbox box;
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = "bootargs" + std::to_string(index++);
        // The note key is there to show that the Vars text is passed on verbatim, keys without
        // meaning to the launcher included.
        std::string vars = "main=x.Y\nnote=reaches the boot class only\n";
        std::vector<std::string> args;
        if (c.debug) args.push_back("-D*");
        args.push_back("-Q*");
        if (c.privateRuntime) {
            const std::string lib = target().libPrefix + "carrier_fakejvm" + target().libSuffix;
            // The double is copied beside the package and named by the jvm key, so this case runs
            // without a -jvm: switch.
            writeBytes(box.path(lib), readBytes(target().library("carrier_fakejvm")), false);
            vars += "jvm=" + lib + "\n";
        } else {
            args.push_back("-jvm:" + fakeJvm());
        }
        auto spec = baseSpec(vars);
        // Each jar differs in length and content: the first is 100 bytes of 'a', the second 101
        // bytes of 'b'.
        for (int z = 0; z < c.zJars; ++z) spec.zJars.push_back(Bytes(100 + z, static_cast<uint8_t>('a' + z)));
        const FakeRun fake = runFake(box, spec, name, concat(args, c.userArgs));
        const Record& r = fake.record;
        EXPECT_EQ(fake.run.code, 0) << fake.run.out;

        // The expected list has a comma in front of each offset, the first one too: header offsets
        // 4096 and 5000 would give ",4096,5000". Without Z sections it is an empty string, not a
        // missing argument.
        std::string zList;
        for (const auto& section : pack::readPackage(fake.package).sections)
            if (section.kind == 'Z') zList += "," + std::to_string(section.headerOffset);
        // Makes sure that the package reader finds Z sections exactly when jars were packed;
        // otherwise an empty list could match an empty argument and prove nothing.
        EXPECT_EQ(c.zJars == 0, zList.empty());

        const std::string count = std::to_string(5 + c.userArgs.size());
        EXPECT_EQ(r.value("NewObjectArray"), count + " java/lang/String");
        // An ASSERT, since the checks by position below mean little when the count is wrong. Three
        // user arguments give 8.
        ASSERT_EQ(r.value("bootArgs.count"), count);
        EXPECT_EQ(r.value("bootArgs.0"), c.debug ? "RDM" : "RM");
        EXPECT_EQ(r.value("bootArgs.1"), targetPath(fake.exe));
        const std::string temp = r.value("bootArgs.2");
        const std::string tempParent = targetPath(box.temp()) + (target().windows ? "\\X" : "/X");
        EXPECT_EQ(temp.rfind(tempParent, 0), 0u) << temp;
        // No further separator may follow the X, so the folder lies directly in the temp folder
        // and not deeper.
        EXPECT_EQ(temp.find_first_of("\\/", tempParent.size()), std::string::npos) << temp;
        // The log line to compare with is there only when -D* is given.
        if (c.debug) {
            EXPECT_EQ(temp, fake.run.logValue("temp.folder"));
        }
        EXPECT_EQ(r.value("bootArgs.3"), vars);
        EXPECT_EQ(r.value("bootArgs.4"), zList);
        for (size_t i = 0; i < c.userArgs.size(); ++i) {
            EXPECT_EQ(r.value("bootArgs." + std::to_string(5 + i)), c.userArgs[i]);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// How the start and the boot call end

enum class Runtime { Fake, NotJvm, NotALibrary, Empty };

// One way for a run to end: what the runtime is and does, then what must and must not show up in
// the log, the record and the output. An empty list checks nothing.
struct OutcomeCase {
    const char* name;
    const char* script;  // the fakejvm key, or nullptr
    Runtime runtime;
    bool quiet;
    // The launcher's whole exit code, before the system cuts it down to what the host sees.
    int code;
    std::vector<std::string> logged;  // in this order, not necessarily adjacent, before C.exit(code)
    std::vector<std::string> notLogged;
    std::vector<std::string> recorded;
    std::vector<std::string> notRecorded;  // keys
    std::vector<std::string> output;       // in standard output or error; "{JVM}" stands for the runtime path
    std::string posixMessage;              // the message box text, which the POSIX port writes on standard error
};

// Replaces the first {JVM} only, which is enough for the case texts as none has two. The path
// isn't known until the test picks the runtime.
std::string expand(std::string text, const std::string& runtime) {
    const size_t at = text.find("{JVM}");
    if (at != std::string::npos) text.replace(at, 5, runtime);
    return text;
}

// The final exit line carries the tracked-memory figure, which a wanted "C.exit(n)" ignores.
bool inOrder(const std::vector<std::string>& log, const std::vector<std::string>& wanted, std::string* missing) {
    // One pass over the log: each wanted line is searched from behind the previous match, and
    // other lines in between are passed over. On failure, missing names the first wanted line that
    // wasn't found.
    size_t at = 0;
    for (const auto& line : wanted) {
        while (at < log.size() && log[at] != line && log[at].rfind(line + " [m=", 0) != 0) ++at;
        if (at == log.size()) {
            *missing = line;
            return false;
        }
        // Steps past the match, so one log line can't serve for two wanted lines.
        ++at;
    }
    return true;
}

TEST(VmStart, EveryEndOfTheStartAndTheBootCall) {
    const std::string err11 = "ERROR #11: Failure loading/binding to the Java VM DLL\r\n\r\n\tJVM=";
    // A text returned by boot is printed behind "ERROR #", and its leading number is the exit
    // code, so a text without one ends with 0. After such a text or an exception the launcher
    // exits without DestroyJavaVM; only a null result goes on to the exit wait. The exit and abort
    // hooks end the process, so neither the hook nor the boot call returns.
    const OutcomeCase cases[] = {
        {"a file that is no library",
         nullptr,
         Runtime::NotALibrary,
         false,
         11,
         {"jvm={JVM}"},
         {"vm.java.invoke"},
         {},
         {"fakejvm"},
         {err11 + "{JVM}\r\n"},
         ""},
        {"a library without JNI_CreateJavaVM",
         nullptr,
         Runtime::NotJvm,
         true,
         11,
         {},
         {"vm.java.invoke"},
         {},
         {"fakejvm"},
         {},
         ""},
        {"-jvm: with nothing behind it",
         nullptr,
         Runtime::Empty,
         false,
         11,
         {"jvm="},
         {},
         {},
         {"fakejvm"},
         {err11 + "\r\n"},
         ""},
        {"create fails",
         "create-fail:4",
         Runtime::Fake,
         false,
         12,
         {},
         {"vm.java.invoke"},
         {"JNI_CreateJavaVM=-4"},
         {"FindClass"},
         {"ERROR #12: JNI_CreateJavaVM() could not create a Java Runtime Environemnt [err=-4]\r\n\r\n\tJVM={JVM}\r\n"},
         ""},
        {"no boot class",
         "no-class",
         Runtime::Fake,
         true,
         13,
         {},
         {"vm.java.invoke"},
         {"FindClass=trovalinboot"},
         {"GetStaticMethodID", "ExceptionDescribe"},
         {},
         ""},
        {"no boot method",
         "no-method",
         Runtime::Fake,
         false,
         13,
         {},
         {"vm.java.invoke"},
         {"GetStaticMethodID=trovalinboot.boot([Ljava/lang/String;)Ljava/lang/String;"},
         {"NewObjectArray", "ExceptionDescribe"},
         {"ERROR #13: The Java VM failed to locate the trovalinboot.class file\r\n\r\n\tJVM={JVM}\r\n"},
         ""},
        {"exception out of boot",
         "throw",
         Runtime::Fake,
         false,
         14,
         {"vm.java.invoke", "vm.java.returned"},
         {"vm.exit.wait.start"},
         {"ExceptionDescribe=java/lang/RuntimeException"},
         {"DestroyJavaVM"},
         {"fake exception described", "ERROR #14: Unexpected Java VM exception\r\n\r\n\tJVM={JVM}\r\n"},
         ""},
        {"boot reports 31",
         "error:31: Main class 'x.Y' needs a newer Java runtime",
         Runtime::Fake,
         false,
         31,
         {"vm.java.returned"},
         {"vm.exit.wait.start"},
         {"ReleaseStringChars=ok"},
         {"DestroyJavaVM"},
         {"ERROR #31: Main class 'x.Y' needs a newer Java runtime\r\n"},
         ""},
        {"boot reports a text outside the Basic Multilingual Plane",
         "error:92: The archive 'x\xF0\x9F\x98\x80y' cannot be read",
         Runtime::Fake,
         false,
         92,
         {"vm.java.returned"},
         {"vm.exit.wait.start"},
         {"ReleaseStringChars=ok"},
         {"DestroyJavaVM"},
         {"ERROR #92: The archive 'x\xF0\x9F\x98\x80y' cannot be read\r\n"},
         ""},
        {"boot reports a text without a number",
         "error:no number here",
         Runtime::Fake,
         false,
         0,
         {"vm.java.returned"},
         {"vm.exit.wait.start"},
         {},
         {"DestroyJavaVM"},
         {"ERROR #no number here\r\n"},
         ""},
        {"abort, quiet",
         "abort",
         Runtime::Fake,
         true,
         666,
         {"vm.java.invoke", "jvm.abortHook()"},
         {"vm.java.returned"},
         {"boot.abortHook=called"},
         {"boot.abortHook.returned"},
         {},
         ""},
        {"abort",
         "abort",
         Runtime::Fake,
         false,
         666,
         {"jvm.abortHook()"},
         {"vm.java.returned"},
         {"boot.abortHook=called"},
         {"boot.abortHook.returned"},
         {},
         "The Java VM is aborting..."},
        {"exit hook",
         "exit:3",
         Runtime::Fake,
         true,
         3,
         {"vm.java.invoke", "jvm.exitHook=3"},
         {"vm.java.returned"},
         {"boot.exitHook=3"},
         {"boot.exitHook.returned"},
         {},
         ""},
        {"exit hook from another thread during the boot call",
         "exit-thread:7",
         Runtime::Fake,
         true,
         7,
         {"vm.java.invoke", "jvm.exitHook=7"},
         {"vm.java.returned"},
         {"boot.exitHook.thread=7"},
         {"boot.exitHook.returned", "boot.timeout"},
         {},
         ""},
        {"non-daemon thread lingers",
         "linger:400",
         Runtime::Fake,
         true,
         0,
         {"vm.java.invoke", "vm.java.returned", "vm.exit.wait.start", "vm.exit.wait.end"},
         {},
         {"DestroyJavaVM=returned"},
         {},
         {},
         ""},
        {"boot returns null",
         nullptr,
         Runtime::Fake,
         false,
         0,
         {"vm.java.returned", "vm.exit.wait.start", "vm.exit.wait.end"},
         {},
         {"boot.result=null"},
         {"ExceptionDescribe"},
         {},
         ""},
    };
    Sandbox box;
    // Has the platform's library suffix but 4096 bytes of 'x' as content, so the load fails on
    // what is in the file, not on its name.
    const std::string notALibrary = box.path("not-a-library" + target().libSuffix);
    writeBytes(notALibrary, Bytes(4096, 'x'), false);
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = "outcome" + std::to_string(index++);
        std::string runtime;
        switch (c.runtime) {
            case Runtime::Fake:
                runtime = fakeJvm();
                break;
            case Runtime::NotJvm:
                runtime = targetPath(target().library("carrier_notjvm"));
                break;
            case Runtime::NotALibrary:
                runtime = targetPath(notALibrary);
                break;
            // The path stays empty, which makes the switch below a bare "-jvm:".
            case Runtime::Empty:
                break;
        }
        auto spec = baseSpec(std::string("main=x.Y\n") +
                             (c.script != nullptr ? "fakejvm=" + std::string(c.script) + "\n" : ""));
        // With an installer in the package, the recovery after a runtime error runs it, never a browser.
        spec.installer = pack::FileEntry{exeName("setup"), readBytes(target().installer)};
        // Given in the quiet cases too, because each case is judged by its log.
        std::vector<std::string> args{"-D*"};
        if (c.quiet) args.push_back("-Q*");
        args.push_back("-jvm:" + runtime);
        const FakeRun fake = runFake(box, spec, name, concat(args, {"user arg"}));
        const RunResult& run = fake.run;
        // The error text may arrive in any of these places, so they are searched as one.
        const std::string output = run.out + run.err + run.report();
        // The host sees the low eight bits of an exit code (666 arrives as 154); the log line
        // C.exit(n) shows the whole code.
        EXPECT_EQ(run.code, c.code & 0xFF) << output;

        std::vector<std::string> logged;
        for (const auto& line : c.logged) logged.push_back(expand(line, runtime));
        // The exit line is put last in the wanted order, so everything the case lists has to be
        // logged before it.
        logged.push_back("C.exit(" + std::to_string(c.code) + ")");
        std::string missing;
        EXPECT_TRUE(inOrder(run.log(), logged, &missing)) << "not logged in order: " << missing << "\n" << run.out;
        for (const auto& line : c.notLogged) EXPECT_FALSE(run.logHas(line)) << line;
        for (const auto& line : c.recorded)
            EXPECT_TRUE(fake.record.has(line)) << line << "\n" << readFile(box.path(name + ".record"));
        for (const auto& key : c.notRecorded) EXPECT_FALSE(fake.record.hasKey(key)) << key;

        for (const auto& text : c.output) EXPECT_NE(output.find(expand(text, runtime)), std::string::npos) << output;
        // Quiet must hold back both kinds of message, the numbered error and the abort text, while
        // the exit code and the log stay the same.
        if (c.quiet) {
            EXPECT_EQ(output.find("ERROR #"), std::string::npos) << output;
            EXPECT_EQ(run.err.find("The Java VM is aborting..."), std::string::npos) << run.err;
        }
        if (!c.posixMessage.empty() && !target().windows) {
            EXPECT_NE(run.err.find(c.posixMessage), std::string::npos) << run.err;
        }

        // Runtime errors reported aloud end in the installer, never in the browser.
        const bool recovery = !c.quiet && (c.code / 10 == 1 || c.code / 10 == 3);
        // The division picks codes 10 to 19 and 30 to 39: a loud 11, 12, 13, 14 or 31 runs the
        // installer. Codes 0, 3, 92 and 666 don't, nor does a quiet 11 or 13. The log is named
        // after the case, so an installer run from an earlier case isn't counted here.
        EXPECT_EQ(readFile(box.path(name + ".installer")).rfind("installer ran", 0) == 0, recovery);
    }
    // All runs of the loop share this sandbox and its browser.log, so one check at the end covers
    // them all.
    EXPECT_EQ(readFile(box.path("browser.log")), "");
}

}  // namespace
}  // namespace e2e
