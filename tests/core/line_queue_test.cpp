// The received lines' queue: one announcement per batch, the wait for room that a stop ends, and
// the pause a long delivery puts before the next.
#include <gtest/gtest.h>

#include "app/core/line_queue.h"

#include <chrono>
#include <string>
#include <thread>

namespace tarnel::test {
namespace {

using namespace std::chrono_literals;

TEST(LineQueue, AnnouncesTheFirstLineOfEachBatchOnlyAndDeliversTheBatchInOrder) {
    LineQueue queue(8);
    int announced = 0;
    const auto announce = [&] { ++announced; };
    const auto go_on = [] { return true; };
    for (const char* line : {"one", "two", "three"}) ASSERT_TRUE(queue.push(line, go_on, announce));
    EXPECT_EQ(announced, 1);

    LineQueue::Batch got;
    queue.deliver([&](const LineQueue::Batch& lines) { got = lines; });
    EXPECT_EQ(got, (LineQueue::Batch{"one", "two", "three"}));
    EXPECT_EQ(queue.delivered(), 3u);
    EXPECT_EQ(queue.waiting(), 0u);

    ASSERT_TRUE(queue.push("four", go_on, announce));
    EXPECT_EQ(announced, 2);  // a new batch is announced again
}

TEST(LineQueue, AFullQueueHoldsTheWorkerUntilThereIsRoomOrItIsToldToGiveUp) {
    LineQueue queue(1);
    const auto nothing = [] {};
    ASSERT_TRUE(queue.push("first", [] { return true; }, nothing));
    // Told to give up: the line is not queued.
    EXPECT_FALSE(queue.push("dropped", [] { return false; }, nothing));
    EXPECT_EQ(queue.waiting(), 1u);

    // Room made by a delivery lets the waiting worker in.
    bool queued = false;
    std::jthread worker([&] { queued = queue.push("second", [] { return true; }, nothing); });
    LineQueue::Batch got;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (got.size() < 2 && std::chrono::steady_clock::now() < deadline)
        queue.deliver([&](const LineQueue::Batch& lines) { got.insert(got.end(), lines.begin(), lines.end()); });
    worker.join();
    EXPECT_TRUE(queued);
    EXPECT_EQ(got, (LineQueue::Batch{"first", "second"}));
}

TEST(LineQueue, ADeliveryThatTookLongHoldsTheNextBackByThreeTimesAsLong) {
    LineQueue queue(8);
    EXPECT_LE(queue.held_back(), LineQueue::Clock::duration::zero());  // nothing delivered yet
    queue.push("long", [] { return true; }, [] {});
    constexpr auto kSinkTime = 30ms;
    const auto before = LineQueue::Clock::now();
    queue.deliver([&](const LineQueue::Batch&) {
        // The sink's own work, as a long line's layout would take it.
        const auto until = LineQueue::Clock::now() + kSinkTime;
        while (LineQueue::Clock::now() < until) {
        }
    });
    const auto took = LineQueue::Clock::now() - before;
    const auto held = queue.held_back();
    EXPECT_GT(held, 2 * kSinkTime);
    EXPECT_LE(held, 3 * took);

    // A delivery with nothing waiting leaves the pause as it was.
    queue.deliver([](const LineQueue::Batch&) { ADD_FAILURE() << "an empty batch was handed on"; });
    EXPECT_GT(queue.held_back(), LineQueue::Clock::duration::zero());
}

}  // namespace
}  // namespace tarnel::test
