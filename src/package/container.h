// The section container appended to the launcher's file.
#pragma once

#include <cstdint>

#include "package/format.h"
#include "platform/files.h"
#include "platform/process.h"
#include "support/error.h"

namespace carrier {

struct ExeSection {
    const uint8_t* header;  // inside the mapped view
    char kind() const { return sectionKind(header); }
    uint32_t length() const { return payloadLength(header); }
    const uint8_t* payload() const { return header + kHeaderSize; }
};

struct SectionTable {
    int32_t capacity = 0;
    int32_t found = 0;
    ExeSection* entries = nullptr;  // tracked block of capacity entries
    const uint8_t* view = nullptr;
    int32_t fileOffset(const ExeSection& s) const { return static_cast<int32_t>(s.header - view); }
};

// Container stage: maps the launcher's own file into *file and fills table
// (entries stay valid while the file stays mapped). The payloads of sections of
// kind uncheckedKind are left to a PayloadCheck.
Error checkContainer(const char* moduleFileName, const char* exeNameNow, plat::MappedFile* file, SectionTable* table,
                     char uncheckedKind = '\0');
// The same checks for a view already in memory, with explicit stamp values.
Error checkContainerView(const uint8_t* view, int32_t length, int32_t expectedCount, int32_t minimumLength,
                         const char* exeNameNow, SectionTable* table, char uncheckedKind = '\0');

// Checks the payloads of the sections of one kind on a thread of its own, so that a large
// payload that the run may not read at all is checked while the VM starts. The table must
// stay until finish has returned.
class PayloadCheck {
public:
    // Checked here and now when no thread can be started.
    void start(const SectionTable* table, char kind);
    // Waits for the check: error 91 when a payload fails. Any number of calls, though not from
    // two threads at once.
    Error finish();

private:
    static unsigned run(void* self);

    const SectionTable* table_ = nullptr;
    char kind_ = '\0';
    bool passed_ = true;
    plat::Worker worker_;
};

}  // namespace carrier
