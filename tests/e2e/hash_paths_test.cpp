// The section hash's vector forms on the target: its own build of the checker
// compares them with the scalar reference (under Wine for Windows x64, under qemu
// for aarch64, where NEON is the form every processor has).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "harness.h"
#include "package/section_hash.h"

namespace e2e {
namespace {

TEST(HashPaths, EveryFormThisProcessorRunsAgreesWithTheReference) {
    const std::string checker = target().buildDir + "/tests/hash/carrier_hash_check" + target().exeSuffix;
    ASSERT_TRUE(exists(checker)) << checker;
    const RunResult r = runExe(checker, {});
    std::printf("%s", r.out.c_str());
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    // An x86 target sees the same processor as this test: a form it can run but
    // skipped would mean its feature check is wrong on that target.
    const bool arm = target().name == "linux-arm64";
    for (int p = 0; p < carrier::kHashPathCount; ++p) {
        const auto path = static_cast<carrier::HashPath>(p);
        const std::string name = carrier::hashPathName(path);
        const bool ran = r.out.find("path " + name + ": ran") != std::string::npos;
        const bool expected = arm ? path == carrier::HashPath::kScalar || path == carrier::HashPath::kNeon
                                  : carrier::hashPathAvailable(path);
        EXPECT_EQ(ran, expected) << name << "\n" << r.out;
    }
}

}  // namespace
}  // namespace e2e
