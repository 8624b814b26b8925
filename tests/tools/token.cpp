// What Windows says about rights, for the end-to-end tests under Wine:
//   carrier_token owner PATH          the owner of PATH as "owner=S-1-..." and this process's user
//                                     as "user=S-1-...", and "elevated=0|1"
//   carrier_token limited PROGRAM...  runs the rest of its command line with the limited twin of
//                                     its own elevated token (as a user's ordinary processes run
//                                     under UAC) and ends with its exit status; each variable
//                                     CARRIER_TOKEN_ENV_<NAME>=<value> of its environment is
//                                     given to the program as NAME=<value>
//   carrier_token full PROGRAM...     the same with its own token (elevated in a prefix with UAC on)
#include <windows.h>
#include <sddl.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

namespace {

void printSid(const char* key, PSID sid) {
    LPSTR text = nullptr;
    if (sid != nullptr && ConvertSidToStringSidA(sid, &text)) {
        std::printf("%s=%s\n", key, text);
        LocalFree(text);
    } else {
        std::printf("%s=none\n", key);
    }
}

int owner(const wchar_t* path) {
    HANDLE file = CreateFileW(path, READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 2;
    static BYTE sd[65536];
    DWORD need = 0;
    PSID sid = nullptr;
    BOOL defaulted = FALSE;
    if (GetKernelObjectSecurity(file, OWNER_SECURITY_INFORMATION, sd, sizeof sd, &need) &&
        GetSecurityDescriptorOwner(sd, &sid, &defaulted))
        printSid("owner", sid);
    CloseHandle(file);
    HANDLE token = nullptr;
    OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
    static BYTE user[1024];
    if (GetTokenInformation(token, TokenUser, user, sizeof user, &need))
        printSid("user", reinterpret_cast<TOKEN_USER*>(user)->User.Sid);
    TOKEN_ELEVATION elevation{};
    GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &need);
    std::printf("elevated=%lu\n", static_cast<unsigned long>(elevation.TokenIsElevated));
    return 0;
}

// The command line after this program's name and the word that chose the command, as given.
const wchar_t* rest(const wchar_t* line, int skip) {
    for (int i = 0; i < skip; ++i) {
        bool quoted = false;
        while (*line != L'\0' && (quoted || (*line != L' ' && *line != L'\t'))) {
            if (*line == L'"') quoted = !quoted;
            ++line;
        }
        while (*line == L' ' || *line == L'\t') ++line;
    }
    return line;
}

// Wine builds the environment of the first Windows process from the Unix one and then the user's
// registry profile, which wins for variables such as LOCALAPPDATA: those come through under
// another name and are put back here.
void setForwardedVariables() {
    static const wchar_t kPrefix[] = L"CARRIER_TOKEN_ENV_";
    const size_t prefixLength = std::wcslen(kPrefix);
    std::vector<std::wstring> forwarded;
    wchar_t* block = GetEnvironmentStringsW();
    for (const wchar_t* e = block; *e != L'\0'; e += std::wcslen(e) + 1)
        if (std::wcsncmp(e, kPrefix, prefixLength) == 0) forwarded.emplace_back(e);
    FreeEnvironmentStringsW(block);
    for (const std::wstring& entry : forwarded) {
        const size_t equals = entry.find(L'=', prefixLength);
        if (equals == std::wstring::npos) continue;
        SetEnvironmentVariableW(entry.substr(0, equals).c_str(), nullptr);
        SetEnvironmentVariableW(entry.substr(prefixLength, equals - prefixLength).c_str(),
                                entry.c_str() + equals + 1);
    }
}

// Runs the rest of the command line with the limited twin of this process's token, or with this
// process's own token, and ends with its status.
int run(bool limitedToken) {
    setForwardedVariables();
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return 120;
    TOKEN_LINKED_TOKEN linked{};
    DWORD need = 0;
    if (limitedToken && !GetTokenInformation(token, TokenLinkedToken, &linked, sizeof linked, &need)) return 121;
    static wchar_t command[32768];
    std::wcsncpy(command, rest(GetCommandLineW(), 2), 32767);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    const BOOL started =
        limitedToken
            ? CreateProcessAsUserW(linked.LinkedToken, nullptr, command, nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                   &si, &pi)
            : CreateProcessW(nullptr, command, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
    if (!started) return 122;
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 123;
    GetExitCodeProcess(pi.hProcess, &code);
    return static_cast<int>(code);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc == 3 && std::wcscmp(argv[1], L"owner") == 0) return owner(argv[2]);
    if (argc >= 3 && std::wcscmp(argv[1], L"limited") == 0) return run(true);
    if (argc >= 3 && std::wcscmp(argv[1], L"full") == 0) return run(false);
    std::fprintf(stderr, "usage: carrier_token owner PATH | limited PROGRAM [ARGS...] | full PROGRAM [ARGS...]\n");
    return 2;
}
