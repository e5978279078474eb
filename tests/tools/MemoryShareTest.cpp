// The memory a folder's drawings share: a part waits while the others hold
// too much, and one alone always goes ahead.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "MemoryShare.h"

namespace {

TEST(MemoryShareTest, APartWaitsUntilTheOthersGiveEnoughBack) {
    cli::MemoryShare share(10);
    std::atomic<int> given{0};
    std::atomic<int> seenWhenTaken{-1};
    share.Take(6);
    std::thread second([&] {
        share.Take(6);  // 12 would be beyond the 10
        seenWhenTaken = given.load();
        share.Give(6);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(seenWhenTaken.load(), -1);  // still waiting
    share.Take(4);                        // 10: within, taken at once
    given = 1;
    share.Give(6);  // 4 + 6 fits now
    share.Give(4);
    second.join();
    EXPECT_EQ(seenWhenTaken.load(), 1);

    // Larger than the whole share, alone: goes ahead rather than wait for ever.
    share.Take(25);
    share.Give(25);
    {
        const cli::MemoryPart none(nullptr, 1e18);  // no share: nothing to take
    }
}

}  // namespace
