// Folder walks relative to open folder handles, and the run mark.
//
// Each entry is opened relative to the handle of the folder that listed it
// (NtCreateFile with a root handle), with FILE_OPEN_REPARSE_POINT so that a
// link or junction is opened itself, and the opened handle is checked against
// the listing: it must be the same file (its file id) and, to be entered, a
// real folder. Files are deleted through their own handle.
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "platform/held_folder.h"
#include "platform/process.h"
#include "platform/win32/handle.h"
#include "platform/win32/acl.h"

namespace plat {

namespace {

// The few native declarations the walk needs.
struct NtName {
    USHORT length;
    USHORT maximumLength;
    PWSTR buffer;
};
struct NtObjectAttributes {
    ULONG length;
    HANDLE rootDirectory;
    NtName* objectName;
    ULONG attributes;
    PVOID securityDescriptor;
    PVOID securityQualityOfService;
};
struct NtIoStatus {
    union {
        LONG status;
        PVOID pointer;
    };
    ULONG_PTR information;
};
using NtCreateFileFn = LONG(NTAPI*)(PHANDLE, ACCESS_MASK, NtObjectAttributes*, NtIoStatus*, PLARGE_INTEGER, ULONG,
                                    ULONG, ULONG, ULONG, PVOID, ULONG);
using NtQueryDirectoryFileFn = LONG(NTAPI*)(HANDLE, HANDLE, PVOID, PVOID, NtIoStatus*, PVOID, ULONG, ULONG, BOOLEAN,
                                            NtName*, BOOLEAN);

constexpr ULONG kObjCaseInsensitive = 0x40;
constexpr ULONG kFileOpen = 1;
constexpr ULONG kFileDirectoryFile = 0x1;
constexpr ULONG kFileSynchronousIoNonAlert = 0x20;
constexpr ULONG kFileOpenForBackupIntent = 0x4000;
constexpr ULONG kFileOpenReparsePoint = 0x200000;
constexpr ULONG kFileIdBothDirectoryInformation = 37;
constexpr LONG kStatusNoMoreFiles = static_cast<LONG>(0x80000006);
constexpr LONG kStatusObjectNameNotFound = static_cast<LONG>(0xC0000034);
constexpr LONG kStatusObjectPathNotFound = static_cast<LONG>(0xC000003A);
constexpr LONG kStatusSharingViolation = static_cast<LONG>(0xC0000043);
constexpr ULONG kListBufferSize = 64 * 1024;

struct Native {
    NtCreateFileFn createFile = nullptr;
    NtQueryDirectoryFileFn queryDirectory = nullptr;
};

const Native& native() {
    static const Native n = [] {
        Native r;
        HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
        if (ntdll != nullptr) {
            r.createFile =
                reinterpret_cast<NtCreateFileFn>(reinterpret_cast<void*>(GetProcAddress(ntdll, "NtCreateFile")));
            r.queryDirectory = reinterpret_cast<NtQueryDirectoryFileFn>(
                reinterpret_cast<void*>(GetProcAddress(ntdll, "NtQueryDirectoryFile")));
        }
        return r;
    }();
    return n;
}

// UTF-8 to a new UTF-16 text (std::free it), or nullptr. A text that is no
// valid UTF-8 is read in the ANSI code page, which is what the rest of the
// launcher still hands over in places (a folder under a user name with accents).
wchar_t* widen(const char* text) {
    UINT codePage = CP_UTF8;
    int n = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text, -1, nullptr, 0);
    if (n <= 0) {
        codePage = CP_ACP;
        n = MultiByteToWideChar(codePage, 0, text, -1, nullptr, 0);
    }
    if (n <= 0) return nullptr;
    auto* wide = static_cast<wchar_t*>(std::malloc(static_cast<size_t>(n) * sizeof(wchar_t)));
    if (wide == nullptr) return nullptr;
    MultiByteToWideChar(codePage, 0, text, -1, wide, n);
    return wide;
}

// UTF-16 of a given length to a new UTF-8 text (std::free it), or nullptr.
char* narrow(const wchar_t* text, int length) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    if (n < 0) return nullptr;
    auto* out = static_cast<char*>(std::malloc(static_cast<size_t>(n) + 1));
    if (out == nullptr) return nullptr;
    WideCharToMultiByte(CP_UTF8, 0, text, length, out, n, nullptr, nullptr);
    out[n] = '\0';
    return out;
}

// The full path in its \\?\ form, which no length limit applies to.
wchar_t* longPath(const char* path) {
    wchar_t* wide = widen(path);
    if (wide == nullptr) return nullptr;
    const DWORD need = GetFullPathNameW(wide, 0, nullptr, nullptr);
    if (need == 0) {
        std::free(wide);
        return nullptr;
    }
    auto* full = static_cast<wchar_t*>(std::malloc((need + 8) * sizeof(wchar_t)));
    if (full == nullptr || GetFullPathNameW(wide, need, full, nullptr) == 0) {
        std::free(full);
        std::free(wide);
        return nullptr;
    }
    std::free(wide);
    if (std::wcsncmp(full, L"\\\\?\\", 4) == 0) return full;
    auto* out = static_cast<wchar_t*>(std::malloc((need + 16) * sizeof(wchar_t)));
    if (out == nullptr) {
        std::free(full);
        return nullptr;
    }
    if (full[0] == L'\\' && full[1] == L'\\') {
        std::wcscpy(out, L"\\\\?\\UNC\\");
        std::wcscat(out, full + 2);
    } else {
        std::wcscpy(out, L"\\\\?\\");
        std::wcscat(out, full);
    }
    std::free(full);
    return out;
}

struct Identity {
    DWORD attributes = 0;
    uint64_t id = 0;
};

bool identify(HANDLE h, Identity* out) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(h, &info)) return false;
    out->attributes = info.dwFileAttributes;
    out->id = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return true;
}

bool isRealFolder(DWORD attributes) {
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

// The listed name as the system gave it.
struct ListedName {
    const wchar_t* text;
    ULONG bytes;
};

// Opens a listed entry relative to its folder, never through a link.
LONG openRelative(HANDLE root, const DirEntry& entry, ACCESS_MASK access, ULONG share, ULONG options, HANDLE* out) {
    const auto* listed = static_cast<const ListedName*>(entry.native);
    if (native().createFile == nullptr || listed == nullptr) return kStatusObjectNameNotFound;
    NtName name{static_cast<USHORT>(listed->bytes), static_cast<USHORT>(listed->bytes),
                const_cast<PWSTR>(listed->text)};
    NtObjectAttributes attributes{sizeof(NtObjectAttributes), root, &name, kObjCaseInsensitive, nullptr, nullptr};
    NtIoStatus io{};
    *out = nullptr;
    return native().createFile(out, access | SYNCHRONIZE | FILE_READ_ATTRIBUTES, &attributes, &io, nullptr, 0, share,
                               kFileOpen, options | kFileSynchronousIoNonAlert | kFileOpenReparsePoint, nullptr, 0);
}

bool setDeleteDisposition(HANDLE h) {
    FILE_DISPOSITION_INFO disposition;
    disposition.DeleteFile = TRUE;
    return SetFileInformationByHandle(h, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

// Sets a file's attributes through a handle opened with FILE_WRITE_ATTRIBUTES; the times stay.
bool setAttributes(HANDLE h, DWORD attributes) {
    FILE_BASIC_INFO basic{};
    basic.FileAttributes = attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL;
    return SetFileInformationByHandle(h, FileBasicInfo, &basic, sizeof basic) != 0;
}

}  // namespace

struct HeldFolder {
    HANDLE handle;
    uint64_t id;
    bool canDelete;  // opened with delete access
    wchar_t* path;   // the top folder's \\?\ path; nullptr below it
};

namespace {

HeldFolder* makeHeld(HANDLE h, uint64_t id, bool canDelete, wchar_t* path) {
    auto* held = static_cast<HeldFolder*>(std::malloc(sizeof(HeldFolder)));
    if (held == nullptr) {
        CloseHandle(h);
        std::free(path);
        return nullptr;
    }
    *held = HeldFolder{h, id, canDelete, path};
    return held;
}

// Every kind of sharing: other walks (a clean-up child and a start-up sweep,
// two starts counting a cached runtime) may hold the same folders at once.
// What keeps a walk inside its folder is that it works relative to the
// handles it holds and checks every handle it opens, not the sharing.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The folder at a \\?\ path, opened itself rather than what a link names.
HANDLE openTop(const wchar_t* path, bool withDelete) {
    return CreateFileW(path, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE | (withDelete ? DELETE : 0),
                       kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                       nullptr);
}

}  // namespace

OwnedFolder holdFolder(const char* path) {
    wchar_t* full = longPath(path);
    if (full == nullptr) return nullptr;
    // The attributes are read first as well: some systems open what a link
    // names even when asked for the link itself, but still list it as one.
    if (!isRealFolder(GetFileAttributesW(full))) {
        std::free(full);
        return nullptr;
    }
    bool canDelete = true;
    OwnedHandle h(openTop(full, true));
    if (!h.valid()) {
        canDelete = false;
        h.reset(openTop(full, false));
    }
    Identity identity;
    if (!h.valid() || !identify(h.get(), &identity) || !isRealFolder(identity.attributes)) {
        std::free(full);
        return nullptr;
    }
    return OwnedFolder(makeHeld(h.take(), identity.id, canDelete, full));
}

OwnedFolder holdSubfolder(HeldFolder* parent, const DirEntry& entry) {
    OwnedHandle h;
    constexpr ULONG options = kFileDirectoryFile | kFileOpenForBackupIntent;
    bool canDelete = true;
    LONG status = openRelative(parent->handle, entry, FILE_LIST_DIRECTORY | DELETE, kShareAll, options, h.receive());
    if (status == kStatusSharingViolation) {
        // Someone holds it without delete sharing (a process working in it):
        // it can still be walked, only not removed.
        canDelete = false;
        status = openRelative(parent->handle, entry, FILE_LIST_DIRECTORY, kShareAll, options, h.receive());
    }
    if (status < 0) return nullptr;
    Identity identity;
    if (!identify(h.get(), &identity) || !isRealFolder(identity.attributes) ||
        (entry.id != 0 && identity.id != entry.id))
        return nullptr;
    return OwnedFolder(makeHeld(h.take(), identity.id, canDelete, nullptr));
}

bool listHeldFolder(HeldFolder* folder, void (*visit)(const DirEntry&, void*), void* ctx) {
    if (native().queryDirectory == nullptr) return false;
    void* buffer = std::malloc(kListBufferSize);
    if (buffer == nullptr) return false;
    bool restart = true;
    for (;;) {
        NtIoStatus io{};
        const LONG status =
            native().queryDirectory(folder->handle, nullptr, nullptr, nullptr, &io, buffer, kListBufferSize,
                                    kFileIdBothDirectoryInformation, FALSE, nullptr, restart ? TRUE : FALSE);
        restart = false;
        if (status == kStatusNoMoreFiles || status < 0 || io.information == 0) break;
        auto* at = static_cast<unsigned char*>(buffer);
        for (;;) {
            const auto* info = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(at);
            const int chars = static_cast<int>(info->FileNameLength / sizeof(wchar_t));
            const bool dot = (chars == 1 && info->FileName[0] == L'.') ||
                             (chars == 2 && info->FileName[0] == L'.' && info->FileName[1] == L'.');
            if (!dot) {
                char* name = narrow(info->FileName, chars);
                if (name != nullptr) {
                    const ListedName listed{info->FileName, info->FileNameLength};
                    DirEntry entry{name, isRealFolder(info->FileAttributes),
                                   static_cast<uint64_t>(info->FileId.QuadPart), &listed};
                    visit(entry, ctx);
                    std::free(name);
                }
            }
            if (info->NextEntryOffset == 0) break;
            at += info->NextEntryOffset;
        }
    }
    std::free(buffer);
    return true;
}

bool listFolder(const char* path, void (*visit)(const DirEntry&, void*), void* ctx) {
    // A plain listing follows a link at path itself, as any lookup by name does.
    wchar_t* full = longPath(path);
    if (full == nullptr) return false;
    HANDLE h = CreateFileW(full, FILE_LIST_DIRECTORY | SYNCHRONIZE, kShareAll, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    std::free(full);
    if (h == INVALID_HANDLE_VALUE) return false;
    const OwnedFolder folder(makeHeld(h, 0, false, nullptr));
    return folder && listHeldFolder(folder.get(), visit, ctx);
}

namespace {

// Windows refuses to delete a read-only file, where POSIX needs only the folder's permission:
// the attribute is cleared first, on the same file (its id checked once more), never through
// a link.
bool clearReadOnly(HeldFolder* folder, const DirEntry& entry, const Identity& identity) {
    if ((identity.attributes & FILE_ATTRIBUTE_READONLY) == 0) return false;
    HANDLE h = nullptr;
    if (openRelative(folder->handle, entry, FILE_WRITE_ATTRIBUTES, kShareAll, kFileOpenForBackupIntent, &h) < 0)
        return false;
    Identity again;
    const bool cleared = identify(h, &again) && again.id == identity.id &&
                         setAttributes(h, identity.attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
    CloseHandle(h);
    return cleared;
}

}  // namespace

Removal removeEntry(HeldFolder* folder, const DirEntry& entry) {
    OwnedHandle h;
    const LONG status = openRelative(folder->handle, entry, DELETE, kShareAll, kFileOpenForBackupIntent, h.receive());
    if (status == kStatusObjectNameNotFound || status == kStatusObjectPathNotFound) return Removal::Done;
    if (status == kStatusSharingViolation || status < 0) return Removal::Busy;
    Identity identity;
    Removal result = Removal::Busy;
    if (!identify(h.get(), &identity) || isRealFolder(identity.attributes) ||
        (entry.id != 0 && identity.id != entry.id)) {
        result = Removal::Refused;
    } else if (setDeleteDisposition(h.get()) ||
               (clearReadOnly(folder, entry, identity) && setDeleteDisposition(h.get()))) {
        result = Removal::Done;
    }
    return result;
}

void releaseFolder(HeldFolder* folder) {
    if (folder == nullptr) return;
    CloseHandle(folder->handle);
    std::free(folder->path);
    std::free(folder);
}

bool removeHeldFolder(OwnedFolder owned) {
    HeldFolder* const folder = owned.take();
    if (folder == nullptr) return false;
    bool removed = false;
    if (folder->canDelete) {
        removed = setDeleteDisposition(folder->handle);
    } else if (folder->path != nullptr) {
        // Held without delete access (someone else had it open then): opened
        // once more by path, and removed only when it is still the same folder.
        CloseHandle(folder->handle);
        folder->handle = openTop(folder->path, true);
        Identity identity;
        if (folder->handle != INVALID_HANDLE_VALUE && identify(folder->handle, &identity) &&
            isRealFolder(identity.attributes) && identity.id == folder->id)
            removed = setDeleteDisposition(folder->handle);
        if (folder->handle == INVALID_HANDLE_VALUE) folder->handle = nullptr;
    }
    if (folder->handle != nullptr) CloseHandle(folder->handle);
    folder->handle = nullptr;
    std::free(folder->path);
    std::free(folder);
    return removed;
}

namespace {
HANDLE gRunMark = INVALID_HANDLE_VALUE;  // held until the process ends
}

bool markFolder(const char* path) {
    const size_t n = std::strlen(path) + std::strlen(kRunMarkName) + 2;
    auto* name = static_cast<char*>(std::malloc(n));
    if (name == nullptr) return false;
    std::strcpy(name, path);
    std::strcat(name, "\\");
    std::strcat(name, kRunMarkName);
    wchar_t* full = longPath(name);
    std::free(name);
    if (full == nullptr) return false;
    // No delete sharing: while this process lives, nobody can open the mark
    // for deleting it, which is what tells a sweep that its owner still runs.
    // The handle is not inherited, so it dies with this process alone.
    HANDLE h = CreateFileW(full, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr);
    std::free(full);
    if (h == INVALID_HANDLE_VALUE) return false;
    char text[16];
    const int len = wsprintfA(text, "%lu\r\n", GetCurrentProcessId());
    DWORD written = 0;
    WriteFile(h, text, static_cast<DWORD>(len), &written, nullptr);
    gRunMark = h;
    return true;
}

void releaseRunMark() {
    if (gRunMark != INVALID_HANDLE_VALUE) CloseHandle(gRunMark);
    gRunMark = INVALID_HANDLE_VALUE;
}

bool markAbandoned(HeldFolder* folder) {
    static wchar_t markName[] = L".carrier-lock";
    const ListedName listed{markName, static_cast<ULONG>(std::wcslen(markName) * sizeof(wchar_t))};
    const DirEntry entry{kRunMarkName, false, 0, &listed};
    OwnedHandle h;
    const LONG status = openRelative(folder->handle, entry, DELETE, kShareAll, 0, h.receive());
    if (status < 0) return false;
    // An empty mark is one still being made.
    Identity identity;
    LARGE_INTEGER size;
    return identify(h.get(), &identity) && (identity.attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
           (identity.attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0 && GetFileSizeEx(h.get(), &size) &&
           size.QuadPart > 0;
}

bool heldFolderOwnedByUser(HeldFolder* folder) { return ownedByProcessUser(folder->handle); }

}  // namespace plat

// The system's random source (RtlGenRandom), exported by advapi32 under this name.
extern "C" BOOLEAN WINAPI SystemFunction036(PVOID buffer, ULONG length);

namespace plat {

bool randomBits(uint64_t* value) { return SystemFunction036(value, sizeof *value) != FALSE; }

}  // namespace plat
