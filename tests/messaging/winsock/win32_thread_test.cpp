#include "messaging/winsock/win32_thread.h"

#include "tests/support/test_network.h"

#include <atomic>
#include <future>
#include <gtest/gtest.h>
#include <windows.h>

namespace tarnel {
namespace {

TEST(Win32Thread, RunsWithTheReservedStackAndJoinsOnlyOnceEnded) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<ULONG_PTR> stack_bytes{0};
    Win32Thread thread;
    ASSERT_TRUE(thread.start(
        [&] {
            ULONG_PTR low = 0, high = 0;
            ::GetCurrentThreadStackLimits(&low, &high);
            stack_bytes = high - low;
            released.wait();
        },
        256 * 1024));
    EXPECT_TRUE(thread.joinable());
    EXPECT_FALSE(thread.try_join());
    EXPECT_FALSE(thread.start([] {})) << "a second start while the first is not joined";
    release.set_value();
    thread.join();
    EXPECT_FALSE(thread.joinable());
    // Windows reserves what was asked, rounded to its 64 KiB granularity; wine reserves at least
    // 1 MiB. Either is below the exe's default of 2 MiB.
    EXPECT_EQ(stack_bytes.load(), (test::running_under_wine() ? 1024u : 256u) * 1024u);
    EXPECT_TRUE(thread.try_join());
}

}  // namespace
}  // namespace tarnel
