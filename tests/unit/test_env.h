// Test helpers for the process environment and for scratch folders, alike on Linux and
// Windows. Variables are read and written where the launcher reads them: on Windows that is
// the process environment, not the C runtime's copy that getenv and _putenv keep.
#pragma once

#ifdef _WIN32
#include <windows.h>
#else
#include <stdlib.h>
#include <unistd.h>
#endif

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace testenv {

#ifdef _WIN32
inline std::wstring wide(const char* text) {
    const std::u16string units = std::filesystem::u8path(text).u16string();
    return std::wstring(units.begin(), units.end());
}
#endif

// The variable's value; false when it is not set.
inline bool readVariable(const char* name, std::string* value) {
#ifdef _WIN32
    const std::wstring key = wide(name);
    SetLastError(0);
    const DWORD need = GetEnvironmentVariableW(key.c_str(), nullptr, 0);
    if (need == 0) {
        value->clear();
        return GetLastError() != ERROR_ENVVAR_NOT_FOUND;
    }
    std::wstring text(need, L'\0');
    text.resize(GetEnvironmentVariableW(key.c_str(), &text[0], need));
    *value = std::filesystem::path(text).u8string();
    return true;
#else
    const char* text = std::getenv(name);
    if (text == nullptr) return false;
    *value = text;
    return true;
#endif
}

// The value, or the given text when the variable is not set.
inline std::string variable(const char* name, const char* unset = "(unset)") {
    std::string value;
    return readVariable(name, &value) ? value : std::string(unset);
}

// Sets a variable, or removes it when value is nullptr.
inline void putVariable(const char* name, const char* value) {
#ifdef _WIN32
    if (value != nullptr)
        SetEnvironmentVariableW(wide(name).c_str(), wide(value).c_str());
    else
        SetEnvironmentVariableW(wide(name).c_str(), nullptr);
#else
    if (value != nullptr)
        setenv(name, value, 1);
    else
        unsetenv(name);
#endif
}

// Puts a variable back at the end of the scope as it was at the start.
class SavedVariable {
public:
    explicit SavedVariable(const char* name) : name_(name) { wasSet_ = readVariable(name, &value_); }
    ~SavedVariable() { putVariable(name_, wasSet_ ? value_.c_str() : nullptr); }
    SavedVariable(const SavedVariable&) = delete;
    SavedVariable& operator=(const SavedVariable&) = delete;

private:
    const char* name_;
    bool wasSet_;
    std::string value_;
};

// Sets (or, with nullptr, removes) a variable for the scope.
class ScopedVariable : public SavedVariable {
public:
    ScopedVariable(const char* name, const char* value) : SavedVariable(name) { putVariable(name, value); }
};

// A new, empty folder in the system's temporary folder, removed with all it holds at the end
// of the scope. Paths are UTF-8 with the system's separator, as the launcher's are.
class ScratchFolder {
public:
    explicit ScratchFolder(const char* prefix) {
        static std::atomic<unsigned> serial{0};
        namespace fs = std::filesystem;
        const fs::path base = fs::temp_directory_path();
#ifdef _WIN32
        const unsigned long pid = GetCurrentProcessId();
#else
        const unsigned long pid = static_cast<unsigned long>(getpid());
#endif
        for (int attempt = 0; attempt < 1000 && path_.empty(); ++attempt) {
            const fs::path candidate =
                base / (std::string(prefix) + "-" + std::to_string(pid) + "-" + std::to_string(serial++));
            std::error_code ec;
            if (fs::create_directory(candidate, ec)) path_ = fs::canonical(candidate).u8string();
        }
    }
    ~ScratchFolder() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(std::filesystem::u8path(path_), ec);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    bool made() const { return !path_.empty(); }
    const std::string& path() const { return path_; }
    // A path inside the folder; name may hold '/', which becomes the system's separator.
    std::string operator/(const std::string& name) const {
        return (std::filesystem::u8path(path_) / std::filesystem::u8path(name)).make_preferred().u8string();
    }

private:
    std::string path_;
};

}  // namespace testenv
