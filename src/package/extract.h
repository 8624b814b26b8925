// Extraction of the F, B and J sections into the temporary folder.
#pragma once

#include <cstdint>

#include "package/container.h"
#include "platform/process.h"
#include "support/error.h"

namespace carrier {

uint8_t* descramblePayload(const ExeSection& section);
// Checks that an entry of payloadLength bytes is well-formed and its path stays inside the folder.
bool entryAcceptable(const uint8_t* entry, uint32_t payloadLength);
void makeParentFolders(const char* root, const char* relative);
// A class file's bytes, kept for the life of the process.
struct ClassBytes {
    const uint8_t* data = nullptr;
    uint32_t size = 0;
};

// Asks every extraction under way to stop at its next piece: once the launcher is on its way
// out, nothing more is written into the folder it is about to remove. A caught stop signal
// (plat::stopSignal) does the same.
void stopWriting();
bool writingStopped();

// Sections that extraction passes over (by index in the section table): their files live
// elsewhere (the application cache). Set before any extraction starts; none by default.
void skipSections(const bool* skip, int32_t count);
// Writes the entry of an F section below folder (parent folders made as needed); the written
// file's path, or nullptr.
const char* writeSectionEntry(const ExeSection& section, const char* folder);

// Writes the sections of the given kinds (of F, B and J). Error 41 for the last file that
// failed; *installerPath is set from the J section and *bootClass from the B section once it
// is written.
Error extractSections(const SectionTable& table, const char* tempFolder, const char* kinds, const char** installerPath,
                      ClassBytes* bootClass);

// Writes the F sections on a thread of its own, so that the files are being written while the
// VM starts. The table and the mapping it points into must stay until finish has returned.
class FileExtraction {
public:
    bool start(const SectionTable* table, const char* tempFolder);
    // Waits until every file is written; error 41 for the last file that failed. Any number of
    // calls, though not from two threads at once.
    Error finish();

private:
    static unsigned run(void* self);

    const SectionTable* table_ = nullptr;
    const char* tempFolder_ = nullptr;
    Error error_;
    plat::Worker worker_;
};

}  // namespace carrier
