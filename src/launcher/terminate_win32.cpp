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
//
// The last users of the library's exception support are operator new (a failed allocation
// throws std::bad_alloc), the guards of function-local statics (a recursive initialisation
// throws) and the clock's object, whose other members unwind. They are written here
// without it, so that the unwinder, the personality routine and the type information stay
// out of the launcher: operator new ends the process where the library's would have thrown
// into nothing, a guard lets one thread run the initialiser while the others wait for it to
// finish, and the monotonic clock reads the performance counter.
#include <windows.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace __gnu_cxx {

void __verbose_terminate_handler() { std::abort(); }

}  // namespace __gnu_cxx

// std::terminate calls the handler above, so each of these ends the process as an
// uncaught exception did: in std::abort.
namespace std {

void __throw_bad_alloc() { std::abort(); }
void __throw_bad_array_new_length() { std::abort(); }
void __throw_length_error(const char*) { std::abort(); }
void __throw_logic_error(const char*) { std::abort(); }
void __throw_out_of_range(const char*) { std::abort(); }
void __throw_out_of_range_fmt(const char*, ...) { std::abort(); }
void __throw_invalid_argument(const char*) { std::abort(); }

}  // namespace std

// No new-handler is ever installed, so the library's loop would try once and throw.
void* operator new(std::size_t size) {
    void* block = std::malloc(size != 0 ? size : 1);
    if (block == nullptr) std::abort();
    return block;
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }

// The guard of a function-local static: its first byte is set once the object is made (the
// compiler's own test reads that byte), the second while a thread makes it, and the word
// after them names that thread. An initialiser that needs its own object again ends the
// process, as the library's recursive_init_error did.
namespace {

struct Guard {
    char done;
    char busy;
    char unused[2];
    DWORD maker;
};
static_assert(sizeof(Guard) == sizeof(int64_t), "a guard is 64 bits");

}  // namespace

extern "C" int __cxa_guard_acquire(int64_t* word) {
    Guard* guard = reinterpret_cast<Guard*>(word);
    const DWORD self = GetCurrentThreadId();
    for (;;) {
        if (__atomic_load_n(&guard->done, __ATOMIC_ACQUIRE) != 0) return 0;
        char idle = 0;
        if (__atomic_compare_exchange_n(&guard->busy, &idle, 1, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED)) {
            __atomic_store_n(&guard->maker, self, __ATOMIC_RELAXED);
            return 1;
        }
        if (__atomic_load_n(&guard->maker, __ATOMIC_RELAXED) == self) std::abort();
        SwitchToThread();
    }
}

extern "C" void __cxa_guard_release(int64_t* word) {
    Guard* guard = reinterpret_cast<Guard*>(word);
    __atomic_store_n(&guard->done, 1, __ATOMIC_RELEASE);
}

extern "C" void __cxa_guard_abort(int64_t* word) {
    Guard* guard = reinterpret_cast<Guard*>(word);
    __atomic_store_n(&guard->maker, 0, __ATOMIC_RELAXED);
    __atomic_store_n(&guard->busy, 0, __ATOMIC_RELEASE);
}

// The library's own steady clock of this thread model is the wall clock.
std::chrono::steady_clock::time_point std::chrono::steady_clock::now() noexcept {
    static_assert(std::is_same<duration, std::chrono::nanoseconds>::value, "the clock counts nanoseconds");
    LARGE_INTEGER frequency;
    LARGE_INTEGER counter;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&counter);
    const int64_t perSecond = frequency.QuadPart;
    const int64_t seconds = counter.QuadPart / perSecond;
    const int64_t rest = counter.QuadPart % perSecond;
    return time_point(duration(seconds * 1000000000 + rest * 1000000000 / perSecond));
}
