// A Java runtime image carried in the package: one R section whose payload is
// a run of extraction entries (stored as they are, not scrambled), one per file
// of the image. In an R entry the first reserved byte carries flags.
#pragma once

#include <cstdint>

#include "package/container.h"
#include "package/format.h"

namespace carrier {

struct RuntimeImage {
    const uint8_t* payload = nullptr;
    uint32_t length = 0;
    uint64_t key = 0;  // the payload's check value: the same image gives the same key
};

struct ImageFile {
    const char* path;  // relative, '/' or '\\' between names, NUL-terminated inside the payload
    const uint8_t* data;
    uint32_t size;
    bool executable;
};

// The first R section of the table, if any.
bool findRuntimeImage(const SectionTable& table, RuntimeImage* image);
// Calls visit for each file in order; stops at the first one visit refuses.
// False when an entry is malformed or its path would leave the folder, or visit refused.
bool forEachImageFile(const RuntimeImage& image, bool (*visit)(const ImageFile& file, void* ctx), void* ctx);

}  // namespace carrier
