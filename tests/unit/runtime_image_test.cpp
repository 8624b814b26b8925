#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <string>
#include <vector>

#include "pack/pack.h"
#include "pack/java/runtime_image.h"
#include "package/format.h"
#include "package/runtime_image.h"
#include "test_env.h"

namespace {

namespace pack = carrier::pack;

pack::Bytes imagePayload(const std::vector<std::pair<std::string, std::string>>& files) {
    pack::Bytes payload;
    for (const auto& f : files) {
        const pack::Bytes entry = pack::makeEntry(f.first, pack::Bytes(f.second.begin(), f.second.end()));
        payload.insert(payload.end(), entry.begin(), entry.end());
    }
    return payload;
}

bool collect(const carrier::ImageFile& file, void* ctx) {
    static_cast<std::vector<std::string>*>(ctx)->push_back(std::string(file.path) + "=" +
                                                           std::string(file.data, file.data + file.size));
    return true;
}

// The walk over an R payload takes every file in order and refuses a payload whose
// entries run past its end or whose paths would leave the runtime's folder.
TEST(RuntimeImage, WalksEntriesAndRefusesMalformedOnes) {
    const pack::Bytes good = imagePayload({{"release", "JAVA_VERSION=\"17\""}, {"lib/server/libjvm.so", "vm"}});
    const struct {
        const char* name;
        pack::Bytes payload;
        bool ok;
        std::vector<std::string> files;
    } cases[] = {
        {"whole", good, true, {"release=JAVA_VERSION=\"17\"", "lib/server/libjvm.so=vm"}},
        {"cut inside the last file", pack::Bytes(good.begin(), good.end() - 1), false, {"release=JAVA_VERSION=\"17\""}},
        {"a path leaving the folder", imagePayload({{"ok", "1"}, {"../evil", "2"}}), false, {"ok=1"}},
        {"an absolute path", imagePayload({{"/etc/x", "1"}}), false, {}},
    };
    for (const auto& c : cases) {
        carrier::RuntimeImage image;
        image.payload = c.payload.data();
        image.length = static_cast<uint32_t>(c.payload.size());
        std::vector<std::string> files;
        EXPECT_EQ(carrier::forEachImageFile(image, collect, &files), c.ok) << c.name;
        EXPECT_EQ(files, c.files) << c.name;
    }
}

// A JDK's legal notices are often links into the system's documentation: a link to a file
// is carried as that file, a link to nothing is refused.
TEST(RuntimeImage, LinkedFilesAreCarriedAsFilesAndDanglingLinksRefused) {
    namespace fs = std::filesystem;
    testenv::ScratchFolder scratch("carrier-image");
    ASSERT_TRUE(scratch.made());
    const fs::path dir = fs::u8path(scratch.path());
    fs::create_directories(dir / "lib/server");
    fs::create_directories(dir / "legal");
    std::ofstream(dir / "lib/server/libjvm.so") << "vm";
    std::ofstream(dir / "notice.txt") << "the notice";
    std::error_code linked;
    fs::create_symlink(dir / "notice.txt", dir / "legal/LICENSE", linked);
#ifdef _WIN32
    if (linked == std::errc::function_not_supported) GTEST_SKIP() << "this Wine makes no symbolic links";
#endif
    ASSERT_FALSE(linked) << linked.message();

    pack::Bytes payload;
    size_t files = 0;
    EXPECT_EQ(pack::readRuntimeImage(dir.u8string(), payload, &files).error(), "");
    EXPECT_EQ(files, 3u);
    carrier::RuntimeImage image;
    image.payload = payload.data();
    image.length = static_cast<uint32_t>(payload.size());
    std::vector<std::string> seen;
    EXPECT_TRUE(carrier::forEachImageFile(image, collect, &seen));
    EXPECT_EQ(seen, (std::vector<std::string>{"legal/LICENSE=the notice", "lib/server/libjvm.so=vm",
                                              "notice.txt=the notice"}));

    fs::create_symlink(dir / "missing.txt", dir / "legal/GONE");
    EXPECT_NE(pack::readRuntimeImage(dir.u8string(), payload, &files).error().find("is a link to nothing"), std::string::npos);
}

}  // namespace
