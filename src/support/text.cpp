#include "support/text.h"

#include <cstdio>
#include <cstring>

#include "support/tracked.h"

namespace carrier {

void formatInto(char* buf, int size, const char* format, va_list args) {
    if (size <= 0) return;
    const int n = std::vsnprintf(buf, static_cast<size_t>(size), format, args);
    if (n < 0) buf[0] = '\0';
    buf[size - 1] = '\0';
}

char* formatTextV(const char* format, va_list args) {
    char buf[kFormatBufferSize];
    formatInto(buf, kFormatBufferSize, format, args);
    return trackedDup(buf);
}

char* formatText(const char* format, ...) {
    va_list args;
    va_start(args, format);
    char* text = formatTextV(format, args);
    va_end(args);
    return text;
}

bool copyText(char* dst, int size, const char* src) {
    if (size <= 0) return false;
    const size_t n = std::strlen(src);
    if (n >= static_cast<size_t>(size)) {
        std::memcpy(dst, src, static_cast<size_t>(size - 1));
        dst[size - 1] = '\0';
        return false;
    }
    std::memcpy(dst, src, n + 1);
    return true;
}

}  // namespace carrier
