// The platform's limits as a user meets them: how many arguments arrive, and what a package of
// 2 GiB or more does (the lengths in the format are signed 32-bit values).
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <sstream>

#include "harness.h"

namespace e2e {
namespace {

std::string recorded(const std::string& recordPath, const std::string& key) {
    std::istringstream in(readFile(recordPath));
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
    }
    return "<no " + key + " line>";
}

// Windows splits one command text into 100 slots (the program's and the closing null among
// them); POSIX hands over argv, and every argument arrives.
TEST(Limits, ArgumentsArriveUpToThePlatformsSlots) {
    Sandbox box;
    const std::string exe = writePackage(box, baseSpec("main=x.Y\n"));
    const std::string recordPath = box.path("record");
    RunOptions options = box.options();
    options.env["CARRIER_FAKEJVM_RECORD"] = targetPath(recordPath);
    std::vector<std::string> args{"-jvm:" + targetPath(target().library("carrier_fakejvm"))};
    for (int i = 0; i < 150; ++i) args.push_back("a" + std::to_string(i));
    const RunResult run = runExe(exe, args, options);
    ASSERT_EQ(run.code, 0) << run.out << run.err;
    // The switch takes one slot of the 98 the program's slot and the null leave.
    const int userArgs = target().windows ? 97 : 150;
    EXPECT_EQ(recorded(recordPath, "bootArgs.count"), std::to_string(5 + userArgs));
    EXPECT_EQ(recorded(recordPath, "bootArgs." + std::to_string(5 + userArgs - 1)), "a" + std::to_string(userArgs - 1));
}

// The executable's own path: Windows counts 260 UTF-16 units with the terminator (so 259 in all,
// whatever UTF-8 takes for them: here some 460 bytes), and a longer path comes back cut, so the
// launcher cannot open itself; POSIX takes what POSIX allows.
TEST(Limits, TheExecutablesPathHoldsThePlatformsLongest) {
    Sandbox box;
    const std::string exe = writePackage(box, baseSpec("main=x.Y\n"));
    const std::string root = "/tmp/lp" + std::to_string(getpid());
    std::string folder = root;
    for (int i = 0; i < 2; ++i) {
        folder += "/";
        for (int k = 0; k < 100; ++k) folder += "\xC3\xA9";  // e-acute: one unit, two bytes
    }
    std::filesystem::create_directories(folder);
    // Characters as Windows counts them (every one here is in the Basic Multilingual Plane).
    const auto units = [](const std::string& text) {
        size_t n = 0;
        for (const char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
        return n;
    };
    const struct {
        size_t length;
        int code;
    } windows[] = {{259, 0}, {261, 21}}, posix[] = {{259, 0}, {450, 0}};
    for (const auto& c : target().windows ? windows : posix) {
        SCOPED_TRACE(c.length);
        const std::string prefix = folder + "/";
        const size_t used = units(targetPath(prefix)) + exeName("").size();
        ASSERT_LT(used, c.length);
        const std::string path = prefix + std::string(c.length - used, 'a') + exeName("");
        ASSERT_EQ(units(targetPath(path)), c.length);
        writeBytes(path, readBytes(exe), true);
        const RunResult run = runExe(path, {"-jvm:" + targetPath(target().library("carrier_fakejvm"))}, box.options());
        EXPECT_EQ(run.code, c.code) << run.out << run.err;
    }
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
}

// A package of 2 GiB or more is refused as a file that cannot be mapped, on both targets, and
// never read with its length cut to the low 32 bits (4 GiB + 100 bytes is not a file of 100, and
// 4 GiB + the package's length is not the package). The files are sparse. The loader of the 32-bit
// Wine takes an image's length modulo 4 GiB as well and refuses to start one whose sections lie
// beyond it, so the windows-x86 launcher gets no 4 GiB + 100 bytes to refuse.
TEST(Limits, PackagesOfTwoGibibytesOrMoreAreRefused) {
    Sandbox box;
    const std::string exe = writePackage(box, baseSpec("main=x.Y\n"));
    const int64_t length = static_cast<int64_t>(readBytes(exe).size());
    std::vector<int64_t> sizes = {(int64_t{1} << 31) + 100, (int64_t{1} << 32) + length};
    if (target().name != "windows-x86") sizes.push_back((int64_t{1} << 32) + 100);
    for (const int64_t size : sizes) {
        SCOPED_TRACE(size);
        const std::string big = box.path(exeName("big"));
        writeBytes(big, readBytes(exe), true);
        ASSERT_EQ(truncate(big.c_str(), size), 0);
        const RunResult run = runExe(big, {"-D*"}, box.options());
        unlink(big.c_str());
        EXPECT_EQ(run.code, 21) << run.out << run.err;
        EXPECT_NE(run.report().find("ERROR #21: Failed to map '" + exeName("big") + "' into memory"), std::string::npos)
            << run.out;
        EXPECT_EQ(run.logValue("exe.too.large"), targetPath(big));
    }
}

}  // namespace
}  // namespace e2e
