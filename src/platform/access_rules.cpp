#include "platform/access_rules.h"

#include <cstring>

namespace plat {

namespace {

// Access rights (the file object's and the standard ones).
constexpr uint32_t kAddFile = 0x2;           // FILE_WRITE_DATA on a file
constexpr uint32_t kAddSubfolder = 0x4;      // FILE_APPEND_DATA on a file
constexpr uint32_t kDeleteChild = 0x40;
constexpr uint32_t kDelete = 0x10000;
constexpr uint32_t kWriteDac = 0x40000;
constexpr uint32_t kWriteOwner = 0x80000;
constexpr uint32_t kMaximumAllowed = 0x02000000;
constexpr uint32_t kGenericAll = 0x10000000;
constexpr uint32_t kGenericWrite = 0x40000000;
constexpr uint32_t kFileAllAccess = 0x001F01FF;
constexpr uint32_t kFileGenericWrite = 0x00120116;

constexpr uint16_t kDaclPresent = 0x4;
constexpr uint16_t kSelfRelative = 0x8000;
constexpr uint8_t kInheritOnly = 0x8;

// Generic rights as the file object maps them; "as much as allowed" counts as everything.
uint32_t fileRights(uint32_t mask) {
    if ((mask & (kGenericAll | kMaximumAllowed)) != 0) mask |= kFileAllAccess;
    if ((mask & kGenericWrite) != 0) mask |= kFileGenericWrite;
    return mask;
}

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// The length of the security identifier at p within size bytes, 0 when it does not fit.
size_t sidLength(const uint8_t* p, size_t size) {
    if (size < 8 || p[0] != 1) return 0;
    const size_t length = 8 + 4u * p[1];
    return length <= size ? length : 0;
}

struct KnownSid {
    uint64_t authority;
    uint8_t count;
    uint32_t sub[8];
};
// SYSTEM, the Administrators, TrustedInstaller.
constexpr KnownSid kAdministration[] = {
    {5, 1, {18}},
    {5, 2, {32, 544}},
    {5, 6, {80, 956008885u, 3418522649u, 1831038044u, 1853292631u, 2271478464u}},
};
// Entries that match no user: CREATOR OWNER and CREATOR GROUP stand in for someone only when an
// entry is inherited; OWNER RIGHTS is the owner, who is one of the above by the time it counts.
constexpr KnownSid kNobodyElse[] = {{3, 1, {0}}, {3, 1, {1}}, {3, 1, {4}}};

bool sidIs(const uint8_t* sid, const KnownSid& known) {
    if (sid[1] != known.count) return false;
    uint64_t authority = 0;
    for (int i = 2; i < 8; ++i) authority = authority << 8 | sid[i];
    if (authority != known.authority) return false;
    for (uint8_t i = 0; i < known.count; ++i) {
        if (le32(sid + 8 + 4 * i) != known.sub[i]) return false;
    }
    return true;
}

bool administrative(const uint8_t* sid) {
    for (const KnownSid& known : kAdministration) {
        if (sidIs(sid, known)) return true;
    }
    return false;
}

bool sameSid(const uint8_t* a, const uint8_t* b) {
    return b != nullptr && a[1] == b[1] && std::memcmp(a, b, 8 + 4u * a[1]) == 0;
}

bool someoneElse(const uint8_t* sid, const uint8_t* alsoTrusted) {
    if (administrative(sid) || sameSid(sid, alsoTrusted)) return false;
    for (const KnownSid& known : kNobodyElse) {
        if (sidIs(sid, known)) return false;
    }
    return true;
}

// Calls grant(rights) for every entry that allows a user besides the administrators something, and
// returns false when the descriptor cannot be read whole, its owner is someone else, or it has no
// access list (everyone may do everything): the caller then treats it as open to everyone.
template <typename Grant>
bool eachGrantToOthers(const uint8_t* sd, size_t size, const uint8_t* alsoTrusted, Grant grant) {
    if (sd == nullptr || size < 20 || sd[0] != 1) return false;
    const uint16_t control = le16(sd + 2);
    if ((control & kSelfRelative) == 0 || (control & kDaclPresent) == 0) return false;
    const uint32_t ownerAt = le32(sd + 4);
    const uint32_t daclAt = le32(sd + 16);
    if (ownerAt == 0 || ownerAt >= size || daclAt == 0 || daclAt > size - 8) return false;
    const uint8_t* owner = sd + ownerAt;
    if (sidLength(owner, size - ownerAt) == 0 || !(administrative(owner) || sameSid(owner, alsoTrusted))) return false;

    const uint8_t* acl = sd + daclAt;
    const size_t aclSize = le16(acl + 2);
    if (acl[0] < 2 || acl[0] > 4 || aclSize < 8 || aclSize > size - daclAt) return false;
    const uint16_t count = le16(acl + 4);
    size_t at = 8;
    for (uint16_t i = 0; i < count; ++i) {
        if (aclSize - at < 8) return false;
        const uint8_t* ace = acl + at;
        const uint8_t type = ace[0];
        const uint8_t flags = ace[1];
        const size_t aceSize = le16(ace + 2);
        if (aceSize < 8 || aceSize > aclSize - at) return false;
        at += aceSize;
        // Denials, audits and labels grant nothing; a denial is not counted on to hide a grant.
        const bool allows = type == 0x0 || type == 0x5 || type == 0x9 || type == 0xB;
        if (!allows || (flags & kInheritOnly) != 0) continue;
        size_t sidAt = 8;
        if (type == 0x5 || type == 0xB) {
            // Object entries: flags, then the object types they name, then the identifier.
            if (aceSize < 12) return false;
            const uint32_t objectFlags = le32(ace + 8);
            sidAt = 12 + ((objectFlags & 1) != 0 ? 16 : 0) + ((objectFlags & 2) != 0 ? 16 : 0);
            if (sidAt >= aceSize) return false;
        }
        const uint8_t* sid = ace + sidAt;
        if (sidLength(sid, aceSize - sidAt) == 0) return false;
        if (someoneElse(sid, alsoTrusted)) grant(fileRights(le32(ace + 4)));
    }
    return true;
}

}  // namespace

bool descriptorKeepsOutLesserUsers(const uint8_t* sd, size_t size, bool isFile, const uint8_t* alsoTrusted) {
    const uint32_t refused =
        kDelete | kWriteDac | kWriteOwner | kDeleteChild | (isFile ? kAddFile | kAddSubfolder : 0u);
    bool granted = false;
    if (!eachGrantToOthers(sd, size, alsoTrusted,
                           [&](uint32_t rights) { granted = granted || (rights & refused) != 0; }))
        return false;
    return !granted;
}

bool descriptorLetsOthersAdd(const uint8_t* sd, size_t size, const uint8_t* alsoTrusted) {
    bool granted = false;
    if (!eachGrantToOthers(sd, size, alsoTrusted, [&](uint32_t rights) {
            granted = granted || (rights & (kAddFile | kAddSubfolder | kWriteDac | kWriteOwner)) != 0;
        }))
        return true;
    return granted;
}

}  // namespace plat
