// The launcher's splitter for command texts and option lists.
#pragma once

namespace carrier {

// Slots in an argument array, the terminating null included.
constexpr int kArgSlots = 100;

// Splits text in place at blanks; a token that starts with a quote runs to the
// next quote. With a program name, that name is the first entry. At most
// kArgSlots - 1 entries, then a null. Returns the count.
int tokenizeArgs(const char* programName, char* text, char** array);

// Splits a command text in place as the C runtime of Windows splits what follows the program
// name: blanks and tabs separate arguments outside double quotes; 2n backslashes before a
// double quote give n backslashes and the quote opens or closes a quoted part, 2n+1 give n
// backslashes and a literal quote; other backslashes are literal; a double quote that follows
// the closing quote of a quoted part is a literal quote and the part goes on. At most
// kArgSlots - 1 entries, then a null. Returns the count.
int splitCommandLine(char* text, char** array);

}  // namespace carrier
