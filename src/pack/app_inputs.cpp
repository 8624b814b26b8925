#include "pack/app_inputs.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "pack/cli.h"
#include "pack/main_check.h"

namespace carrier::pack::cli {

namespace fs = std::filesystem;

namespace {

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

std::string parentOf(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Every regular file under dir (links followed), by relative path in name order.
Status listFolder(const std::string& dir, std::vector<InputFile>& files) {
    std::error_code ec;
    const fs::path root = fs::u8path(dir);
    if (!fs::is_directory(root, ec)) return failure("--input: '" + dir + "' is not a folder");
    for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::follow_directory_symlink, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (!it->is_regular_file(ec)) continue;
        files.push_back({it->path().u8string(), it->path().lexically_relative(root).generic_u8string()});
    }
    if (ec) return failure("--input: cannot read '" + dir + "': " + ec.message());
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

std::vector<std::string> splitOptionText(const std::string& text) {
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
    if (have) parts.push_back(current);
    return parts;
}

Result<AppInputs> readAppInputs(const std::string& mainJarOption, const std::string& inputDir) {
    AppInputs inputs;
    std::vector<InputFile> all;
    if (!inputDir.empty()) {
        if (Status listed = listFolder(inputDir, all); !listed.ok()) return listed;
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
        if (!readJarEntry(*jar, "META-INF/MANIFEST.MF", found, manifestBytes)) {
            return failure("--main-jar: '" + mainJar + "' is not a jar file");
        }
        const std::string manifest(manifestBytes.begin(), manifestBytes.end());
        inputs.mainClass = found ? manifestAttribute(manifest, "Main-Class") : "";
        // Without an input folder the jars of the manifest's Class-Path come along, each
        // at the same place beside the main jar as it is now.
        const std::string classPath = found && inputDir.empty() ? manifestAttribute(manifest, "Class-Path") : "";
        for (const std::string& item : splitOptionText(classPath)) {
            const std::string rel = urlDecoded(item);
            const std::string path = parentOf(mainJar) + rel;
            std::error_code ec;
            if (rel.empty() || rel.back() == '/' || rel[0] == '/' || rel.find(':') != std::string::npos) {
                inputs.warnings.push_back("the Class-Path item '" + item + "' of " + mainDest +
                                          " is no relative jar path; it is left out");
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

}  // namespace carrier::pack::cli
