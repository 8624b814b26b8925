// The container stage against whole, truncated and damaged packages.
#include <gtest/gtest.h>

#include <cstdlib>

#include "harness.h"

namespace e2e {
namespace {

namespace pack = carrier::pack;

// A package of five sections: V, two F, one Z, B.
pack::PackageSpec fiveSections() {
    // The sizes matter to the damage table below, which flips the byte at offset 100 in the
    // payload of section 2 and at offset 99 in section 3. With 300 bytes for the second file and
    // 100 for the jar, both offsets fall inside a payload.
    auto spec = baseSpec("mx=256\nmain=x.Y\n");
    spec.files.push_back({"a.txt", Bytes{'a', 'b', 'c'}});
    spec.files.push_back({"lib/b.bin", Bytes(300, 7)});
    spec.zJars.push_back(Bytes(100, 'z'));
    spec.bootClass = Bytes{0xCA, 0xFE, 0xBA, 0xBE};
    return spec;
}

// The check is an EXPECT because gtest's ASSERT macros return without a value, which a function
// returning Bytes cannot do.
Bytes build(const pack::PackageSpec& spec) {
    auto built = pack::buildPackage(spec);
    EXPECT_TRUE(built.ok()) << built.error();
    return *built;
}

// Rewrites the count and minimum length in place and passes the two names just read back in, so
// they survive. A failed ASSERT marks the test as failed but leaves just this helper.
void restamp(Bytes& bytes, int32_t count, int32_t minimumLength) {
    const auto found = pack::findStamp(bytes);
    ASSERT_TRUE(found.ok()) << found.error();
    const auto stamp = pack::readStamp(bytes, *found);
    ASSERT_TRUE(stamp.has_value());
    ASSERT_EQ(pack::writeStamp(bytes, *found, count, minimumLength, stamp->appName, stamp->exeName).error(), "");
}

// Both readers dereference without checking, so the buffer must hold a readable stamp.
int32_t stampedCount(const Bytes& bytes) { return pack::readStamp(bytes, *pack::findStamp(bytes))->sectionCount; }
int32_t stampedLength(const Bytes& bytes) {
    return pack::readStamp(bytes, *pack::findStamp(bytes))->minimumLength;
}

// Runs a package that passes the container stage up to the VM start, which
// fails with 11 because the named runtime library does not exist.
RunResult runPackage(const Sandbox& box, const Bytes& bytes, const std::string& name = "pkg", bool quiet = true) {
    const std::string exe = box.path(exeName(name));
    writeBytes(exe, bytes, true);
    std::vector<std::string> args{"-D*", "-jvm:" + targetPath(box.path("no-runtime"))};
    // Left out when a test looks for the error text in the report.
    if (quiet) args.insert(args.begin(), "-Q*");
    return runExe(exe, args, box.options());
}

// The table's lambdas capture nothing, so they convert to a plain function pointer, and the
// section offsets have to come in through info. Those offsets were read from the undamaged package
// and hold for a fresh copy of it.
struct DamageCase {
    const char* name;
    void (*damage)(Bytes& bytes, const pack::PackageInfo& info);
    int code;
    const char* message;  // the error text's beginning, when checked
};

// Code 11 means the container stage let the package through. A file shorter than its stamped
// minimum gives 90, a changed payload byte 91, a stamped count out of range 96, and a believable
// count that differs from the sections found 97.
const DamageCase kDamage[] = {
    {"whole", [](Bytes&, const pack::PackageInfo&) {}, 11, nullptr},
    {"truncated by one byte", [](Bytes& b, const pack::PackageInfo&) { b.pop_back(); }, 90, nullptr},
    {"exactly the minimum length",
     [](Bytes& b, const pack::PackageInfo&) { b.resize(static_cast<size_t>(stampedLength(b))); }, 11, nullptr},
    {"count 0", [](Bytes& b, const pack::PackageInfo&) { restamp(b, 0, stampedLength(b)); }, 96, nullptr},
    {"count -1", [](Bytes& b, const pack::PackageInfo&) { restamp(b, -1, stampedLength(b)); }, 96, nullptr},
    {"count 100001", [](Bytes& b, const pack::PackageInfo&) { restamp(b, 100001, stampedLength(b)); }, 96, nullptr},
    {"first payload flipped", [](Bytes& b, const pack::PackageInfo& i) { b[i.sections[0].payloadOffset()] ^= 1; }, 91,
     nullptr},
    {"middle payload flipped",
     [](Bytes& b, const pack::PackageInfo& i) { b[i.sections[2].payloadOffset() + 100] ^= 0x80; }, 91, nullptr},
    {"Z payload flipped", [](Bytes& b, const pack::PackageInfo& i) { b[i.sections[3].payloadOffset() + 99] ^= 0x10; },
     91, nullptr},
    {"last payload byte flipped",
     [](Bytes& b, const pack::PackageInfo&) { b[static_cast<size_t>(stampedLength(b)) - 1] ^= 4; }, 91, nullptr},
    {"one section fewer than stamped",
     [](Bytes& b, const pack::PackageInfo&) { restamp(b, stampedCount(b) + 1, stampedLength(b)); }, 97,
     "97: Expected 6 sections in '"},
    {"one section more than stamped",
     [](Bytes& b, const pack::PackageInfo&) { restamp(b, stampedCount(b) - 1, stampedLength(b)); }, 97,
     "97: Expected 4 sections in '"},
    {"extra data behind the last section",
     [](Bytes& b, const pack::PackageInfo&) {
         // The stamped length is a minimum, so a longer file still passes. The pattern runs
         // through all 256 byte values, as 31 is odd: i = 9 gives 279, stored as 23.
         for (int i = 0; i < 5000; ++i) b.push_back(static_cast<uint8_t>(i * 31));
     },
     11, nullptr},
};

TEST(Container, DamagedPackagesFailWithTheirCode) {
    const Bytes good = build(fiveSections());
    const auto info = pack::readPackage(good);
    ASSERT_TRUE(info.ok());
    // The table indexes sections 0, 2 and 3, so a different layout must stop the test here.
    ASSERT_EQ(info.sections.size(), 5u);
    for (const auto& c : kDamage) {
        SCOPED_TRACE(c.name);
        Sandbox box;
        Bytes bytes = good;
        c.damage(bytes, info);
        const RunResult run = runPackage(box, bytes, "pkg", c.message == nullptr);
        EXPECT_EQ(run.code, c.code) << run.out;
        // Holds for the rejected packages too, so the length has to be logged before the checks
        // end the run.
        EXPECT_EQ(run.logValue("exe.mapped.length"), std::to_string(bytes.size()));
        if (c.message != nullptr) {
            // With the stamp raised to 6 the text reads "Expected 6 sections in" and ends in
            // "(found=5)". With 4 stamped it still says 5, so the search does not stop at the
            // stamped count.
            const std::string full = std::string(c.message) + exeName("pkg") + "' (found=5)";
            EXPECT_NE(run.report().find(full), std::string::npos) << run.report();
        }
    }
}

TEST(Container, ErrorsAreReportedWithTheirText) {
    Sandbox box;
    Bytes bytes = build(fiveSections());
    bytes.pop_back();
    const std::string exe = box.path(exeName("short"));
    writeBytes(exe, bytes, true);
    // Run without -Q*, since the report text is checked next.
    const RunResult run = runExe(exe, {}, box.options());
    EXPECT_EQ(run.code, 90);
    EXPECT_NE(run.report().find("ERROR #90: '" + exeName("short") + "' is a partial/truncated EXE (partial download?)"),
              std::string::npos)
        << run.out;
    EXPECT_TRUE(listTree(box.temp()).empty()) << "no temporary folder after a container error";
}

TEST(Container, FirstSectionMustBeVars) {
    Sandbox box;
    Bytes bytes = readBytes(target().stub);
    pack::appendSection(bytes, 'F', pack::makeEntry("a.txt", Bytes{'x'}));
    pack::appendSection(bytes, 'V', Bytes{'m', 'x', '=', '1', '\n', 0});
    // Stamped last, when the final size is known. Count and length are then both right, which
    // leaves the order of the sections as the reason for 98.
    restamp(bytes, 2, static_cast<int32_t>(bytes.size()));
    const RunResult run = runPackage(box, bytes);
    EXPECT_EQ(run.code, 98) << run.out;
    EXPECT_TRUE(listTree(box.temp()).empty());
}

TEST(Container, HeaderOffTheGridIsNotFound) {
    Sandbox box;
    Bytes bytes = readBytes(target().stub);
    pack::appendSection(bytes, 'V', Bytes{'a', '=', '1', '\n', 0});
    while (bytes.size() % 16 != 8) bytes.push_back(0xFF);
    // The padding ended at a size that leaves 8 when divided by 16: 1008 bytes would grow to 1016.
    // The header goes in right there, halfway between two multiples of 16.
    const Bytes payload{'z', 'z'};
    const Bytes header = pack::makeHeader('Z', payload.data(), 2);
    bytes.insert(bytes.end(), header.begin(), header.end());
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    // Two sections are stamped but the second is not found, hence 97 below.
    restamp(bytes, 2, static_cast<int32_t>(bytes.size()));
    const RunResult run = runPackage(box, bytes);
    EXPECT_EQ(run.code, 97) << run.out;
}

TEST(Container, CodeSigningCertificateBehindTheSectionsPasses) {
    if (!target().windows) GTEST_SKIP() << "Authenticode signing applies to the Windows launcher";
    if (std::system("command -v osslsigncode >/dev/null && command -v openssl >/dev/null") != 0)
        GTEST_SKIP() << "osslsigncode or openssl missing";
    Sandbox box;
    const std::string unsignedExe = box.path("unsigned.exe");
    writeBytes(unsignedExe, build(fiveSections()), true);
    const std::string key = box.path("key.pem"), cert = box.path("cert.pem"), signedExe = box.path("signed.exe");
    // The key has no passphrase, so nothing prompts, and the && makes a failure of either tool
    // show in the exit status.
    const std::string cmd = "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=carrier-test -keyout '" + key +
                            "' -out '" + cert + "' >/dev/null 2>&1 && osslsigncode sign -certs '" + cert + "' -key '" +
                            key + "' -in '" + unsignedExe + "' -out '" + signedExe + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    const Bytes signedBytes = readBytes(signedExe);
    // Shows that signing really added bytes, without which the run would prove nothing about data
    // behind the sections.
    ASSERT_GT(signedBytes.size(), readBytes(unsignedExe).size());
    const RunResult run = runPackage(box, signedBytes, "signed");
    EXPECT_EQ(run.code, 11) << run.out;
}

}  // namespace
}  // namespace e2e
