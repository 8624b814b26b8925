// Names outside ASCII end to end: one table of names, each used as an argument, as the name of
// the executable's folder and as the temporary root. With the real VM (linux-x64) the application
// prints the code points it was given; with the JVM test double (both targets) the boot arguments
// are recorded as UTF-16 code units and the option texts as the VM reads them.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "harness.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
namespace pack = carrier::pack;

const std::string kBuild = CARRIER_LINUX_BUILD;

struct Name {
    const char* label;
    std::string text;
    bool windowsFolder;    // Windows can hold it as a folder name (no quote in it)
    bool windowsArgument;  // the launcher's command-text rules carry it as one argument
};

std::string longName() {
    // 200 characters: 180 plain ones and 20 accented ones (220 bytes of UTF-8, within the
    // 255 a Linux file name may hold).
    std::string name(180, 'n');
    for (int i = 0; i < 20; ++i) name += "\xC3\xA9";
    return name;
}

// A quoted token ends at the next quote, so no argument and no Windows file name holds one.
const Name kNames[] = {
    {"e-acute", "\xC3\xA9", true, true},
    {"Cyrillic", "\xD0\x9E\xD1\x82\xD1\x87\xD1\x91\xD1\x82", true, true},
    {"CJK", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", true, true},
    {"emoji", "\xF0\x9F\x98\x80", true, true},
    {"x emoji y", "x\xF0\x9F\x98\x80y", true, true},
    {"blanks and quotes", "a b \"c\"", false, false},
    {"200 characters", longName(), true, true},
};

// Code points of UTF-8 text, decoded here on its own terms (the inputs are valid UTF-8).
std::vector<char32_t> codePoints(const std::string& text) {
    std::vector<char32_t> out;
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        const int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        char32_t cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
        for (int k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        out.push_back(cp);
        i += static_cast<size_t>(n);
    }
    return out;
}

// UTF-16 code units as the test double writes them: "0078 d83d de00 0079".
std::string unitsText(const std::string& text) {
    std::string out;
    const auto add = [&out](unsigned unit) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "%s%04x", out.empty() ? "" : " ", unit);
        out += hex;
    };
    for (const char32_t cp : codePoints(text)) {
        if (cp >= 0x10000) {
            add(0xD800 + ((cp - 0x10000) >> 10));
            add(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            add(static_cast<unsigned>(cp));
        }
    }
    return out;
}

std::string probeLine(const std::string& arg) {
    std::string line = "cp=[";
    bool first = true;
    for (const char32_t cp : codePoints(arg)) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "%s%x", first ? "" : " ", static_cast<unsigned>(cp));
        line += hex;
        first = false;
    }
    return line + "]";
}

// The names' folders sit under a short root, so that a folder of 200 characters stays within
// the 230 characters Windows allows the temporary path.
class NameRoot {
public:
    NameRoot() : root_("/tmp/cu" + std::to_string(getpid())) {
        std::error_code ec;
        fs::remove_all(root_, ec);
        fs::create_directories(root_);
    }
    ~NameRoot() {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    // A fresh folder root/<index>/<name>.
    std::string folder(int index, const std::string& name) const {
        const std::string path = root_ + "/" + std::to_string(index) + "/" + name;
        std::error_code ec;
        fs::remove_all(path, ec);
        fs::create_directories(path);
        return path;
    }

private:
    std::string root_;
};

// Points the launcher's temporary path at folder: TMPDIR on Linux; under Wine the user's
// registry environment, where Wine takes it from.
void useTempRoot(const std::string& folder, RunOptions* options) {
    if (!target().windows) {
        options->env["TMPDIR"] = folder;
        return;
    }
    for (const char* name : {"TEMP", "TMP"}) {
        const RunResult r =
            runExe("reg.exe", {"add", "HKCU\\Environment", "/v", name, "/t", "REG_SZ", "/d", targetPath(folder), "/f"});
        EXPECT_EQ(r.code, 0) << "reg add " << name << ": " << r.out << r.err;
    }
}

// Waits until the run's temporary folder is gone: the one its log names, where the host can
// see it by that name, and any left in the temporary root.
void expectCleanedUp(const RunResult& run, const std::string& tempRoot) {
    const std::string logged = run.logValue("temp.folder");
    if (!logged.empty() && logged.find('~') == std::string::npos) {
        EXPECT_TRUE(waitGone(hostPath(logged), 20000)) << logged;
    }
    bool left = true;
    for (int attempt = 0; attempt < 200 && left; ++attempt) {
        left = false;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(tempRoot, ec)) {
            if (entry.path().filename().string().rfind("X", 0) == 0) left = true;
        }
        if (left) usleep(100 * 1000);
    }
    EXPECT_FALSE(left) << "a temporary folder is left in " << tempRoot;
}

// ---------------------------------------------------------------------------------------------
// The real VM

TEST_F(realjvm, UnicodeNamesReachTheApplicationFromUnicodeFolders) {
    if (target().windows)
        GTEST_SKIP() << "written for the machine's JDK (its paths and java); not yet run on the Java for Windows";
    const std::string probe = kBuild + "/tests/e2e/apps/probe.jar";
    Sandbox box;
    NameRoot root;
    std::vector<std::string> args{"codepoints"};
    std::vector<std::string> expected;
    for (const auto& name : kNames) {
        args.push_back(name.text);
        expected.push_back(probeLine(name.text));
    }
    int index = 0;
    for (const auto& name : kNames) {
        for (const bool embedded : {false, true}) {
            SCOPED_TRACE(std::string(name.label) + (embedded ? ", embedded jar" : ", extracted jar"));
            const std::string folder = root.folder(index++, name.text);
            auto spec = baseSpec("main=probe.Main\n" + std::string(embedded ? "" : "jars=app.jar\n") +
                                 "title=" + name.text + "\n");
            if (embedded)
                spec.zJars.push_back(readBytes(probe));
            else
                spec.files.push_back({"app.jar", readBytes(probe)});
            spec.bootClass = readBytes(kBuild + "/boot/trovalinboot.class");
            const auto built = pack::buildPackage(spec);
            ASSERT_TRUE(built.ok()) << built.error();
            const std::string exe = folder + "/app";
            writeBytes(exe, *built, true);

            RunOptions options = box.options();
            useTempRoot(folder, &options);
            options.env["LANG"] = "C.UTF-8";
            options.env["LC_ALL"] = "\x01";
            options.env["JAVA_HOME"] = jdkHome();
            std::vector<std::string> all{"-D*"};
            all.insert(all.end(), args.begin(), args.end());
            const RunResult run = runExe(exe, all, options);
            ASSERT_FALSE(run.timedOut);
            EXPECT_EQ(run.code, 0) << run.out << run.err;
            std::vector<std::string> lines;
            std::istringstream in(run.out);
            std::string line;
            while (std::getline(in, line)) {
                if (!line.empty() && line.back() == '\r') line.pop_back();
                if (line.rfind("cp=", 0) == 0) lines.push_back(line);
            }
            EXPECT_EQ(lines, expected) << run.out << run.err;
            expectCleanedUp(run, folder);
        }
    }
}

// The boot class's error text comes back whole: a character outside the Basic Multilingual Plane
// in it is not turned into the six bytes of modified UTF-8.
TEST_F(realjvm, ErrorTextsFromJavaKeepTheirCharacters) {
    if (target().windows)
        GTEST_SKIP() << "written for the machine's JDK (its paths and java); not yet run on the Java for Windows";
    Sandbox box;
    const std::string main = "does.x\xF0\x9F\x98\x80y";
    auto spec = baseSpec("main=" + main + "\njars=app.jar\n");
    spec.files.push_back({"app.jar", readBytes(kBuild + "/tests/e2e/apps/probe.jar")});
    spec.bootClass = readBytes(kBuild + "/boot/trovalinboot.class");
    const std::string exe = writePackage(box, spec);
    RunOptions options = box.options();
    options.env["LANG"] = "C.UTF-8";
    options.env["LC_ALL"] = "\x01";
    options.env["JAVA_HOME"] = jdkHome();
    const RunResult run = runExe(exe, {}, options);
    EXPECT_EQ(run.code, 52) << run.out << run.err;
    EXPECT_NE(run.report().find("ERROR #52: Main class '" + main + "' not found"), std::string::npos) << run.out;
}

// ---------------------------------------------------------------------------------------------
// The JVM test double

struct Recorded {
    std::map<std::string, std::string> values;  // the first value of each key
    std::string value(const std::string& key) const {
        const auto it = values.find(key);
        return it != values.end() ? it->second : "<no " + key + " line>";
    }
};

Recorded readRecorded(const std::string& path) {
    Recorded r;
    std::istringstream in(readFile(path));
    std::string line;
    while (std::getline(in, line)) {
        const size_t eq = line.find('=');
        if (eq != std::string::npos) r.values.emplace(line.substr(0, eq), line.substr(eq + 1));
    }
    return r;
}

TEST(Unicode, NamesReachTheVmAsUtf16AndTheClassPathFoldersExist) {
    Sandbox box;
    NameRoot root;
    std::vector<std::string> args;
    for (const auto& name : kNames) {
        if (!target().windows || name.windowsArgument) args.push_back(name.text);
    }
    const std::string fake = targetPath(target().library("carrier_fakejvm"));
    int index = 0;
    for (const auto& name : kNames) {
        // Windows allows no quote in a file name (and Wine starts no program from such a folder).
        if (target().windows && !name.windowsFolder) continue;
        SCOPED_TRACE(name.label);
        const std::string folder = root.folder(index++, name.text);
        // execwd: the working folder moves to the executable's folder.
        const std::string vars = "main=x.Y\nexecwd=1\ntitle=" + name.text + "\n";
        const auto built = pack::buildPackage(baseSpec(vars));
        ASSERT_TRUE(built.ok()) << built.error();
        const std::string exe = folder + "/" + exeName("app");
        writeBytes(exe, *built, true);

        const std::string recordPath = box.path("record" + std::to_string(index));
        RunOptions options = box.options();
        useTempRoot(folder, &options);
        options.env["LANG"] = "C.UTF-8";
        options.env["LC_ALL"] = "\x01";
        options.env["CARRIER_FAKEJVM_RECORD"] = targetPath(recordPath);
        std::vector<std::string> all{"-D*", "-jvm:" + fake};
        all.insert(all.end(), args.begin(), args.end());
        const RunResult run = runExe(exe, all, options);
        ASSERT_FALSE(run.timedOut);
        EXPECT_EQ(run.code, 0) << run.out << run.err;

        EXPECT_EQ(run.logValue("cwd"), targetPath(folder));
        const Recorded r = readRecorded(recordPath);
        ASSERT_EQ(r.value("bootArgs.count"), std::to_string(5 + args.size())) << run.out;
        EXPECT_EQ(r.value("bootArgs.1.utf16"), unitsText(targetPath(exe)));
        EXPECT_EQ(r.value("bootArgs.3.utf16"), unitsText(vars));
        for (size_t i = 0; i < args.size(); ++i) {
            EXPECT_EQ(r.value("bootArgs." + std::to_string(5 + i) + ".utf16"), unitsText(args[i])) << args[i];
        }
        // Every class-path item the VM is given exists as the VM reads the option text: the
        // temporary folder, then the executable's folder. On Linux a folder with a character
        // outside the Basic Multilingual Plane is kept off (the VM's class path fails on it);
        // Windows names it by its short name.
        const bool outsideBmp = name.text.find('\xF0') != std::string::npos;
        const int items = !target().windows && outsideBmp ? 1 : 2;
        for (int i = 0; i < items; ++i) {
            EXPECT_EQ(r.value("classPath." + std::to_string(i) + ".exists"), "1") << r.value("option.0");
        }
        const std::string beyond = "classPath." + std::to_string(items) + ".exists";
        EXPECT_EQ(r.value(beyond), "<no " + beyond + " line>") << r.value("option.0");
        expectCleanedUp(run, folder);
    }
}

// The temporary folder's access list: the user, SYSTEM and the Administrators, nothing taken over
// from the parent. Wine here keeps no stored access list and shows one made from the Unix mode,
// so the protection flag cannot be seen; who is let in can.
TEST(TempFolder, AccessListNamesOnlyTheUserSystemAndAdministrators) {
    Sandbox box;
    const std::string recordPath = box.path("record");
    RunOptions options = box.options();
    options.env["CARRIER_FAKEJVM_RECORD"] = targetPath(recordPath);
    const std::string exe = writePackage(box, baseSpec("main=x.Y\n"));
    const RunResult run = runExe(exe, {"-jvm:" + targetPath(target().library("carrier_fakejvm"))}, options);
    ASSERT_EQ(run.code, 0) << run.out << run.err;
    const Recorded r = readRecorded(recordPath);
    const std::string access = r.value("tempFolder.access");
    if (!target().windows) {
        EXPECT_EQ(access, "mode=0700");
        return;
    }
    const std::string user = r.value("user.sid");
    ASSERT_EQ(user.rfind("S-1-", 0), 0u) << user;
    ASSERT_EQ(access.rfind("D:", 0), 0u) << access;
    bool userHasAll = false;
    for (size_t open = access.find('('); open != std::string::npos; open = access.find('(', open + 1)) {
        const std::string ace = access.substr(open + 1, access.find(')', open) - open - 1);
        SCOPED_TRACE(ace);
        std::vector<std::string> fields;
        std::istringstream in(ace);
        for (std::string f; std::getline(in, f, ';');) fields.push_back(f);
        ASSERT_EQ(fields.size(), 6u);
        EXPECT_EQ(fields[0], "A");
        EXPECT_EQ(fields[1].find("ID"), std::string::npos) << "inherited from the parent";
        EXPECT_TRUE(fields[5] == "SY" || fields[5] == "BA" || fields[5] == user) << "let in: " << fields[5];
        if (fields[5] == user && fields[2] == "FA") userHasAll = true;
    }
    EXPECT_TRUE(userHasAll) << access;
}

}  // namespace
}  // namespace e2e
