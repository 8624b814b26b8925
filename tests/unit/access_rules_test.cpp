// The Windows access rules judged from security descriptors laid out as the system hands them out
// (self-relative), with the owners and access lists of real Windows folders.
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "platform/access_rules.h"
#if defined(_WIN32)
#include "platform/win32/acl.h"
#endif

namespace {

using Bytes = std::vector<uint8_t>;

void put16(Bytes& b, uint16_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
void put32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void set32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// "S-1-5-32-544" as its bytes.
Bytes sid(const std::string& text) {
    std::istringstream in(text.substr(2));
    std::string part;
    std::vector<uint64_t> parts;
    while (std::getline(in, part, '-')) parts.push_back(std::stoull(part));
    Bytes b{static_cast<uint8_t>(parts[0]), static_cast<uint8_t>(parts.size() - 2)};
    for (int i = 5; i >= 0; --i) b.push_back(static_cast<uint8_t>(parts[1] >> (8 * i)));
    for (size_t i = 2; i < parts.size(); ++i) put32(b, static_cast<uint32_t>(parts[i]));
    return b;
}

struct Ace {
    std::string sid;
    uint32_t mask;
    uint8_t flags = 0;  // 0x8: inherit only
    uint8_t type = 0;   // 0 allowed, 1 denied, 5 allowed object
};

constexpr const char* kSystem = "S-1-5-18";
constexpr const char* kAdministrators = "S-1-5-32-544";
constexpr const char* kUsers = "S-1-5-32-545";
constexpr const char* kAuthenticatedUsers = "S-1-5-11";
constexpr const char* kEveryone = "S-1-1-0";
constexpr const char* kCreatorOwner = "S-1-3-0";
constexpr const char* kAllPackages = "S-1-15-2-1";
constexpr const char* kTrustedInstaller = "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";
constexpr const char* kSomeUser = "S-1-5-21-1004336348-1177238915-682003330-1001";

constexpr uint32_t kFullControl = 0x1F01FF;
constexpr uint32_t kModify = 0x1301BF;
constexpr uint32_t kReadExecute = 0x1200A9;
constexpr uint32_t kGenericAll = 0x10000000;
constexpr uint32_t kGenericWrite = 0x40000000;
constexpr uint32_t kAddSubfolder = 0x4;  // "create folders / append data"
constexpr uint32_t kAddFile = 0x2;       // "create files / write data"

// A self-relative descriptor: owner, then the access list (none: no list at all).
Bytes descriptor(const std::string& owner, const std::vector<Ace>* aces) {
    Bytes b{1, 0};
    put16(b, static_cast<uint16_t>(0x8000 | (aces != nullptr ? 0x4 : 0)));
    put32(b, 0);
    put32(b, 0);
    put32(b, 0);
    put32(b, 0);
    set32(b, 4, static_cast<uint32_t>(b.size()));
    const Bytes o = sid(owner);
    b.insert(b.end(), o.begin(), o.end());
    if (aces == nullptr) return b;
    set32(b, 16, static_cast<uint32_t>(b.size()));
    Bytes acl{2, 0, 0, 0};
    put16(acl, static_cast<uint16_t>(aces->size()));
    put16(acl, 0);
    for (const Ace& a : *aces) {
        const Bytes s = sid(a.sid);
        Bytes ace{a.type, a.flags, 0, 0};
        put32(ace, a.mask);
        if (a.type == 5) {
            put32(ace, 1);  // one object type follows
            ace.insert(ace.end(), 16, 0xAB);
        }
        ace.insert(ace.end(), s.begin(), s.end());
        ace[2] = static_cast<uint8_t>(ace.size());
        ace[3] = static_cast<uint8_t>(ace.size() >> 8);
        acl.insert(acl.end(), ace.begin(), ace.end());
    }
    acl[2] = static_cast<uint8_t>(acl.size());
    acl[3] = static_cast<uint8_t>(acl.size() >> 8);
    b.insert(b.end(), acl.begin(), acl.end());
    return b;
}

struct Case {
    const char* name;
    std::string owner;
    std::vector<Ace> aces;
    bool noList;
    bool fileKeptOut;    // a file with this descriptor may be relied on
    bool folderKeptOut;  // a folder with it (above or at the path)
    bool othersAdd;      // others may add names to it
};

TEST(AccessRules, OwnersAndGrantsDecideWhatAnElevatedProcessMayRelyOn) {
    const std::vector<Ace> programFiles = {
        {kTrustedInstaller, kFullControl}, {kTrustedInstaller, kGenericAll, 0xB},
        {kSystem, kModify},                {kSystem, kGenericAll, 0xB},
        {kAdministrators, kModify},        {kAdministrators, kGenericAll, 0xB},
        {kUsers, kReadExecute},            {kUsers, 0xA0000000, 0xB},
        {kCreatorOwner, kGenericAll, 0xB}, {kAllPackages, kReadExecute}};
    // A drive's root: users may add folders there, and get "modify" in what they add (inherit only).
    const std::vector<Ace> driveRoot = {{kAdministrators, kFullControl, 0x3},  {kSystem, kFullControl, 0x3},
                                        {kUsers, kReadExecute, 0x3},           {kAuthenticatedUsers, kModify, 0xB},
                                        {kAuthenticatedUsers, kAddSubfolder}};
    // A folder made at the root by an elevated administrator inherits the users' "modify".
    const std::vector<Ace> madeAtTheRoot = {{kAdministrators, kFullControl, 0x13},
                                            {kSystem, kFullControl, 0x13},
                                            {kUsers, kReadExecute, 0x13},
                                            {kAuthenticatedUsers, kModify, 0x13}};
    const std::vector<Ace> adminsOnly = {{kAdministrators, kFullControl}, {kSystem, kFullControl}};
    auto with = [&](std::vector<Ace> aces, Ace extra) {
        aces.push_back(extra);
        return aces;
    };
    const std::vector<Case> cases = {
        {"Program Files", kTrustedInstaller, programFiles, false, true, true, false},
        {"a drive's root", kTrustedInstaller, driveRoot, false, false, true, true},
        {"a folder made at a drive's root", kAdministrators, madeAtTheRoot, false, false, false, true},
        {"administrators and SYSTEM alone, owned by SYSTEM", kSystem, adminsOnly, false, true, true, false},
        {"owned by a user, who may rewrite the list", kSomeUser, adminsOnly, false, false, false, true},
        {"owned by Everyone", kEveryone, adminsOnly, false, false, false, true},
        {"no access list: everyone may do everything", kAdministrators, {}, true, false, false, true},
        {"an empty access list: nobody may do anything", kAdministrators, {}, false, true, true, false},
        {"the users may modify", kAdministrators, with(adminsOnly, {kUsers, kModify}), false, false, false, true},
        {"Everyone through the generic write right", kAdministrators, with(adminsOnly, {kEveryone, kGenericWrite}),
         false, false, true, true},
        {"a user may change the access list", kAdministrators, with(adminsOnly, {kSomeUser, 0x40000}), false, false,
         false, true},
        {"a user may delete it", kAdministrators, with(adminsOnly, {kSomeUser, 0x10000}), false, false, false, false},
        {"a user may remove what the folder holds", kAdministrators, with(adminsOnly, {kSomeUser, 0x40}), false,
         false, false, false},
        {"the users may append to it or add folders", kAdministrators,
         with(adminsOnly, {kUsers, kAddSubfolder | kReadExecute}), false, false, true, true},
        {"the users may write it or add files", kAdministrators, with(adminsOnly, {kUsers, kAddFile}), false, false,
         true, true},
        {"a grant to the users that only children inherit", kAdministrators,
         with(adminsOnly, {kUsers, kFullControl, 0xB}), false, true, true, false},
        {"a denial is not counted on", kAdministrators,
         {{kUsers, kModify, 0, 1}, {kAdministrators, kFullControl}, {kUsers, kModify}}, false, false, false, true},
        {"a denial alone grants nothing", kAdministrators, with(adminsOnly, {kUsers, kModify, 0, 1}), false, true,
         true, false},
        {"an object entry's identifier behind its object type", kAdministrators,
         with(adminsOnly, {kUsers, 0x40000, 0, 5}), false, false, false, true},
        {"an object entry for the administrators", kAdministrators, with(adminsOnly, {kAdministrators, 0x40000, 0, 5}),
         false, true, true, false},
        {"CREATOR OWNER in an entry that applies matches nobody", kAdministrators,
         with(adminsOnly, {kCreatorOwner, kFullControl}), false, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes sd = descriptor(c.owner, c.noList ? nullptr : &c.aces);
        EXPECT_EQ(plat::descriptorKeepsOutLesserUsers(sd.data(), sd.size(), true), c.fileKeptOut);
        EXPECT_EQ(plat::descriptorKeepsOutLesserUsers(sd.data(), sd.size(), false), c.folderKeptOut);
        EXPECT_EQ(plat::descriptorLetsOthersAdd(sd.data(), sd.size()), c.othersAdd);
    }
}

// A descriptor that does not hold together is never relied on, and is read within its bytes.
// Under Wine the Unix account it runs as is given as one more trusted identifier. The descriptors
// are the ones Wine makes from Unix modes: the account's own folder (0755), one anyone may write
// (0777), one of another Unix account (Wine's Anonymous Logon). The identifier takes the place of
// the administrators and nothing more: another user's entry still counts, and without it the
// account's own folder is a user's as on Windows.
TEST(AccessRules, OneMoreTrustedIdentifierStandsWithTheAdministrators) {
    constexpr const char* kWineUser = "S-1-5-21-0-0-0-1000";
    constexpr const char* kAnonymous = "S-1-5-7";
    const auto wineFolder = [](const std::string& owner, uint32_t everyone) {
        return std::vector<Ace>{{kSystem, kFullControl, 0x3}, {owner, kFullControl, 0x3}, {kEveryone, everyone, 0x3}};
    };
    struct TrustCase {
        const char* name;
        std::string owner;
        std::vector<Ace> aces;
        const char* alsoTrusted;
        bool keptOut;
        bool othersAdd;
    };
    const auto withEntry = [](std::vector<Ace> aces, Ace extra) {
        aces.push_back(extra);
        return aces;
    };
    const std::vector<TrustCase> cases = {
        {"the account's own folder", kWineUser, wineFolder(kWineUser, kReadExecute), kWineUser, true, false},
        {"the same without the identifier", kWineUser, wineFolder(kWineUser, kReadExecute), nullptr, false, true},
        {"a folder anyone may write", kWineUser, wineFolder(kWineUser, 0x1301FF), kWineUser, false, true},
        {"another account's folder", kAnonymous, wineFolder(kAnonymous, kReadExecute), kWineUser, false, true},
        {"another user granted the right to delete", kWineUser,
         withEntry(wineFolder(kWineUser, kReadExecute), {kSomeUser, 0x10000}), kWineUser, false, false},
        {"an identifier that differs in its last part", kWineUser, wineFolder(kWineUser, kReadExecute),
         "S-1-5-21-0-0-0-1001", false, true},
    };
    for (const TrustCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes sd = descriptor(c.owner, &c.aces);
        const Bytes also = c.alsoTrusted != nullptr ? sid(c.alsoTrusted) : Bytes{};
        const uint8_t* trusted = c.alsoTrusted != nullptr ? also.data() : nullptr;
        EXPECT_EQ(plat::descriptorKeepsOutLesserUsers(sd.data(), sd.size(), false, trusted), c.keptOut);
        EXPECT_EQ(plat::descriptorLetsOthersAdd(sd.data(), sd.size(), trusted), c.othersAdd);
    }
}

#if defined(_WIN32)
// The access list of a run's folder an elevated start makes keeps out everyone but SYSTEM and the
// Administrators, the same user's ordinary processes too (they hold the same user identifier).
TEST(AccessRules, AnElevatedStartsPrivateFolderKeepsOutTheUsersOrdinaryProcesses) {
    const std::vector<uint8_t> elevated = plat::privateFolderDescriptor(true);
    ASSERT_FALSE(elevated.empty());
    EXPECT_TRUE(plat::descriptorKeepsOutLesserUsers(elevated.data(), elevated.size(), false));
    EXPECT_FALSE(plat::descriptorLetsOthersAdd(elevated.data(), elevated.size()));
}
#endif

TEST(AccessRules, DamagedDescriptorsAreNeverReliedOn) {
    const std::vector<Ace> adminsOnly = {{kAdministrators, kFullControl}, {kSystem, kFullControl}};
    const Bytes good = descriptor(kAdministrators, &adminsOnly);
    ASSERT_TRUE(plat::descriptorKeepsOutLesserUsers(good.data(), good.size(), true));
    const size_t daclAt = good[16] | good[17] << 8;
    std::vector<std::pair<const char*, Bytes>> damaged;
    for (size_t cut = 0; cut < good.size(); ++cut) damaged.push_back({"cut short", Bytes(good.begin(), good.begin() + cut)});
    Bytes b = good;
    b[3] &= 0x7F;  // not self-relative: the offsets would be pointers
    damaged.push_back({"absolute form", b});
    b = good;
    set32(b, 4, 0xFFFFFFF0u);
    damaged.push_back({"owner beyond the end", b});
    b = good;
    set32(b, 16, static_cast<uint32_t>(good.size()));
    damaged.push_back({"list at the end", b});
    b = good;
    b[daclAt + 4] = 9;  // more entries than the list holds
    damaged.push_back({"entry count beyond the list", b});
    b = good;
    b[daclAt + 8 + 2] = 0;  // an entry of size 0
    b[daclAt + 8 + 3] = 0;
    damaged.push_back({"entry of no size", b});
    b = good;
    b[daclAt + 8 + 8 + 1] = 60;  // the first entry's identifier claims 60 parts
    damaged.push_back({"identifier beyond its entry", b});
    b = good;
    b[daclAt + 2] = 0xFF;  // the list claims more bytes than there are
    b[daclAt + 3] = 0x7F;
    damaged.push_back({"list beyond the descriptor", b});
    for (const auto& d : damaged) {
        SCOPED_TRACE(d.first);
        EXPECT_FALSE(plat::descriptorKeepsOutLesserUsers(d.second.data(), d.second.size(), true));
        EXPECT_TRUE(plat::descriptorLetsOthersAdd(d.second.data(), d.second.size()));
    }
    EXPECT_FALSE(plat::descriptorKeepsOutLesserUsers(nullptr, 0, false));
}

}  // namespace
