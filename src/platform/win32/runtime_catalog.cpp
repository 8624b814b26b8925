// Registered Java runtimes on Windows: the JavaSoft keys of the machine's
// registry, read only.
#include <windows.h>

#include <cstring>
#include <cwchar>
#include <initializer_list>
#include <vector>
#include <string>

#include "platform/environment.h"
#include "platform/files.h"
#include "platform/runtime_catalog.h"
#include "platform/utf8.h"
#include "platform/win32/handle.h"

namespace plat {

bool envNamesIgnoreCase() { return true; }

struct RuntimeKey {
    HKEY handle;
};

namespace {

const char kRuntimeRoot[] = "SOFTWARE\\JavaSoft\\Java Runtime Environment\\";

std::wstring wideText(const std::string& text) {
    const std::u16string w = utf8ToUtf16(text.data(), text.size());
    return std::wstring(w.begin(), w.end());
}

bool copyOut(const wchar_t* text, size_t length, char* buf, uint32_t size) {
    const std::string out = utf16ToUtf8(reinterpret_cast<const char16_t*>(text), length);
    if (out.size() + 1 > size) return false;
    std::memcpy(buf, out.c_str(), out.size() + 1);
    return true;
}

}  // namespace

// The JavaSoft keys through the wide-character calls: names and values cross
// the seam as UTF-8.
RuntimeKey* openRuntimeKey(const char* subkeyOrNull) {
    std::string path = kRuntimeRoot;
    if (subkeyOrNull != nullptr) path = path + subkeyOrNull + "\\";
    // No view flag: a 64-bit launcher sees the 64-bit runtimes, a 32-bit one
    // the redirected 32-bit view, each the runtimes it can load.
    HKEY handle = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, wideText(path).c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS)
        return nullptr;
    return new RuntimeKey{handle};
}

bool readRuntimeString(RuntimeKey* key, const char* valueName, char* buf, uint32_t size) {
    if (key == nullptr || size == 0) return false;
    const std::wstring name = wideText(valueName);
    DWORD type = 0;
    DWORD bytes = 0;
    if (RegQueryValueExW(key->handle, name.c_str(), nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS || type != REG_SZ)
        return false;
    std::wstring value(bytes / sizeof(wchar_t) + 1, L'\0');
    DWORD length = bytes;
    if (RegQueryValueExW(key->handle, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&value[0]), &length) !=
            ERROR_SUCCESS ||
        type != REG_SZ)
        return false;
    // A stored string need not carry its terminator; it ends at the first NUL
    // or at its length. A value longer than the buffer counts as absent.
    size_t units = length / sizeof(wchar_t);
    while (units > 0 && value[units - 1] == L'\0') --units;
    return copyOut(value.c_str(), units, buf, size);
}

bool enumRuntimeSubkey(RuntimeKey* key, uint32_t index, char* name, uint32_t size) {
    if (key == nullptr) return false;
    wchar_t buf[256];  // the longest key name the registry allows, and its NUL
    DWORD length = 256;
    if (RegEnumKeyExW(key->handle, index, buf, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
        return false;
    return copyOut(buf, length, name, size);
}

void closeRuntimeKey(RuntimeKey* key) {
    if (key == nullptr) return;
    RegCloseKey(key->handle);
    delete key;
}

}  // namespace plat

// The wider search: any hive and view, read with the wide-character calls and
// handed over as UTF-8.
namespace plat {

namespace {

constexpr int kWidePathSize = 32768;

bool toWide(const char* utf8, wchar_t* out, int size) {
    return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, out, size) > 0;
}

bool toUtf8(const wchar_t* wide, char* out, uint32_t size) {
    return WideCharToMultiByte(CP_UTF8, 0, wide, -1, out, static_cast<int>(size), nullptr, nullptr) > 0;
}

// The flag that opens the view of the other bitness: a 64-bit launcher asks
// for the 32-bit view and a 32-bit one for the 64-bit view.
REGSAM otherViewFlag() { return sizeof(void*) == 8 ? KEY_WOW64_32KEY : KEY_WOW64_64KEY; }

}  // namespace

bool hasRegistry() { return true; }

OwnedKey openRegistryKey(Hive hive, RegistryView view, const char* path) {
    std::vector<wchar_t> widePathBuffer(kWidePathSize);  // on the heap: 64 KB each
    wchar_t* const widePath = widePathBuffer.data();
    if (!toWide(path, widePath, kWidePathSize)) return nullptr;
    const HKEY root = hive == Hive::LocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
    const REGSAM access = KEY_READ | (view == RegistryView::Other ? otherViewFlag() : 0);
    HKEY handle = nullptr;
    if (RegOpenKeyExW(root, widePath, 0, access, &handle) != ERROR_SUCCESS) return nullptr;
    return OwnedKey(new RuntimeKey{handle});
}

bool readRegistryString(RuntimeKey* key, const char* valueName, char* buf, uint32_t size) {
    if (key == nullptr || size == 0) return false;
    wchar_t wideName[256];
    if (!toWide(valueName, wideName, 256)) return false;
    std::vector<wchar_t> valueBuffer(kWidePathSize);  // on the heap: 64 KB each
    wchar_t* const value = valueBuffer.data();
    DWORD type = 0;
    DWORD bytes = (kWidePathSize - 1) * sizeof(wchar_t);  // room for a terminator the value may lack
    const LONG result = RegQueryValueExW(key->handle, wideName, nullptr, &type, reinterpret_cast<BYTE*>(value), &bytes);
    if (result != ERROR_SUCCESS || type != REG_SZ) return false;
    value[bytes / sizeof(wchar_t)] = L'\0';
    return toUtf8(value, buf, size);
}

bool enumRegistrySubkey(RuntimeKey* key, uint32_t index, char* name, uint32_t size) {
    if (key == nullptr) return false;
    wchar_t wideName[256];  // the registry's own limit for a key name
    DWORD length = 256;
    if (RegEnumKeyExW(key->handle, index, wideName, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
        return false;
    return toUtf8(wideName, name, size);
}

int32_t readFileHead(const char* path, uint8_t* buf, uint32_t size) {
    std::vector<wchar_t> widePathBuffer(kWidePathSize);  // on the heap: 64 KB each
    wchar_t* const widePath = widePathBuffer.data();
    if (!toWide(path, widePath, kWidePathSize)) return -1;
    const OwnedHandle file(CreateFileW(widePath, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                       nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) return -1;
    uint32_t total = 0;
    while (total < size) {
        DWORD got = 0;
        if (!ReadFile(file.get(), buf + total, size - total, &got, nullptr) || got == 0) break;
        total += got;
    }
    return static_cast<int32_t>(total);
}

bool finalPath(const char* path, char* buf, uint32_t size) {
    std::vector<wchar_t> widePathBuffer(kWidePathSize);  // on the heap: 64 KB each
    wchar_t* const widePath = widePathBuffer.data();
    if (!toWide(path, widePath, kWidePathSize)) return false;
    OwnedHandle file(CreateFileW(widePath, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file.valid()) return false;
    std::vector<wchar_t> resolvedBuffer(kWidePathSize);  // on the heap: 64 KB each
    wchar_t* const resolved = resolvedBuffer.data();
    const DWORD n =
        GetFinalPathNameByHandleW(file.get(), resolved, kWidePathSize, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    file.reset();
    if (n == 0 || n >= kWidePathSize) return false;
    // The answer comes in the long-path form: \\?\C:\... or \\?\UNC\server\share.
    const wchar_t* plain = resolved;
    if (std::wcsncmp(plain, L"\\\\?\\UNC\\", 8) == 0) {
        plain += 6;
        resolved[6] = L'\\';
    } else if (std::wcsncmp(plain, L"\\\\?\\", 4) == 0) {
        plain += 4;
    }
    return toUtf8(plain, buf, size);
}

uint32_t ownLibraryMachine() {
#if defined(__x86_64__)
    return 0x8664;  // IMAGE_FILE_MACHINE_AMD64
#elif defined(__i386__)
    return 0x14C;  // IMAGE_FILE_MACHINE_I386
#elif defined(__aarch64__)
    return 0xAA64;  // IMAGE_FILE_MACHINE_ARM64
#else
    return 0;
#endif
}

namespace {

// The folders only administrators may write: the Windows folder, and the
// Program Files folders as HKLM records them (never the environment's values,
// which the user may set), in both registry views.
bool underProtectedFolder(const wchar_t* path) {
    static wchar_t roots[8][MAX_PATH];
    static int count = -1;
    if (count < 0) {
        count = 0;
        if (GetWindowsDirectoryW(roots[count], MAX_PATH) - 1u < MAX_PATH - 1u) ++count;
        const wchar_t* values[] = {L"ProgramFilesDir", L"ProgramFilesDir (x86)", L"ProgramW6432Dir"};
        for (const REGSAM view : {KEY_WOW64_64KEY, KEY_WOW64_32KEY}) {
            for (const wchar_t* value : values) {
                if (count >= 8) break;
                DWORD bytes = sizeof roots[count] - sizeof(wchar_t);
                if (RegGetValueW(
                        HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion", value,
                        RRF_RT_REG_SZ | (view == KEY_WOW64_64KEY ? RRF_SUBKEY_WOW6464KEY : RRF_SUBKEY_WOW6432KEY),
                        nullptr, roots[count], &bytes) == ERROR_SUCCESS &&
                    roots[count][0] != L'\0')
                    ++count;
            }
        }
    }
    for (int i = 0; i < count; ++i) {
        const size_t n = std::wcslen(roots[i]);
        const bool endsWithSeparator = n > 0 && roots[i][n - 1] == L'\\';
        if (CompareStringOrdinal(path, static_cast<int>(n), roots[i], static_cast<int>(n), TRUE) == CSTR_EQUAL &&
            std::wcslen(path) > n && (endsWithSeparator || path[n] == L'\\'))
            return true;
    }
    return false;
}

}  // namespace

bool pathProtectedFromUser(const char* path) {
    char resolved[kWidePathSize];
    if (!finalPath(path, resolved, sizeof resolved)) return false;
    std::vector<wchar_t> wideResolvedBuffer(kWidePathSize);  // on the heap: 64 KB each
    wchar_t* const wideResolved = wideResolvedBuffer.data();
    if (!toWide(resolved, wideResolved, kWidePathSize)) return false;
    // ".." could lead out of a protected folder after the prefix matched.
    if (std::wcsstr(wideResolved, L"\\..\\") != nullptr) return false;
    return underProtectedFolder(wideResolved);
}

const char* const* runtimeFolderRoots() {
    static const char* const none[] = {nullptr};
    return none;
}

}  // namespace plat
