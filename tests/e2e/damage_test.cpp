// The damage matrix: a small package with one byte flipped in every position of
// its section headers and its stamp (and in a sample of payload and filler
// bytes), and cut at every 16-byte boundary of its sections. Every run ends in
// the error its damage calls for (or runs, when only filler changed), never by
// a signal, writes nothing outside its folder and leaves no folder behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "harness.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
namespace pack = carrier::pack;

struct Damage {
    std::string what;
    Bytes bytes;
    std::set<int> codes;  // the outcomes this damage may have
};

std::vector<Damage> damages(const Bytes& good) {
    const pack::PackageInfo info = pack::readPackage(good);
    std::vector<Damage> out;
    auto flipped = [&](size_t at) {
        Bytes b = good;
        b[at] ^= 0xFF;
        return b;
    };
    // A damaged header is no header: the count no longer matches, or the
    // payload no longer matches its check value.
    for (size_t s = 0; s < info.sections.size(); ++s) {
        const size_t header = info.sections[s].headerOffset;
        for (size_t i = 0; i < 32; ++i)
            out.push_back(
                {"header " + std::to_string(s) + " byte " + std::to_string(i), flipped(header + i), {91, 97}});
        const size_t payload = info.sections[s].payloadOffset();
        const size_t length = info.sections[s].length;
        for (size_t i : {size_t{0}, length / 2, length - 1})
            out.push_back({"payload " + std::to_string(s) + " byte " + std::to_string(i), flipped(payload + i), {91}});
        // The filler in front of the next section is never read.
        const size_t end = payload + length;
        const size_t next = s + 1 < info.sections.size() ? info.sections[s + 1].headerOffset : end;
        for (size_t at = end; at < next; ++at) out.push_back({"filler at " + std::to_string(at), flipped(at), {0}});
    }
    // The stamp: its magic and names are not checked, a changed count or
    // minimum length is.
    for (size_t i = 0; i < 160; ++i)
        out.push_back({"stamp byte " + std::to_string(i), flipped(*info.stampOffset + i), {0, 90, 96, 97}});
    // Cut short anywhere in the sections: shorter than the stamped length.
    for (size_t cut = info.sections[0].headerOffset; cut < good.size(); cut += 16)
        out.push_back(
            {"cut at " + std::to_string(cut), Bytes(good.begin(), good.begin() + static_cast<long>(cut)), {90}});
    return out;
}

// The sandbox's own entries and whatever the temporary path holds besides
// the launchers' folders.
std::vector<std::string> outsideFolders(const Sandbox& box) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(box.dir())) out.push_back(e.path().filename().string());
    for (const auto& e : fs::directory_iterator(box.temp())) {
        const std::string name = e.path().filename().string();
        if (name[0] != 'X' || !e.is_directory()) out.push_back("tmp/" + name);
    }
    std::sort(out.begin(), out.end());
    return out;
}

TEST(Damage, EveryDamagedPackageEndsInItsError) {
    Sandbox box;
    auto spec = baseSpec("main=x.Y\njars=a.jar\n");
    spec.files = {{"a.jar", Bytes{'P', 'K', 3, 4, 'a'}}};
    spec.bootClass = Bytes{0xCA, 0xFE, 0xBA, 0xBE, 0, 0, 0, 52};
    const auto built = pack::buildPackage(spec);
    ASSERT_TRUE(built.ok()) << built.error();
    const std::vector<Damage> all = damages(*built);
    ASSERT_GT(all.size(), 200u);
    // Under Wine every run costs a Wine process start: a spread sample there.
    const size_t step = target().windows ? 11 : 1;
    const std::string exe = box.path(exeName("damaged"));
    const std::string jvm = targetPath(target().library("carrier_fakejvm"));
    size_t runs = 0;
    for (size_t i = 0; i < all.size(); i += step) {
        const Damage& d = all[i];
        writeBytes(exe, d.bytes, true);
        const RunResult r = runExe(exe, {"-Q*", "-jvm:" + jvm}, box.options());
        ++runs;
        EXPECT_FALSE(r.timedOut) << d.what;
        EXPECT_LT(r.code, 128) << d.what << ": ended by a signal";
        EXPECT_TRUE(d.codes.count(r.code) == 1) << d.what << ": code " << r.code << "\n" << r.out << r.err;
        EXPECT_EQ(outsideFolders(box), (std::vector<std::string>{exeName("damaged"), "tmp"}))
            << d.what << ": wrote outside its folder";
    }
    EXPECT_GT(runs, 25u);
    EXPECT_TRUE(waitUntil([&] { return listTree(box.temp()).empty(); }, 30000))
        << "left behind: " << listTree(box.temp()).size() << " entries";
}

}  // namespace
}  // namespace e2e
