// Properties of the built launcher files themselves.
#include <gtest/gtest.h>

#include <cstdio>
#include <algorithm>
#include <set>
#include <string>

#include "harness.h"
#include "package/format.h"

namespace e2e {
namespace {

// Checks the built launcher binaries by reading their bytes, without running them. A table built
// by launchers() drives both tests, one row per target. The first test goes through each row,
// while the second skips rows whose machine is 0 and compares the PE headers of the rest with the
// row's values. It then has the row's objdump list the imported DLLs.
struct Launcher {
    const char* name;
    std::string path;
    uint16_t machine;        // 0 for the ELF build
    uint16_t optionalMagic;  // PE32 0x10b, PE32+ 0x20b
    const char* objdump;
};

std::vector<Launcher> launchers() {
    return {
        {"linux-x64", std::string(CARRIER_LINUX_BUILD) + "/carrier-launcher", 0, 0, nullptr},
        {"windows-x64", std::string(CARRIER_WIN64_BUILD) + "/carrier-launcher.exe", 0x8664, 0x20b,
         "x86_64-w64-mingw32-objdump"},
        {"windows-x86", std::string(CARRIER_WIN86_BUILD) + "/carrier-launcher.exe", 0x14c, 0x10b,
         "i686-w64-mingw32-objdump"},
    };
}

// Low byte first: 0x64 then 0x86 gives 0x8664. Nothing is bounds-checked, so at + 1 must lie
// inside b.
uint16_t le16(const Bytes& b, size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }

TEST(Binaries, NoLauncherHoldsTheSectionMarker) {
    Bytes marker;
    for (int i = 0; i < carrier::kMarkerSize; ++i) marker.push_back(carrier::markerByte(i));
    for (const auto& l : launchers()) {
        ASSERT_TRUE(exists(l.path)) << l.path;
        const Bytes file = readBytes(l.path);
        EXPECT_EQ(std::search(file.begin(), file.end(), marker.begin(), marker.end()), file.end()) << l.name;
        const auto stamp = carrier::pack::findStamp(file);
        EXPECT_TRUE(stamp.ok()) << l.name << ": " << stamp.error();
    }
}

TEST(Binaries, WindowsLaunchersAreGuiExecutablesImportingOnlySystemLibraries) {
    const std::set<std::string> system = {"KERNEL32.dll", "USER32.dll", "SHELL32.dll", "ADVAPI32.dll", "msvcrt.dll"};
    for (const auto& l : launchers()) {
        if (l.machine == 0) continue;
        SCOPED_TRACE(l.name);
        const Bytes file = readBytes(l.path);
        ASSERT_GT(file.size(), 0x200u);
        // The DOS header keeps the PE header's offset at 0x3C; the size check above keeps this
        // read inside the file.
        const size_t pe = carrier::readLe32(file.data() + 0x3C);
        ASSERT_EQ(std::string(file.begin() + static_cast<long>(pe), file.begin() + static_cast<long>(pe) + 4),
                  std::string("PE\0\0", 4));
        EXPECT_EQ(le16(file, pe + 4), l.machine);
        // The optional header follows the 4-byte signature and the 20-byte COFF header.
        const size_t optional = pe + 24;
        EXPECT_EQ(le16(file, optional), l.optionalMagic);
        // Offset 68 serves both PE32 and PE32+, whose layouts differ before it but line up again
        // here.
        EXPECT_EQ(le16(file, optional + 68), 2) << "subsystem must be Windows GUI";

        const std::string cmd = std::string(l.objdump) + " -p '" + l.path + "' 2>/dev/null";
        FILE* p = popen(cmd.c_str(), "r");
        ASSERT_NE(p, nullptr);
        char line[512];
        int imports = 0;
        while (std::fgets(line, sizeof line, p) != nullptr) {
            std::string s(line);
            const auto at = s.find("DLL Name: ");
            if (at == std::string::npos) continue;
            std::string dll = s.substr(at + 10);
            while (!dll.empty() && (dll.back() == '\n' || dll.back() == '\r')) dll.pop_back();
            // The match is exact, so a name in another case fails too.
            EXPECT_TRUE(system.count(dll)) << "imports " << dll;
            ++imports;
        }
        pclose(p);
        // Without this, an objdump that is absent or prints nothing would pass with no import
        // checked.
        EXPECT_GE(imports, 3);
    }
}

}  // namespace
}  // namespace e2e
