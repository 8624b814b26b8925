// Windows: every call is the UTF-16 (W) form; texts cross the seam as UTF-8.
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/limits.h"
#include "platform/process.h"
#include "platform/texts.h"
#include "platform/ui.h"

#include <windows.h>
#include <io.h>
#include <shellapi.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/utf8.h"
#include "platform/win32/acl.h"
#include "platform/win32/handle.h"

namespace plat {

namespace {

std::wstring wide(const char* text) {
    const std::u16string w = utf8ToUtf16(text, std::strlen(text));
    return std::wstring(w.begin(), w.end());
}

std::string narrow(const wchar_t* text, size_t length) {
    return utf16ToUtf8(reinterpret_cast<const char16_t*>(text), length);
}

// Copies text into buf when it fits with its terminator; the length, or 0.
uint32_t copyOut(const std::string& text, char* buf, uint32_t size) {
    if (text.size() + 1 > size) return 0;
    std::memcpy(buf, text.c_str(), text.size() + 1);
    return static_cast<uint32_t>(text.size());
}

}  // namespace

char pathSeparator() { return '\\'; }
char listSeparator() { return ';'; }

uint32_t lastError() { return GetLastError(); }

bool lastErrorIsExists() {
    const DWORD e = GetLastError();
    return e == ERROR_ALREADY_EXISTS || e == ERROR_FILE_EXISTS;
}

uint32_t moduleFileName(char* buf, uint32_t size) {
    if (size == 0) return 0;
    wchar_t path[kMaxPathUnits];
    DWORD n = GetModuleFileNameW(nullptr, path, kMaxPathUnits);
    if (n == 0) return 0;
    // A path that does not fit comes back cut to the buffer, terminator included.
    if (n >= kMaxPathUnits) n = kMaxPathUnits - 1;
    std::string text = narrow(path, n);
    if (text.size() + 1 > size) text.resize(size - 1);
    std::memcpy(buf, text.c_str(), text.size() + 1);
    return static_cast<uint32_t>(text.size());
}

const char* commandText() {
    // The text behind the program name, skipped as the C runtime skips it for
    // WinMain: up to the first blank outside quotes, then the blanks.
    static std::string text;
    const wchar_t* p = GetCommandLineW();
    bool quoted = false;
    while (*p > L' ' || (*p != L'\0' && quoted)) {
        if (*p == L'"') quoted = !quoted;
        ++p;
    }
    while (*p != L'\0' && *p <= L' ') ++p;
    text = narrow(p, std::wcslen(p));
    return text.c_str();
}

bool MappedFile::open(const char* path) {
    close();
    HANDLE file = CreateFileW(wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    file_ = reinterpret_cast<intptr_t>(file);
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file, &size)) return false;
    // The length is a signed 32-bit value: a larger file is refused before it
    // is mapped, on 32-bit and 64-bit launchers alike.
    if (size.QuadPart > kMaxMappedLength) {
        tooLarge_ = true;
        return false;
    }
    HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    if (mapping == nullptr) return false;
    mapping_ = reinterpret_cast<intptr_t>(mapping);
    const void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
    if (view == nullptr) return false;
    view_ = static_cast<const uint8_t*>(view);
    viewSize_ = static_cast<uint64_t>(size.QuadPart);
    length_ = static_cast<int32_t>(size.QuadPart);
    return true;
}

void MappedFile::close() {
    if (view_ != nullptr) UnmapViewOfFile(view_);
    if (mapping_ != 0) CloseHandle(reinterpret_cast<HANDLE>(mapping_));
    if (file_ != -1) CloseHandle(reinterpret_cast<HANDLE>(file_));
    view_ = nullptr;
    mapping_ = 0;
    file_ = -1;
    viewSize_ = 0;
    length_ = -1;
    tooLarge_ = false;
}

namespace {

// A path the VM reads in its options: the ANSI code page, no character left
// out or replaced by a look-alike.
bool inCodePage(const std::wstring& path, std::string* out) {
    if (path.empty()) {
        out->clear();
        return true;
    }
    for (wchar_t c : path) {
        // Characters outside the Basic Multilingual Plane break the VM's class path.
        if (c >= 0xD800 && c <= 0xDFFF) return false;
    }
    BOOL usedDefault = FALSE;
    const int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, path.c_str(), static_cast<int>(path.size()),
                                      nullptr, 0, nullptr, &usedDefault);
    if (n <= 0 || usedDefault) return false;
    std::string bytes(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, path.c_str(), static_cast<int>(path.size()), &bytes[0], n,
                        nullptr, &usedDefault);
    if (usedDefault) return false;
    *out = bytes;
    return true;
}

// The short (8.3) form of an existing path, or empty where the volume keeps none.
std::wstring shortForm(const std::wstring& path) {
    const DWORD need = GetShortPathNameW(path.c_str(), nullptr, 0);
    if (need == 0) return std::wstring();
    std::wstring out(need, L'\0');
    const DWORD n = GetShortPathNameW(path.c_str(), &out[0], need);
    if (n == 0 || n >= need) return std::wstring();
    out.resize(n);
    return out;
}

}  // namespace

bool jvmPath(const char* path, std::string* out) {
    const std::wstring w = wide(path);
    if (inCodePage(w, out)) return true;
    const std::wstring shortPath = shortForm(w);
    return !shortPath.empty() && inCodePage(shortPath, out);
}

std::string jvmText(const char* text) {
    const std::wstring w = wide(text);
    if (w.empty()) return std::string();
    const int n = WideCharToMultiByte(CP_ACP, 0, w.c_str(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    if (n <= 0) return std::string(text);
    std::string bytes(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_ACP, 0, w.c_str(), static_cast<int>(w.size()), &bytes[0], n, nullptr, nullptr);
    return bytes;
}

// Texts that cross this seam are UTF-8 already.
std::string jvmTextFromUtf8(const char* text) { return jvmText(text); }

std::u16string javaChars(const char* text) { return utf8ToUtf16(text, std::strlen(text)); }

std::u16string javaCharsFromUtf8(const char* text) { return utf8ToUtf16(text, std::strlen(text)); }

uint32_t tempPath(char* buf, uint32_t size, uint32_t maxUnits) {
    std::wstring path(maxUnits, L'\0');
    const DWORD n = GetTempPathW(maxUnits, &path[0]);
    if (n == 0 || n >= maxUnits) return n;
    path.resize(n);
    // Elevated, a temporary path the user's ordinary processes could change gives way to the
    // system's own (Temp in the Windows folder, where users may add names but remove none).
    if (processElevated()) {
        char checked[kMaxPath];
        if (!trustedForElevated(narrow(path.c_str(), path.size()).c_str(), checked, sizeof checked)) {
            std::wstring system(MAX_PATH, L'\0');
            const UINT length = GetSystemWindowsDirectoryW(&system[0], MAX_PATH);
            if (length == 0 || length >= MAX_PATH) return 0;
            system.resize(length);
            if (system.back() != L'\\') system += L'\\';
            system += L"Temp\\";
            if (system.size() >= maxUnits) return static_cast<DWORD>(system.size() + 1);
            path = system;
        }
    }
    // A temporary path the VM cannot read is given in its short form, which names
    // the same folder; without one the path stays and the launcher refuses it.
    std::string readable;
    if (!inCodePage(path, &readable)) {
        const std::wstring shortPath = shortForm(path);
        if (!shortPath.empty() && inCodePage(shortPath, &readable)) path = shortPath;
    }
    const std::string text = narrow(path.c_str(), path.size());
    if (copyOut(text, buf, size) == 0) return 0;
    return static_cast<uint32_t>(path.size());
}

bool isDirectory(const char* path) {
    const DWORD a = GetFileAttributesW(wide(path).c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool pathExists(const char* path) { return GetFileAttributesW(wide(path).c_str()) != INVALID_FILE_ATTRIBUTES; }

bool createFolder(const char* path, bool privateFolder) {
    const std::wstring w = wide(path);
    if (!privateFolder) return CreateDirectoryW(w.c_str(), nullptr) != 0;
    std::vector<uint8_t> descriptor = privateFolderDescriptor(processElevated());
    if (descriptor.empty()) return false;
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor.data(), FALSE};
    return CreateDirectoryW(w.c_str(), &attributes) != 0;
}

void setHidden(const char* path) { SetFileAttributesW(wide(path).c_str(), FILE_ATTRIBUTE_HIDDEN); }

bool removeFolder(const char* path) { return RemoveDirectoryW(wide(path).c_str()) != 0; }

bool deleteFile(const char* path) {
    // A link to a folder (symbolic link or junction) is removed as a folder
    // entry; that removes the link, never what it points to.
    const std::wstring w = wide(path);
    const DWORD a = GetFileAttributesW(w.c_str());
    if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && (a & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return RemoveDirectoryW(w.c_str()) != 0;
    return DeleteFileW(w.c_str()) != 0;
}

void makeWritable(const char* path) {
    const std::wstring w = wide(path);
    const DWORD a = GetFileAttributesW(w.c_str());
    if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_READONLY) != 0)
        SetFileAttributesW(w.c_str(), a & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
}

void markExecutable(const char*) {}

bool writeWholeFile(const char* path, const void* data, uint32_t size) {
    OwnedHandle h(CreateFileW(wide(path).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, CREATE_ALWAYS, 0, nullptr));
    if (!h.valid()) return false;
    DWORD written = 0;
    const BOOL ok = WriteFile(h.get(), data, size, &written, nullptr);
    const DWORD err = GetLastError();
    h.reset();
    SetLastError(err);
    return ok != 0 && written == size;
}

bool OutputFile::create(const char* path) {
    close();
    HANDLE h = CreateFileW(wide(path).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, CREATE_ALWAYS, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    handle_ = h;
    return true;
}

bool OutputFile::write(const void* data, uint32_t size) {
    DWORD written = 0;
    return WriteFile(static_cast<HANDLE>(handle_), data, size, &written, nullptr) != 0 && written == size;
}

bool OutputFile::close() {
    if (handle_ == nullptr) return true;
    const DWORD err = GetLastError();
    const bool ok = CloseHandle(static_cast<HANDLE>(handle_)) != 0;
    handle_ = nullptr;
    if (ok) SetLastError(err);
    return ok;
}

uint32_t tickCountMs() { return GetTickCount(); }

uint32_t processId() { return GetCurrentProcessId(); }

int64_t perfCounter() {
    LARGE_INTEGER v;
    QueryPerformanceCounter(&v);
    return v.QuadPart;
}

int64_t perfFrequency() {
    LARGE_INTEGER v;
    QueryPerformanceFrequency(&v);
    return v.QuadPart;
}

void sleepMs(uint32_t ms) { Sleep(ms); }

uint32_t getEnv(const char* name, char* buf, uint32_t size) {
    const std::wstring key = wide(name);
    std::wstring value(64, L'\0');
    DWORD n = GetEnvironmentVariableW(key.c_str(), &value[0], static_cast<DWORD>(value.size()));
    while (n >= value.size()) {
        value.assign(n, L'\0');
        n = GetEnvironmentVariableW(key.c_str(), &value[0], static_cast<DWORD>(value.size()));
    }
    if (n == 0) return 0;
    const std::string text = narrow(value.c_str(), n);
    if (text.size() + 1 > size) return static_cast<uint32_t>(text.size() + 1);
    return copyOut(text, buf, size);
}

bool setEnv(const char* name, const char* value) {
    return SetEnvironmentVariableW(wide(name).c_str(), wide(value).c_str()) != 0;
}

bool clearClasspathEnv(const char* name) { return SetEnvironmentVariableW(wide(name).c_str(), L"") != 0; }

bool removeEnv(const char* name) { return SetEnvironmentVariableW(wide(name).c_str(), nullptr) != 0; }

const char* vmLibraryPathVariable() { return nullptr; }

bool setCurrentFolder(const char* path) { return SetCurrentDirectoryW(wide(path).c_str()) != 0; }

uint32_t currentFolder(char* buf, uint32_t size) {
    std::wstring folder(kMaxPathUnits, L'\0');
    DWORD n = GetCurrentDirectoryW(static_cast<DWORD>(folder.size()), &folder[0]);
    if (n >= folder.size()) {
        folder.assign(n, L'\0');
        n = GetCurrentDirectoryW(static_cast<DWORD>(folder.size()), &folder[0]);
    }
    if (n == 0 || n >= folder.size()) return 0;
    return copyOut(narrow(folder.c_str(), n), buf, size);
}

bool Process::start(const char* const* argv, uint32_t flags) {
    close();
    if (argv == nullptr || argv[0] == nullptr) return false;
    // The command text the launcher splits itself: a token with a blank, or any
    // path, goes in quotes, and a quote cannot be carried at all (no Windows
    // file name holds one).
    std::wstring commandLine;
    for (const char* const* a = argv; *a != nullptr; ++a) {
        if (std::strchr(*a, '"') != nullptr) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return false;
        }
        const bool quote = a == argv || **a == '\0' || std::strpbrk(*a, " \t\\") != nullptr;
        if (a != argv) commandLine += L' ';
        if (quote) commandLine += L'"';
        commandLine += wide(*a);
        if (quote) commandLine += L'"';
    }
    STARTUPINFOW si;
    std::memset(&si, 0, sizeof si);
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
    si.wShowWindow = SW_SHOWNORMAL;
    // A detached child (the clean-up child) outlives the launcher: it inherits no handle at all
    // and gets no standard handles, so a file the launcher's output was redirected to is free
    // the moment the launcher ends. Other children share the launcher's standard handles.
    const bool detached = (flags & kDetached) != 0;
    si.hStdInput = detached ? nullptr : GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = detached ? nullptr : GetStdHandle(STD_OUTPUT_HANDLE);
    si.hStdError = detached ? nullptr : GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION pi;
    std::memset(&pi, 0, sizeof pi);
    // CreateProcessW may write into the command line; the string is its own copy.
    if (!CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, detached ? FALSE : TRUE, flags, nullptr, nullptr,
                        &si, &pi))
        return false;
    const OwnedHandle thread(pi.hThread);  // the child's first thread: not needed here
    handle_ = reinterpret_cast<intptr_t>(pi.hProcess);
    waitable_ = true;
    return true;
}

int Process::wait() {
    if (handle_ == 0 || !waitable_) return -1;
    WaitForSingleObject(reinterpret_cast<HANDLE>(handle_), INFINITE);
    DWORD code = 0;
    return GetExitCodeProcess(reinterpret_cast<HANDLE>(handle_), &code) ? static_cast<int>(code) : -1;
}

void waitProcessEnd(uint32_t id, uint32_t timeoutMs) {
    const OwnedHandle process(OpenProcess(SYNCHRONIZE, FALSE, id));
    if (process.valid()) WaitForSingleObject(process.get(), timeoutMs);
}

void Process::close() {
    if (handle_ != 0) CloseHandle(reinterpret_cast<HANDLE>(handle_));
    handle_ = 0;
    waitable_ = false;
}

namespace {
// A critical section needs no handle; it lives as long as the process.
CRITICAL_SECTION gExitLock;
}  // namespace

void createExitLock() { InitializeCriticalSection(&gExitLock); }

void enterExitLock() { EnterCriticalSection(&gExitLock); }

void endProcessNow(int32_t code) {
    std::fflush(nullptr);
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(code));
    for (;;) Sleep(INFINITE);
}

void setStdErrorHandleToOutput() { SetStdHandle(STD_ERROR_HANDLE, GetStdHandle(STD_OUTPUT_HANDLE)); }

int fileNumber(FILE* f) { return _fileno(f); }

int duplicateDescriptor(int from, int to) { return _dup2(from, to); }

Library::~Library() {
    if (handle_ != nullptr) FreeLibrary(static_cast<HMODULE>(handle_));
}

bool Library::load(const char* path) {
    if (handle_ != nullptr) FreeLibrary(static_cast<HMODULE>(handle_));
    handle_ = reinterpret_cast<void*>(LoadLibraryW(wide(path).c_str()));
    return handle_ != nullptr;
}

void* Library::symbol(const char* name) const {
    if (handle_ == nullptr) return nullptr;
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
}

namespace {
struct ThreadStart {
    unsigned (*body)(void*);
    void* arg;
};
DWORD WINAPI threadMain(LPVOID p) {
    ThreadStart start = *static_cast<ThreadStart*>(p);
    HeapFree(GetProcessHeap(), 0, p);
    return start.body(start.arg);
}
}  // namespace

bool startThread(unsigned (*body)(void*), void* arg) {
    auto* start = static_cast<ThreadStart*>(HeapAlloc(GetProcessHeap(), 0, sizeof(ThreadStart)));
    if (start == nullptr) return false;
    start->body = body;
    start->arg = arg;
    // Nothing waits for the thread; its handle is not needed.
    const OwnedHandle h(CreateThread(nullptr, 0, threadMain, start, 0, nullptr));
    if (!h.valid()) {
        HeapFree(GetProcessHeap(), 0, start);
        return false;
    }
    return true;
}

bool Worker::start(unsigned (*body)(void*), void* arg) {
    join();
    auto* start = static_cast<ThreadStart*>(HeapAlloc(GetProcessHeap(), 0, sizeof(ThreadStart)));
    if (start == nullptr) return false;
    start->body = body;
    start->arg = arg;
    handle_ = CreateThread(nullptr, 0, threadMain, start, 0, nullptr);
    if (handle_ == nullptr) HeapFree(GetProcessHeap(), 0, start);
    if (handle_ != nullptr) state_.store(1);
    return handle_ != nullptr;
}

void Worker::joinThread() {
    WaitForSingleObject(handle_, INFINITE);
    CloseHandle(handle_);
    handle_ = nullptr;
}

namespace {

volatile LONG gStopSignal = 0;

// The console's events as the java command maps them: Ctrl-C is SIGINT (2), the console
// closed, log-off and shut-down are SIGTERM (15). Ctrl-Break keeps its default.
BOOL WINAPI onConsoleEvent(DWORD event) {
    LONG signal = 0;
    if (event == CTRL_C_EVENT) signal = 2;
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) signal = 15;
    if (signal == 0) return FALSE;
    InterlockedCompareExchange(&gStopSignal, signal, 0);
    // The system ends the process once this returns from a close, log-off or shut-down:
    // the launch is given a moment to reach its next step and end itself.
    if (signal == 15) Sleep(4000);
    return TRUE;
}

}  // namespace

void catchStopSignals() { SetConsoleCtrlHandler(onConsoleEvent, TRUE); }

int stopSignal() { return static_cast<int>(gStopSignal); }

int stopExitCode(int signal) { return 128 + signal; }

void releaseStopSignals() { SetConsoleCtrlHandler(onConsoleEvent, FALSE); }

bool isConsoleProgram() {
    // The subsystem field of the running image's own header: the PE header's offset at
    // 0x3C, then the field 24 + 68 bytes behind its signature in both PE32 and PE32+.
    const auto* image = reinterpret_cast<const uint8_t*>(GetModuleHandleA(nullptr));
    if (image == nullptr) return false;
    uint32_t pe = 0;
    std::memcpy(&pe, image + 0x3C, sizeof pe);
    uint16_t subsystem = 0;
    std::memcpy(&subsystem, image + pe + 24 + 68, sizeof subsystem);
    return subsystem == 3;
}

bool hasOwnConsole() {
    HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    if (err == nullptr || err == INVALID_HANDLE_VALUE || !GetConsoleMode(err, &mode)) return false;
    DWORD processes[2];
    return GetConsoleProcessList(processes, 2) == 1;
}

void messageBox(const char* text, const char* caption, Icon icon) {
    MessageBoxW(nullptr, wide(text).c_str(), wide(caption).c_str(),
                MB_OK | (icon == Icon::Error ? MB_ICONERROR : MB_ICONINFORMATION));
}

// A console program reports on standard error, where a prompt or a script reads it;
// the box is left for a console that closes with the program, whose text no one
// would get to read.
void writeReport(const char* text) {
    std::FILE* out = isConsoleProgram() ? stderr : stdout;
    std::fputs(text, out);
    std::fflush(out);
}

bool reportHasBox() { return !isConsoleProgram() || hasOwnConsole(); }

void openUrl(const char* url) { ShellExecuteW(nullptr, L"open", wide(url).c_str(), nullptr, nullptr, SW_SHOWNORMAL); }

}  // namespace plat
