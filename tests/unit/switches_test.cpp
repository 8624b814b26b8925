#include "launcher/switches.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The switches read into a fresh launch, and where the application's arguments begin.
struct SwitchCase {
    std::vector<std::string> args;
    int read;
    bool cleanUpChild;
    const char* folder;  // nullptr: none
    const char* pattern;
    bool quiet;
    const char* heap;  // nullptr: none
};

TEST(Switches, ReadIntoTheLaunchUpToTheFirstArgumentOrTheCleanUpChild) {
    const SwitchCase cases[] = {
        {{}, 0, false, nullptr, nullptr, false, nullptr},
        {{"app.txt", "-Q*"}, 0, false, nullptr, nullptr, false, nullptr},
        {{"-Q*", "-4*", "-jvm:x", "app.txt", "-H*"}, 3, false, nullptr, nullptr, true, "512"},
        {{"-H*", "-2*"}, 2, false, nullptr, nullptr, false, "256"},
        // The clean-up child: its folder and pattern only when exactly two follow, and no
        // switch after it is read, as a switch or as the application's.
        {{"-deltree*", "dir", "XA1B2"}, 1, true, "dir", "XA1B2", false, nullptr},
        {{"-Q*", "-deltree*", "-Q*", "-H*"}, 2, true, "-Q*", "-H*", true, nullptr},
        {{"-deltree*", "dir"}, 1, true, nullptr, nullptr, false, nullptr},
        {{"-deltree*", "dir", "XA1B2", "more"}, 1, true, nullptr, nullptr, false, nullptr},
        {{"-deltree*x", "dir", "XA1B2"}, 0, false, nullptr, nullptr, false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        std::vector<std::string> texts = c.args;
        std::vector<char*> array;
        for (auto& text : texts) array.push_back(&text[0]);
        array.push_back(nullptr);
        carrier::Launch launch;
        EXPECT_EQ(carrier::readSwitches(&launch, static_cast<int>(texts.size()), array.data()), c.read);
        EXPECT_EQ(launch.cleanUpChild, c.cleanUpChild);
        EXPECT_STREQ(launch.cleanUpFolder, c.folder);
        EXPECT_STREQ(launch.cleanUpPattern, c.pattern);
        EXPECT_EQ(launch.quiet, c.quiet);
        EXPECT_STREQ(launch.heapSizeText, c.heap);
    }
}

}  // namespace
