// Whole packages: the stub, stamped, followed by V, F, Z, B and J sections.
#include <cstdint>

#include "pack/pack.h"
#include "package/format.h"
#include "platform/utf8.h"

namespace carrier::pack {

namespace {

// Every text a package carries is UTF-8, which the launcher hands to Java as it is meant.
Status checkUtf8(const std::string& what, const std::string& text) {
    size_t bad = 0;
    if (plat::isUtf8(text.data(), text.size(), &bad)) return {};
    return failure(what + " is not UTF-8 (byte " + std::to_string(bad) + ")");
}

Status checkSpec(const PackageSpec& spec) {
    std::vector<std::pair<std::string, const std::string*>> texts = {
        {"the application name", &spec.appName}, {"the executable name", &spec.exeName},
        {"the Vars text", &spec.varsText}};
    for (const FileEntry& file : spec.files) texts.emplace_back("file destination '" + file.path + "'", &file.path);
    if (spec.installer) texts.emplace_back("the installer's destination", &spec.installer->path);
    for (const auto& [what, text] : texts) {
        if (Status utf8 = checkUtf8(what, *text); !utf8.ok()) return utf8;
    }
    if (Status app = checkStampName("application name", spec.appName); !app.ok()) return app;
    if (Status exe = checkStampName("executable name", spec.exeName); !exe.ok()) return exe;
    if (spec.varsText.find('\0') != std::string::npos) return failure("the Vars text contains a NUL byte");
    // An empty Z payload is no jar, and as the last section the launcher's scan would not even find it.
    for (size_t i = 0; i < spec.zJars.size(); ++i) {
        if (spec.zJars[i].empty()) return failure("embedded jar #" + std::to_string(i + 1) + " is empty");
    }
    // Each path on its own; two entries for one file stay possible here, for tests that
    // need them, while the command line refuses them.
    for (const FileEntry& file : spec.files) {
        if (Status path = checkEntryPath(file.path); !path.ok()) return path;
    }
    if (spec.installer) return checkEntryPath(spec.installer->path);
    return {};
}

// F, B and J payloads: the entry, scrambled.
bool appendEntry(Bytes& out, char kind, const std::string& path, const Bytes& data) {
    Bytes entry = makeEntry(normalizeEntryPath(path), data);
    if (entry.empty()) return false;
    scramble(entry);
    appendSection(out, kind, entry);
    return true;
}

}  // namespace

Result<Bytes> buildPackage(const PackageSpec& spec) {
    const Result<size_t> stamp = findStamp(spec.stub);
    if (!stamp.ok()) return failure("launcher stub: " + stamp.error());
    // A stub that already carries sections would have them found before the new ones.
    const int64_t old = nextSectionHeader(spec.stub.data(), static_cast<int64_t>(spec.stub.size()), 0);
    if (old >= 0) return failure("launcher stub already carries a section at offset " + std::to_string(old));
    if (Status invalid = checkSpec(spec); !invalid.ok()) return invalid;

    Bytes out = spec.stub;
    Bytes vars(spec.varsText.begin(), spec.varsText.end());
    vars.push_back(0);  // the NUL belongs to the payload
    appendSection(out, 'V', vars);
    for (const FileEntry& file : spec.files) {
        if (!appendEntry(out, 'F', file.path, file.data)) return failure("file '" + file.path + "' is too large");
    }
    for (const Bytes& jar : spec.zJars) appendSection(out, 'Z', jar);
    if (spec.bootClass && !appendEntry(out, 'B', kBootClassName, *spec.bootClass)) {
        return failure("the boot class is too large");
    }
    if (spec.installer && !appendEntry(out, 'J', spec.installer->path, spec.installer->data)) {
        return failure("the installer is too large");
    }

    // Last, so that a launcher that knows no R section still finds every other one where it expects it.
    if (spec.runtimeImage) {
        if (spec.runtimeImage->empty()) return failure("the runtime image is empty");
        appendSection(out, kRuntimeImageKind, *spec.runtimeImage);
    }

    const size_t count = 1 + spec.files.size() + spec.zJars.size() + (spec.bootClass ? 1 : 0) +
                         (spec.installer ? 1 : 0) + (spec.runtimeImage ? 1 : 0);
    if (count > static_cast<size_t>(kMaxSectionCount)) {
        return failure(std::to_string(count) + " sections; the launcher accepts at most " +
                       std::to_string(kMaxSectionCount));
    }
    // The launcher measures its file with a 32-bit signed length.
    if (out.size() > static_cast<size_t>(INT32_MAX)) {
        return failure("the package would be " + std::to_string(out.size()) + " bytes; it must stay below 2 GiB");
    }
    if (Status stamped = writeStamp(out, *stamp, static_cast<int32_t>(count), static_cast<int32_t>(out.size()),
                                    spec.appName, spec.exeName);
        !stamped.ok())
        return stamped;
    return out;
}

}  // namespace carrier::pack
