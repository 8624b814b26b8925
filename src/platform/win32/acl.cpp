// Owners and access lists: what an elevated process may rely on (trustedForElevated), whether a
// folder takes new names from others, and whose a folder is.
#include "platform/win32/acl.h"

#include <windows.h>

#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "platform/access_rules.h"
#include "platform/files.h"
#include "platform/held_folder.h"
#include "platform/limits.h"
#include "platform/process.h"
#include "platform/texts.h"
#include "platform/utf8.h"

namespace plat {

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr DWORD kOwnerAndAccess = OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;

std::wstring wideOf(const char* utf8) {
    const std::u16string w = utf8ToUtf16(utf8, std::strlen(utf8));
    return std::wstring(w.begin(), w.end());
}

class Handle {
public:
    explicit Handle(HANDLE h) : h_(h) {}
    ~Handle() {
        if (ok()) CloseHandle(h_);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    bool ok() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }
    HANDLE get() const { return h_; }

private:
    HANDLE h_;
};

// Opened to read its owner and access list; a link is followed only when asked.
HANDLE openForSecurity(const wchar_t* path, bool followLinks) {
    return CreateFileW(path, READ_CONTROL | FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS | (followLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT), nullptr);
}

// The owner and access list of the open object in the self-relative form.
bool descriptorOf(HANDLE h, std::vector<uint8_t>* sd) {
    DWORD need = 0;
    GetKernelObjectSecurity(h, kOwnerAndAccess, nullptr, 0, &need);
    if (need == 0 || need > 1u << 20) return false;
    sd->assign(need, 0);
    return GetKernelObjectSecurity(h, kOwnerAndAccess, sd->data(), need, &need) != 0;
}

// The process's user; false when the token cannot be read.
bool processUser(std::vector<uint8_t>* user);

// Under Wine the Unix account it runs as owns every file as this process's user; the files of
// other accounts have other owners, and Unix permissions, not access lists, decide who may change
// what. That account is the administrator of what it owns, so its identifier counts as one of the
// administrators there. Elsewhere (no Wine in this process) nothing is added.
class AlsoTrusted {
public:
    AlsoTrusted() {
        const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
        if (ntdll == nullptr || GetProcAddress(ntdll, "wine_get_version") == nullptr) return;
        if (processUser(&user_))
            sid_ = static_cast<const uint8_t*>(reinterpret_cast<TOKEN_USER*>(user_.data())->User.Sid);
    }
    const uint8_t* sid() const { return sid_; }

private:
    std::vector<uint8_t> user_;
    const uint8_t* sid_ = nullptr;
};

// The object's own owner and access list judged, and whether it is a real folder or a file (a link
// left unfollowed is neither and fails).
bool keepsOutLesserUsers(HANDLE h, bool mustBeFolder, const AlsoTrusted& also) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(h, &info)) return false;
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return false;
    const bool folder = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (mustBeFolder && !folder) return false;
    std::vector<uint8_t> sd;
    return descriptorOf(h, &sd) && descriptorKeepsOutLesserUsers(sd.data(), sd.size(), !folder, also.sid());
}

// Where the long-path form's root ends: "\\?\C:\" or "\\?\UNC\server\share\"; 0 when unknown.
size_t rootLength(const std::wstring& path) {
    if (path.compare(0, 8, L"\\\\?\\UNC\\") == 0) {
        const size_t server = path.find(L'\\', 8);
        if (server == std::wstring::npos) return 0;
        const size_t share = path.find(L'\\', server + 1);
        return share == std::wstring::npos ? 0 : share + 1;
    }
    if (path.size() >= 7 && path.compare(0, 4, L"\\\\?\\") == 0 && path[5] == L':' && path[6] == L'\\') return 7;
    return 0;
}

// The long-path form as the rest of the launcher writes paths.
std::string plainPath(const std::wstring& path) {
    std::wstring plain = path;
    if (plain.compare(0, 8, L"\\\\?\\UNC\\") == 0)
        plain = L"\\\\" + plain.substr(8);
    else if (plain.compare(0, 4, L"\\\\?\\") == 0)
        plain = plain.substr(4);
    return utf16ToUtf8(reinterpret_cast<const char16_t*>(plain.data()), plain.size());
}

bool processUser(std::vector<uint8_t>* user) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
    DWORD need = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &need);
    bool ok = false;
    if (need > 0) {
        user->assign(need, 0);
        ok = GetTokenInformation(token, TokenUser, user->data(), need, &need) != 0;
    }
    CloseHandle(token);
    return ok;
}

}  // namespace

bool trustedForElevated(const char* path, char* buf, uint32_t size) {
    const Handle target(openForSecurity(wideOf(path).c_str(), true));
    if (!target.ok()) return false;
    std::vector<wchar_t> resolved(32768);
    const DWORD n = GetFinalPathNameByHandleW(target.get(), resolved.data(), static_cast<DWORD>(resolved.size()),
                                              FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0 || n >= resolved.size()) return false;
    const std::wstring full(resolved.data(), n);
    const AlsoTrusted also;
    if (!keepsOutLesserUsers(target.get(), false, also)) return false;
    // Every folder above it, up to the root of its volume, opened without following a link: the
    // resolved path holds none, so one found now was put there since and fails.
    const size_t root = rootLength(full);
    if (root == 0) return false;
    std::wstring at = full;
    while (at.size() > root) {
        const size_t cut = at.find_last_of(L'\\', at.size() - 2);
        if (cut == std::wstring::npos || cut + 1 < root) return false;
        at.resize(cut + 1 == root ? root : cut);
        const Handle folder(openForSecurity(at.c_str(), false));
        if (!folder.ok() || !keepsOutLesserUsers(folder.get(), true, also)) return false;
    }
    const std::string text = plainPath(full);
    if (text.size() + 1 > size) return false;
    std::memcpy(buf, text.c_str(), text.size() + 1);
    return true;
}

std::vector<uint8_t> privateFolderDescriptor(bool elevated) {
    alignas(8) BYTE system[SECURITY_MAX_SID_SIZE];
    alignas(8) BYTE administrators[SECURITY_MAX_SID_SIZE];
    DWORD systemSize = sizeof system;
    DWORD administratorsSize = sizeof administrators;
    if (!CreateWellKnownSid(WinLocalSystemSid, nullptr, system, &systemSize) ||
        !CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, administrators, &administratorsSize))
        return {};
    std::vector<PSID> sids;
    std::vector<uint8_t> user;
    if (!elevated) {
        if (!processUser(&user)) return {};
        sids.push_back(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid);
    }
    sids.push_back(system);
    sids.push_back(administrators);
    alignas(8) BYTE acl[512];
    if (!InitializeAcl(reinterpret_cast<PACL>(acl), sizeof acl, ACL_REVISION)) return {};
    for (PSID sid : sids) {
        if (!AddAccessAllowedAceEx(reinterpret_cast<PACL>(acl), ACL_REVISION, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE,
                                   FILE_ALL_ACCESS, sid))
            return {};
    }
    SECURITY_DESCRIPTOR descriptor;
    if (!InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) ||
        !SetSecurityDescriptorDacl(&descriptor, TRUE, reinterpret_cast<PACL>(acl), FALSE) ||
        !SetSecurityDescriptorControl(&descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED) ||
        (elevated && !SetSecurityDescriptorOwner(&descriptor, administrators, FALSE)))
        return {};
    DWORD size = 0;
    MakeSelfRelativeSD(&descriptor, nullptr, &size);
    std::vector<uint8_t> selfRelative(size);
    if (size == 0 || !MakeSelfRelativeSD(&descriptor, selfRelative.data(), &size)) return {};
    return selfRelative;
}

bool othersMayAddTo(const char* folder) {
    const Handle h(openForSecurity(wideOf(folder).c_str(), false));
    std::vector<uint8_t> sd;
    if (!h.ok() || !descriptorOf(h.get(), &sd)) return true;
    return descriptorLetsOthersAdd(sd.data(), sd.size(), AlsoTrusted().sid());
}

bool ownedByProcessUser(void* handle) {
    const Handle h(ReOpenFile(static_cast<HANDLE>(handle), READ_CONTROL, kShareAll, FILE_FLAG_BACKUP_SEMANTICS));
    if (!h.ok()) return false;
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    std::vector<uint8_t> bytes;
    if (!descriptorOf(h.get(), &bytes)) return false;
    BOOL defaulted = FALSE;
    sd = bytes.data();
    if (!GetSecurityDescriptorOwner(sd, &owner, &defaulted) || owner == nullptr) return false;
    std::vector<uint8_t> user;
    if (!processUser(&user)) return false;
    if (EqualSid(owner, reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid)) return true;
    if (!processElevated()) return false;
    BYTE administrators[SECURITY_MAX_SID_SIZE];
    DWORD length = sizeof administrators;
    return CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, administrators, &length) &&
           EqualSid(owner, administrators);
}

}  // namespace plat
