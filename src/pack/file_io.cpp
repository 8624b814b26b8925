// File helpers of carrier-pack (file_io.h).
#include <cerrno>
#include <cstdio>
#include <algorithm>
#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "pack/file_io.h"
#include "platform/utf8.h"

namespace carrier::pack {

std::string baseName(const std::string& path) {
#if defined(_WIN32)
    // The colon counts as a separator, so "C:app.exe" gives "app.exe". A path that ends in a
    // separator gives an empty name.
    const size_t slash = path.find_last_of("/\\:");
#else
    const size_t slash = path.find_last_of('/');
#endif
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

#if defined(_WIN32)

namespace {

std::wstring wide(const std::string& path) {
    // wchar_t has 16 bits on Windows, so the UTF-16 units are copied one for one, surrogate pairs
    // included.
    const std::u16string text = plat::utf8ToUtf16(path.data(), path.size());
    return std::wstring(text.begin(), text.end());
}

// The system's text for an error code, without its line break.
std::string systemMessage(DWORD code) {
    wchar_t* buffer = nullptr;
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system stores a pointer through the buffer argument,
    // hence the cast. Inserts are ignored because no arguments are passed for placeholders such as
    // %1.
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string text = length != 0 ? plat::utf16ToUtf8(reinterpret_cast<const char16_t*>(buffer), length)
                                   : "error " + std::to_string(code);
    // The system allocated this buffer, so it must go back through LocalFree, after the text has
    // been copied out.
    if (buffer != nullptr) LocalFree(buffer);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == '.')) text.pop_back();
    return text;
}

}  // namespace

Result<Bytes> readWholeFile(const std::string& path) {
    Bytes data;
    const HANDLE file = CreateFileW(wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return failure("cannot read '" + path + "': " + systemMessage(GetLastError()));
    }
    LARGE_INTEGER size;
    if (GetFileType(file) != FILE_TYPE_DISK || !GetFileSizeEx(file, &size) ||
        (GetFileAttributesW(wide(path).c_str()) & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        const Status failed = failure("cannot read '" + path + "': not a regular file");
        CloseHandle(file);
        return failed;
    }
    // The size is taken once. An empty file skips the loop and gives empty data.
    data.resize(static_cast<size_t>(size.QuadPart));
    size_t done = 0;
    while (done < data.size()) {
        // ReadFile counts in 32 bits, so one request is capped at 1 GiB: a file of 2.5 GiB asks
        // for 1, 1 and then 0.5 GiB.
        const DWORD want = static_cast<DWORD>(std::min<size_t>(data.size() - done, 1u << 30));
        DWORD got = 0;
        if (!ReadFile(file, data.data() + done, want, &got, nullptr) || got == 0) {
            const Status failed = failure("cannot read '" + path + "': the file shrank");
            CloseHandle(file);
            return failed;
        }
        done += got;
    }
    CloseHandle(file);
    return data;
}

Status writeExecutable(const std::string& path, const Bytes& data) {
    std::string temp;
    HANDLE file = INVALID_HANDLE_VALUE;
    for (unsigned attempt = 0; attempt < 100 && file == INVALID_HANDLE_VALUE; ++attempt) {
        // The process id keeps parallel runs apart and the attempt number steps past leftovers, as
        // in "app.exe.tmp-4120-0" and then "app.exe.tmp-4120-1".
        temp = path + ".tmp-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(attempt);
        // CREATE_NEW fails when the name exists instead of opening that file, so nothing already
        // there is overwritten.
        file = CreateFileW(wide(temp).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        // Only a taken name is worth another attempt; other errors would come back under the next
        // name too.
        if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
    }
    if (file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_PATH_NOT_FOUND) {
        const size_t slash = path.find_last_of("/\\");
        return failure("cannot create a temporary file next to '" + path + "': the folder '" +
                       (slash == std::string::npos ? "." : path.substr(0, slash)) +
                       "' does not exist; make it, or give --dest, which makes it");
    }
    if (file == INVALID_HANDLE_VALUE) {
        return failure("cannot create a temporary file next to '" + path + "': " + systemMessage(GetLastError()));
    }
    size_t done = 0;
    // Holds the first error, with 0 for none, so that later steps cannot replace the cause that
    // gets reported.
    DWORD problem = 0;
    while (done < data.size() && problem == 0) {
        const DWORD want = static_cast<DWORD>(std::min<size_t>(data.size() - done, 1u << 30));
        DWORD put = 0;
        if (!WriteFile(file, data.data() + done, want, &put, nullptr) || put == 0) problem = GetLastError();
        done += put;
    }
    if (problem == 0 && !FlushFileBuffers(file)) problem = GetLastError();
    // The file was opened without sharing, so the handle must be closed before the rename or
    // delete below can work. It is closed after a failed write as well.
    if (!CloseHandle(file) && problem == 0) problem = GetLastError();
    if (problem != 0) {
        const Status failed = failure("cannot write '" + temp + "': " + systemMessage(problem));
        DeleteFileW(wide(temp).c_str());
        return failed;
    }
    // The temporary file lies in the target's folder, so this is a move within one volume, and it
    // replaces an existing target.
    if (!MoveFileExW(wide(temp).c_str(), wide(path).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        // The message is built before the delete, which could change the last error.
        const Status failed = failure("cannot rename '" + temp + "' to '" + path + "': " +
                                      systemMessage(GetLastError()));
        DeleteFileW(wide(temp).c_str());
        return failed;
    }
    return {};
}

#else

Result<Bytes> readWholeFile(const std::string& path) {
    Bytes data;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return failure("cannot read '" + path + "': " + std::strerror(errno));
    }
    struct stat info;
    // A directory can be opened for reading here, so the type is checked on the open descriptor,
    // which also ties the size to the file that is read.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        const Status failed = failure("cannot read '" + path + "': not a regular file");
        ::close(fd);
        return failed;
    }
    data.resize(static_cast<size_t>(info.st_size));
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t got = ::read(fd, data.data() + done, data.size() - done);
        // A signal interrupted the call before it read anything, so the same request is repeated.
        if (got < 0 && errno == EINTR) continue;
        // Zero means the end came before the size seen at the start; only a negative result sets
        // errno.
        if (got <= 0) {
            const Status failed = failure("cannot read '" + path + "': " +
                                          (got < 0 ? std::strerror(errno) : "the file shrank"));
            ::close(fd);
            return failed;
        }
        done += static_cast<size_t>(got);
    }
    ::close(fd);
    return data;
}

namespace {

// Repeats after short writes until all bytes are out. On false the cause is in errno, except that
// a write of zero bytes leaves errno as it was.
bool writeAll(int fd, const Bytes& data) {
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t put = ::write(fd, data.data() + done, data.size() - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        done += static_cast<size_t>(put);
    }
    return true;
}

}  // namespace

Status writeExecutable(const std::string& path, const Bytes& data) {
    std::string temp = path + ".tmp-XXXXXX";
    // mkstemp replaces the X's in place, so temp holds the real name afterwards, and creates the
    // file with access for its owner only.
    const int fd = ::mkstemp(temp.data());
    if (fd < 0 && errno == ENOENT) {
        // For "out/app" the folder named is "out"; a path without a slash means the current
        // folder.
        const size_t slash = path.find_last_of('/');
        return failure("cannot create a temporary file next to '" + path + "': the folder '" +
                       (slash == std::string::npos ? "." : path.substr(0, slash)) +
                       "' does not exist; make it, or give --dest, which makes it");
    }
    if (fd < 0) {
        return failure("cannot create a temporary file next to '" + path + "': " + std::strerror(errno));
    }
    // The mask can only be read by setting it, so it is set to 0 and put back at once.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    int problem = 0;
    // Cleared so that a write of zero bytes is reported as EIO and not as some older error.
    errno = 0;
    // Gives the file the rights a newly made executable would have: a mask of 022 turns 0777 into
    // 0755. The order matters, since fsync comes after the data and the mode are set.
    if (!writeAll(fd, data) || ::fchmod(fd, 0777 & ~mask) != 0 || ::fsync(fd) != 0) problem = errno ? errno : EIO;
    if (::close(fd) != 0 && problem == 0) problem = errno;
    if (problem != 0) {
        const Status failed = failure("cannot write '" + temp + "': " + std::strerror(problem));
        ::unlink(temp.c_str());
        return failed;
    }
    // Within one folder the rename replaces an existing target in a single step, so other
    // processes see the old file or the complete new one.
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        const Status failed = failure("cannot rename '" + temp + "' to '" + path + "': " + std::strerror(errno));
        ::unlink(temp.c_str());
        return failed;
    }
    return {};
}

#endif

}  // namespace carrier::pack
