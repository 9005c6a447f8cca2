// The received lines' queue: one announcement per batch, the wait for room that a stop ends, and
// the pause a long delivery puts before the next.
#include <gtest/gtest.h>

#include "app/core/line_queue.h"
#include "tests/support/poll_until.h"

#include <chrono>
#include <future>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace tarnel::test {
namespace {

using namespace std::chrono_literals;

const auto nothing = [] {};

// Waits, up to 10 s, until `condition` holds.
template <class Condition>
bool eventually(Condition condition) {
    return poll_until(condition, 10s);
}

TEST(LineQueue, AnnouncesTheFirstLineOfEachBatchOnlyAndDeliversTheBatchInOrder) {
    LineQueue queue(8);
    int announced = 0;
    const auto announce = [&] { ++announced; };
    for (const char* line : {"one", "two", "three"}) ASSERT_TRUE(queue.push(line, {}, announce));
    EXPECT_EQ(announced, 1);

    LineQueue::Batch got;
    queue.deliver([&](const LineQueue::Batch& lines) { got = lines; });
    EXPECT_EQ(got, (LineQueue::Batch{"one", "two", "three"}));
    EXPECT_EQ(queue.delivered(), 3u);
    EXPECT_EQ(queue.waiting(), 0u);

    ASSERT_TRUE(queue.push("four", {}, announce));
    EXPECT_EQ(announced, 2);  // a new batch is announced again
}

TEST(LineQueue, AFullQueueHoldsTheWorkerUntilThereIsRoomOrItIsStopped) {
    LineQueue queue(1);
    ASSERT_TRUE(queue.push("first", {}, nothing));
    // Stopped already: the line is not queued.
    std::stop_source stopped;
    stopped.request_stop();
    EXPECT_FALSE(queue.push("dropped", stopped.get_token(), nothing));
    EXPECT_EQ(queue.waiting(), 1u);
    EXPECT_EQ(queue.waiting_for_room(), 0u);

    // Room made by a delivery lets the waiting worker in.
    auto queued = std::async(std::launch::async, [&] { return queue.push("second", {}, nothing); });
    LineQueue::Batch got;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (got.size() < 2 && std::chrono::steady_clock::now() < deadline)
        queue.deliver([&](const LineQueue::Batch& lines) { got.insert(got.end(), lines.begin(), lines.end()); });
    EXPECT_TRUE(queued.get());
    EXPECT_EQ(got, (LineQueue::Batch{"first", "second"}));
}

// Workers wait in the order they came; a stop ends the wait of its own worker at once, with no
// delivery, and the room each delivery frees goes to the others in turn until it is used up:
// none is left waiting beside free room, and no line is lost or taken twice.
TEST(LineQueue, AStopEndsOnlyItsOwnWaitAndFreedRoomGoesToTheOthersInTurn) {
    constexpr std::size_t kCapacity = 2;
    constexpr int kWorkers = 6;
    LineQueue queue(kCapacity);
    ASSERT_TRUE(queue.push("full 1", {}, nothing));
    ASSERT_TRUE(queue.push("full 2", {}, nothing));

    std::vector<std::stop_source> stops(kWorkers);
    std::vector<std::future<bool>> pushed;
    // Should a check fail, the workers still waiting give up before their futures are waited for.
    const struct StopAll {
        std::vector<std::stop_source>& stops;
        ~StopAll() {
            for (auto& stop : stops) stop.request_stop();
        }
    } stop_all{stops};
    for (int w = 0; w < kWorkers; ++w) {
        pushed.push_back(std::async(std::launch::async, [&, w] {
            return queue.push("worker " + std::to_string(w), stops[w].get_token(), nothing);
        }));
        // One at a time, so that they wait in this order.
        ASSERT_TRUE(eventually([&] { return queue.waiting_for_room() == static_cast<std::size_t>(w + 1); }));
    }

    // The first in line and one in the middle are stopped while the queue is still full.
    for (int w : {0, 3}) {
        stops[w].request_stop();
        ASSERT_EQ(pushed[w].wait_for(10s), std::future_status::ready) << "worker " << w << " still waits";
        EXPECT_FALSE(pushed[w].get()) << "worker " << w;
    }
    EXPECT_EQ(queue.waiting_for_room(), 4u);
    EXPECT_EQ(queue.waiting(), kCapacity);

    // Each delivery frees two places: the next two in line take them, and only they.
    std::vector<std::string> got;
    const auto take = [&](const LineQueue::Batch& lines) { got.insert(got.end(), lines.begin(), lines.end()); };
    const auto done = [&](int w) { return pushed[w].wait_for(0s) == std::future_status::ready; };
    queue.deliver(take);
    ASSERT_TRUE(eventually([&] { return done(1) && done(2); }));
    EXPECT_FALSE(done(4) || done(5));
    EXPECT_EQ(queue.waiting_for_room(), 2u);
    queue.deliver(take);
    ASSERT_TRUE(eventually([&] { return done(4) && done(5); }));
    EXPECT_EQ(queue.waiting_for_room(), 0u);
    queue.deliver(take);
    for (int w : {1, 2, 4, 5}) EXPECT_TRUE(pushed[w].get()) << "worker " << w;
    EXPECT_EQ(got, (std::vector<std::string>{"full 1", "full 2", "worker 1", "worker 2", "worker 4", "worker 5"}));
}

TEST(LineQueue, ADeliveryThatTookLongHoldsTheNextBackByThreeTimesAsLong) {
    LineQueue queue(8);
    EXPECT_LE(queue.held_back(), LineQueue::Clock::duration::zero());  // nothing delivered yet
    queue.push("long", {}, nothing);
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
