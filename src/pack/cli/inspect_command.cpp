// carrier-pack inspect: what the launcher will find in a package, and whether it will accept it.
#include <cstdio>
#include <cstring>
#include <string>

#include "pack/cli/cli.h"
#include "pack/pe/win_resources.h"
#include "platform/utf8.h"

namespace carrier::pack::cli {

namespace {

// Text from the package as UTF-8: bytes that are not (an older package may hold its
// code page's) are shown as \xHH.
std::string shown(const std::string& text) {
    std::string out;
    size_t at = 0;
    while (at < text.size()) {
        size_t bad = 0;
        if (plat::isUtf8(text.data() + at, text.size() - at, &bad)) {
            out.append(text, at, std::string::npos);
            break;
        }
        out.append(text, at, bad);
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(text[at + bad]));
        out += hex;
        at += bad + 1;
    }
    return out;
}

void printStamp(const PackageInfo& info) {
    if (!info.stampOffset) {
        std::printf("stamp: none\n");
        return;
    }
    const LauncherStamp& s = info.stamp;
    std::printf("stamp: offset %zu, sections %d, minimum length %d, application '%s', executable '%s'\n",
                *info.stampOffset, s.sectionCount, s.minimumLength, shown(s.appName).c_str(), shown(s.exeName).c_str());
}

void printSection(size_t index, const SectionInfo& s) {
    std::printf("section #%zu: %c at %zu, length %u, %s", index, s.kind, s.headerOffset, s.length,
                s.verified ? "verified" : "NOT VERIFIED");
    if (s.entry && s.entry->problem.empty()) {
        std::printf(", entry '%s' (%u bytes)", shown(s.entry->path).c_str(), s.entry->dataSize);
    } else if (s.entry) {
        std::printf(", unreadable entry");
    }
    std::printf("\n");
}

void printVars(const std::string& vars) {
    std::printf("vars:\n");
    size_t start = 0;
    while (start < vars.size()) {
        size_t end = vars.find('\n', start);
        if (end == std::string::npos) end = vars.size();
        std::printf("  %s\n", shown(vars.substr(start, end - start)).c_str());
        start = end + 1;
    }
}

// What the launcher makes of the text, by the same table and lookup: a key it would read from
// inside another line, and the defaults it takes for the keys left out.
void printLauncherReading(const std::string& vars) {
    std::string defaults;
    for (const VarSpec& spec : kVarSchema) {
        if ((spec.readers & kReadByLauncher) == 0) continue;
        size_t length = 0;
        const char* value = findVarValue(vars.c_str(), spec.name, &length);
        if (value == nullptr) {
            if (spec.defaultValue != nullptr)
                defaults += (defaults.empty() ? "" : ", ") + std::string(spec.name) + "=" + spec.defaultValue;
            continue;
        }
        const size_t at = static_cast<size_t>(value - vars.c_str()) - std::strlen(spec.name) - 1;
        if (at != 0 && vars[at - 1] != '\n')
            std::printf("note: the launcher reads '%s' as '%s', from inside another line\n", spec.name,
                        shown(std::string(value, length)).c_str());
    }
    if (!defaults.empty()) std::printf("launcher defaults: %s\n", defaults.c_str());
}

std::string dotted(const std::array<uint16_t, 4>& v) {
    return std::to_string(v[0]) + "." + std::to_string(v[1]) + "." + std::to_string(v[2]) + "." + std::to_string(v[3]);
}

// What Windows shows of the launcher: its kind, icon, version information and the rights it asks for.
void printWindows(const win::WindowsDescription& d) {
    if (d.machine.empty()) {
        std::printf("windows: unreadable headers (%s)\n", d.error.c_str());
        return;
    }
    std::printf("windows: %s, %s subsystem\n", d.machine.c_str(), d.subsystem.c_str());
    std::string icons;
    for (const win::IconSize& icon : d.icons) {
        icons += (icons.empty() ? "" : ", ") + std::to_string(icon.width) + "x" + std::to_string(icon.height);
        if (icon.bitCount != 0) icons += " " + std::to_string(icon.bitCount) + "-bit";
    }
    std::printf("  icon: %s\n", icons.empty() ? "none" : icons.c_str());
    std::printf("  execution level: %s\n", d.executionLevel.empty() ? "not set" : d.executionLevel.c_str());
    if (d.version) {
        std::printf("  version: file %s, product %s\n", dotted(d.version->fileVersion).c_str(),
                    dotted(d.version->productVersion).c_str());
        for (const auto& field : d.version->strings) {
            std::printf("    %s: %s\n", field.first.c_str(), field.second.c_str());
        }
    } else {
        std::printf("  version: none\n");
    }
    if (!d.error.empty()) std::printf("  resources: %s\n", d.error.c_str());
}

}  // namespace

int runInspect(const std::vector<std::string>& args) {
    if (args.size() != 1) return fail(kUsageError, "inspect needs exactly one FILE");
    const std::string& path = args[0];
    const Result<Bytes> read = readWholeFile(path);
    if (!read.ok()) return fail(kFailure, read.error());
    const Bytes& bytes = *read;

    const PackageInfo info = readPackage(bytes);
    std::printf("file: %s (%zu bytes)\n", path.c_str(), info.fileLength);
    if (const auto windows = win::describeWindows(bytes)) printWindows(*windows);
    printStamp(info);
    for (size_t i = 0; i < info.sections.size(); ++i) printSection(i, info.sections[i]);
    if (info.vars) {
        printVars(*info.vars);
        printLauncherReading(*info.vars);
    }
    for (const std::string& problem : info.problems) std::printf("problem: %s\n", problem.c_str());
    std::fflush(stdout);
    if (!info.ok()) return fail(kFailure, "'" + path + "' is damaged: " + info.problems.front());
    std::printf("package ok\n");
    return 0;
}

}  // namespace carrier::pack::cli
