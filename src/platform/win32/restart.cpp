#include "platform/restart.h"

namespace plat {

// Windows has no exec: a repeated start would be a child the launcher waits for, which is not
// done yet; a failed start there is reported as it is.
void rememberStart(char**) {}
bool mayRepeatStart() { return false; }
void repeatStart(const char*) {}

}  // namespace plat
