#include "pack/java/runtime_image.h"

#if !defined(_WIN32)
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <system_error>
#include <vector>

#include "package/format.h"

namespace carrier::pack {

namespace fs = std::filesystem;

// What jlink leaves out unless --jlink-options says otherwise.
const std::vector<std::string> kJlinkDefaults = {"--strip-debug", "--no-man-pages", "--no-header-files",
                                                 "--compress=2"};

namespace {

// Paths are UTF-8 inside carrier-pack; on Windows a std::string path would be read in
// the ANSI code page.
fs::path nativePath(const std::string& text) { return fs::u8path(text); }
std::string textOf(const fs::path& path) { return path.u8string(); }

bool isExecutable(const fs::path& file) {
#if defined(_WIN32)
    (void)file;
    return false;  // Windows keeps no such bit; a Windows runtime needs none
#else
    struct stat st;
    return ::stat(file.c_str(), &st) == 0 && (st.st_mode & S_IXUSR) != 0;
#endif
}

}  // namespace

Status readRuntimeImage(const std::string& dirText, Bytes& payload, size_t* fileCount) {
    const std::string& dir = dirText;
    const fs::path root = nativePath(dirText);
    std::error_code ec;
    if (!fs::is_directory(root, ec)) return failure("--runtime: '" + dir + "' is not a folder");
    std::vector<fs::path> files;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        // A link to a file is carried as the file it names (a JDK's legal notices are
        // often links into the system's documentation); a link to nothing is a mistake.
        if (it->is_symlink(ec) && !fs::exists(it->path(), ec))
            return failure("--runtime: '" + textOf(it->path()) + "' is a link to nothing");
        if (it->is_regular_file(ec)) files.push_back(it->path());
    }
    if (ec) return failure("--runtime: cannot read '" + dir + "': " + ec.message());
    if (files.empty()) return failure("--runtime: '" + dir + "' holds no files");
    std::sort(files.begin(), files.end());
    bool hasVm = false;
    payload.clear();
    for (const fs::path& file : files) {
        const std::string rel = file.lexically_relative(root).generic_u8string();  // the link's own name
        if (Status path = checkEntryPath(rel); !path.ok()) return failure("--runtime: " + path.error());
        if (rel == "lib/server/libjvm.so" || rel == "bin/server/jvm.dll") hasVm = true;
        std::ifstream in(file, std::ios::binary);
        Bytes data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (!in.good() && !in.eof()) return failure("--runtime: cannot read '" + textOf(file) + "'");
        Bytes entry = makeEntry(rel, data);
        if (entry.empty()) return failure("--runtime: '" + rel + "' is too large");
        if (isExecutable(file))
            entry[rel.size() + 1 + kEntryReservedOffset] |= kImageEntryExecutable;
        payload.insert(payload.end(), entry.begin(), entry.end());
        if (payload.size() > static_cast<size_t>(INT32_MAX))
            return failure("--runtime: the image is larger than 2 GiB");
    }
    if (!hasVm) return failure("--runtime: '" + dir +
                               "' has no VM library (lib/server/libjvm.so or bin/server/jvm.dll)");
    if (fileCount != nullptr) *fileCount = files.size();
    return {};
}

Status readJdkRelease(const std::string& home, JdkRelease& release) {
    std::ifstream in(home + "/release");
    if (!in) return failure("'" + home + "' has no release file (not a JDK folder)");
    std::map<std::string, std::string> values;
    std::string line;
    while (std::getline(in, line)) {
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string value = line.substr(eq + 1);
        while (!value.empty() && (value.back() == '\r' || value.back() == ' ')) value.pop_back();
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        values[line.substr(0, eq)] = value;
    }
    release.version = values["JAVA_VERSION"];
    release.feature = 0;
    for (const char c : release.version) {
        if (c < '0' || c > '9') break;
        release.feature = release.feature * 10 + (c - '0');
        if (release.feature > 1000) break;
    }
    if (release.version.rfind("1.", 0) == 0) release.feature = 0;  // 8 and older have no jlink
    if (release.feature == 0) return failure("'" + home + "/release' names no Java version of 9 or later");
    std::string os = values["OS_NAME"];
    std::transform(os.begin(), os.end(), os.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const std::string& arch = values["OS_ARCH"];
    std::string cpu;
    if (arch == "x86_64" || arch == "amd64") cpu = "x64";
    if (arch == "x86" || arch == "i386" || arch == "i586" || arch == "i686") cpu = "x86";
    if (arch == "aarch64" || arch == "arm64") cpu = "arm64";
    release.platform = (os == "linux" || os == "windows") && !cpu.empty() ? os + "-" + cpu : std::string();
    return {};
}

std::string stubPlatform(const Bytes& stub) {
    const auto le16 = [&](size_t at) { return static_cast<unsigned>(stub[at] | (stub[at + 1] << 8)); };
    if (stub.size() >= 0x40 && stub[0] == 'M' && stub[1] == 'Z') {
        const size_t pe = stub[0x3C] | (stub[0x3D] << 8) | (stub[0x3E] << 16) | (static_cast<size_t>(stub[0x3F]) << 24);
        if (pe > stub.size() - 6 || stub[pe] != 'P' || stub[pe + 1] != 'E') return {};
        if (le16(pe + 4) == 0x8664) return "windows-x64";
        if (le16(pe + 4) == 0x14c) return "windows-x86";
        return {};
    }
    if (stub.size() >= 20 && stub[0] == 0x7F && stub[1] == 'E' && stub[2] == 'L' && stub[3] == 'F') {
        if (le16(18) == 62 /* x86-64 */) return "linux-x64";
        if (le16(18) == 183 /* aarch64 */) return "linux-arm64";
    }
    return {};
}

#if defined(_WIN32)

namespace {

// The JDK's bin folder: JAVA_HOME's, else the one java.exe on PATH lies in.
fs::path jdkBin() {
    const wchar_t* home = _wgetenv(L"JAVA_HOME");
    if (home != nullptr && *home != L'\0') return fs::path(home) / "bin";
    const wchar_t* path = _wgetenv(L"PATH");
    const std::wstring list = path != nullptr ? path : L"";
    size_t start = 0;
    while (start <= list.size()) {
        const size_t end = std::min(list.find(L';', start), list.size());
        if (end > start) {
            std::error_code ec;
            const fs::path candidate = fs::path(list.substr(start, end - start)) / "java.exe";
            if (fs::is_regular_file(candidate, ec)) return fs::canonical(candidate, ec).parent_path();
        }
        start = end + 1;
    }
    return {};
}

}  // namespace

Result<Warnings> runJlink(ProcessRunner& runner, const std::string& modules, const std::string& outDir,
                          const std::string& targetJdk, const std::string& stub, const std::vector<std::string>& options) {
    // carrier-pack.exe links with the JDK it finds, which is a Windows one.
    if (!targetJdk.empty())
        return failure("--jlink-jdk: carrier-pack.exe links only with the JDK it runs beside; leave it out");
    if (!stub.empty() && stub.rfind("windows", 0) != 0)
        return failure("--jlink: carrier-pack.exe makes runtimes for Windows launchers only; use --runtime DIR");
    const fs::path bin = jdkBin();
    const fs::path jlink = bin / "jlink.exe";
    std::error_code ec;
    if (bin.empty() || !fs::is_regular_file(jlink, ec))
        return failure("--jlink: no jlink found; set JAVA_HOME to a JDK (9 or later)");
    fs::remove_all(nativePath(outDir), ec);
    std::vector<std::string> args = {textOf(jlink), "--add-modules", modules};
    for (const std::string& option : options.empty() ? kJlinkDefaults : options) args.push_back(option);
    args.insert(args.end(), {"--output", outDir});
    if (!runner.run(args, false))
        return failure("--jlink: jlink failed for modules '" + modules + "'");
    Warnings warnings;
    const fs::path java = nativePath(outDir) / "bin" / "java.exe";
    if (fs::is_regular_file(java, ec) && !runner.run({textOf(java), "-Xshare:dump"}, true))
        warnings.push_back("no class-data sharing archive for the runtime");
    return warnings;
}

SharingArchive withSharingArchive(ProcessRunner&, const std::string& dir) { return {dir, {}, {}, {}}; }

#else

namespace {

// The JDK's bin folder: JAVA_HOME's, else the one `java` on PATH resolves to.
std::string jdkBin() {
    const char* home = std::getenv("JAVA_HOME");
    if (home != nullptr && *home != '\0') return std::string(home) + "/bin";
    const char* path = std::getenv("PATH");
    std::string list = path != nullptr ? path : "";
    size_t start = 0;
    while (start <= list.size()) {
        const size_t end = std::min(list.find(':', start), list.size());
        const std::string candidate = list.substr(start, end - start) + "/java";
        char resolved[PATH_MAX];
        if (end > start && ::access(candidate.c_str(), X_OK) == 0 && ::realpath(candidate.c_str(), resolved) != nullptr)
            return fs::path(resolved).parent_path().string();
        start = end + 1;
    }
    return {};
}

}  // namespace

namespace {

#if defined(__aarch64__)
constexpr const char* kHostPlatform = "linux-arm64";
#else
constexpr const char* kHostPlatform = "linux-x64";
#endif

// A JDK here whose jlink is of the given feature version: JAVA_HOME's, PATH's, then
// those under /usr/lib/jvm in name order. "" when there is none.
std::string jlinkOfFeature(int feature) {
    std::vector<std::string> homes;
    const std::string bin = jdkBin();
    if (!bin.empty()) homes.push_back(fs::path(bin).parent_path().string());
    std::vector<std::string> installed;
    std::error_code ec;
    for (auto it = fs::directory_iterator("/usr/lib/jvm", ec); !ec && it != fs::directory_iterator(); it.increment(ec))
        installed.push_back(it->path().string());
    std::sort(installed.begin(), installed.end());
    homes.insert(homes.end(), installed.begin(), installed.end());
    for (const std::string& home : homes) {
        JdkRelease release;
        const std::string jlink = home + "/bin/jlink";
        if (::access(jlink.c_str(), X_OK) == 0 && readJdkRelease(home, release).ok() &&
            release.feature == feature && (release.platform.empty() || release.platform == kHostPlatform))
            return jlink;
    }
    return {};
}

}  // namespace

Result<Warnings> runJlink(ProcessRunner& runner, const std::string& modules, const std::string& outDir,
                          const std::string& targetJdk, const std::string& stub, const std::vector<std::string>& options) {
    std::vector<std::string> command;
    if (targetJdk.empty()) {
        if (stub.rfind("windows", 0) == 0)
            return failure(
                "--jlink for a Windows launcher needs --jlink-jdk DIR: a Windows JDK whose jmods make the image");
        const std::string bin = jdkBin();
        const std::string jlink = bin + "/jlink";
        if (bin.empty() || ::access(jlink.c_str(), X_OK) != 0)
            return failure("--jlink: no jlink found; set JAVA_HOME to a JDK (9 or later)");
        command = {jlink};
    } else {
        JdkRelease target;
        if (Status read = readJdkRelease(targetJdk, target); !read.ok()) return failure("--jlink-jdk: " + read.error());
        std::error_code ec;
        if (!fs::is_directory(targetJdk + "/jmods", ec))
            return failure("--jlink-jdk: '" + targetJdk +
                           "' has no jmods folder: jlink needs a JDK's jmods, not a runtime");
        if (!stub.empty() && target.platform != stub)
            return failure("--jlink-jdk: '" + targetJdk + "' is a JDK for " +
                           (target.platform.empty() ? std::string("an unknown platform") : target.platform) +
                           "; the launcher is " + stub);
        const std::string jlink = jlinkOfFeature(target.feature);
        if (jlink.empty())
            return failure("--jlink-jdk: no JDK " + std::to_string(target.feature) +
                           " with jlink here (JAVA_HOME, PATH or /usr/lib/jvm); jlink links only the jmods of its "
                           "own version");
        command = {jlink, "--module-path", targetJdk + "/jmods"};
    }
    std::error_code ec;
    fs::remove_all(outDir, ec);
    for (const std::string& option : options.empty() ? kJlinkDefaults : options) command.push_back(option);
    command.insert(command.end(), {"--add-modules", modules, "--output", outDir});
    if (!runner.run(command, false)) return failure("--jlink: jlink failed for modules '" + modules + "'");
    // jlink of JDK 17 writes no class-data sharing archive, and a VM without one
    // starts markedly slower than the JDK it came from; the image's own java makes
    // it where it runs here (an image for another platform has no such java).
    Warnings warnings;
    const std::string java = outDir + "/bin/java";
    if (::access(java.c_str(), X_OK) == 0 && !runner.run({java, "-Xshare:dump"}, true))
        warnings.push_back("no class-data sharing archive for the runtime");
    return warnings;
}

SharingArchive withSharingArchive(ProcessRunner& runner, const std::string& dir) {
    SharingArchive result{dir, {}, {}, {}};
    const fs::path root = nativePath(dir);
    std::error_code ec;
    // An image that has its archive, or whose java does not run here (one for Windows has
    // bin/java.exe), is carried as it is.
    if (fs::exists(root / "lib/server/classes.jsa", ec) || !fs::is_regular_file(root / "lib/server/libjvm.so", ec) ||
        ::access((root / "bin/java").c_str(), X_OK) != 0)
        return result;
    // The user's folder is never written to: the archive is made in a copy, links taken as
    // the files they name, as the image is read.
    const fs::path base = fs::temp_directory_path(ec);
    std::string pattern = (ec ? fs::path("/tmp") : base).string() + "/carrier-pack-runtime.XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) return result;
    const fs::path image = fs::path(pattern) / "image";
    fs::copy(root, image, fs::copy_options::recursive, ec);
    if (!ec && runner.run({(image / "bin/java").string(), "-Xshare:dump"}, true) &&
        fs::is_regular_file(image / "lib/server/classes.jsa", ec)) {
        result.dir = textOf(image);
        result.copy = pattern;
        result.note = "runtime " + dir + ": class-data sharing archive added (lib/server/classes.jsa)";
        return result;
    }
    fs::remove_all(pattern, ec);
    result.warnings.push_back("the runtime '" + dir + "' has no class-data sharing archive and none could be made "
                              "here; it is carried as it is and starts more slowly");
    return result;
}

#endif

}  // namespace carrier::pack
