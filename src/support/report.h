// Error texts, advice and the report shown to the user.
#pragma once

#include <cstdint>

namespace carrier {

// The leading decimal number of an error text, 32-bit wrap-around; 0 for none.
int32_t errorCode(const char* text);

// Advice for a code, or nullptr.
const char* adviceFor(int32_t code);
void reportError(const char* error);

const char* javaSiteUrl();
const char* javaDownloadUrl();

}  // namespace carrier
