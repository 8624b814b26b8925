// Extraction entries: the layout the launcher descrambles and writes into its
// temporary folder, and the destinations the packer agrees to write.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>

#include "pack/pack.h"
#include "package/format.h"

namespace carrier::pack {

Bytes makeEntry(const std::string& relPath, const Bytes& data) {
    const size_t n = relPath.size() + 1;
    if (n > static_cast<size_t>(kMaxEntryPath) + 1) return {};
    if (data.size() > UINT32_MAX - n - kEntryDataOffset) return {};
    Bytes entry(n + kEntryDataOffset + data.size(), 0);
    entry[0] = static_cast<uint8_t>(n);
    std::copy(relPath.begin(), relPath.end(), entry.begin() + 1);
    // entry[n] is the path's NUL and n+1..n+5 stay zero: reserved, never read.
    writeLe32(&entry[n + kEntrySizeOffset], static_cast<uint32_t>(data.size()));
    std::copy(data.begin(), data.end(), entry.begin() + static_cast<std::ptrdiff_t>(n + kEntryDataOffset));
    return entry;
}

void scramble(Bytes& payload) { scrambleBytes(payload.data(), payload.data(), payload.size()); }

void descramble(Bytes& payload) { descrambleBytes(payload.data(), payload.data(), payload.size()); }

EntryView parseEntry(const uint8_t* entry, size_t size) {
    EntryView view;
    EntryLayout layout;
    const EntryFault fault = parseEntryLayout(entry, size, &layout);
    if (layout.path != nullptr) view.path.assign(layout.path, layout.pathLength);
    view.dataSize = layout.dataSize;
    view.dataOffset = layout.dataOffset;
    switch (fault) {
        case EntryFault::None:
            break;
        case EntryFault::Empty:
            view.problem = "entry is empty";
            break;
        case EntryFault::NoSizeField:
            view.problem = "entry of " + std::to_string(size) + " bytes ends before its size field at byte " +
                           std::to_string(layout.sizeFieldOffset);
            break;
        case EntryFault::NoPathEnd:
            view.problem = "entry path has no NUL before byte " + std::to_string(layout.sizeFieldOffset);
            break;
        case EntryFault::DataPastPayload:
            view.problem = "entry data of " + std::to_string(layout.dataSize) + " bytes runs past the payload";
            break;
    }
    return view;
}

namespace {

std::string quotedPath(const std::string& path) { return "entry path '" + path + "'"; }

bool startsWithDriveLetter(const std::string& path) {
    return path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':';
}

std::vector<std::string> components(const std::string& path) {
    std::vector<std::string> parts(1);
    for (char c : path) {
        if (isPathSeparator(c))
            parts.emplace_back();
        else
            parts.back() += c;
    }
    return parts;
}

std::string upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Windows opens these names (with any extension) as devices, never as files.
bool isDeviceName(const std::string& component) {
    std::string base = upper(component.substr(0, component.find('.')));
    while (!base.empty() && base.back() == ' ') base.pop_back();
    if (base == "CON" || base == "PRN" || base == "AUX" || base == "NUL" || base == "CONIN$" || base == "CONOUT$")
        return true;
    if (base.size() < 4 || (base.compare(0, 3, "COM") != 0 && base.compare(0, 3, "LPT") != 0)) return false;
    const std::string number = base.substr(3);
    // A digit, or a superscript one, two or three in UTF-8.
    return (number.size() == 1 && std::isdigit(static_cast<unsigned char>(number[0]))) || number == "\xC2\xB9" ||
           number == "\xC2\xB2" || number == "\xC2\xB3";
}

// What Windows cannot hold as a file or folder name, or what only has a meaning beside
// another spelling of the same path.
Status componentProblem(const std::string& path, const std::string& component) {
    const std::string quoted = quotedPath(path);
    if (component.empty()) return failure(quoted + " has an empty component");
    if (component == ".") return failure(quoted + " has a '.' component; write the path without it");
    for (char c : component) {
        if (static_cast<unsigned char>(c) < 0x20) return failure(quoted + " contains a control character");
        if (std::strchr("<>\"|?*", c) != nullptr)
            return failure(quoted + " contains '" + std::string(1, c) +
                           "', which Windows does not allow in a file name");
    }
    if (component.back() == '.' || component.back() == ' ')
        return failure(quoted + " has a component ending with " + (component.back() == '.' ? "a dot" : "a space") +
                       ", which Windows drops");
    if (isDeviceName(component))
        return failure(quoted + " uses the Windows device name '" + component + "', which cannot be a file");
    return {};
}

}  // namespace

Status entryPathProblem(const std::string& path) {
    const std::string quoted = quotedPath(path);
    switch (entryPathFault(path.data(), path.size())) {
        case EntryPathFault::None:
            return {};
        case EntryPathFault::Empty:
            return failure("entry path is empty");
        case EntryPathFault::HasNul:
            return failure("entry path contains a NUL byte");
        case EntryPathFault::Rooted:
            if (path.size() >= 2 && isPathSeparator(path[1])) return failure(quoted + " is a network (UNC) path");
            return failure(quoted + " is absolute");
        case EntryPathFault::HasColon:
            if (startsWithDriveLetter(path)) return failure(quoted + " starts with a drive letter");
            return failure(quoted + " contains ':', which the launcher refuses in a path");
        case EntryPathFault::ParentStep:
            return failure(quoted + " has a '..' component");
        case EntryPathFault::NamesFolder:
            return failure(quoted + " ends with a slash or '.' and names no file");
    }
    return {};
}

Status checkEntryPath(const std::string& path) {
    if (path.size() > static_cast<size_t>(kMaxEntryPath)) {
        return failure(quotedPath(path) + " is " + std::to_string(path.size()) + " bytes long; at most " +
                       std::to_string(kMaxEntryPath) + " fit an entry");
    }
    if (Status launcher = entryPathProblem(path); !launcher.ok()) return launcher;
    for (const std::string& component : components(path)) {
        if (Status problem = componentProblem(path, component); !problem.ok()) return problem;
    }
    return {};
}

Status checkDestinations(const std::vector<std::string>& paths) {
    // Windows folds case: two spellings of one name are one file there.
    std::map<std::string, std::string> files;    // folded path -> as given
    std::map<std::string, std::string> folders;  // folded folder -> a path inside it
    for (const std::string& path : paths) {
        if (Status problem = checkEntryPath(path); !problem.ok()) return problem;
        const std::string folded = upper(normalizeEntryPath(path));
        const auto same = files.find(folded);
        if (same != files.end()) {
            if (normalizeEntryPath(same->second) == normalizeEntryPath(path))
                return failure("two files go to '" + path + "'");
            return failure("'" + same->second + "' and '" + path +
                           "' differ only in case and would be one file on Windows");
        }
        const auto folder = folders.find(folded);
        if (folder != folders.end())
            return failure("'" + path + "' would be a file where '" + folder->second + "' needs a folder");
        for (size_t slash = folded.find('/'); slash != std::string::npos; slash = folded.find('/', slash + 1)) {
            const std::string parent = folded.substr(0, slash);
            const auto file = files.find(parent);
            if (file != files.end())
                return failure("'" + path + "' needs a folder where '" + file->second + "' is a file");
            folders.emplace(parent, path);
        }
        files.emplace(folded, path);
    }
    return {};
}

Status checkJarPath(const std::string& path) {
    if (path.find(';') != std::string::npos)
        return failure("jar '" + path + "' contains ';', which separates the jars of the class path");
    if (entryPathFault(path.data(), path.size()) == EntryPathFault::ParentStep)
        return failure("jar '" + path + "' has a '..' component, which would lead out of the package's folder");
    if (!path.empty() && path[0] == '.')
        return failure("jar '" + path + "' starts with '.', so the launcher would look for it beside the executable");
    return {};
}

std::string normalizeEntryPath(const std::string& path) {
    std::string out = path;
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

}  // namespace carrier::pack
