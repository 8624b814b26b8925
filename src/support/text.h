// printf-style formatting (%s and %d) into new tracked texts.
#pragma once

#include <cstdarg>
#include <cstdint>

namespace carrier {

constexpr int kFormatBufferSize = 32768;

char* formatText(const char* format, ...) __attribute__((format(printf, 1, 2)));
char* formatTextV(const char* format, va_list args);

// Formats into buf; a text that does not fit is cut at size - 1 bytes.
void formatInto(char* buf, int size, const char* format, va_list args);

// Bounded copy; returns false (and leaves a cut, terminated text) when src does not fit.
bool copyText(char* dst, int size, const char* src);

}  // namespace carrier
