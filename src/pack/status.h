// How carrier-pack reports a failure: every function that can fail returns a Status (success,
// or the one-line reason) or a Result<T> (the value, or the reason). The reason is the text
// carrier-pack prints after "carrier-pack: ".
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

namespace carrier::pack {

class [[nodiscard]] Status {
public:
    Status() = default;  // success
    static Status failure(std::string reason) {
        Status status;
        status.failed_ = true;
        status.reason_ = std::move(reason);
        return status;
    }
    bool ok() const { return !failed_; }
    // The reason of a failure; empty on success.
    const std::string& error() const { return reason_; }

private:
    bool failed_ = false;
    std::string reason_;
};

// A failed Status with this reason.
inline Status failure(std::string reason) { return Status::failure(std::move(reason)); }

template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : value_(std::move(value)) {}
    // A failure; a successful status here would be a Result without a value.
    Result(Status failed) : status_(failed.ok() ? Status::failure("no value") : std::move(failed)) {}
    bool ok() const { return status_.ok(); }
    const std::string& error() const { return status_.error(); }
    const Status& status() const { return status_; }
    // The value of a result that is ok. Reading the value of a failure is a fault of the caller:
    // it ends the process with the reason, in every build.
    T& value() { return checked(), value_; }
    const T& value() const { return checked(), value_; }
    T& operator*() { return value(); }
    const T& operator*() const { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

private:
    void checked() const {
        if (status_.ok()) return;
        std::fprintf(stderr, "carrier-pack: the value of a failed result was read (%s)\n", status_.error().c_str());
        std::abort();
    }

    T value_{};
    Status status_;
};

}  // namespace carrier::pack
