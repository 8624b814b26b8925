#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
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

#ifndef _WIN32
// Stands in for the system: records each program the Java tooling asks to start and answers as
// told; act (when given) does what the program would have done.
struct RecordingRunner : pack::ProcessRunner {
    struct Call {
        std::vector<std::string> args;
        bool quiet;
    };
    std::vector<Call> calls;
    std::vector<bool> answers;  // one per call; a call beyond them fails
    std::function<void(const std::vector<std::string>&)> act;

    bool run(const std::vector<std::string>& args, bool quiet) override {
        calls.push_back({args, quiet});
        const bool ok = calls.size() <= answers.size() && answers[calls.size() - 1];
        if (ok && act) act(args);
        return ok;
    }
};

void makeExecutable(const std::filesystem::path& file) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << "#!/bin/sh\nexit 1\n";
    std::filesystem::permissions(file, std::filesystem::perms::owner_all);
}
#endif

// jlink and the image's java run only through the runner the caller hands in, and what went
// wrong on the way comes back as warnings (the command line prints them), never printed here.
TEST(RuntimeImage, TheJavaToolingStartsProgramsThroughItsRunnerAndReturnsItsWarnings) {
#ifdef _WIN32
    GTEST_SKIP() << "carrier-pack.exe adds no sharing archive and links only beside its own JDK";
#else
    namespace fs = std::filesystem;
    testenv::ScratchFolder scratch("carrier-runner");
    ASSERT_TRUE(scratch.made());
    const fs::path root = fs::u8path(scratch.path());
    const std::string image = (root / "image").string();
    fs::create_directories(root / "image/lib/server");
    std::ofstream(root / "image/lib/server/libjvm.so") << "vm";
    makeExecutable(root / "image/bin/java");

    // No archive could be made: the image is read as it is, the copy is gone, one warning.
    RecordingRunner refused;
    const pack::SharingArchive none = pack::withSharingArchive(refused, image);
    ASSERT_EQ(refused.calls.size(), 1u);
    ASSERT_EQ(refused.calls[0].args.size(), 2u);
    EXPECT_EQ(refused.calls[0].args[1], "-Xshare:dump");
    EXPECT_TRUE(refused.calls[0].quiet);
    EXPECT_NE(refused.calls[0].args[0], image + "/bin/java") << "the user's folder is never written to";
    EXPECT_FALSE(fs::exists(fs::path(refused.calls[0].args[0]).parent_path().parent_path()));
    EXPECT_EQ(none.dir, image);
    EXPECT_EQ(none.copy, "");
    EXPECT_EQ(none.note, "");
    EXPECT_EQ(none.warnings, (pack::Warnings{"the runtime '" + image + "' has no class-data sharing archive and none "
                                             "could be made here; it is carried as it is and starts more slowly"}));

    // The copy's java makes the archive: the copy is read, and the note says so.
    RecordingRunner dumped;
    dumped.answers = {true};
    dumped.act = [](const std::vector<std::string>& args) {
        std::ofstream(fs::path(args[0]).parent_path().parent_path() / "lib/server/classes.jsa") << "cds";
    };
    const pack::SharingArchive made = pack::withSharingArchive(dumped, image);
    ASSERT_EQ(dumped.calls.size(), 1u);
    EXPECT_EQ(made.dir, fs::path(dumped.calls[0].args[0]).parent_path().parent_path().string());
    EXPECT_NE(made.copy, "");
    EXPECT_TRUE(fs::exists(fs::path(made.dir) / "lib/server/classes.jsa"));
    EXPECT_FALSE(fs::exists(root / "image/lib/server/classes.jsa"));
    EXPECT_EQ(made.note, "runtime " + image + ": class-data sharing archive added (lib/server/classes.jsa)");
    EXPECT_TRUE(made.warnings.empty());
    std::error_code ec;
    fs::remove_all(made.copy, ec);

    // An image with its archive starts nothing.
    std::ofstream(root / "image/lib/server/classes.jsa") << "cds";
    RecordingRunner untouched;
    EXPECT_EQ(pack::withSharingArchive(untouched, image).dir, image);
    EXPECT_TRUE(untouched.calls.empty());

    // jlink of the JDK that JAVA_HOME names, then the new image's java; a java that fails is a warning.
    makeExecutable(root / "jdk/bin/jlink");
    testenv::ScopedVariable home("JAVA_HOME", (root / "jdk").c_str());
    const std::string out = (root / "linked").string();
    const std::vector<std::string> jlinkCall = {(root / "jdk/bin/jlink").string(), "--strip-debug", "--no-man-pages",
                                                "--no-header-files", "--compress=2", "--add-modules", "java.base",
                                                "--output", out};
    RecordingRunner failedJlink;
    EXPECT_EQ(pack::runJlink(failedJlink, "java.base", out).error(), "--jlink: jlink failed for modules 'java.base'");
    ASSERT_EQ(failedJlink.calls.size(), 1u);
    EXPECT_EQ(failedJlink.calls[0].args, jlinkCall);
    EXPECT_FALSE(failedJlink.calls[0].quiet);

    RecordingRunner linked;
    linked.answers = {true, false};
    linked.act = [&](const std::vector<std::string>& args) {
        if (args[0] == jlinkCall[0]) makeExecutable(fs::path(out) / "bin/java");
    };
    const pack::Result<pack::Warnings> result = pack::runJlink(linked, "java.base", out);
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(*result, (pack::Warnings{"no class-data sharing archive for the runtime"}));
    ASSERT_EQ(linked.calls.size(), 2u);
    EXPECT_EQ(linked.calls[1].args, (std::vector<std::string>{out + "/bin/java", "-Xshare:dump"}));
    EXPECT_TRUE(linked.calls[1].quiet);
#endif
}

}  // namespace
