// Extraction of the F, B and J sections into the temporary folder.
#pragma once

#include <cstdint>

#include "package/container.h"
#include "support/error.h"

namespace carrier {

uint8_t* descramblePayload(const ExeSection& section);
// Checks that an entry of payloadLength bytes is well-formed and its path stays inside the folder.
bool entryAcceptable(const uint8_t* entry, uint32_t payloadLength);
// Writes one entry below tempFolder; the written file's path, or nullptr.
const char* extractEntry(const uint8_t* entry, uint32_t payloadLength, const char* tempFolder);
bool writeWholeFile(const char* path, const void* data, uint32_t size);
void makeParentFolders(const char* root, const char* relative);
// A class file's bytes, kept for the life of the process.
struct ClassBytes {
    const uint8_t* data = nullptr;
    uint32_t size = 0;
};

// Error 41 for the last file that failed; *installerPath is set from the J section and
// *bootClass from the B section once it is written.
Error extractSections(const SectionTable& table, const char* tempFolder, const char** installerPath,
                      ClassBytes* bootClass);

}  // namespace carrier
