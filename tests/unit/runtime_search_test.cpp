// The pieces of the wider runtime search that need no runtime around them:
// machine types from library headers, release files, the package's download
// page, and the variable names the launcher and carrier-pack share.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "pack/pack.h"
#include "platform/platform.h"
#include "runtime/runtime_search.h"
#include "test_env.h"

namespace {

using Head = std::vector<uint8_t>;

// The first bytes of a PE image: "MZ", the PE header's offset at 0x3C, then
// "PE\0\0" and the Machine field.
Head peHead(uint16_t machine, uint32_t peOffset = 0x80) {
    Head h(peOffset + 24, 0);
    h[0] = 'M';
    h[1] = 'Z';
    for (int i = 0; i < 4; ++i) h[0x3C + i] = static_cast<uint8_t>(peOffset >> (8 * i));
    h[peOffset] = 'P';
    h[peOffset + 1] = 'E';
    h[peOffset + 4] = static_cast<uint8_t>(machine);
    h[peOffset + 5] = static_cast<uint8_t>(machine >> 8);
    return h;
}

Head elfHead(uint8_t elfClass, uint8_t data, uint16_t machine) {
    Head h(64, 0);
    h[0] = 0x7F;
    h[1] = 'E';
    h[2] = 'L';
    h[3] = 'F';
    h[4] = elfClass;
    h[5] = data;
    h[18] = static_cast<uint8_t>(data == 2 ? machine >> 8 : machine);
    h[19] = static_cast<uint8_t>(data == 2 ? machine : machine >> 8);
    return h;
}

TEST(RuntimeSearch, MachineTypeOfALibraryHeader) {
    Head cutPe = peHead(0x8664);
    cutPe.resize(0x80 + 5);  // the Machine field is cut
    Head noPeSignature = peHead(0x8664);
    noPeSignature[0x81] = 'X';
    const struct {
        const char* name;
        Head head;
        uint32_t expected;
    } cases[] = {
        {"PE x64", peHead(0x8664), 0x8664},
        {"PE x86", peHead(0x14C), 0x14C},
        {"PE arm64, header far in", peHead(0xAA64, 0x400), 0xAA64},
        {"PE header beyond what was read", cutPe, 0},
        {"MZ without a PE signature", noPeSignature, 0},
        {"MZ alone", Head{'M', 'Z'}, 0},
        {"ELF 64-bit x86-64", elfHead(2, 1, 62), 2u << 16 | 62},
        {"ELF 32-bit i386", elfHead(1, 1, 3), 1u << 16 | 3},
        {"ELF big-endian", elfHead(2, 2, 21), 2u << 16 | 21},
        {"ELF of no class", elfHead(0, 1, 62), 0},
        {"text", Head{'h', 'e', 'l', 'l', 'o'}, 0},
        {"nothing", Head{}, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(carrier::libraryMachine(c.head.data(), c.head.size()), c.expected) << c.name;
    }
    // The launcher under test is one of the machines above.
#ifdef _WIN32
    EXPECT_EQ(plat::ownLibraryMachine(), 0x8664u);
#elif defined(__aarch64__)
    EXPECT_EQ(plat::ownLibraryMachine(), 2u << 16 | 183);
#else
    EXPECT_EQ(plat::ownLibraryMachine(), 2u << 16 | 62);
#endif
}

TEST(RuntimeSearch, VersionFromTheReleaseFile) {
    testenv::ScratchFolder scratch("carrier-release");
    ASSERT_TRUE(scratch.made());
    const char* dir = scratch.path().c_str();
    const struct {
        const char* content;  // nullptr: no release file
        const char* expected;
    } cases[] = {
        {"IMPLEMENTOR=\"Eclipse Adoptium\"\nJAVA_VERSION=\"17.0.9\"\nOS_NAME=\"Windows\"\n", "17.0.9"},
        {"JAVA_VERSION=\"1.8.0_392\"\r\nOS_ARCH=\"amd64\"\r\n", "1.8.0_392"},
        {"JAVA_VERSION=21\n", "21"},
        {"JAVA_RUNTIME_VERSION=\"17.0.9+9\"\nJAVA_VERSION=\"17.0.9\"", "17.0.9"},
        {"MY_JAVA_VERSION=\"9\"\n", nullptr},
        {"JAVA_VERSION=\"\"\n", nullptr},
        {"", nullptr},
        {nullptr, nullptr},
    };
    for (const auto& c : cases) {
        const std::filesystem::path release = std::filesystem::u8path(scratch / "release");
        std::error_code ec;
        std::filesystem::remove(release, ec);
        if (c.content != nullptr) std::ofstream(release, std::ios::binary) << c.content;
        const char* version = carrier::releaseVersion(dir);
        EXPECT_EQ(version != nullptr ? std::string(version) : "(none)", c.expected != nullptr ? c.expected : "(none)")
            << (c.content != nullptr ? c.content : "no file");
    }
}

TEST(RuntimeSearch, PackageDownloadPageAsCarrierPackWroteIt) {
    const struct {
        std::string vars;
        const char* expected;
    } cases[] = {
        {"main=a.B\n", nullptr},
        {"downloadurl=https://example.org/java\n", "https://example.org/java"},
        {"downloadurl=" + carrier::pack::encodeDownloadUrl("https://e.org/get?os=win&v=17%20lts%3D") + "\n",
         "https://e.org/get?os=win&v=17%20lts%3D"},
        {"downloadurl=http://e.org/a%3db\n", "http://e.org/a=b"},
        {"downloadurl=C:\\Windows\\system32\\calc.exe\n", nullptr},
        {"downloadurl=javascript:alert(1)\n", nullptr},
        {"downloadurl=\n", nullptr},
    };
    for (const auto& c : cases) {
        const char* url = carrier::packageDownloadUrl(c.vars.c_str());
        EXPECT_EQ(url != nullptr ? std::string(url) : "(none)", c.expected != nullptr ? c.expected : "(none)")
            << c.vars;
    }
}

// Every key the launcher or the boot class reads, with the two of the wider
// search: none may end with another, or the substring lookup of the shorter one
// would find the longer one's line.
TEST(RuntimeSearch, VariableNamesAreSharedAndStandApart) {
    EXPECT_STREQ(carrier::kWideSearchKey, carrier::pack::kWideSearchVar);
    EXPECT_STREQ(carrier::kDownloadUrlKey, carrier::pack::kDownloadUrlVar);
    const std::vector<std::string> keys = {"mx",
                                           "jars",
                                           "useclasspath",
                                           "execwd",
                                           "minver",
                                           "maxver",
                                           "jvm",
                                           "jop",
                                           "main",
                                           "windowed",
                                           "packager",
                                           carrier::kWideSearchKey,
                                           carrier::kDownloadUrlKey};
    for (const std::string& a : keys) {
        for (const std::string& b : keys) {
            if (a == b) continue;
            const bool endsWith = a.size() > b.size() && a.compare(a.size() - b.size(), b.size(), b) == 0;
            EXPECT_FALSE(endsWith) << a << " ends with " << b;
        }
    }
    EXPECT_FALSE(carrier::wideSearchWanted("main=a.B\n"));
    EXPECT_TRUE(carrier::wideSearchWanted("main=a.B\nruntimesearch=wide\n"));
}

TEST(RuntimeSearch, JavaFeatureVersionOfAMinimum) {
    const std::pair<const char*, int> cases[] = {{"1.8", 8},     {"1.8.0_392", 8}, {"8", 8}, {"11", 11},
                                                 {"17.0.2", 17}, {"1.9", 9},       {"1", 1}, {"v21", 21}};
    for (const auto& c : cases) EXPECT_EQ(carrier::pack::javaFeatureVersion(c.first), c.second) << c.first;
}

// The per-user folders come from HOME; the machine's optional folders only
// while no catalog of runtimes is named instead.
TEST(RuntimeSearch, FolderRootsFollowHomeAndTheNamedCatalog) {
#ifdef _WIN32
    GTEST_SKIP() << "POSIX's folders of runtimes; Windows finds runtimes in the registry";
#else
    testenv::SavedVariable home("HOME");
    testenv::SavedVariable roots("CARRIER_JVM_ROOTS");
    setenv("HOME", "/home/u", 1);
    unsetenv("CARRIER_JVM_ROOTS");
    std::vector<std::string> all;
    for (const char* const* r = plat::runtimeFolderRoots(); *r != nullptr; ++r) all.push_back(*r);
    EXPECT_EQ(all, (std::vector<std::string>{"/home/u/.sdkman/candidates/java", "/home/u/.jdks", "/home/u/.gradle/jdks",
                                             "/home/u/.asdf/installs/java", "/opt", "/opt/java", "/usr/java",
                                             "/usr/local/java"}));
    setenv("CARRIER_JVM_ROOTS", "/x", 1);
    setenv("HOME", "", 1);
    EXPECT_EQ(*plat::runtimeFolderRoots(), nullptr);
#endif
}

}  // namespace

namespace {

// What an elevated launcher may load from a place the user names: nothing that
// someone other than root or this user could have written, links followed.
TEST(RuntimeSearch, ProtectedPathsOnPosix) {
#ifdef _WIN32
    GTEST_SKIP() << "POSIX's owners and modes; Windows trusts the machine's program folders instead";
#else
    char dir[] = "/tmp/carrier-protected-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string base = dir;
    // /tmp itself is world-writable with the sticky bit, which passes.
    chmod(dir, 0755);
    const auto make = [&](const std::string& name, mode_t mode) {
        mkdir((base + "/" + name).c_str(), 0755);
        std::ofstream(base + "/" + name + "/libjvm.so") << "x";
        chmod((base + "/" + name).c_str(), mode);
        return base + "/" + name + "/libjvm.so";
    };
    const std::string good = make("good", 0755);
    const std::string open = make("open", 0777);
    const std::string groupWritable = make("group", 0775);
    const std::string sticky = make("sticky", 01777);
    const std::string writableFile = make("file", 0755);
    chmod(writableFile.c_str(), 0666);
    symlink((base + "/open").c_str(), (base + "/link").c_str());
    const struct {
        std::string path;
        bool expected;
    } cases[] = {
        {good, true},
        {open, false},
        {groupWritable, false},
        {sticky, true},
        {writableFile, false},
        {base + "/link/libjvm.so", false},
        {base + "/missing/libjvm.so", false},
    };
    for (const auto& c : cases) EXPECT_EQ(plat::pathProtectedFromUser(c.path.c_str()), c.expected) << c.path;
    const std::string command = "rm -rf '" + base + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
#endif
}

}  // namespace
