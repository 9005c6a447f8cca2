#include "messaging/posix/posix_thread.h"
#include "messaging/unique_fd.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <latch>

namespace tarnel {
namespace {

TEST(PosixThread, AStartNeverJoinsAThreadStartedBefore) {
    std::latch release(1);
    std::atomic<int> first_runs{0}, second_runs{0};
    PosixThread thread;
    ASSERT_TRUE(thread.start([&] {
        ++first_runs;
        release.wait();
    }));
    EXPECT_TRUE(thread.joinable());
    // Would block for ever if it joined the held thread, and run a second body if it did not care.
    EXPECT_FALSE(thread.start([&] { ++second_runs; }));
    EXPECT_EQ(errno, EBUSY);

    release.count_down();
    thread.join();
    EXPECT_FALSE(thread.joinable());
    EXPECT_EQ(first_runs, 1);
    ASSERT_TRUE(thread.start([&] { ++second_runs; })) << "joined, it starts again";
    thread.join();
    EXPECT_EQ(second_runs, 1);
}

TEST(UniqueFd, ResetToItsOwnFdKeepsItOpen) {
    UniqueFd fd(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(fd);
    const int raw = fd.get();
    fd.reset(raw);
    EXPECT_EQ(fd.get(), raw);
    EXPECT_NE(::fcntl(raw, F_GETFD), -1) << "closed under its owner";
}

}  // namespace
}  // namespace tarnel
