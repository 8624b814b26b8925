#include "os.h"

#include "record.h"

#ifdef _WIN32
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <pthread.h>
#include <time.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace fakejvm {

namespace {

struct ThreadStart {
    void (*body)(int32_t);
    int32_t code;
};

void runThread(void* param) {
    const ThreadStart start = *static_cast<ThreadStart*>(param);
    delete static_cast<ThreadStart*>(param);
    start.body(start.code);
}

}  // namespace

#ifdef _WIN32

void sleepMs(int32_t ms) { Sleep(static_cast<DWORD>(ms)); }

namespace {
DWORD WINAPI threadProc(LPVOID param) {
    runThread(param);
    return 0;
}
}  // namespace

bool startThread(void (*body)(int32_t), int32_t code) {
    auto* start = new ThreadStart{body, code};
    HANDLE thread = CreateThread(nullptr, 0, threadProc, start, 0, nullptr);
    if (thread == nullptr) {
        delete start;
        return false;
    }
    CloseHandle(thread);
    return true;
}

std::vector<unsigned char> readExecutable() {
    wchar_t path[MAX_PATH + 1];
    const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH + 1);
    std::vector<unsigned char> file;
    if (n == 0 || n > MAX_PATH) return file;
    if (std::FILE* f = _wfopen(path, L"rb")) {
        unsigned char buffer[65536];
        size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) file.insert(file.end(), buffer, buffer + got);
        std::fclose(f);
    }
    return file;
}

int64_t optionPathSize(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return -1;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return 0;
    return static_cast<int64_t>((static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
}

std::string folderAccess(const std::u16string& path) {
    const std::wstring name(path.begin(), path.end());
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    PACL dacl = nullptr;
    if (GetNamedSecurityInfoW(name.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                              &descriptor) != ERROR_SUCCESS)
        return std::string();
    LPSTR text = nullptr;
    std::string out;
    if (ConvertSecurityDescriptorToStringSecurityDescriptorA(descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION,
                                                             &text, nullptr)) {
        out = text;
        LocalFree(text);
    }
    LocalFree(descriptor);
    return out;
}

std::string userSid() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return std::string();
    unsigned char buffer[256];
    DWORD need = 0;
    std::string out;
    if (GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &need)) {
        LPSTR text = nullptr;
        if (ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &text)) {
            out = text;
            LocalFree(text);
        }
    }
    CloseHandle(token);
    return out;
}

unsigned codePage() { return GetACP(); }

// The process's own environment, which the C runtime's copy (getenv) does not follow.
std::string openDescriptors() { return std::string(); }

void leaveOpen(const std::string&) {}

bool environmentHas(const char* name) {
    char value[1];
    return GetEnvironmentVariableA(name, value, sizeof value) != 0 || GetLastError() != ERROR_ENVVAR_NOT_FOUND;
}

#else

void sleepMs(int32_t ms) {
    timespec left{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {}
}

namespace {
void* threadProc(void* param) {
    runThread(param);
    return nullptr;
}
}  // namespace

bool startThread(void (*body)(int32_t), int32_t code) {
    auto* start = new ThreadStart{body, code};
    pthread_t thread;
    if (pthread_create(&thread, nullptr, threadProc, start) != 0) {
        delete start;
        return false;
    }
    pthread_detach(thread);
    return true;
}

std::vector<unsigned char> readExecutable() {
    std::vector<unsigned char> file;
    if (std::FILE* f = std::fopen("/proc/self/exe", "rb")) {
        unsigned char buffer[65536];
        size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) file.insert(file.end(), buffer, buffer + got);
        std::fclose(f);
    }
    return file;
}

int64_t optionPathSize(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return -1;
    return S_ISDIR(st.st_mode) ? 0 : static_cast<int64_t>(st.st_size);
}

std::string folderAccess(const std::u16string& path) {
    // The launcher's strings here are the file system's bytes in a UTF-8 locale.
    const std::string name = utf8Of(path);
    struct stat st;
    if (stat(name.c_str(), &st) != 0) return std::string();
    char text[16];
    std::snprintf(text, sizeof text, "mode=%04o", static_cast<unsigned>(st.st_mode & 07777));
    return text;
}

std::string userSid() { return std::string(); }

unsigned codePage() { return 0; }

bool environmentHas(const char* name) { return std::getenv(name) != nullptr; }

std::string openDescriptors() {
    std::string out;
    for (int fd = 3; fd < 1024; ++fd) {
        char link[64];
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        char target[4096];
        const ssize_t n = readlink(link, target, sizeof target - 1);
        if (n <= 0) continue;
        if (!out.empty()) out += ';';
        out.append(target, static_cast<size_t>(n));
    }
    return out;
}

void leaveOpen(const std::string& path) { open(path.c_str(), O_RDWR | O_CREAT, 0600); }

#endif

}  // namespace fakejvm
