// Windows has no exec: the new start is a child that shares this process's console and
// standard handles; this process waits for it and hands back its status.
#include "platform/restart.h"

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>

#include "platform/utf8.h"
#include "platform/win32/handle.h"

namespace plat {

namespace {

constexpr wchar_t kMark[] = L"CARRIER_START_REPEATED";
constexpr size_t kMarkLength = sizeof kMark / sizeof kMark[0] - 1;

// What the start found: the launch changes the environment (PATH among others) and may
// change the working folder on its way, and the new start begins where this one began.
std::wstring* gEnvironment = nullptr;  // the block, each entry with its terminator
std::wstring* gFolder = nullptr;
bool gRepeated = false;
HANDLE gChild = nullptr;  // the new start, while this process waits for it

// True when the entry's name sorts behind the mark's, as the system sorts a block: by name,
// without regard to case.
bool sortsBehindMark(const wchar_t* entry) {
    for (size_t i = 0;; ++i) {
        wchar_t c = entry[i] == L'=' ? L'\0' : entry[i];
        if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
        const wchar_t m = i < kMarkLength ? kMark[i] : L'\0';
        if (c != m) return c > m;
        if (c == L'\0') return false;  // the same name
    }
}

// The environment the start found, with the mark in its place.
std::wstring markedEnvironment() {
    std::wstring block;
    block.reserve(gEnvironment->size() + kMarkLength + 4);
    bool marked = false;
    for (size_t at = 0; at < gEnvironment->size();) {
        const wchar_t* entry = gEnvironment->c_str() + at;
        const size_t length = std::wcslen(entry);
        // Entries of the drives' folders ("=C:=C:\...") lead the block.
        if (!marked && entry[0] != L'=' && sortsBehindMark(entry)) {
            block.append(kMark).append(L"=1", 3);
            marked = true;
        }
        block.append(entry, length + 1);
        at += length + 1;
    }
    if (!marked) block.append(kMark).append(L"=1", 3);
    block.push_back(L'\0');
    return block;
}

// Console events reach the new start itself, which shares the console. This process stays to
// hand on the new start's status: a close, log-off or shut-down, which ends it once this
// returns, waits for the new start for as long as the system allows.
BOOL WINAPI outlastChild(DWORD event) {
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT)
        WaitForSingleObject(gChild, INFINITE);
    return TRUE;
}

}  // namespace

void rememberStart(char**) {
    if (GetEnvironmentVariableW(kMark, nullptr, 0) != 0) {
        gRepeated = true;
        SetEnvironmentVariableW(kMark, nullptr);
        return;  // never repeated again
    }
    wchar_t* strings = GetEnvironmentStringsW();
    if (strings == nullptr) return;
    const wchar_t* end = strings;
    while (*end != L'\0') end += std::wcslen(end) + 1;
    gEnvironment = new std::wstring(strings, static_cast<size_t>(end - strings));
    FreeEnvironmentStringsW(strings);
    const DWORD units = GetCurrentDirectoryW(0, nullptr);
    if (units == 0) return;
    gFolder = new std::wstring(units, L'\0');
    const DWORD n = GetCurrentDirectoryW(units, &(*gFolder)[0]);
    if (n == 0 || n >= units) {
        delete gFolder;
        gFolder = nullptr;
        return;
    }
    gFolder->resize(n);
}

bool mayRepeatStart() { return !gRepeated && gEnvironment != nullptr && gFolder != nullptr; }

bool repeatStart(const char* program, int32_t* code) {
    if (!mayRepeatStart()) return false;
    const std::u16string wideProgram = utf8ToUtf16(program, std::strlen(program));
    if (wideProgram.empty()) return false;
    const std::wstring application(wideProgram.begin(), wideProgram.end());
    // The command line as given; CreateProcessW may write into its copy.
    std::wstring commandLine = GetCommandLineW();
    std::wstring environment = markedEnvironment();

    // The standard handles are the only handles the new start inherits. A console handle of
    // Windows 7 is no kernel handle and cannot be listed; the new start reaches it through the
    // console it shares. A handle given twice (output and error alike) is listed once.
    // A handle that cannot be passed on is none for the new start.
    HANDLE own[3] = {GetStdHandle(STD_INPUT_HANDLE), GetStdHandle(STD_OUTPUT_HANDLE), GetStdHandle(STD_ERROR_HANDLE)};
    HANDLE inherited[3];
    DWORD count = 0;
    for (HANDLE& h : own) {
        if (h == nullptr || h == INVALID_HANDLE_VALUE || (reinterpret_cast<uintptr_t>(h) & 3) == 3) continue;
        bool listed = false;
        for (DWORD i = 0; i < count; ++i) listed = listed || inherited[i] == h;
        if (listed) continue;
        if (SetHandleInformation(h, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT))
            inherited[count++] = h;
        else
            h = nullptr;
    }

    STARTUPINFOEXW si;
    std::memset(&si, 0, sizeof si);
    si.StartupInfo.cb = sizeof si;
    // The window this start was asked to show in, for the new start's first window.
    STARTUPINFOW given;
    std::memset(&given, 0, sizeof given);
    given.cb = sizeof given;
    GetStartupInfoW(&given);
    if ((given.dwFlags & STARTF_USESHOWWINDOW) != 0) {
        si.StartupInfo.dwFlags |= STARTF_USESHOWWINDOW;
        si.StartupInfo.wShowWindow = given.wShowWindow;
    }
    DWORD flags = CREATE_UNICODE_ENVIRONMENT;
    std::string attributeSpace;
    if (count > 0) {
        si.StartupInfo.dwFlags |= STARTF_USESTDHANDLES;
        si.StartupInfo.hStdInput = own[0];
        si.StartupInfo.hStdOutput = own[1];
        si.StartupInfo.hStdError = own[2];
        SIZE_T size = 0;
        InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        attributeSpace.assign(size, '\0');
        auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(&attributeSpace[0]);
        if (!InitializeProcThreadAttributeList(attributes, 1, 0, &size)) return false;
        if (!UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                       count * sizeof(HANDLE), nullptr, nullptr)) {
            DeleteProcThreadAttributeList(attributes);
            return false;
        }
        si.lpAttributeList = attributes;
        flags |= EXTENDED_STARTUPINFO_PRESENT;
    }

    // What this start wrote comes before what the new one writes.
    std::fflush(nullptr);
    PROCESS_INFORMATION pi;
    std::memset(&pi, 0, sizeof pi);
    const BOOL started =
        CreateProcessW(application.c_str(), &commandLine[0], nullptr, nullptr, count > 0 ? TRUE : FALSE, flags,
                       &environment[0], gFolder->c_str(), &si.StartupInfo, &pi);
    if (si.lpAttributeList != nullptr) DeleteProcThreadAttributeList(si.lpAttributeList);
    if (!started) return false;
    const OwnedHandle thread(pi.hThread);
    const OwnedHandle child(pi.hProcess);
    gChild = child.get();
    SetConsoleCtrlHandler(outlastChild, TRUE);
    WaitForSingleObject(child.get(), INFINITE);
    DWORD status = 1;
    GetExitCodeProcess(child.get(), &status);
    *code = static_cast<int32_t>(status);
    return true;
}

bool holdBackOutput() { return false; }

HeldOutput releaseHeldOutput() { return HeldOutput{}; }

void showHeldOutput(const HeldOutput&) {}

}  // namespace plat
