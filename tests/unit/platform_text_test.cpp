// The platform seam's texts and limits: UTF-8 and UTF-16, the paths the Java VM can read, the
// temporary path and the mapped file's length. POSIX follows the locale's encoding; Windows
// hands the VM UTF-16 texts and ANSI code page paths.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/platform.h"
#include "platform/utf8.h"
#include "test_env.h"

namespace {

using ScopedEnv = testenv::ScopedVariable;

std::u16string units(std::initializer_list<char16_t> list) { return std::u16string(list); }

TEST(Utf8, DecodesToUtf16AndKeepsUndecodableBytes) {
    const struct {
        const char* name;
        std::string utf8;
        std::u16string utf16;
    } cases[] = {
        {"ASCII", "abc", u"abc"},
        {"two-byte", "\xC3\xA9", units({0x00E9})},
        {"three-byte", "\xE6\x97\xA5", units({0x65E5})},
        {"four-byte: a surrogate pair", "x\xF0\x9F\x98\x80y", units({'x', 0xD83D, 0xDE00, 'y'})},
        {"a lone continuation byte", "a\x80z", units({'a', 0xDC80, 'z'})},
        {"Latin-1 e-acute", "caf\xE9", units({'c', 'a', 'f', 0xDCE9})},
        {"a sequence cut short", "\xE6\x97", units({0xDCE6, 0xDC97})},
        {"an overlong slash", "\xC0\xAF", units({0xDCC0, 0xDCAF})},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", units({0xDCF4, 0xDC90, 0xDC80, 0xDC80})},
        {"an escape unit's own form stays bytes", "\xED\xB2\x80", units({0xDCED, 0xDCB2, 0xDC80})},
        {"a lone high surrogate's form", "\xED\xA0\x80", units({0xD800})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(plat::utf8ToUtf16(c.utf8.data(), c.utf8.size()), c.utf16);
        // The way back gives the same bytes: nothing is lost.
        EXPECT_EQ(plat::utf16ToUtf8(c.utf16.data(), c.utf16.size()), c.utf8);
    }
}

TEST(Utf8, StrictCheckNamesTheFirstBadByte) {
    const struct {
        std::string text;
        bool valid;
        size_t badOffset;
    } cases[] = {
        {"plain", true, 0},
        {"\xD0\x9E\xD1\x82\xD1\x87\xD1\x91\xD1\x82", true, 0},
        {"\xF0\x9F\x98\x80", true, 0},
        {"ab\xE9", false, 2},
        {"\xED\xA0\x80", false, 0},  // a surrogate
        {"ok\xC0\xAF", false, 2},    // overlong
        {"\xE6\x97", false, 0},      // cut short
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        size_t bad = 99;
        EXPECT_EQ(plat::isUtf8(c.text.data(), c.text.size(), &bad), c.valid);
        if (!c.valid) {
            EXPECT_EQ(bad, c.badOffset);
        }
    }
}

TEST(PlatformText, JavaCharsFollowTheLocaleAndVarsStayUtf8) {
#ifdef _WIN32
    GTEST_SKIP() << "the POSIX locale's encoding; Windows texts are UTF-16 throughout";
#endif
    const struct {
        const char* locale;
        std::string text;
        std::u16string chars;
    } cases[] = {
        {"C.UTF-8", "x\xF0\x9F\x98\x80y", units({'x', 0xD83D, 0xDE00, 'y'})},
        {"C.UTF-8", "caf\xE9", units({'c', 'a', 'f', 0xDCE9})},
        {"C", "plain", u"plain"},
        {"C", "\xC3\xA9", units({0xDCC3, 0xDCA9})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.locale) + " " + c.text);
        ScopedEnv all("LC_ALL", c.locale);
        EXPECT_EQ(plat::javaChars(c.text.c_str()), c.chars);
    }
    ScopedEnv all("LC_ALL", "C");
    EXPECT_EQ(plat::javaCharsFromUtf8("\xC3\xA9"), units({0x00E9})) << "the Vars text is UTF-8 in any locale";
}

TEST(PlatformText, PathsTheVmCanReadInItsOptions) {
#ifdef _WIN32
    GTEST_SKIP() << "the POSIX locale's encoding; Windows has its code page (next tests)";
#endif
    const struct {
        const char* locale;
        std::string path;
        bool readable;
    } cases[] = {
        {"C.UTF-8", "/tmp/plain", true},        {"C.UTF-8", "/tmp/\xC3\xA9/\xD0\x9E\xD1\x82", true},
        {"C.UTF-8", "/tmp/\xE6\x97\xA5", true}, {"C.UTF-8", "/tmp/x\xF0\x9F\x98\x80y", false},
        {"C.UTF-8", "/tmp/caf\xE9", false},     {"C", "/tmp/plain", true},
        {"C", "/tmp/\xC3\xA9", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.locale) + " " + c.path);
        ScopedEnv all("LC_ALL", c.locale);
        std::string out = "unchanged";
        EXPECT_EQ(plat::jvmPath(c.path.c_str(), &out), c.readable);
        EXPECT_EQ(out, c.readable ? c.path : "unchanged");
    }
}

TEST(PlatformText, TemporaryPathFallsBackToOneTheVmCanRead) {
#ifdef _WIN32
    GTEST_SKIP() << "TMPDIR and /tmp are POSIX's; Windows asks the system (next tests)";
#endif
    testenv::ScratchFolder scratch("carrier-temp");
    ASSERT_TRUE(scratch.made());
    const std::string base = scratch.path();
    ScopedEnv all("LC_ALL", "C.UTF-8");
    const struct {
        std::string tmpdir;
        std::string expected;
    } cases[] = {
        {base, base + "/"},
        {base + "/\xC3\xA9/", base + "/\xC3\xA9/"},
        {base + "/\xF0\x9F\x98\x80", "/tmp/"},
        {"", "/tmp/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tmpdir);
        ScopedEnv tmpdir("TMPDIR", c.tmpdir.c_str());
        char buf[plat::kMaxPath];
        const uint32_t n = plat::tempPath(buf, sizeof buf, plat::kTempQueryUnits);
        ASSERT_EQ(n, c.expected.size());
        EXPECT_EQ(std::string(buf), c.expected);
    }
}

#ifdef _WIN32
// Windows: the VM reads its options in the ANSI code page. A path outside it is given in its
// short form, which names the same file in ASCII; a path without one is refused, out untouched.
TEST(PlatformText, PathsTheVmCanReadAreInTheCodePageOrShort) {
    testenv::ScratchFolder scratch("carrier-jvmpath");
    ASSERT_TRUE(scratch.made());
    const std::string plain = scratch / "plain";
    const std::string emoji = scratch / "x\xF0\x9F\x98\x80y";
    std::filesystem::create_directory(std::filesystem::u8path(emoji));

    std::string out = "unchanged";
    EXPECT_TRUE(plat::jvmPath(plain.c_str(), &out));
    EXPECT_EQ(out, plain);

    out = "unchanged";
    const std::string missing = scratch / "\xF0\x9F\x98\x80-missing";
    EXPECT_FALSE(plat::jvmPath(missing.c_str(), &out)) << "a missing file has no short form";
    EXPECT_EQ(out, "unchanged");

    out = "unchanged";
    ASSERT_TRUE(plat::jvmPath(emoji.c_str(), &out));
    EXPECT_NE(out, emoji);
    for (char c : out) EXPECT_EQ(static_cast<unsigned char>(c) & 0x80, 0) << out;
    EXPECT_TRUE(std::filesystem::equivalent(std::filesystem::u8path(out), std::filesystem::u8path(emoji))) << out;
}

// Windows: the system's temporary path (TMP first) with its closing separator, as UTF-8; when the
// buffer of units is too small, the units it needs, like GetTempPath.
TEST(PlatformText, TemporaryPathIsTheSystemsWithItsSeparator) {
    testenv::ScratchFolder scratch("carrier-temp");
    ASSERT_TRUE(scratch.made());
    const std::string accented = scratch / "\xC3\xA9t\xC3\xA9";  // in every Western code page
    std::filesystem::create_directory(std::filesystem::u8path(accented));
    for (const std::string& folder : {scratch.path(), accented}) {
        SCOPED_TRACE(folder);
        ScopedEnv tmp("TMP", folder.c_str());
        ScopedEnv temp("TEMP", folder.c_str());
        char buf[plat::kMaxPath];
        const uint32_t n = plat::tempPath(buf, sizeof buf, plat::kTempQueryUnits);
        EXPECT_EQ(std::string(buf), folder + "\\");
        EXPECT_EQ(n, std::filesystem::u8path(folder).wstring().size() + 1) << "units, not bytes";
        const uint32_t needed = plat::tempPath(buf, sizeof buf, 8);
        EXPECT_EQ(needed, n + 1) << "a path that does not fit gives the units it needs, its end included";
    }
}
#endif

// The length is a signed 32-bit value: a file beyond it is refused whole, never mapped with its
// length cut to the low 32 bits. The files are sparse, so they take no room on disk.
TEST(PlatformLimits, MappedFileRefusesLengthsBeyondTheSigned32BitRange) {
    testenv::ScratchFolder scratch("carrier-map");
    ASSERT_TRUE(scratch.made());
    const std::string path = scratch / "mapped";
    std::ofstream(std::filesystem::u8path(path)).put('x');
    const struct {
        int64_t length;
        bool mapped;
    } cases[] = {
        {100, true},
        {0x7FFFFFFF, true},
        {int64_t{0x80000000}, false},
        {(int64_t{1} << 32) + 100, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        std::filesystem::resize_file(std::filesystem::u8path(path), static_cast<uintmax_t>(c.length));
        plat::MappedFile file;
        EXPECT_EQ(file.open(path.c_str()), c.mapped);
        EXPECT_EQ(file.tooLarge(), !c.mapped);
        EXPECT_EQ(file.length(), c.mapped ? c.length : -1);
        EXPECT_EQ(file.data() != nullptr, c.mapped);
    }
}

}  // namespace
