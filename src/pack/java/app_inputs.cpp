#include "pack/java/app_inputs.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <system_error>

#include "pack/file_io.h"
#include "pack/java/main_check.h"
#include "pack/java/spring_boot.h"

namespace carrier::pack {

namespace fs = std::filesystem;

namespace {

std::string normalDest(const std::string& dest) { return fs::u8path(dest).lexically_normal().generic_u8string(); }

bool equalsIgnoringCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

bool isJar(const std::string& name) {
    return name.size() > 4 && equalsIgnoringCase(name.substr(name.size() - 4), ".jar");
}

// A Class-Path item is a relative URL: %XX stands for a byte.
std::string urlDecoded(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Whether a relative path climbs above where it starts ("../x", "a/../../x").
bool leavesFolder(const std::string& rel) {
    int depth = 0;
    for (const fs::path& part : fs::u8path(rel)) {
        if (part == "..") --depth;
        else if (part != "." && !part.empty()) ++depth;
        if (depth < 0) return true;
    }
    return false;
}

// Whether a Class-Path item names a file by its absolute place (a path or a file: URL), which a
// package cannot carry: the class loader reads that file wherever the application runs.
bool namesAbsoluteFile(const std::string& item) {
    return !item.empty() && (item[0] == '/' || equalsIgnoringCase(item.substr(0, 6), "file:/"));
}

// The items of a jar's manifest Class-Path, as written; none for a jar without one or that
// cannot be read.
std::vector<std::string> classPathItems(const Bytes& jar) {
    Bytes manifestBytes;
    bool found = false;
    std::vector<std::string> items;
    if (!readJarEntry(jar, "META-INF/MANIFEST.MF", found, manifestBytes) || !found) return items;
    const std::string classPath = manifestAttribute(std::string(manifestBytes.begin(), manifestBytes.end()), "Class-Path");
    for (size_t start = 0; start < classPath.size();) {
        const size_t end = std::min(classPath.find(' ', start), classPath.size());
        if (end > start) items.push_back(classPath.substr(start, end - start));
        start = end + 1;
    }
    return items;
}

std::string parentOf(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Whether path lies inside folder (both canonical); the folder itself counts.
bool isInside(const fs::path& path, const fs::path& folder) {
    auto p = path.begin();
    for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
        if (f->empty()) continue;  // the empty last part of a path that ends in a separator
        if (p == path.end() || *p != *f) return false;
    }
    return true;
}

// Whether a file is a package: an executable with a written stamp. Only files that start as
// an executable are read whole.
bool isPackage(const fs::path& file) {
    char start[4] = {};
    std::ifstream in(file, std::ios::binary);
    in.read(start, sizeof start);
    const bool exe = (in.gcount() >= 2 && start[0] == 'M' && start[1] == 'Z') ||
                     (in.gcount() == 4 && std::memcmp(start, "\x7F" "ELF", 4) == 0);
    if (!exe) return false;
    in.close();
    const Result<Bytes> bytes = readWholeFile(file.u8string());
    if (!bytes.ok()) return false;
    const Result<size_t> stamp = findStamp(*bytes);
    if (!stamp.ok()) return false;
    const std::optional<LauncherStamp> read = readStamp(*bytes, *stamp);
    return read && read->sectionCount > 0;
}

// The walk of an input folder: every regular file, by relative path. A link is followed when
// it leads to a place inside the folder and refused when it leads out; each folder is walked
// once, so links that lead back up make no cycle. The output and what carrier-pack made
// beside it before are left out.
class FolderWalk {
public:
    FolderWalk(const std::string& dir, const std::string& out, std::vector<InputFile>& files,
               std::vector<std::string>& warnings)
        : dir_(dir), files_(files), warnings_(warnings) {
        std::error_code ec;
        root_ = fs::canonical(fs::u8path(dir), ec);
        if (out.empty()) return;
        const fs::path output = fs::u8path(out);
        for (const fs::path& made : {output, fs::path(output).concat(".runtime")}) {
            const fs::path real = fs::canonical(made, ec);
            if (!ec) made_.push_back(real);
        }
    }

    Status walk() { return walk(root_, ""); }

private:
    Status walk(const fs::path& folder, const std::string& rel) {
        if (!visited_.insert(folder).second) return {};
        std::error_code ec;
        std::vector<fs::path> names;
        for (fs::directory_iterator it(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
            names.push_back(it->path().filename());
        }
        if (ec) return failure("--input: cannot read '" + shown(rel) + "': " + ec.message());
        std::sort(names.begin(), names.end());
        for (const fs::path& name : names) {
            const std::string childRel = rel.empty() ? name.generic_u8string() : rel + "/" + name.generic_u8string();
            const fs::path entry = folder / name;
            fs::path real = entry;
            if (fs::is_symlink(entry, ec)) {
                real = fs::canonical(entry, ec);
                if (ec) continue;  // a dangling link names no file
                if (!isInside(real, root_)) {
                    return failure("--input: '" + shown(childRel) + "' is a link to '" + real.u8string() +
                                   "', outside the input folder; copy what it names into the folder");
                }
            }
            if (std::find(made_.begin(), made_.end(), real) != made_.end()) {
                warnings_.push_back("'" + shown(childRel) + "' is carrier-pack's own output; it is left out");
                continue;
            }
            if (fs::is_directory(real, ec)) {
                if (Status inner = walk(real, childRel); !inner.ok()) return inner;
            } else if (fs::is_regular_file(real, ec)) {
                if (isPackage(real)) {
                    warnings_.push_back("'" + shown(childRel) + "' is a package carrier-pack made; it is left out");
                    continue;
                }
                files_.push_back({shown(childRel), childRel});
            }
        }
        return {};
    }

    // The path by which the user reaches rel inside the input folder.
    std::string shown(const std::string& rel) const {
        return rel.empty() ? dir_ : (fs::u8path(dir_) / fs::u8path(rel).make_preferred()).u8string();
    }

    std::string dir_;
    fs::path root_;
    std::vector<fs::path> made_;
    std::set<fs::path> visited_;
    std::vector<InputFile>& files_;
    std::vector<std::string>& warnings_;
};

// Every file of the input folder, by relative path in name order.
Status listFolder(const std::string& dir, const std::string& out, std::vector<InputFile>& files,
                  std::vector<std::string>& warnings) {
    std::error_code ec;
    if (!fs::is_directory(fs::u8path(dir), ec)) return failure("--input: '" + dir + "' is not a folder");
    FolderWalk walk(dir, out, files, warnings);
    if (Status walked = walk.walk(); !walked.ok()) return walked;
    std::sort(files.begin(), files.end(), [](const InputFile& a, const InputFile& b) { return a.dest < b.dest; });
    return {};
}

}  // namespace

std::string manifestAttribute(const std::string& manifest, const std::string& name) {
    std::string value;
    bool inside = false;
    size_t start = 0;
    while (start < manifest.size()) {
        size_t end = manifest.find_first_of("\r\n", start);
        if (end == std::string::npos) end = manifest.size();
        const std::string line = manifest.substr(start, end - start);
        start = end + (manifest.compare(end, 2, "\r\n") == 0 ? 2 : 1);
        if (line.empty()) break;  // the main section ends at the first blank line
        if (line[0] == ' ') {
            if (inside) value += line.substr(1);
            continue;
        }
        if (inside) break;
        const size_t colon = line.find(": ");
        if (colon != std::string::npos && equalsIgnoringCase(line.substr(0, colon), name)) {
            value = line.substr(colon + 2);
            inside = true;
        }
    }
    return value;
}

Result<std::vector<std::string>> splitOptionText(const std::string& what, const std::string& text) {
    std::vector<std::string> parts;
    std::string current;
    bool have = false;
    char quote = 0;
    for (char c : text) {
        if (quote != 0) {
            if (c == quote) {
                quote = 0;
            } else {
                current += c;
            }
        } else if (c == '"' || c == '\'') {
            quote = c;
            have = true;
        } else if (c == ' ' || c == '\t') {
            if (have) parts.push_back(current);
            current.clear();
            have = false;
        } else {
            current += c;
            have = true;
        }
    }
    if (quote != 0) {
        const std::string other = quote == '"' ? "'" : "\"";
        return failure(what + ": '" + text + "' opens a " + std::string(1, quote) +
                       " quote that does not close; quotes group words, so put a lone " + std::string(1, quote) +
                       " inside " + other + " quotes");
    }
    if (have) parts.push_back(current);
    return parts;
}

Result<AppInputs> readAppInputs(const std::string& mainJarOption, const std::string& inputDir,
                                const std::string& out, const std::string& springBootLayout) {
    AppInputs inputs;
    std::vector<InputFile> all;
    if (!inputDir.empty()) {
        if (Status listed = listFolder(inputDir, out, all, inputs.warnings); !listed.ok()) return listed;
    }
    std::string mainJar = mainJarOption;
    std::string mainDest = baseName(mainJar);
    if (!inputDir.empty() && !mainJar.empty()) {
        // As in jpackage, the main jar is named relative to the input folder.
        mainDest = fs::u8path(mainJar).lexically_normal().generic_u8string();
        const auto found = std::find_if(all.begin(), all.end(), [&](const InputFile& f) { return f.dest == mainDest; });
        if (found == all.end()) return failure("--main-jar: '" + mainJar + "' is not in the --input folder '" +
                                               inputDir + "'");
        mainJar = found->path;
        all.erase(found);
    }
    if (!mainJar.empty()) {
        inputs.jars.push_back({mainJar, mainDest});
        const Result<Bytes> jar = readWholeFile(mainJar);
        if (!jar.ok()) return failure("--main-jar: " + jar.error());
        Bytes manifestBytes;
        bool found = false;
        std::string problem;
        if (!readJarEntry(*jar, "META-INF/MANIFEST.MF", found, manifestBytes, &problem)) {
            if (!problem.empty()) {
                return failure("--main-jar: jar '" + mainJar + "': entry 'META-INF/MANIFEST.MF' " + problem);
            }
            return failure("--main-jar: '" + mainJar + "' is not a jar file");
        }
        const std::string manifest(manifestBytes.begin(), manifestBytes.end());
        inputs.mainClass = found ? manifestAttribute(manifest, "Main-Class") : "";
        const Result<bool> springBoot = takeSpringBootJar(*jar, manifest, springBootLayout, !inputDir.empty(), inputs);
        if (!springBoot.ok()) return springBoot.status();
        // Without an input folder the jars of the manifest's Class-Path come along, each
        // at the same place beside the main jar as it is now.
        const std::string classPath =
            found && inputDir.empty() && !*springBoot ? manifestAttribute(manifest, "Class-Path") : "";
        const Result<std::vector<std::string>> items =
            splitOptionText("--main-jar: the Class-Path of " + mainDest, classPath);
        if (!items.ok()) return items.status();
        for (const std::string& item : *items) {
            if (namesAbsoluteFile(item)) continue;  // the build warns of it, as of every jar's
            const std::string rel = urlDecoded(item);
            const std::string path = parentOf(mainJar) + rel;
            std::error_code ec;
            if (rel.empty() || rel.back() == '/' || rel[0] == '/' || rel.find(':') != std::string::npos) {
                inputs.warnings.push_back("the Class-Path item '" + item + "' of " + mainDest +
                                          " is no relative jar path; it is left out");
            } else if (leavesFolder(rel)) {
                return failure("--main-jar: the Class-Path item '" + item + "' of " + mainDest +
                               " leads out of the main jar's folder, and a package keeps its jars inside its own "
                               "folder; pass that jar with --jar");
            } else if (!fs::is_regular_file(fs::u8path(path), ec)) {
                inputs.warnings.push_back("the Class-Path item '" + item + "' of " + mainDest + " is not at '" +
                                          path + "'; it is left out, as java leaves out a missing item");
            } else {
                inputs.jars.push_back({path, fs::u8path(rel).lexically_normal().generic_u8string()});
            }
        }
    }
    // Every jar of the input folder goes on the class path, after the main jar, as with jpackage.
    for (const InputFile& file : all) (isJar(file.dest) ? inputs.jars : inputs.files).push_back(file);
    return inputs;
}

std::vector<std::string> jarsReachedThroughClassPath(const std::vector<InputFile>& jars) {
    std::set<std::string> named;  // what the jars so far name, relative to the package's folder
    std::vector<std::string> reached;
    for (const InputFile& jar : jars) {
        const std::string dest = normalDest(jar.dest);
        if (named.count(dest) != 0) reached.push_back(jar.dest);
        const Result<Bytes> bytes = readWholeFile(jar.path);
        if (!bytes.ok()) continue;
        for (const std::string& item : classPathItems(*bytes)) {
            if (item.back() == '/' || item[0] == '/' || item.find_first_of("%:\\\t") != std::string::npos) continue;
            const std::string target = normalDest(parentOf(dest) + item);
            if (!leavesFolder(target)) named.insert(target);
        }
    }
    return reached;
}

std::vector<std::string> absoluteClassPathItems(const Bytes& jar) {
    std::vector<std::string> items = classPathItems(jar);
    items.erase(std::remove_if(items.begin(), items.end(), [](const std::string& item) { return !namesAbsoluteFile(item); }),
                items.end());
    return items;
}

}  // namespace carrier::pack
