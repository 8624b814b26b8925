// Reading a package back with the launcher's own checks, for inspection and tests.
#include <cstring>

#include "pack/pack.h"
#include "package/format.h"

namespace carrier::pack {

namespace {

std::string describe(size_t index, const SectionInfo& s) {
    return "section #" + std::to_string(index) + " (" + std::string(1, s.kind) + " at " +
           std::to_string(s.headerOffset) + ")";
}

SectionInfo readSection(const Bytes& bytes, size_t offset) {
    SectionInfo s;
    s.kind = sectionKind(&bytes[offset]);
    s.headerOffset = offset;
    s.length = payloadLength(&bytes[offset]);
    s.verified = payloadVerified(&bytes[offset]);
    if (isEntryKind(s.kind)) {
        Bytes payload(bytes.begin() + static_cast<std::ptrdiff_t>(s.payloadOffset()),
                      bytes.begin() + static_cast<std::ptrdiff_t>(s.payloadOffset() + s.length));
        descramble(payload);
        s.entry = parseEntry(payload.data(), payload.size());
    }
    return s;
}

size_t sectionIndexAt(const PackageInfo& info, size_t offset) {
    size_t i = 0;
    while (i < info.sections.size() && info.sections[i].headerOffset != offset) ++i;
    return i;
}

// The launcher's container and Vars checks, in its order; it stops at the first failure.
// The bundled runtime's payload is left out of the section walk, as the launcher leaves
// it: it checks that payload beside its later stages, and a failure there (91) replaces
// whatever those stages found.
void checkAsLauncher(const Bytes& bytes, PackageInfo& info) {
    const LauncherStamp& stamp = info.stamp;
    const auto length = static_cast<int64_t>(bytes.size());
    switch (checkLengthAndStamp(length, stamp.sectionCount, stamp.minimumLength)) {
        case ContainerFault::Unmapped:
            info.problems.push_back("the file is 2 GiB or larger, too large for the launcher (launcher error 21)");
            return;
        case ContainerFault::Truncated:
            info.problems.push_back("the file has " + std::to_string(info.fileLength) +
                                    " bytes, fewer than the stamped minimum length " +
                                    std::to_string(stamp.minimumLength) + ": truncated (launcher error 90)");
            return;
        case ContainerFault::CountOutOfRange:
            info.problems.push_back("the stamped section count " + std::to_string(stamp.sectionCount) +
                                    " lies outside 1.." + std::to_string(kMaxSectionCount) + " (launcher error 96)");
            return;
        default:
            break;
    }
    const SectionScan scan = scanSections(bytes.data(), static_cast<int32_t>(length), stamp.sectionCount, nullptr,
                                          nullptr, kRuntimeImageKind);
    if (scan.fault == ContainerFault::PayloadCheck) {
        const size_t index = sectionIndexAt(info, static_cast<size_t>(scan.failedOffset));
        info.problems.push_back("the payload of " + describe(index, info.sections[index]) +
                                " fails its check (launcher error 91)");
        return;
    }
    if (scan.fault == ContainerFault::CountMismatch) {
        info.problems.push_back("the stamp expects " + std::to_string(stamp.sectionCount) + " sections, found " +
                                std::to_string(scan.found) + " (launcher error 97)");
        return;
    }
    for (size_t i = 0; i < info.sections.size(); ++i) {
        const SectionInfo& s = info.sections[i];
        if (s.kind == kRuntimeImageKind && !s.verified) {
            info.problems.push_back("the payload of " + describe(i, s) + " fails its check (launcher error 91)");
            return;
        }
    }
    if (info.sections[0].kind != kVarsKind) info.problems.push_back("the first section is not V (launcher error 98)");
}

void checkEntries(PackageInfo& info) {
    for (size_t i = 0; i < info.sections.size(); ++i) {
        const SectionInfo& s = info.sections[i];
        if (!s.entry) continue;
        std::string problem = s.entry->problem;
        if (problem.empty()) problem = entryPathProblem(s.entry->path).error();
        if (!problem.empty()) info.problems.push_back(describe(i, s) + ": " + problem + " (launcher error 41)");
    }
}

}  // namespace

PackageInfo readPackage(const Bytes& bytes) {
    PackageInfo info;
    info.fileLength = bytes.size();
    const auto length = static_cast<int64_t>(bytes.size());
    // Every section is listed, also those behind one whose payload fails, for inspection.
    for (int64_t at = nextSectionHeader(bytes.data(), length, 0); at >= 0;
         at = nextSectionHeader(bytes.data(), length, sectionEnd(bytes.data(), at))) {
        info.sections.push_back(readSection(bytes, static_cast<size_t>(at)));
    }
    if (!info.sections.empty() && info.sections[0].kind == kVarsKind) {
        const char* text = reinterpret_cast<const char*>(&bytes[info.sections[0].payloadOffset()]);
        const void* nul = std::memchr(text, 0, info.sections[0].length);
        info.vars.emplace(text,
                          nul ? static_cast<size_t>(static_cast<const char*>(nul) - text) : info.sections[0].length);
    }
    // The stamp lies in the launcher's image, in front of the first section.
    const size_t imageEnd = info.sections.empty() ? bytes.size() : info.sections[0].headerOffset;
    const Result<size_t> stamp = findStamp(bytes.data(), imageEnd);
    if (stamp.ok()) {
        info.stampOffset = *stamp;
        info.stamp = *readStamp(bytes, *stamp);
        checkAsLauncher(bytes, info);
    } else {
        info.problems.push_back(stamp.error());
    }
    checkEntries(info);
    return info;
}

std::optional<Bytes> entryData(const Bytes& package, const SectionInfo& section) {
    if (!section.entry || !section.entry->problem.empty()) return std::nullopt;
    if (section.payloadOffset() + section.length > package.size()) return std::nullopt;
    Bytes payload(package.begin() + static_cast<std::ptrdiff_t>(section.payloadOffset()),
                  package.begin() + static_cast<std::ptrdiff_t>(section.payloadOffset() + section.length));
    descramble(payload);
    const auto begin = payload.begin() + static_cast<std::ptrdiff_t>(section.entry->dataOffset);
    return Bytes(begin, begin + section.entry->dataSize);
}

}  // namespace carrier::pack
