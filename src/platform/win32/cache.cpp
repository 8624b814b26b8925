// The per-user runtime cache: its folder, locks, ages and the rights checks.
#include <windows.h>

#include <cstring>
#include <string>

#include "platform/files.h"
#include "platform/held_folder.h"
#include "platform/process.h"
#include "platform/utf8.h"
#include "platform/win32/handle.h"

namespace plat {

namespace {

std::wstring wide(const char* utf8) {
    const std::u16string w = utf8ToUtf16(utf8, std::strlen(utf8));
    return std::wstring(w.begin(), w.end());
}

int64_t fileTimeSeconds(const FILETIME& t) {
    ULARGE_INTEGER v;
    v.LowPart = t.dwLowDateTime;
    v.HighPart = t.dwHighDateTime;
    return static_cast<int64_t>(v.QuadPart / 10000000u);
}

}  // namespace

struct FileLock {
    HANDLE handle;
};

// The user's own %LOCALAPPDATA%; none for an elevated process, which then
// unpacks its runtime into its own private temporary folder instead.
uint32_t userCacheFolder(char* buf, uint32_t size) {
    if (processElevated()) return 0;
    wchar_t value[MAX_PATH];
    const DWORD n = GetEnvironmentVariableW(L"LOCALAPPDATA", value, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return 0;
    const std::string text = utf16ToUtf8(reinterpret_cast<const char16_t*>(value), n);
    if (text.empty() || text.size() + 1 > size) return 0;
    std::memcpy(buf, text.c_str(), text.size() + 1);
    return static_cast<uint32_t>(text.size());
}

// The folder sits in the user's own profile (an elevated process gets none, see
// userCacheFolder); it must be a real folder, not a link or junction.
bool folderPrivateToUser(const char* path) {
    const DWORD attributes = GetFileAttributesW(wide(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
           (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}
namespace {

// User Account Control as the machine has it set (the policy value only administrators can change);
// on unless switched off, as on a machine that never set it.
bool accountControlOn() {
    DWORD value = 1;
    DWORD size = sizeof value;
    const LONG result =
        RegGetValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Policies\\System",
                     L"EnableLUA", RRF_RT_REG_DWORD | RRF_SUBKEY_WOW6464KEY, nullptr, &value, &size);
    return result != ERROR_SUCCESS || value != 0;
}

// Elevated through UAC: the token is the full half of a split pair, so the same
// user's ordinary processes run with less and must not be trusted with what this
// one loads. With UAC off every process of the user has the same rights and there
// is no such line to guard: a token of the default type, or (under Wine, whose
// first process holds the full half although its machine has UAC switched off) a
// full token on a machine whose policy says so.
bool readElevation() {
    OwnedHandle token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.receive())) return false;
    TOKEN_ELEVATION_TYPE type = TokenElevationTypeDefault;
    DWORD size = 0;
    const bool known = GetTokenInformation(token.get(), TokenElevationType, &type, sizeof type, &size) != 0;
    if (known && type != TokenElevationTypeFull) return false;
    return accountControlOn();
}

// Neither the token's elevation nor the policy changes while the process runs: read once, at the
// first question (-1 until then; threads that ask at once read the same answer).
volatile LONG gElevated = -1;

}  // namespace

bool processElevated() {
    LONG elevated = gElevated;
    if (elevated < 0) {
        elevated = readElevation() ? 1 : 0;
        InterlockedExchange(&gElevated, elevated);
    }
    return elevated != 0;
}

bool renameFolder(const char* from, const char* to) {
    return MoveFileExW(wide(from).c_str(), wide(to).c_str(), 0) != 0;
}

OwnedLock lockFile(const char* path, bool exclusive, bool wait) {
    OwnedHandle h(CreateFileW(wide(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h.valid()) return nullptr;
    OVERLAPPED at{};
    DWORD flags = (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0) | (wait ? 0 : LOCKFILE_FAIL_IMMEDIATELY);
    if (!LockFileEx(h.get(), flags, 0, 1, 0, &at)) return nullptr;
    return OwnedLock(new FileLock{h.take()});
}

void unlockFile(FileLock* lock) {
    if (lock == nullptr) return;
    CloseHandle(lock->handle);
    delete lock;
}

int64_t fileAgeSeconds(const char* path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(wide(path).c_str(), GetFileExInfoStandard, &data)) return -1;
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    const int64_t age = fileTimeSeconds(now) - fileTimeSeconds(data.ftLastWriteTime);
    return age > 0 ? age : 0;
}

bool touchFile(const char* path) {
    const OwnedHandle h(CreateFileW(wide(path).c_str(), FILE_WRITE_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h.valid()) return false;
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    return SetFileTime(h.get(), nullptr, nullptr, &now) != 0;
}

int64_t fileSize(const char* path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(wide(path).c_str(), GetFileExInfoStandard, &data)) return -1;
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return -1;
    return (static_cast<int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

bool fileStamp(const char* path, int64_t* size, int64_t* modified) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(wide(path).c_str(), GetFileExInfoStandard, &data)) return false;
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return false;
    *size = (static_cast<int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    *modified = (static_cast<int64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime;
    return true;
}

bool createCacheFolder(const char* path) { return createFolder(path, true); }

}  // namespace plat
