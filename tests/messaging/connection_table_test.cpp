// The receiver's connection table on connections of the test's own: no socket, no server.
#include "messaging/connection_table.h"

#include "tests/support/poll_until.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <vector>

namespace tarnel {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A held connection as the table sees it. What it does when interrupted is only recorded.
class FakeConnection {
public:
    explicit FakeConnection(Clock::time_point last_line) : last_line_(last_line) {}

    bool Interrupted() const noexcept { return interrupted_; }
    bool HoldsLine() const noexcept { return holds_line_; }
    Clock::time_point LastLineTime() const noexcept { return last_line_; }
    void Interrupt() noexcept { interrupted_ = true; }
    void InterruptForStop() noexcept { Interrupt(); }
    bool InterruptIfWaiting() noexcept {
        // A line taken between the table's choice and its close: the close does not happen.
        if (holds_line_ || takes_line_when_chosen_.exchange(false)) {
            holds_line_ = true;
            return false;
        }
        Interrupt();
        return true;
    }

    void hold_line() { holds_line_ = true; }
    void line_passed_on() { holds_line_ = false; }
    void take_line_when_chosen() { takes_line_when_chosen_ = true; }

private:
    Clock::time_point last_line_;
    std::atomic<bool> interrupted_{false};
    std::atomic<bool> holds_line_{false};
    std::atomic<bool> takes_line_when_chosen_{false};
};

struct FakeWorker {
    explicit FakeWorker(Clock::time_point last_line) : connection(last_line) {}
    FakeConnection& Connection() { return connection; }
    FakeConnection connection;
    ConnectionTable<FakeWorker>::Place place;
};

// A table with connections whose last lines came `ages` seconds ago, named by their index.
struct Table {
    explicit Table(std::size_t cap) { table.set_cap(cap); }

    FakeWorker& add(int age_seconds) {
        ConnectionTable<FakeWorker>::Entries incoming;
        incoming.push_back(std::make_unique<FakeWorker>(now - std::chrono::seconds(age_seconds)));
        FakeWorker& worker = *incoming.front();
        worker.place = table.add(incoming);
        workers.push_back(&worker);
        return worker;
    }
    // The indexes of the connections interrupted so far.
    std::vector<int> interrupted() const {
        std::vector<int> which;
        for (std::size_t i = 0; i < workers.size(); ++i)
            if (workers[i]->connection.Interrupted()) which.push_back(static_cast<int>(i));
        return which;
    }
    // What the worker of connection `i` does as it ends: off the table, then its fd closed.
    void end(int i, bool close_fd = true) {
        table.finished(workers[i]->place);
        if (close_fd) table.closed();
    }

    const Clock::time_point now = Clock::now();
    ConnectionTable<FakeWorker> table;
    std::vector<FakeWorker*> workers;  // owned by the table
};

TEST(ConnectionTable, TheCapLeavesItsReserveOfTheOpenFilesAllowance) {
    struct Case { int max_held; int reserved; long long open_files; int cap; };
    const Case cases[] = {
        {0, 128, 1024, 1024 - 128},  // a desktop login's limit
        {0, 128, 12000, 10000},      // never above ten thousand
        {0, 512, 1024, 512},         // the reserve is a setting
        {0, 128, 100, 25},           // a tiny table still takes a quarter of it
        {0, 128, 40, 10},
        {0, 128, 2, 1},
        {0, -5, 1024, 1024},         // no negative reserve
        {0, 128, -1, 10000},         // no limit at all (Windows)
        {0, 1 << 20, -1, 10000},     // nor any reserve to leave then
        {0, 40000, 100000, 10000},   // a quarter of a large table is still within the most
        {5, 128, 1024, 5},           // an explicit cap wins
    };
    for (const Case& c : cases)
        EXPECT_EQ(held_connection_cap(c.max_held, c.reserved, c.open_files, 10000), c.cap)
            << "max " << c.max_held << ", reserve " << c.reserved << ", open files " << c.open_files;
}

TEST(ConnectionTable, ANewcomerOverTheCapClosesTheLongestIdleThatPassesNoLineOn) {
    struct Case {
        const char* what;
        std::size_t cap;
        std::vector<int> ages;        // seconds since each one's last line; the last is the newcomer
        std::vector<int> holding;     // those passing a line on
        std::vector<int> taking;      // those that take a line just as they are chosen
        std::vector<int> interrupted; // what the newcomer closes
    };
    const Case cases[] = {
        {"within the cap", 3, {30, 10, 20}, {}, {}, {}},
        {"the longest idle", 2, {10, 30, 20}, {}, {}, {1}},
        {"as many as are over", 2, {10, 30, 20, 40, 5}, {}, {}, {1, 2, 3}},
        {"one passing a line on is never chosen", 3, {10, 30, 20, 5}, {1}, {}, {2}},
        {"nor one that takes a line as it is chosen", 3, {10, 30, 20, 5}, {}, {1}, {2}},
        {"every other one passing a line on: none", 1, {10, 30, 1}, {0, 1}, {}, {}},
        {"never the newcomer, however old", 2, {10, 20, 30}, {}, {}, {1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Table t(c.cap);
        for (int age : c.ages) t.add(age);
        for (int i : c.holding) t.workers[i]->connection.hold_line();
        for (int i : c.taking) t.workers[i]->connection.take_line_when_chosen();
        t.table.make_room(t.workers.back());
        EXPECT_EQ(t.interrupted(), c.interrupted);
        EXPECT_EQ(t.table.live(), c.ages.size()) << "a closed one is held until its worker ends";
    }
}

TEST(ConnectionTable, ConnectionsStillClosingCountAgainstTheCapAndAreNotChosenAgain) {
    Table t(2);
    t.add(30);
    t.add(20);
    FakeWorker& newcomer = t.add(10);
    t.table.make_room(&newcomer);
    ASSERT_EQ(t.interrupted(), std::vector<int>{0});
    // Closed, not yet ended: a second look closes no other.
    t.table.make_room(nullptr);
    EXPECT_EQ(t.interrupted(), std::vector<int>{0});

    // Its worker has ended but has not closed its fd yet: still no room for one more.
    t.end(0, false);
    EXPECT_EQ(t.table.live(), 2u);
    auto room = std::async(std::launch::async, [&] { return t.table.wait_for_room([] { return false; }); });
    EXPECT_EQ(room.wait_for(100ms), std::future_status::timeout);
    EXPECT_EQ(t.interrupted(), std::vector<int>{0}) << "no other closed meanwhile";

    // The fd closed: room within the cap, at once.
    t.table.closed();
    ASSERT_EQ(room.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(room.get());
}

TEST(ConnectionTable, TheWaitForRoomClosesOneOnceItHasPassedItsLineOnAndEndsAtAStopRequest) {
    for (const bool stop_comes : {true, false}) {
        SCOPED_TRACE(stop_comes ? "a stop request" : "a line passed on");
        Table t(1);
        t.add(30).connection.hold_line();
        FakeWorker& newer = t.add(10);
        newer.connection.hold_line();
        std::atomic<bool> stop{false};

        // Over the cap, every one passing a line on: the wait closes none meanwhile.
        auto room = std::async(std::launch::async, [&] { return t.table.wait_for_room([&] { return stop.load(); }); });
        EXPECT_EQ(room.wait_for(100ms), std::future_status::timeout);
        EXPECT_TRUE(t.interrupted().empty());
        if (stop_comes) {
            stop = true;
            ASSERT_EQ(room.wait_for(10s), std::future_status::ready);
            EXPECT_FALSE(room.get());
            EXPECT_TRUE(t.interrupted().empty());
            continue;
        }
        // Once one has passed its line on, the wait closes it, and has room when its worker ends.
        newer.connection.line_passed_on();
        ASSERT_TRUE(test::poll_until([&] { return !t.interrupted().empty(); }, 10s));
        ASSERT_EQ(t.interrupted(), std::vector<int>{1});
        t.end(1);
        ASSERT_EQ(room.wait_for(10s), std::future_status::ready);
        EXPECT_TRUE(room.get());
    }
}

TEST(ConnectionTable, AStopInterruptsEveryLiveConnectionAndEndedOnesAreHandedOutToBeJoined) {
    Table t(10);
    for (int age : {3, 2, 1}) t.add(age);
    t.end(1);
    t.table.interrupt_all();
    EXPECT_EQ(t.interrupted(), (std::vector<int>{0, 2})) << "the ended one is no longer the table's to close";

    auto ended = t.table.take_finished();
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended.front().get(), t.workers[1]);
    t.table.put_back_finished(ended);
    EXPECT_EQ(t.table.take_finished().size(), 1u) << "put back for the next round";

    // The stop's wait: done once the last live one has ended.
    auto empty = std::async(std::launch::async, [&] { t.table.wait_until_empty(); });
    EXPECT_EQ(empty.wait_for(100ms), std::future_status::timeout);
    t.end(0);
    t.end(2);
    EXPECT_EQ(empty.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(t.table.live(), 0u);
}

}  // namespace
}  // namespace tarnel
