/*
 * Runs a live receiver for each stress test and checks afterwards that it still works and has
 * given back its fds and threads. The handler set in SetUp() counts each connection once in
 * `accepted` and passes its lines to the collector. The connecting helpers use that count to keep
 * new connections from running too far ahead of the receiver, while the tests judge delivery from
 * the collected lines. TearDown() compares against baselines taken while the server listens, so it
 * first starts a stopped server again.
 */
#include "tests/stress/receiver_stress.h"

#include <algorithm>
#include <cstdio>
#include <sys/resource.h>
#include <sys/socket.h>
#include <utility>

#include "tests/support/poll_until.h"
#include "tests/support/private_network.h"

namespace tarnel::stress {

using namespace std::chrono_literals;

// Short, so a wait adds little to the pace of connects it gates.
constexpr auto kPollInterval = 200us;

// The division rounds down, but at least one check is counted. A TerminateWaitTime of 5000 gives
// 20 checks and 100 + 5000 + 1000 = 6100 ms; one of 100 still gives one check, so 1350 ms.
std::chrono::milliseconds longest_successful_stop(const TIdTCPServer& server) {
    constexpr auto kListenerSlice = 100ms, kCheckPause = 250ms;
    constexpr auto kLastJoins = 1000ms;  // threads that have closed their sockets, exiting
    const auto checks = std::max(1, server.TerminateWaitTime / 250);
    return kListenerSlice + checks * kCheckPause + kLastJoins;
}

// User and system time of all threads in this process since it began, without the peer's; callers
// subtract two readings.
std::chrono::microseconds process_cpu_time() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    auto micros = [](const timeval& t) { return std::chrono::seconds(t.tv_sec) + std::chrono::microseconds(t.tv_usec); };
    return micros(usage.ru_utime) + micros(usage.ru_stime);
}

std::string OrderTally::summary() const {
    return "delivered " + std::to_string(delivered) + ", missing " + std::to_string(missing) + ", out of order " +
           std::to_string(out_of_order) + ", malformed " + std::to_string(malformed);
}

// `next` holds, per connection, one past the last number seen. With three lines each, arrivals 0,
// 1 leave one missing. Arrivals 0, 2 count one out of order and none missing, because 2 moves
// `next` to 3: `missing` covers only the lines after the last one seen. A repeated line counts as
// delivered and out of order.
OrderTally tally_in_order(const std::vector<std::string>& lines, char tag, int connections, int lines_each) {
    OrderTally tally;
    std::vector<int> next(static_cast<std::size_t>(connections), 0);
    for (const std::string& line : lines) {
        if (line.empty() || line[0] != tag) continue;
        int connection = -1, seq = -1, used = 0;
        // `used` is the length of the two numbers and their colon, counted after the tag. For
        // "r12:1" it is 4, and the line's size of 5 matches 1 + 4. "r0:cut" fails because its
        // second number cannot be read, while "b3:7:" and more passes on the colon after the 7.
        const bool whole = std::sscanf(line.c_str() + 1, "%d:%d%n", &connection, &seq, &used) == 2 &&
                           (line.size() == 1u + used || line[1u + used] == ':') && connection >= 0 &&
                           connection < connections && seq >= 0 && seq < lines_each;
        if (!whole) {
            ++tally.malformed;
            continue;
        }
        ++tally.delivered;
        if (seq != next[static_cast<std::size_t>(connection)]) ++tally.out_of_order;
        next[static_cast<std::size_t>(connection)] = seq + 1;
    }
    for (int n : next) tally.missing += lines_each - std::min(n, lines_each);
    return tally;
}

// A skip here returns only from this function, so a derived SetUp() has to check IsSkipped()
// before it goes on.
void ReceiverStress::SetUp() {
    if (!files.set()) GTEST_SKIP() << files.why_not();
    server.OnExecute = [this](TIdPeerThread& thread) {
        thread_local bool counted = false;  // each worker is a thread of its own
        // Counted before the read, so a connection that never sends a line still counts; the
        // pacing depends on that.
        if (!std::exchange(counted, true)) ++accepted;
        collector.add(thread.Connection().ReadNonBlankLine(2147483647));
    };
    server.SetActive(true);
    port = server.BoundPort();
    server.Bindings().front().Port = port;  // a restart listens where the clients connect
    // Taken with the server listening, so the listener's own fd and thread are part of both
    // baselines.
    fds_before = test::open_fd_count();
    threads_before = test::thread_count();
}

void ReceiverStress::TearDown() {
    if (IsSkipped()) return;
    if (!server.Active()) server.SetActive(true);  // same endpoint, same port

    const std::string fresh = "fresh:" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name());
    {
        UniqueFd client = test::connect_loopback(port);
        ASSERT_TRUE(client) << "the receiver still accepts";
        ASSERT_TRUE(test::send_all(client.get(), fresh + "\r\n"));
        ::shutdown(client.get(), SHUT_WR);
    }
    EXPECT_TRUE(wait_for_line(fresh, 30s)) << "the receiver still delivers a fresh line";
    EXPECT_TRUE(wait_for_workers(0, counts.patience));
    // An ended worker closes its socket before it leaves the list; its thread ends just after.
    const bool fds_back = test::poll_until([&] { return test::open_fd_count() == fds_before; }, 10s, kPollInterval);
    const bool threads_back = test::poll_until([&] { return test::thread_count() == threads_before; }, 10s, kPollInterval);
    const std::size_t fds_after = test::open_fd_count();
    const std::size_t threads_after = test::thread_count();
    note("fds " + std::to_string(fds_before) + " -> " + std::to_string(fds_after) + ", threads " +
         std::to_string(threads_before) + " -> " + std::to_string(threads_after) + ", fresh line delivered");
    EXPECT_TRUE(fds_back) << "fds leaked: " << fds_before << " before, " << fds_after << " after";
    EXPECT_TRUE(threads_back) << "threads leaked: " << threads_before << " before, " << threads_after << " after";
}

void ReceiverStress::note(const std::string& text) const {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::printf("[stress %s] %s.%s: %s\n", counts.full ? "full" : "bounded", info->test_suite_name(), info->name(),
                text.c_str());
    std::fflush(stdout);
}

// Waits for exactly `count` workers, so a higher number does not satisfy it.
bool ReceiverStress::wait_for_workers(std::size_t count, std::chrono::milliseconds timeout) {
    return test::poll_until([&] { return server.WorkerCount() == count; }, timeout, kPollInterval);
}

// Starts from the current count, so connections from before this pacer do not use up its window.
// The counter is held by reference and must outlive the pacer.
ConnectPacer::ConnectPacer(const std::atomic<std::size_t>& accepted, std::chrono::milliseconds patience)
    : accepted_(accepted), started_(accepted.load()), patience_(patience) {}

bool ConnectPacer::admit() {
    // Held through the wait, so the check and the increment are one step and callers on several
    // threads cannot overshoot the window together.
    std::lock_guard lock(mutex_);
    if (!test::poll_until([&] { return started_ < accepted_.load() + kConnectWindow; }, patience_, kPollInterval))
        return false;
    ++started_;
    return true;
}

// Stops at the first refusal or failed connect and returns what it has, so callers compare the
// size with `count`.
std::vector<UniqueFd> ReceiverStress::connect_paced(std::size_t count) {
    ConnectPacer pacer(accepted, counts.patience);
    std::vector<UniqueFd> clients;
    for (std::size_t i = 0; i < count; ++i) {
        if (!pacer.admit()) break;
        UniqueFd client = test::connect_loopback(port);
        if (!client) break;
        clients.push_back(std::move(client));
    }
    return clients;
}

// `accepted` is not reset here, which is why the helpers work with differences from a starting
// value.
void ReceiverStress::restart() {
    server.SetActive(false);
    server.SetActive(true);
}

bool ReceiverStress::hold_in_peer(PeerProcess& peer, std::size_t count) {
    const std::size_t workers_before = server.WorkerCount();
    return connect_in_peer(peer, count) && wait_for_workers(workers_before + count, counts.patience);
}

// The peer is given running totals, not increments. With a window of 100 and a count of 250, it is
// first asked for 100; once 30 of those are accepted, the next request is for 130. The wait before
// each request ensures that the total grows.
bool ReceiverStress::connect_in_peer(PeerProcess& peer, std::size_t count) {
    const std::size_t base = accepted;
    std::size_t asked = 0;
    while (asked < count) {
        if (!test::poll_until([&] { return accepted - base + kConnectWindow > asked; }, counts.patience, kPollInterval))
            return false;
        asked = std::min(count, accepted - base + kConnectWindow);
        const std::string total = std::to_string(asked);
        if (peer.ask("connect " + total, counts.patience) != "connected " + total) return false;
    }
    return test::poll_until([&] { return accepted - base >= count; }, counts.patience, kPollInterval);
}

bool ReceiverStress::wait_for_line(const std::string& text, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::size_t seen = 0;
    for (;;) {
        const auto lines = collector.wait_for(seen + 1, std::chrono::duration_cast<std::chrono::milliseconds>(
                                                            deadline - std::chrono::steady_clock::now()));
        // Searches only the lines added since the last round, which relies on the collector's list
        // not shrinking. The search comes before the deadline check, so a line that arrives at the
        // last moment still counts.
        if (std::find(lines.begin() + static_cast<std::ptrdiff_t>(seen), lines.end(), text) != lines.end())
            return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        seen = lines.size();
    }
}

}  // namespace tarnel::stress
