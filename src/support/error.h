// A failure as it travels through the launcher: its code and its whole text
// ("code: message"). The first one a run produces is reported, and its code is
// the exit code.
#pragma once

#include <cstdint>

#include "support/messages.h"

namespace carrier {

struct [[nodiscard]] Error {
    int32_t code = 0;
    const char* text = nullptr;  // never released; lives until the process ends

    bool failed() const { return text != nullptr; }
};

// "code: " followed by the message's text formatted with the arguments.
Error makeError(Message message, ...);

// An error text that comes from outside the launcher (the boot method): its
// code is read from its leading digits.
Error errorFromText(const char* text);

// The leading decimal number of a text, 32-bit wrap-around; 0 for none.
int32_t errorCode(const char* text);

}  // namespace carrier
