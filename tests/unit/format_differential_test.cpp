// The launcher and carrier-pack must agree on every package: the same damaged bytes
// and the same entry paths go to the launcher's checks and to carrier-pack's reader
// and packer, and their verdicts are compared.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "pack/pack.h"
#include "package/container.h"
#include "package/format.h"
#include "package/extract.h"
#include "package/runtime_image.h"
#include "package/vars.h"
#include "runtime/launch_java.h"
#include "support/debug_log.h"
#include "support/tracked.h"

namespace {

namespace pack = carrier::pack;
using pack::Bytes;

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

// The launcher reads its stamp values from its own data and stops at its first error:
// container (21, 90, 96, 91, 97), Vars (98), then extraction refuses an entry (41). The
// bundled runtime's payload is left out of the container check and checked beside the
// later stages; its failure (91) replaces theirs.
int launcherVerdict(const Bytes& file) {
    const uint8_t* stamp = file.data() + *pack::findStamp(file);
    carrier::SectionTable table;
    const carrier::Error container = carrier::checkContainerView(
        file.data(), static_cast<int32_t>(file.size()), carrier::stampNumber(stamp, carrier::kStampCountOffset),
        carrier::stampNumber(stamp, carrier::kStampLengthOffset), "app.exe", &table, carrier::kRuntimeImageKind);
    if (container.failed()) return container.code;
    carrier::PayloadCheck runtimeCheck;
    runtimeCheck.start(&table, carrier::kRuntimeImageKind);
    const carrier::Error runtime = runtimeCheck.finish();
    if (runtime.failed()) return runtime.code;
    char* vars = nullptr;
    const char* heap = nullptr;
    const carrier::Error varsError = carrier::readVars(table, &vars, &heap);
    if (varsError.failed()) return varsError.code;
    int verdict = 0;
    for (int32_t i = 0; i < table.found; ++i) {
        const carrier::ExeSection& section = table.entries[i];
        if (!carrier::isEntryKind(section.kind())) continue;
        uint8_t* entry = carrier::descramblePayload(section);
        if (!carrier::entryAcceptable(entry, section.length())) verdict = 41;
        carrier::trackedFree(entry, carrier::kFreeTest);
    }
    return verdict;
}

// carrier-pack's reader names the launcher's error in its first problem; -1 for a
// problem the launcher has no number for.
int readerVerdict(const Bytes& file) {
    const pack::PackageInfo info = pack::readPackage(file);
    if (info.ok()) return 0;
    const std::string& first = info.problems.front();
    const size_t at = first.find("(launcher error ");
    return at == std::string::npos ? -1 : std::atoi(first.c_str() + at + 16);
}

Bytes makeStub() {
    Bytes stub(700, 0x11);
    const Bytes stamp = pack::blankStamp();
    stub.insert(stub.end(), stamp.begin(), stamp.end());
    stub.insert(stub.end(), 5, 0x22);
    return stub;
}

pack::PackageSpec smallSpec() {
    pack::PackageSpec spec;
    spec.stub = makeStub();
    spec.appName = "Small";
    spec.exeName = "small.exe";
    spec.varsText = "main=a.B\n";
    spec.files = {{"app.jar", bytesOf("PK app")}, {"lib/x.so", bytesOf("native")}};
    spec.zJars = {bytesOf("PK zip")};
    spec.bootClass = bytesOf("\xca\xfe\xba\xbe");
    spec.runtimeImage = bytesOf("runtime image");
    return spec;
}

// Appends a section holding an entry for path, written as given, and restamps the package.
void appendRawEntry(Bytes& file, const std::string& path) {
    Bytes entry = pack::makeEntry(path, bytesOf("x"));
    ASSERT_FALSE(entry.empty()) << path;
    pack::scramble(entry);
    pack::appendSection(file, 'F', entry);
    const pack::Result<size_t> stamp = pack::findStamp(file);
    const pack::LauncherStamp values = *pack::readStamp(file, *stamp);
    ASSERT_EQ(pack::writeStamp(file, *stamp, values.sectionCount + 1, static_cast<int32_t>(file.size()),
                               values.appName, values.exeName).error(),
              "");
}

TEST(FormatDifferential, DamagedPackagesGetTheSameVerdict) {
    const pack::Result<Bytes> built = pack::buildPackage(smallSpec());
    ASSERT_TRUE(built.ok()) << built.error();
    const Bytes good = *built;
    const pack::PackageInfo info = pack::readPackage(good);
    ASSERT_TRUE(info.ok());
    const size_t stamp = *info.stampOffset;

    struct Case {
        std::string name;
        Bytes file;
    };
    std::vector<Case> cases;
    auto flipped = [&](size_t at, uint8_t mask) {
        Bytes file = good;
        file[at] ^= mask;
        return file;
    };
    // Every byte of every header, both ends of every payload and the filler behind it.
    for (const pack::SectionInfo& s : info.sections) {
        for (size_t i = 0; i < carrier::kHeaderSize; ++i) {
            for (uint8_t mask : {0x01, 0x80}) {
                cases.push_back(
                    {"header byte " + std::to_string(s.headerOffset + i), flipped(s.headerOffset + i, mask)});
            }
        }
        if (s.length > 0) {
            cases.push_back({"first payload byte at " + std::to_string(s.headerOffset), flipped(s.payloadOffset(), 4)});
            cases.push_back({"last payload byte at " + std::to_string(s.headerOffset),
                             flipped(s.payloadOffset() + s.length - 1, 4)});
        }
        const size_t end = s.payloadOffset() + s.length;
        if (end % 16 != 0 && end < good.size())
            cases.push_back({"filler at " + std::to_string(end), flipped(end, 0x10)});
    }
    // The stamp's count, minimum length and names (its magic is only how carrier-pack finds it).
    for (size_t i = carrier::kStampCountOffset; i < static_cast<size_t>(carrier::kStampSize); ++i) {
        cases.push_back({"stamp byte " + std::to_string(i), flipped(stamp + i, 0x40)});
    }
    // Cut at every 16-byte boundary behind the stamp, and one byte short.
    for (size_t cut = (stamp + carrier::kStampSize + 15) / 16 * 16; cut < good.size(); cut += 16) {
        cases.push_back({"cut at " + std::to_string(cut), Bytes(good.begin(), good.begin() + static_cast<long>(cut))});
    }
    cases.push_back({"one byte short", Bytes(good.begin(), good.end() - 1)});
    cases.push_back({"signature table behind the last payload", good});
    cases.back().file.insert(cases.back().file.end(), 500, 0x30);
    // Entries the launcher refuses to extract.
    for (const char* path : {"logs/a:b.txt", "dir/", "dir\\", ".", "dir/.", "../up.txt", "/root.txt"}) {
        cases.push_back({std::string("entry '") + path + "'", good});
        appendRawEntry(cases.back().file, path);
    }
    // A damaged runtime payload together with a fault the container check finds first.
    {
        const pack::SectionInfo& runtime = info.sections.back();
        ASSERT_EQ(runtime.kind, carrier::kRuntimeImageKind);
        const Bytes damaged = flipped(runtime.payloadOffset(), 4);
        cases.push_back({"runtime damaged, one section more stamped", damaged});
        const pack::LauncherStamp values = *pack::readStamp(damaged, stamp);
        ASSERT_EQ(pack::writeStamp(cases.back().file, stamp, values.sectionCount + 1, values.minimumLength,
                                   values.appName, values.exeName).error(),
                  "");
        cases.push_back({"runtime damaged, unsafe entry behind it", damaged});
        appendRawEntry(cases.back().file, "../up.txt");
    }
    {
        Bytes file = makeStub();
        Bytes entry = pack::makeEntry("a.jar", bytesOf("PK"));
        pack::scramble(entry);
        pack::appendSection(file, 'F', entry);
        pack::appendSection(file, 'V', Bytes{'m', '=', '1', '\n', 0});
        ASSERT_EQ(pack::writeStamp(file, 700, 2, static_cast<int32_t>(file.size()), "a", "b").error(), "");
        cases.push_back({"Vars not first", file});
    }

    std::set<int> verdicts;
    for (const Case& c : cases) {
        const int launcher = launcherVerdict(c.file);
        EXPECT_EQ(readerVerdict(c.file), launcher) << c.name;
        verdicts.insert(launcher);
    }
    // The table reaches every verdict the two sides can give on these bytes.
    EXPECT_EQ(verdicts, (std::set<int>{0, 41, 90, 91, 96, 97, 98}));
}

TEST(FormatDifferential, EntryPathsGetTheSameVerdict) {
    const struct {
        std::string path;
        bool launcher;  // extracted by the launcher (and so accepted by carrier-pack's reader)
        bool packer;    // written by carrier-pack
    } cases[] = {
        {"app.jar", true, true},
        {"lib/native/x.so", true, true},
        {"lib\\win\\x.dll", true, true},
        {"..foo", true, true},
        {"a;b.txt", true, true},
        {"com10.txt", true, true},
        {std::string(254, 'p'), true, true},
        // Refused by both.
        {"logs/a:b.txt", false, false},
        {"c:x.txt", false, false},
        {"dir/", false, false},
        {"dir\\", false, false},
        {".", false, false},
        {"dir/.", false, false},
        {"dir/./", false, false},
        {"..", false, false},
        {"a/../../x", false, false},
        {"/etc/x", false, false},
        {"\\\\host\\share\\x", false, false},
        {"", false, false},
        // Extracted by a launcher, so older packages keep running; never written again.
        {"./app.jar", true, false},
        {"a/./b", true, false},
        {"a//b", true, false},
        {"name.", true, false},
        {"dir /x", true, false},
        {"aux.txt", true, false},
        {"con", true, false},
        {"lib/NUL", true, false},
        {"com1", true, false},
        {"LPT3.log", true, false},
        {"what?.txt", true, false},
        {"a\x01z", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("'" + c.path + "'");
        Bytes entry = pack::makeEntry(c.path, bytesOf("x"));
        ASSERT_FALSE(entry.empty());
        const bool launcher = carrier::entryAcceptable(entry.data(), static_cast<uint32_t>(entry.size()));
        EXPECT_EQ(launcher, c.launcher);

        Bytes file = *pack::buildPackage(smallSpec());
        appendRawEntry(file, c.path);
        EXPECT_EQ(readerVerdict(file), launcher ? 0 : 41);
        EXPECT_EQ(launcherVerdict(file), launcher ? 0 : 41);

        pack::PackageSpec spec = smallSpec();
        spec.files.push_back({c.path, bytesOf("x")});
        const pack::Result<Bytes> built = pack::buildPackage(spec);
        EXPECT_EQ(built.ok(), c.packer) << built.error();
        // Whatever the packer writes, the launcher extracts.
        if (built.ok()) {
            EXPECT_TRUE(launcher);
            EXPECT_EQ(launcherVerdict(*built), 0);
        }
        if (!built.ok()) {
            EXPECT_EQ(built.error().find('\n'), std::string::npos) << built.error();
        }
    }
}

// Two destinations that are one file on Windows, or a file in the way of a folder,
// would be extracted over each other or fail with 41 at every start.
TEST(FormatDifferential, PackerRefusesDestinationsThatCollide) {
    const struct {
        std::vector<std::string> paths;
        const char* problem;  // nullptr: written
    } cases[] = {
        {{"A.txt", "a.txt"}, "differ only in case"},    {{"lib/x.so", "LIB/x.so"}, "differ only in case"},
        {{"lib\\x.so", "lib/x.so"}, "two files go to"}, {{"Trovalinboot.class"}, "differ only in case"},
        {{"lib", "lib/x.so"}, "needs a folder"},        {{"lib/x.so", "Lib"}, "needs a folder"},
        {{"lib/x.so", "lib/y.so", "lib2"}, nullptr},    {{"a.txt", "b.txt"}, nullptr},
    };
    for (const auto& c : cases) {
        std::vector<std::string> paths = c.paths;
        paths.push_back(pack::kBootClassName);
        const std::string error = pack::checkDestinations(paths).error();
        const std::string label = testing::PrintToString(c.paths);
        if (c.problem == nullptr) {
            EXPECT_EQ(error, "") << label;
        } else {
            EXPECT_NE(error.find(c.problem), std::string::npos) << label << ": " << error;
        }
    }
}

// The launcher finds a key through a 100-byte "key=" buffer; a key it cannot find
// must not be written.
TEST(FormatDifferential, VarsKeysThePackerWritesAreFoundByTheLauncher) {
    for (size_t length : {pack::kMaxVarKey - 1, pack::kMaxVarKey, pack::kMaxVarKey + 1, size_t{120}}) {
        const std::string key(length, 'k');
        const pack::Result<std::string> made = pack::makeVarsText({{"main", "a.B"}, {key, "yes"}});
        const std::string error = made.error();
        const std::string text = made.ok() ? *made : std::string();
        const char* found = carrier::varLookup((std::string("main=a.B\n") + key + "=yes\n").c_str(), key.c_str(), "no");
        SCOPED_TRACE(length);
        EXPECT_EQ(error.empty(), std::string(found) == "yes") << error;
        if (error.empty()) {
            EXPECT_STREQ(carrier::varLookup(text.c_str(), key.c_str(), "no"), "yes");
        }
    }
}

// The options the launcher hands to the VM for a "jop" value: the "jop=" lines of its
// debug log, taken from a start that fails at once because the runtime does not exist.
std::vector<std::string> optionsTheLauncherPasses(const std::string& jop) {
    carrier::setDebugFlag(true);
    testing::internal::CaptureStdout();
    carrier::VmRequest request;
    request.runtimeLibrary = "/nonexistent/libjvm.so";
    request.jop = jop.c_str();
    (void)carrier::launchJava(request);
    const std::string log = testing::internal::GetCapturedStdout();
    carrier::setDebugFlag(false);
    std::vector<std::string> options;
    for (size_t at = log.find("!jop="); at != std::string::npos; at = log.find("!jop=", at + 1)) {
        const size_t end = log.find(" [", at);  // the line ends with " [ms]"
        options.push_back(log.substr(at + 5, end - at - 5));
    }
    return options;
}

TEST(FormatDifferential, JvmOptionsArriveAsThePackerWasGivenThem) {
    const std::vector<std::vector<std::string>> carried = {
        {"-Xss2m"},
        {"-Dapp.title=My App"},
        {"-Da=1", "-Db=two  spaces ", "-Dc=3"},
        {"-Dq=say\"hi\"", "-Dtab=a\tb", "-Dslash=C:\\x\\"},
        {"", "-Dafter.empty=1"},
        {"-Dquoted=\"x", " leading space"},
    };
    for (const auto& options : carried) {
        const std::string label = testing::PrintToString(options);
        const carrier::pack::Result<std::string> jop = carrier::pack::jvmOptionsText(options);
        ASSERT_EQ(jop.error(), "") << label;
        EXPECT_EQ(optionsTheLauncherPasses(*jop), options) << label << " as " << *jop;
    }

    std::vector<std::string> many;
    for (size_t i = 0; i < carrier::pack::kMaxJvmOptions; ++i)
        many.push_back("-Dk" + std::to_string(i) + "=v " + std::to_string(i));
    const carrier::pack::Result<std::string> jop = carrier::pack::jvmOptionsText(many);
    ASSERT_EQ(jop.error(), "");
    EXPECT_EQ(optionsTheLauncherPasses(*jop), many) << "every option the packer writes arrives";
    many.push_back("-Done.more");
    const carrier::pack::Result<std::string> tooMany = carrier::pack::jvmOptionsText(many);
    EXPECT_FALSE(tooMany.ok());
    EXPECT_NE(tooMany.error().find("at most 95"), std::string::npos) << tooMany.error();

    // The splitter has no escape: a double quote together with a space, or a leading
    // double quote, cannot come back as one option.
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{"-Dx=\"a b\""}, {"\"-Dx=1"}, {"-Dok", "\""}}) {
        const carrier::pack::Result<std::string> refused = carrier::pack::jvmOptionsText(options);
        EXPECT_FALSE(refused.ok()) << testing::PrintToString(options);
        EXPECT_NE(refused.error().find("cannot be passed"), std::string::npos) << refused.error();
    }
}

}  // namespace
