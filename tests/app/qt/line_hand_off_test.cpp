// The hand-off of received lines from the receiver's workers to the user-interface thread.
#include <gtest/gtest.h>

#include "app/qt/line_hand_off.h"
#include "tests/app/qt/gui_test_support.h"
#include "tests/support/poll_until.h"

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace tarnel::test {
namespace {

struct Delivered {
    std::vector<std::string> lines;
    std::vector<std::size_t> batch_sizes;
    bool all_on_ui_thread = true;

    LineHandOff::Sink sink() {
        return [this](const LineHandOff::Batch& batch) {
            lines.insert(lines.end(), batch.begin(), batch.end());
            batch_sizes.push_back(batch.size());
            all_on_ui_thread = all_on_ui_thread && QThread::currentThread() == QCoreApplication::instance()->thread();
        };
    }
};

TEST(LineHandOff, DeliversLinesFromManyWorkersOnTheUiThreadEachWorkersInOrder) {
    constexpr int kWorkers = 4;
    constexpr int kLinesEach = 200;
    Delivered delivered;
    LineHandOff hand_off;
    hand_off.set_sink(delivered.sink());
    {
        std::vector<std::jthread> workers;
        for (int w = 0; w < kWorkers; ++w)
            workers.emplace_back([&, w] {
                for (int i = 0; i < kLinesEach; ++i) hand_off.push(std::to_string(w) + ":" + std::to_string(i));
            });
    }  // every push returned without the UI thread doing anything
    ASSERT_TRUE(wait_until([&] { return delivered.lines.size() == kWorkers * kLinesEach; }));
    EXPECT_TRUE(delivered.all_on_ui_thread);

    std::vector<int> next(kWorkers, 0);
    for (const std::string& line : delivered.lines) {
        const int worker = line[0] - '0';
        EXPECT_EQ(line.substr(2), std::to_string(next[worker]++));
    }
}

// A UI thread that never sleeps takes each posted delivery before Qt's wake-up reaches it. Under
// the thread checker this is the case where only the hand-off's own lock can show the delivery
// event passing from the worker to the UI thread.
TEST(LineHandOff, ABusyUiThreadGetsEveryLineInOrder) {
    constexpr int kLines = 3000;
    Delivered delivered;
    LineHandOff hand_off(8);
    hand_off.set_sink(delivered.sink());
    std::jthread worker([&] {
        for (int i = 0; i < kLines; ++i) hand_off.push(std::to_string(i));
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (delivered.lines.size() < kLines && std::chrono::steady_clock::now() < deadline)
        QCoreApplication::processEvents();
    ASSERT_EQ(delivered.lines.size(), std::size_t{kLines});
    EXPECT_TRUE(delivered.all_on_ui_thread);
    for (int i = 0; i < kLines; ++i) ASSERT_EQ(delivered.lines[i], std::to_string(i));
}

TEST(LineHandOff, LinesQueuedBeforeADeliveryReachTheSinkAsOneBatchInOrder) {
    Delivered delivered;
    LineHandOff hand_off;
    hand_off.set_sink(delivered.sink());
    for (const char* line : {"one", "two", "three"}) ASSERT_TRUE(hand_off.push(line));
    ASSERT_TRUE(wait_until([&] { return delivered.lines.size() == 3; }));
    EXPECT_EQ(delivered.lines, (std::vector<std::string>{"one", "two", "three"}));
    EXPECT_EQ(delivered.batch_sizes, std::vector<std::size_t>{3});
    EXPECT_EQ(hand_off.delivered(), 3u);

    ASSERT_TRUE(hand_off.push("four"));
    ASSERT_TRUE(wait_until([&] { return delivered.lines.size() == 4; }));
    EXPECT_EQ(delivered.batch_sizes, (std::vector<std::size_t>{3, 1}));
}

// A sink that takes long, as the field does with a long line, has the next batch wait, so that
// the lines leave the UI thread most of its time while a flood goes on.
TEST(LineHandOff, ASlowSinkHasTheNextBatchWaitAndGatherTheLinesMeanwhile) {
    constexpr auto kSinkTime = std::chrono::milliseconds(30);
    constexpr int kLines = 200;
    Delivered delivered;
    LineHandOff hand_off;
    std::vector<std::chrono::steady_clock::time_point> starts;
    std::atomic<bool> first_batch_taken{false};
    hand_off.set_sink([&](const LineHandOff::Batch& batch) {
        starts.push_back(std::chrono::steady_clock::now());
        first_batch_taken = true;
        const auto until = starts.back() + kSinkTime;
        while (std::chrono::steady_clock::now() < until) {
        }
        delivered.sink()(batch);
    });
    std::jthread worker([&] {
        hand_off.push("0");
        // The rest come while the first batch is in the sink.
        if (!poll_until([&] { return first_batch_taken.load(); }, std::chrono::seconds(20))) return;
        for (int i = 1; i < kLines; ++i) hand_off.push(std::to_string(i));
    });
    ASSERT_TRUE(wait_until([&] { return delivered.lines.size() == kLines; }, 60s));
    for (int i = 0; i < kLines; ++i) ASSERT_EQ(delivered.lines[i], std::to_string(i));
    ASSERT_GE(delivered.batch_sizes.size(), 2u);
    EXPECT_EQ(delivered.batch_sizes[0], 1u);
    EXPECT_GT(delivered.batch_sizes[1], 1u) << "the lines that came meanwhile wait as one batch";
    // Each delivery takes the sink's time, and the next waits three times as long after it.
    for (std::size_t i = 1; i < starts.size(); ++i)
        EXPECT_GE(starts[i] - starts[i - 1], 4 * kSinkTime) << "batch " << i << " came before the pause had passed";
}

TEST(LineHandOff, AFullQueueHoldsTheWorkerUntilTheUiThreadMakesRoomAndLosesNothing) {
    Delivered delivered;
    LineHandOff hand_off(4);
    hand_off.set_sink(delivered.sink());
    std::atomic<int> pushed{0};
    std::jthread worker([&] {
        for (int i = 1; i <= 10; ++i) {
            hand_off.push("line " + std::to_string(i));
            ++pushed;
        }
    });
    // The UI thread handles no event yet: the worker stops at the fifth line.
    ASSERT_TRUE(poll_until([&] { return pushed == 4; }, std::chrono::seconds(10)));
    EXPECT_FALSE(poll_until([&] { return pushed > 4; }, std::chrono::milliseconds(100)));

    ASSERT_TRUE(wait_until([&] { return delivered.lines.size() == 10; }));
    std::vector<std::string> expected;
    for (int i = 1; i <= 10; ++i) expected.push_back("line " + std::to_string(i));
    EXPECT_EQ(delivered.lines, expected);
}

TEST(LineHandOff, AWaitForRoomEndsWhenTheConnectionIsClosed) {
    LineHandOff hand_off(1);
    ASSERT_TRUE(hand_off.push("fills the queue"));
    std::stop_source stop;
    auto gave_up = std::async(std::launch::async, [&] { return !hand_off.push("waits", stop.get_token()); });
    EXPECT_EQ(gave_up.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    stop.request_stop();  // what a stop does to the worker's connection
    ASSERT_EQ(gave_up.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_TRUE(gave_up.get());
}

TEST(LineHandOff, DropsTheLinesStillWaitingWhenItGoes) {
    Delivered delivered;
    auto hand_off = std::make_unique<LineHandOff>();
    hand_off->set_sink(delivered.sink());
    hand_off->push("late");
    hand_off.reset();
    QCoreApplication::processEvents();
    EXPECT_TRUE(delivered.lines.empty());
}

}  // namespace
}  // namespace tarnel::test
