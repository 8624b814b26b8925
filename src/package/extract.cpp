#include <atomic>
#include <cstdio>
#include <cstring>

#include "package/format.h"
#include "package/extract.h"
#include "platform/files.h"
#include "platform/limits.h"
#include "platform/process.h"
#include "support/debug_log.h"
#include "support/text.h"
#include "support/tracked.h"

namespace carrier {

namespace {

// Replaces both kinds of slash with the platform's separator.
void normaliseSeparators(char* path) {
    for (char* p = path; *p != '\0'; ++p) {
        if (isPathSeparator(*p)) *p = plat::pathSeparator();
    }
}

// An entry comes from the package: it must fit its payload, and its path must name
// a file inside the folder.
bool readEntry(const uint8_t* entry, uint32_t payloadLength, EntryLayout* layout) {
    return parseEntryLayout(entry, payloadLength, layout) == EntryFault::None &&
           entryPathFault(layout->path, layout->pathLength) == EntryPathFault::None;
}

std::atomic<bool> gStopWriting{false};
const bool* gSkip = nullptr;
int32_t gSkipCount = 0;

}  // namespace

void stopWriting() { gStopWriting.store(true); }

bool writingStopped() { return gStopWriting.load() || plat::stopSignal() != 0; }

bool entryAcceptable(const uint8_t* entry, uint32_t payloadLength) {
    EntryLayout layout;
    return readEntry(entry, payloadLength, &layout);
}

uint8_t* descramblePayload(const ExeSection& section) {
    const uint32_t length = section.length();
    auto* out = static_cast<uint8_t*>(trackedAlloc(static_cast<int32_t>(length)));
    descrambleBytes(section.payload(), out, length);
    return out;
}

void makeParentFolders(const char* root, const char* relative) {
    char* copy = trackedDup(relative);
    normaliseSeparators(copy);
    char* current = trackedDup(root);
    char* name = copy;
    for (char* p = copy; *p != '\0'; ++p) {
        if (*p != plat::pathSeparator()) continue;
        *p = '\0';
        char* next = formatText("%s%c%s", current, plat::pathSeparator(), name);
        trackedFree(current, kFreeParentFolder);
        current = next;
        plat::createFolder(current, false);
        name = p + 1;
    }
    trackedFree(current, kFreeParentFolderLast);
    trackedFree(copy, kFreeParentFolder);
}

namespace {

// Where an entry goes below tempFolder, with the platform's separators; false when the path
// does not fit.
bool entryTarget(const EntryLayout& layout, const char* tempFolder, char (&path)[plat::kMaxPath]) {
    const int written = std::snprintf(path, sizeof path, "%s%c%s", tempFolder, plat::pathSeparator(), layout.path);
    if (written < 0 || written >= static_cast<int>(sizeof path)) return false;
    normaliseSeparators(path + std::strlen(tempFolder) + 1);
    return true;
}

// Bytes descrambled and written at a time: large files go out without a copy of their own.
constexpr uint32_t kPieceBytes = 256 * 1024;

// Writes the entry in payload below tempFolder and fills *layout. A scrambled payload is
// descrambled a piece at a time through piece; a plain one is written as it lies. The written
// file's path, or nullptr.
const char* writeEntry(const uint8_t* payload, uint32_t payloadLength, bool scrambled, const char* tempFolder,
                       uint8_t* piece, EntryLayout* layout) {
    // The entry's head: at most a length byte, the path and the fields behind it.
    uint8_t head[1 + kMaxEntryPath + kEntryDataOffset];
    const uint8_t* entry = payload;
    if (scrambled) {
        const uint32_t headLength = payloadLength < sizeof head ? payloadLength : static_cast<uint32_t>(sizeof head);
        descrambleBytes(payload, head, headLength);
        entry = head;
    }
    if (!readEntry(entry, payloadLength, layout)) {
        debugLog("extract.refused");
        return nullptr;
    }
    char path[plat::kMaxPath];
    const bool fits = entryTarget(*layout, tempFolder, path);
    debugLog("extracted=%s", layout->path);
    if (!fits) return nullptr;
    plat::OutputFile file;
    if (!file.create(path)) {
        makeParentFolders(tempFolder, layout->path);
        if (!file.create(path)) return nullptr;
    }
    bool ok = true;
    const uint32_t end = layout->dataOffset + layout->dataSize;
    // A piece at a time, plain or not, so that a stop is heard within one piece.
    for (uint32_t at = layout->dataOffset; ok && at < end; at += kPieceBytes) {
        if (writingStopped()) {
            ok = false;
            break;
        }
        const uint32_t n = end - at < kPieceBytes ? end - at : kPieceBytes;
        if (scrambled) {
            descrambleBytesFrom(payload + at, piece, n, at);
            ok = file.write(piece, n);
        } else {
            ok = file.write(payload + at, n);
        }
    }
    ok = file.close() && ok;
    return ok ? trackedDup(path) : nullptr;
}

}  // namespace

void skipSections(const bool* skip, int32_t count) {
    gSkip = skip;
    gSkipCount = count;
}

const char* writeSectionEntry(const ExeSection& section, const char* folder) {
    auto* piece = static_cast<uint8_t*>(trackedAlloc(static_cast<int32_t>(kPieceBytes)));
    EntryLayout layout;
    const char* path = writeEntry(section.payload(), section.length(), true, folder, piece, &layout);
    trackedFree(piece, kFreePayload);
    return path;
}

Error extractSections(const SectionTable& table, const char* tempFolder, const char* kinds, const char** installerPath,
                      ClassBytes* bootClass) {
    Error error;
    uint8_t* piece = nullptr;
    const int32_t count = table.found < table.capacity ? table.found : table.capacity;
    for (int32_t i = 0; i < count && !writingStopped(); ++i) {
        const ExeSection& section = table.entries[i];
        const char kind = section.kind();
        if (!isEntryKind(kind) || std::strchr(kinds, kind) == nullptr) continue;
        if (i < gSkipCount && gSkip[i]) continue;
        const char* path = nullptr;
        EntryLayout layout;
        if (kind == kBootKind) {
            // The boot class is also kept whole, for the VM.
            uint8_t* data = descramblePayload(section);
            path = writeEntry(data, section.length(), false, tempFolder, nullptr, &layout);
            if (path != nullptr) {
                bootClass->data = data + layout.dataOffset;
                bootClass->size = layout.dataSize;
            } else {
                trackedFree(data, kFreePayload);
            }
        } else {
            if (piece == nullptr) piece = static_cast<uint8_t*>(trackedAlloc(static_cast<int32_t>(kPieceBytes)));
            path = writeEntry(section.payload(), section.length(), true, tempFolder, piece, &layout);
        }
        // Every failed file replaces the previous one, so the last is reported.
        if (path == nullptr) error = makeError(msg::kFileWrite, static_cast<int>(plat::lastError()));
        if (kind == kInstallerKind) {
            if (path != nullptr) plat::markExecutable(path);
            *installerPath = path;
        }
    }
    if (piece != nullptr) trackedFree(piece, kFreePayload);
    return error;
}

bool FileExtraction::start(const SectionTable* table, const char* tempFolder) {
    table_ = table;
    tempFolder_ = tempFolder;
    return worker_.start(run, this);
}

unsigned FileExtraction::run(void* self) {
    auto* job = static_cast<FileExtraction*>(self);
    const char fileKinds[] = {kFileKind, '\0'};
    job->error_ = extractSections(*job->table_, job->tempFolder_, fileKinds, nullptr, nullptr);
    return 0;
}

Error FileExtraction::finish() {
    worker_.join();
    return error_;
}

}  // namespace carrier
