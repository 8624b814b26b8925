// A stand-in for a Java runtime installer, for the end-to-end tests. What it
// does is told through environment variables, which it inherits from the
// launcher that runs it:
//   CARRIER_TEST_INSTALLER_LOG       append one line per run to this file
//   CARRIER_TEST_INSTALLER_SNAPSHOT  copy the folder holding this program there
//   CARRIER_TEST_INSTALLER_REGISTER  register a runtime: "version|library"
//                                    (POSIX: "catalogroot|version|library")
//   CARRIER_TEST_INSTALLER_LINK      put a link to this folder into the folder holding
//                                    this program ("link failed" in the log when it cannot)
//   CARRIER_TEST_INSTALLER_HOLD      Windows: leave a process behind that keeps a
//                                    file of the folder open for this many ms, or
//                                    with "until:<path>" until that file exists
//   CARRIER_TEST_INSTALLER_DEEP      make this many nested folders of 60-character
//                                    names in the folder, with a file at the bottom
//
// Started as "--suspended <info> <go> <program> [arguments...]" it starts the
// program held before its first instruction, writes "<pid> <seconds>" (both in
// upper-case hexadecimal, as the launcher forms its folder name) into <info>,
// lets it go once <go> exists, and ends with its exit code.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#endif
#include <chrono>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr ? v : "";
}

std::string selfPath(const char* argv0) {
#ifdef _WIN32
    (void)argv0;
    char buf[MAX_PATH];
    const DWORD n = GetModuleFileNameA(nullptr, buf, MAX_PATH);
    return std::string(buf, n);
#else
    std::error_code ec;
    const auto p = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string(argv0) : p.string();
#endif
}

int registerRuntime(const std::string& spec) {
#ifdef _WIN32
    const size_t bar = spec.find('|');
    if (bar == std::string::npos) return 2;
    const std::string key = "SOFTWARE\\JavaSoft\\Java Runtime Environment\\" + spec.substr(0, bar);
    const std::string lib = spec.substr(bar + 1);
    HKEY h;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &h, nullptr) !=
        ERROR_SUCCESS)
        return 3;
    RegSetValueExA(h, "RuntimeLib", 0, REG_SZ, reinterpret_cast<const BYTE*>(lib.c_str()),
                   static_cast<DWORD>(lib.size() + 1));
    RegCloseKey(h);
    return 0;
#else
    const size_t a = spec.find('|');
    const size_t b = spec.find('|', a + 1);
    if (a == std::string::npos || b == std::string::npos) return 2;
    const fs::path home = fs::path(spec.substr(0, a)) / ("installed-" + spec.substr(a + 1, b - a - 1));
    fs::create_directories(home / "lib" / "server");
    std::ofstream(home / "release") << "JAVA_VERSION=\"" << spec.substr(a + 1, b - a - 1) << "\"\n";
    std::error_code ec;
    fs::copy_file(spec.substr(b + 1), home / "lib" / "server" / "libjvm.so", fs::copy_options::overwrite_existing, ec);
    return ec ? 3 : 0;
#endif
}

// Waits (at most 30 seconds) until path exists.
bool waitFor(const std::string& path) {
    for (int waited = 0; waited < 30000; waited += 20) {
        std::error_code ec;
        if (fs::exists(path, ec)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

void writeInfo(const std::string& path, unsigned pid, unsigned seconds) {
    char text[64];
    std::snprintf(text, sizeof text, "%X %X\n", pid, seconds & 0xFFFFu);
    const std::string aside = path + ".part";
    std::ofstream(aside) << text;
    fs::rename(aside, path);
}

#ifdef _WIN32
int startSuspended(int argc, char** argv) {
    std::string command;
    for (int i = 4; i < argc; ++i) command += (i > 4 ? " \"" : "\"") + std::string(argv[i]) + "\"";
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED, nullptr, nullptr, &si, &pi))
        return 120;
    writeInfo(argv[2], pi.dwProcessId, GetTickCount() / 1000u);
    if (!waitFor(argv[3])) TerminateProcess(pi.hProcess, 121);
    ResumeThread(pi.hThread);
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    return static_cast<int>(code);
}
#else
int startSuspended(int, char** argv) {
    int gate[2];
    if (pipe(gate) != 0) return 120;
    const pid_t pid = fork();
    if (pid == 0) {
        close(gate[1]);
        char byte;
        if (read(gate[0], &byte, 1) != 1) _exit(121);
        execv(argv[4], argv + 4);
        _exit(127);
    }
    close(gate[0]);
    struct timespec ts;
    clock_gettime(CLOCK_BOOTTIME, &ts);
    writeInfo(argv[2], static_cast<unsigned>(pid), static_cast<unsigned>(ts.tv_sec));
    if (waitFor(argv[3])) {
        if (write(gate[1], "g", 1) != 1) return 122;
    }
    close(gate[1]);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
#endif

void makeDeep(const std::string& self, int levels) {
#ifdef _WIN32
    std::wstring path = L"\\\\?\\" + fs::path(self).parent_path().wstring();
    for (int i = 0; i < levels; ++i) {
        path += L"\\" + std::wstring(60, static_cast<wchar_t>(L'a' + i % 26));
        CreateDirectoryW(path.c_str(), nullptr);
    }
    HANDLE h = CreateFileW((path + L"\\bottom.txt").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
#else
    fs::path path = fs::path(self).parent_path();
    for (int i = 0; i < levels; ++i) path /= std::string(60, static_cast<char>('a' + i % 26));
    fs::create_directories(path);
    std::ofstream(path / "bottom.txt") << "deep";
#endif
}

#ifdef _WIN32
// Keeps path open without delete sharing, so nobody can delete it meanwhile.
int hold(const char* path, const char* how) {
    HANDLE h = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return 5;
    if (std::strncmp(how, "until:", 6) == 0)
        waitFor(how + 6);
    else
        Sleep(static_cast<DWORD>(std::atoi(how)));
    CloseHandle(h);
    return 0;
}

int startHolder(const std::string& self, const std::string& ms) {
    const std::string file = fs::path(self).parent_path().string() + "\\held.txt";
    std::ofstream(file) << "held";
    std::string command = "\"" + self + "\" --hold \"" + file + "\" " + ms;
    STARTUPINFOA si{};
    si.cb = sizeof si;
    // No standard handles either: the holder must keep nothing of the launcher's open.
    si.dwFlags = STARTF_USESTDHANDLES;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr, nullptr, &si, &pi))
        return 6;
    // Wait until the holder has the file open before this installer ends.
    Sleep(300);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return 0;
}
#endif

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 5 && std::strcmp(argv[1], "--suspended") == 0) return startSuspended(argc, argv);
#ifdef _WIN32
    if (argc == 4 && std::strcmp(argv[1], "--hold") == 0) return hold(argv[2], argv[3]);
    const std::string holdMs = env("CARRIER_TEST_INSTALLER_HOLD");
    if (!holdMs.empty()) {
        const int r = startHolder(selfPath(argv[0]), holdMs);
        if (r != 0) return r;
    }
#endif
    (void)argc;
    const std::string log = env("CARRIER_TEST_INSTALLER_LOG");
    if (!log.empty()) std::ofstream(log, std::ios::app) << "installer ran\n";
    const std::string snapshot = env("CARRIER_TEST_INSTALLER_SNAPSHOT");
    if (!snapshot.empty()) {
        std::error_code ec;
        fs::copy(fs::path(selfPath(argv[0])).parent_path(), snapshot, fs::copy_options::recursive, ec);
        if (ec) return 4;
    }
    const std::string link = env("CARRIER_TEST_INSTALLER_LINK");
    if (!link.empty()) {
        std::error_code ec;
        fs::create_directory_symlink(link, fs::path(selfPath(argv[0])).parent_path() / "outside-link", ec);
        if (ec) {
            if (!log.empty()) std::ofstream(log, std::ios::app) << "link failed\n";
            return 7;
        }
    }
    const std::string deep = env("CARRIER_TEST_INSTALLER_DEEP");
    if (!deep.empty()) makeDeep(selfPath(argv[0]), std::atoi(deep.c_str()));
    const std::string reg = env("CARRIER_TEST_INSTALLER_REGISTER");
    if (!reg.empty()) return registerRuntime(reg);
    return 0;
}
