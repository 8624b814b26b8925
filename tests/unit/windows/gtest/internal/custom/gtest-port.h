// GoogleTest's hook for the unit tests built with MinGW's win32 thread model, which has no
// std::mutex or std::condition_variable: GoogleTest's own Notification needs them, so this
// build brings a Notification of its own. GoogleTest uses it only in its own tests; the rest
// of its Windows support locks with its own critical sections.
#ifndef GOOGLETEST_INCLUDE_GTEST_INTERNAL_CUSTOM_GTEST_PORT_H_
#define GOOGLETEST_INCLUDE_GTEST_INTERNAL_CUSTOM_GTEST_PORT_H_

#include <atomic>

#define GTEST_HAS_NOTIFICATION_ 1

namespace testing {
namespace internal {

class Notification {
public:
    void Notify() { notified_ = true; }
    void WaitForNotification() {
        while (!notified_) {
        }
    }

private:
    std::atomic<bool> notified_{false};
};

}  // namespace internal
}  // namespace testing

#endif
