// The hand-off of received lines from the receiver's workers to the user-interface thread.
#include <gtest/gtest.h>

#include "app/line_hand_off.h"
#include "tests/app/gui_test_support.h"

#include <QCoreApplication>
#include <QThread>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace tarnel::test {
namespace {

// Lines pushed into a LineHandOff, by worker threads or by the test itself, come out through its
// sink into a Delivered, which keeps them in order of arrival. Each test pushes first and lets
// events run afterwards, because delivery happens on the UI thread. Every Delivered is declared
// before its hand-off and so outlives the sink that writes into it.
struct Delivered {
    std::vector<std::string> lines;
    bool all_on_ui_thread = true;

    // The sink captures this, so the Delivered must not be moved or copied away while a hand-off
    // holds it.
    LineHandOff::Sink sink() {
        return [this](const std::string& line) {
            lines.push_back(line);
            // One call on another thread makes this false for good.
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

    // next[w] is the number expected next from worker w: "2:17" passes only if next[2] is 17.
    // Reading one digit limits kWorkers to ten.
    std::vector<int> next(kWorkers, 0);
    for (const std::string& line : delivered.lines) {
        const int worker = line[0] - '0';
        EXPECT_EQ(line.substr(2), std::to_string(next[worker]++));
    }
}

TEST(LineHandOff, KeepsOnlyTheNewestLinesWhenTheUiThreadFallsBehind) {
    Delivered delivered;
    LineHandOff hand_off(4);
    hand_off.set_sink(delivered.sink());
    for (int i = 1; i <= 10; ++i) hand_off.push("line " + std::to_string(i));
    ASSERT_TRUE(wait_until([&] { return !delivered.lines.empty(); }));
    // Another round of events lets any surplus delivery show up before the exact comparison.
    QCoreApplication::processEvents();
    EXPECT_EQ(delivered.lines, (std::vector<std::string>{"line 7", "line 8", "line 9", "line 10"}));

    hand_off.push("line 11");  // the next batch starts afresh
    ASSERT_TRUE(wait_until([&] { return delivered.lines.size() == 5; }));
    EXPECT_EQ(delivered.lines.back(), "line 11");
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
