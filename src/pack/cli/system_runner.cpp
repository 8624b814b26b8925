#include "pack/cli/system_runner.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "platform/utf8.h"

namespace carrier::pack::cli {

#if defined(_WIN32)

namespace {

std::wstring wide(const std::string& text) {
    const std::u16string utf16 = plat::utf8ToUtf16(text.data(), text.size());
    return std::wstring(utf16.begin(), utf16.end());
}

// One argument of a command line as the C runtime's parser reads it back.
std::wstring quoted(const std::wstring& arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
    std::wstring out = L"\"";
    size_t slashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++slashes;
            continue;
        }
        out.append(c == L'"' ? 2 * slashes + 1 : slashes, L'\\');
        slashes = 0;
        out += c;
    }
    out.append(2 * slashes, L'\\');
    return out + L"\"";
}

}  // namespace

bool SystemRunner::run(const std::vector<std::string>& args, bool quiet) {
    if (args.empty()) return false;
    std::wstring line;
    for (const std::string& arg : args) line += (line.empty() ? L"" : L" ") + quoted(wide(arg));
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    HANDLE null = INVALID_HANDLE_VALUE;
    if (quiet) {
        SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
        null = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        startup.hStdOutput = null;
        startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    }
    PROCESS_INFORMATION process = {};
    const std::wstring program = wide(args[0]);
    const BOOL started =
        CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, quiet, 0, nullptr, nullptr, &startup, &process);
    if (null != INVALID_HANDLE_VALUE) CloseHandle(null);
    if (!started) return false;
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 1;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    return code == 0;
}

#else

bool SystemRunner::run(const std::vector<std::string>& args, bool quiet) {
    if (args.empty()) return false;
    std::vector<std::string> texts = args;
    std::vector<char*> argv;
    for (std::string& a : texts) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) return false;
    if (pid == 0) {
        if (quiet) {
            const int null = ::open("/dev/null", O_WRONLY);
            if (null >= 0) ::dup2(null, 1);
        }
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {}
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

#endif

}  // namespace carrier::pack::cli
