#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "launcher/exit.h"
#include "package/container.h"
#include "package/temp_folder.h"
#include "platform/platform.h"
#include "package/extract.h"
#include "pack/pack.h"
#include "support/text.h"
#include "test_env.h"

namespace fs = std::filesystem;
namespace pack = carrier::pack;

namespace {

struct Entry {
    char kind;
    pack::Bytes payload;  // descrambled
};

Entry file(const std::string& path, const std::string& content, char kind = 'F') {
    return {kind, pack::makeEntry(path, pack::Bytes(content.begin(), content.end()))};
}

// A path as the launcher takes it: UTF-8.
std::string text(const fs::path& p) { return p.u8string(); }

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A work area with the temporary folder inside, so that a path escaping the
// folder would land in the work area where the test can see it.
class Extraction : public ::testing::Test {
protected:
    void SetUp() override {
        scratch_ = std::make_unique<testenv::ScratchFolder>("carrier-extract");
        ASSERT_TRUE(scratch_->made());
        work_ = fs::u8path(scratch_->path());
        folder_ = work_ / "XF00D";
        fs::create_directory(folder_);
    }

    // Runs extractSections over the entries laid out as in a package.
    const char* extract(const std::vector<Entry>& entries) {
        bytes_.assign(64, 0);
        for (const auto& e : entries) {
            pack::Bytes scrambled = e.payload;
            pack::scramble(scrambled);
            offsets_.push_back(pack::appendSection(bytes_, e.kind, scrambled));
        }
        sections_.clear();
        for (size_t off : offsets_) sections_.push_back(carrier::ExeSection{bytes_.data() + off});
        offsets_.clear();
        carrier::SectionTable table;
        table.view = bytes_.data();
        table.capacity = table.found = static_cast<int32_t>(sections_.size());
        table.entries = sections_.data();
        installerPath_ = nullptr;
        bootClass_ = carrier::ClassBytes{};
        return carrier::extractSections(table, text(folder_).c_str(), "FBJ", &installerPath_, &bootClass_).text;
    }

    std::vector<std::string> workTree() const {
        std::vector<std::string> out;
        for (auto& p : fs::recursive_directory_iterator(work_))
            out.push_back(fs::relative(p.path(), work_).generic_string());
        std::sort(out.begin(), out.end());
        return out;
    }

    std::unique_ptr<testenv::ScratchFolder> scratch_;
    fs::path work_, folder_;
    pack::Bytes bytes_;
    std::vector<size_t> offsets_;
    std::vector<carrier::ExeSection> sections_;
    const char* installerPath_ = nullptr;
    carrier::ClassBytes bootClass_;
};

TEST_F(Extraction, WritesNestedEmptyAndRepeatedEntries) {
    const char* error = extract({file("top.txt", "top"),
                                 file("lib/native/x.dll", "x"),
                                 file("lib\\win\\y.dll", "y"),
                                 file("empty.txt", ""),
                                 file("dup.txt", "first"),
                                 file("dup.txt", "second"),
                                 {'Z', pack::Bytes{1, 2, 3}},
                                 file("trovalinboot.class", "boot", 'B')});
    EXPECT_EQ(error, nullptr);
    EXPECT_EQ(slurp(folder_ / "top.txt"), "top");
    EXPECT_EQ(slurp(folder_ / "lib/native/x.dll"), "x");
    EXPECT_EQ(slurp(folder_ / "lib/win/y.dll"), "y");
    EXPECT_TRUE(fs::exists(folder_ / "empty.txt"));
    EXPECT_EQ(fs::file_size(folder_ / "empty.txt"), 0u);
    EXPECT_EQ(slurp(folder_ / "dup.txt"), "second");
    EXPECT_EQ(slurp(folder_ / "trovalinboot.class"), "boot");
    // The boot class's bytes stay at hand for the VM, as written.
    ASSERT_NE(bootClass_.data, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bootClass_.data), bootClass_.size), "boot");
    EXPECT_EQ(installerPath_, nullptr);
}

TEST_F(Extraction, FailedFileGives41AndLaterEntriesAreStillWritten) {
    const char* error = extract({file("blocker", "i am a file"), file("blocker/inner.txt", "never"),
                                 file("after.txt", "after"), file("setup", "installer", 'J')});
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(std::string(error).rfind("41: Unable to write a file to the temp folder [winerr=", 0), 0u) << error;
    EXPECT_EQ(slurp(folder_ / "after.txt"), "after");
    ASSERT_NE(installerPath_, nullptr);
    EXPECT_EQ(std::string(installerPath_), text(folder_ / "setup"));
#ifndef _WIN32
    EXPECT_NE(fs::status(folder_ / "setup").permissions() & fs::perms::owner_exec, fs::perms::none);
#endif
}

TEST_F(Extraction, FailedInstallerLeavesNoGetjavaPath) {
    const char* error =
        extract({file("setup", "first", 'J'), file("blocker", "x"), file("blocker/setup", "second", 'J')});
    EXPECT_NE(error, nullptr);
    EXPECT_EQ(installerPath_, nullptr);
}

TEST_F(Extraction, BootClassThatCannotBeWrittenIsNotHandedOn) {
    EXPECT_NE(extract({file("blocker", "x"), file("blocker/trovalinboot.class", "boot", 'B')}), nullptr);
    EXPECT_EQ(bootClass_.data, nullptr);
}

TEST_F(Extraction, EntriesThatWouldLeaveTheFolderAreRefused) {
    const std::vector<std::string> unsafe = {
        "../escape.txt",
        "a/../../escape2.txt",
        "..",
        "/abs.txt",
        "\\abs2.txt",
        "C:\\drive.txt",
        "c:rel.txt",
        "\\\\server\\share\\unc.txt",
        "\\\\?\\C:\\device.txt",
        "lib\\..\\..\\escape3.txt",
        "",
        // These name a folder, not a file: nothing may be created for them.
        ".",
        "dir/",
        "dir\\",
        "dir/.",
        "logs/a:b.txt",
    };
    for (const auto& path : unsafe) {
        SCOPED_TRACE(path);
        pack::Bytes entry = {static_cast<uint8_t>(path.size() + 1)};
        entry.insert(entry.end(), path.begin(), path.end());
        entry.insert(entry.end(), 6, 0);  // NUL and reserved bytes
        entry.insert(entry.end(), {1, 0, 0, 0, 'E'});
        EXPECT_NE(extract({{'F', entry}, file("ok.txt", "ok")}), nullptr);
    }
    EXPECT_EQ(workTree(), (std::vector<std::string>{"XF00D", "XF00D/ok.txt"}));
}

TEST_F(Extraction, EntriesThatDoNotFitTheirPayloadAreRefused) {
    pack::Bytes good = pack::makeEntry("in.txt", pack::Bytes{'a', 'b', 'c', 'd'});
    pack::Bytes sizeTooBig = good;
    sizeTooBig[1 + 7 + 5] = 5;  // size field at N+6 with N = 7
    pack::Bytes cut = good;
    cut.pop_back();
    pack::Bytes noNul = good;
    noNul[7] = 'x';  // the path's NUL
    for (int i = 8; i < 13; ++i) noNul[i] = 'y';
    pack::Bytes hugeN = {250, 'a', 0};
    pack::Bytes hugeSize = good;
    hugeSize[13] = hugeSize[14] = hugeSize[15] = hugeSize[16] = 0xFF;
    const std::vector<std::pair<const char*, pack::Bytes>> cases = {
        {"size beyond payload", sizeTooBig}, {"payload cut short", cut},    {"no NUL before size", noNul},
        {"N beyond payload", hugeN},         {"size 0xFFFFFFFF", hugeSize}, {"empty payload", {}},
    };
    for (const auto& [name, entry] : cases) {
        SCOPED_TRACE(name);
        EXPECT_NE(extract({{'F', entry}}), nullptr);
    }
    EXPECT_EQ(workTree(), (std::vector<std::string>{"XF00D"}));
    EXPECT_EQ(extract({{'F', good}}), nullptr);
    EXPECT_EQ(slurp(folder_ / "in.txt"), "abcd");
}

// The path buffer is the platform's: PATH_MAX on POSIX, where the Windows limit of 260 does not
// exist, and there a path that fits is written whole, even past 260 bytes. On Windows the buffer
// holds 260 UTF-16 units as UTF-8; whether the system then writes a path past 260 units is its
// own long-path setting (Wine's does), so there a path that fits is written whole or refused.
// A path longer than the buffer is refused everywhere, never cut. The temporary folder is made
// deep, since an entry's own path holds at most 254 bytes.
TEST_F(Extraction, PathsBeyondTheBufferAreRefusedNotCut) {
#ifdef _WIN32
    const bool fitsAreWritten = false;
#else
    static_assert(plat::kMaxPath == PATH_MAX, "POSIX paths may be as long as POSIX allows");
    const bool fitsAreWritten = true;
#endif
    const size_t limit = static_cast<size_t>(plat::kMaxPath);
    const struct {
        size_t pathLength;  // of the whole path, NUL not counted
        bool fits;
    } cases[] = {{300, true}, {limit - 1, true}, {limit, false}, {limit + 20, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pathLength);
        std::string root = text(folder_);
        while (root.size() + 200 < c.pathLength) root += std::string(1, plat::pathSeparator()) + "abcdefghij";
        fs::create_directories(fs::u8path(root));
        folder_ = fs::u8path(root);
        const std::string relative = std::string(c.pathLength - root.size() - 1 - 4, 'n') + ".txt";
        ASSERT_EQ(root.size() + 1 + relative.size(), c.pathLength);
        const char* error = extract({file(relative, "x")});
        std::error_code ec;
        const std::string path = root + plat::pathSeparator() + relative;
        const bool exists = fs::exists(fs::u8path(path), ec);
        if (c.fits && !fitsAreWritten) {
            EXPECT_EQ(exists, error == nullptr) << (error != nullptr ? error : "");
        } else {
            EXPECT_EQ(error == nullptr, c.fits) << (error != nullptr ? error : "");
            EXPECT_EQ(exists, c.fits);
        }
        if (!c.fits) {
            EXPECT_FALSE(fs::exists(fs::u8path(path.substr(0, limit - 1)), ec)) << "written under a cut name";
        }
    }
#ifndef _WIN32
    // (This library's directory walk on Windows stops at 260 units.)
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(work_, ec); it != fs::recursive_directory_iterator();
         it.increment(ec))
        EXPECT_LT(it->path().string().size(), limit);
#endif
}

// The clean-up child's walk, over a run folder (marked, in the temporary path: the work area,
// named by the variables the system's temporary path comes from).
class DeleteTree : public Extraction {
protected:
    void SetUp() override {
        Extraction::SetUp();
        for (const char* name : kTempVariables) {
            saved_.push_back(std::make_unique<testenv::SavedVariable>(name));
            testenv::putVariable(name, text(work_).c_str());
        }
        std::ofstream(folder_ / ".carrier-lock") << "1\n";
    }
    void TearDown() override { saved_.clear(); }

#ifdef _WIN32
    static constexpr const char* kTempVariables[] = {"TMP", "TEMP"};
#else
    static constexpr const char* kTempVariables[] = {"TMPDIR"};
#endif
    std::vector<std::unique_ptr<testenv::SavedVariable>> saved_;
};

TEST_F(DeleteTree, RemovesOnlyARunFolderWhole) {
    fs::create_directories(folder_ / "a/b");
    std::ofstream(folder_ / "a/b/XF00D-match.txt") << "1";
    std::ofstream(folder_ / "a/keep.txt") << "2";
    std::ofstream(work_ / "sibling.txt") << "3";
    const std::vector<std::string> all = workTree();
    carrier::deleteTree(text(work_).c_str(), "match");  // the temporary path itself: refused
    carrier::deleteTree(text(folder_ / "a").c_str(), "a");
    carrier::deleteTree(text(folder_).c_str(), "XF00");  // not the folder's own name
    EXPECT_EQ(workTree(), all);
    carrier::deleteTree(text(folder_).c_str(), "XF00D");
    EXPECT_FALSE(fs::exists(folder_));
    EXPECT_EQ(workTree(), (std::vector<std::string>{"sibling.txt"}));
}

// A file the application made read-only goes with the run folder like any other.
TEST_F(DeleteTree, RemovesReadOnlyFiles) {
    fs::create_directories(folder_ / "a");
    std::ofstream(folder_ / "a/locked.txt") << "1";
    fs::permissions(folder_ / "a/locked.txt", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    carrier::deleteTree(text(folder_).c_str(), "XF00D");
    EXPECT_FALSE(fs::exists(folder_));
    EXPECT_EQ(workTree(), (std::vector<std::string>{}));
}

TEST_F(DeleteTree, NeverFollowsLinks) {
    const fs::path outside = work_ / "outside";
    fs::create_directories(outside / "deep");
    std::ofstream(outside / "XF00D-precious.txt") << "keep";
    std::ofstream(outside / "deep/XF00D-also.txt") << "keep";
    std::error_code linked;
    fs::create_directory_symlink(outside, folder_ / "link-to-dir", linked);
    if (!linked) fs::create_symlink(outside / "XF00D-precious.txt", folder_ / "link-to-file", linked);
#ifdef _WIN32
    if (linked == std::errc::function_not_supported) GTEST_SKIP() << "this Wine makes no symbolic links";
#endif
    ASSERT_FALSE(linked) << linked.message();
    std::ofstream(folder_ / "own.txt") << "x";
    carrier::deleteTree(text(folder_).c_str(), "XF00D");
    EXPECT_FALSE(fs::exists(folder_));
    EXPECT_EQ(slurp(outside / "XF00D-precious.txt"), "keep");
    EXPECT_EQ(slurp(outside / "deep/XF00D-also.txt"), "keep");
}

}  // namespace
