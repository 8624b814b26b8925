#include <cstdio>
#include <cstring>

#include "package/format.h"
#include "package/extract.h"
#include "platform/platform.h"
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

}  // namespace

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

bool writeWholeFile(const char* path, const void* data, uint32_t size) {
    return plat::writeWholeFile(path, data, size);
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

const char* extractEntry(const uint8_t* entry, uint32_t payloadLength, const char* tempFolder) {
    EntryLayout layout;
    if (!readEntry(entry, payloadLength, &layout)) {
        debugLog("extract.refused");
        return nullptr;
    }
    const char* relative = layout.path;
    char path[plat::kMaxPath];
    const int written = std::snprintf(path, sizeof path, "%s%c%s", tempFolder, plat::pathSeparator(), relative);
    if (written < 0 || written >= static_cast<int>(sizeof path)) {
        debugLog("extracted=%s", relative);
        return nullptr;
    }
    normaliseSeparators(path + std::strlen(tempFolder) + 1);
    const uint32_t size = layout.dataSize;
    const uint8_t* content = entry + layout.dataOffset;
    bool ok = writeWholeFile(path, content, size);
    if (!ok) {
        makeParentFolders(tempFolder, relative);
        ok = writeWholeFile(path, content, size);
    }
    debugLog("extracted=%s", relative);
    return ok ? trackedDup(path) : nullptr;
}

Error extractSections(const SectionTable& table, const char* tempFolder, const char* kinds, const char** installerPath,
                      ClassBytes* bootClass) {
    Error error;
    const int32_t count = table.found < table.capacity ? table.found : table.capacity;
    for (int32_t i = 0; i < count; ++i) {
        const ExeSection& section = table.entries[i];
        const char kind = section.kind();
        if (!isEntryKind(kind) || std::strchr(kinds, kind) == nullptr) continue;
        uint8_t* data = descramblePayload(section);
        const char* path = extractEntry(data, section.length(), tempFolder);
        // Every failed file replaces the previous one, so the last is reported.
        if (path == nullptr) error = makeError(msg::kFileWrite, static_cast<int>(plat::lastError()));
        if (kind == kInstallerKind) {
            if (path != nullptr) plat::markExecutable(path);
            *installerPath = path;
        }
        EntryLayout layout;
        if (kind == kBootKind && path != nullptr && readEntry(data, section.length(), &layout)) {
            bootClass->data = data + layout.dataOffset;
            bootClass->size = layout.dataSize;
            continue;  // the VM reads it from here
        }
        trackedFree(data, kFreePayload);
    }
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
