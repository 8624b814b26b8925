// File helpers of carrier-pack. A package is written under a temporary name and
// renamed, so a failed run never leaves a partial package at the output path.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "pack/cli.h"

namespace carrier::pack::cli {

int fail(int code, const std::string& message) {
    std::fprintf(stderr, "carrier-pack: %s\n", message.c_str());
    return code;
}

std::string baseName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool readWholeFile(const std::string& path, Bytes& data, std::string& error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot read '" + path + "': " + std::strerror(errno);
        return false;
    }
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        error = "cannot read '" + path + "': not a regular file";
        ::close(fd);
        return false;
    }
    data.resize(static_cast<size_t>(info.st_size));
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t got = ::read(fd, data.data() + done, data.size() - done);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            error = "cannot read '" + path + "': " + (got < 0 ? std::strerror(errno) : "the file shrank");
            ::close(fd);
            return false;
        }
        done += static_cast<size_t>(got);
    }
    ::close(fd);
    return true;
}

namespace {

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

bool writeExecutable(const std::string& path, const Bytes& data, std::string& error) {
    std::string temp = path + ".tmp-XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        error = "cannot create a temporary file next to '" + path + "': " + std::strerror(errno);
        return false;
    }
    const mode_t mask = ::umask(0);
    ::umask(mask);
    int problem = 0;
    errno = 0;
    if (!writeAll(fd, data) || ::fchmod(fd, 0777 & ~mask) != 0 || ::fsync(fd) != 0) problem = errno ? errno : EIO;
    if (::close(fd) != 0 && problem == 0) problem = errno;
    if (problem != 0) {
        error = "cannot write '" + temp + "': " + std::strerror(problem);
        ::unlink(temp.c_str());
        return false;
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        error = "cannot rename '" + temp + "' to '" + path + "': " + std::strerror(errno);
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

}  // namespace carrier::pack::cli
