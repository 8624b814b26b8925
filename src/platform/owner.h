// The owner of one resource of the operating system (a held folder, a file lock, a registry
// key): it releases the resource exactly once, when it goes out of scope, is reset, or hands
// the resource to a function that consumes it. Code above the platform layer holds what it
// acquires in an owner and never releases anything itself.
//
// Kept free of exceptions and library machinery, for the trimmed Windows launcher.
#pragma once

#include <cstddef>

namespace plat {

template <typename T, void (*Release)(T*)>
class Owner {
public:
    Owner() = default;
    Owner(std::nullptr_t) {}  // NOLINT: "none", as a function that fails returns it
    explicit Owner(T* resource) : resource_(resource) {}
    ~Owner() { reset(); }
    Owner(Owner&& other) noexcept : resource_(other.take()) {}
    Owner& operator=(Owner&& other) noexcept {
        if (this != &other) {
            reset();
            resource_ = other.take();
        }
        return *this;
    }
    Owner(const Owner&) = delete;
    Owner& operator=(const Owner&) = delete;

    // The resource, lent for a call; the owner keeps it.
    T* get() const { return resource_; }
    explicit operator bool() const { return resource_ != nullptr; }
    // Gives the resource up unreleased, to the platform function that consumes it.
    T* take() {
        T* resource = resource_;
        resource_ = nullptr;
        return resource;
    }
    void reset() {
        if (resource_ != nullptr) Release(take());
    }
    // Keeps the resource until the process ends, which releases it.
    void keep() { resource_ = nullptr; }

private:
    T* resource_ = nullptr;
};

}  // namespace plat
