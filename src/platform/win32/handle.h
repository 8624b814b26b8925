// The owner of a Windows handle: closed once, when the owner goes or is reset. A null handle
// and INVALID_HANDLE_VALUE both mean none, as the system's calls return one or the other.
#pragma once

#include <windows.h>

namespace plat {

class OwnedHandle {
public:
    OwnedHandle() = default;
    explicit OwnedHandle(HANDLE handle) : handle_(handle) {}
    ~OwnedHandle() { reset(); }
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;

    HANDLE get() const { return handle_; }
    bool valid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
    // Where a call that returns its handle through a pointer puts it.
    HANDLE* receive() {
        reset();
        return &handle_;
    }
    // Gives the handle up unclosed, to what keeps it from now on.
    HANDLE take() {
        HANDLE handle = handle_;
        handle_ = nullptr;
        return handle;
    }
    // Closes the handle held, and holds the one given (none by default).
    void reset(HANDLE handle = nullptr) {
        if (valid()) CloseHandle(handle_);
        handle_ = handle;
    }

private:
    HANDLE handle_ = nullptr;
};

}  // namespace plat
