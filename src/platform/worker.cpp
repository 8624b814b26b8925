// The part of Worker that is the same on every system: who joins the thread.
#include "platform/process.h"

namespace plat {

void Worker::join() {
    // The first caller joins; any other (an exit on another thread) waits until that join is
    // done, so the thread is joined exactly once and nobody returns while it still runs.
    int running = 1;
    if (state_.compare_exchange_strong(running, 2)) {
        joinThread();
        state_.store(0);
        return;
    }
    while (state_.load() == 2) sleepMs(1);
}

}  // namespace plat
