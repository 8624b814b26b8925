// The launcher links the C++ runtime statically. Its default handler for an uncaught
// exception prints the exception's demangled type name, and the demangler it brings
// along is about a quarter of the whole launcher. The launcher lets no exception
// escape, and a window program has nowhere to print that line anyway: ending the
// process as std::terminate does without the text is all that is lost.
//
// For the same reason the library's helpers that throw its standard exceptions end the
// process here: the launcher catches none of them, so each ended in std::terminate
// already, and the library's own helpers bring in the exception classes with their
// reference-counted strings and, through those, the library's prebuilt std::string
// (about 50 KB in all).
#include <cstdlib>
#include <exception>

namespace __gnu_cxx {

void __verbose_terminate_handler() { std::abort(); }

}  // namespace __gnu_cxx

namespace std {

void __throw_bad_alloc() { std::terminate(); }
void __throw_bad_array_new_length() { std::terminate(); }
void __throw_length_error(const char*) { std::terminate(); }
void __throw_logic_error(const char*) { std::terminate(); }
void __throw_out_of_range(const char*) { std::terminate(); }
void __throw_out_of_range_fmt(const char*, ...) { std::terminate(); }
void __throw_invalid_argument(const char*) { std::terminate(); }

}  // namespace std
