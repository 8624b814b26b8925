#include <cstring>

#include "support/args.h"
#include "support/tracked.h"

namespace carrier {

int tokenizeArgs(const char* programName, char* text, char** array) {
    int count = 0;
    if (programName != nullptr) array[count++] = trackedDup(programName);
    char* p = text;
    if (p != nullptr && *p != '\0') {
        while (count < kArgSlots - 1) {
            while (*p == ' ') ++p;
            if (*p == '\0') break;
            char delimiter = ' ';
            if (*p == '"') {
                delimiter = '"';
                ++p;
            }
            array[count++] = p;
            while (*p != '\0' && *p != delimiter) ++p;
            if (*p == '\0') break;
            *p++ = '\0';
            if (*p == '\0') break;
        }
    }
    array[count] = nullptr;
    return count;
}

int splitCommandLine(char* text, char** array) {
    int count = 0;
    char* p = text;
    // Each argument is written over the text it was read from: it is never longer.
    char* out = text;
    while (p != nullptr && count < kArgSlots - 1) {
        while (*p == ' ' || *p == '\t') ++p;
        if (*p == '\0') break;
        char* arg = out;
        bool quoted = false;
        while (*p != '\0' && (quoted || (*p != ' ' && *p != '\t'))) {
            if (*p == '\\') {
                size_t slashes = 0;
                while (*p == '\\') {
                    ++slashes;
                    ++p;
                }
                if (*p != '"') {
                    for (size_t i = 0; i < slashes; ++i) *out++ = '\\';
                    continue;
                }
                for (size_t i = 0; i < slashes / 2; ++i) *out++ = '\\';
                if (slashes % 2 == 1) {
                    *out++ = '"';
                    ++p;
                }
                continue;
            }
            if (*p == '"') {
                ++p;
                if (quoted && *p == '"') {
                    *out++ = '"';
                    ++p;
                } else {
                    quoted = !quoted;
                }
                continue;
            }
            *out++ = *p++;
        }
        // The separator after the argument may be where its terminator goes: step past it first.
        if (*p != '\0') ++p;
        *out++ = '\0';
        array[count++] = arg;
    }
    array[count] = nullptr;
    return count;
}

}  // namespace carrier
