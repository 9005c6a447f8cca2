// The cap on held connections: a peer that holds more than the receiver may hold, at a desktop's
// open-files limit, the order in which held connections are closed to make room, and the fds
// held while a flood of connects goes over the cap.

#include "tests/stress/receiver_stress.h"

#include "messaging/socket_error.h"

#include <poll.h>
#include <stop_token>
#include <sys/socket.h>
#include <thread>

namespace tarnel::stress {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A fresh login's soft open-files limit on a Debian desktop.
constexpr std::size_t kDesktopFileLimit = 1024;

// Whether the receiver has ended `socket` by now; never waits.
bool ended_now(int socket) {
    pollfd ready{socket, POLLIN, 0};
    if (::poll(&ready, 1, 0) <= 0) return false;
    char byte;
    return ::recv(socket, &byte, 1, MSG_DONTWAIT) <= 0;
}

TEST_F(ReceiverStress, APeerHoldingMoreThanTheTableAtADesktopLimitShutsNoSenderOut) {
    constexpr std::size_t kHeldByPeer = 1100, kMessages = 1000;
    const test::SoftFileLimit desktop(kDesktopFileLimit);
    ASSERT_TRUE(desktop.set()) << desktop.why_not();
    restart();  // the cap is worked out from the limit at the start
    const auto cap = static_cast<std::size_t>(server.HeldConnectionCap());
    ASSERT_LT(cap, kHeldByPeer) << "the peer must hold more than the receiver may";

    PeerProcess peer(port);
    ASSERT_TRUE(peer.running());
    ASSERT_TRUE(connect_in_peer(peer, kHeldByPeer)) << "accepted " << accepted.load();
    EXPECT_TRUE(wait_for_workers(cap, counts.patience)) << "held " << server.WorkerCount() << ", cap " << cap;

    // Another source, one message per connection, as the program sends; paced by the accepts.
    ConnectPacer pacer(accepted, counts.patience);
    long failed = 0;
    for (std::size_t seq = 0; seq < kMessages; ++seq) {
        UniqueFd client;
        if (pacer.admit()) client = test::connect_loopback(port);
        if (!client || !test::send_all(client.get(), "m0:" + std::to_string(seq) + "\r\n")) ++failed;
        if (client) ::shutdown(client.get(), SHUT_WR);
    }
    EXPECT_EQ(failed, 0);
    collector.wait_for(kMessages, counts.patience);
    const auto lines = collector.lines();
    std::vector<int> times(kMessages, 0);
    long unknown = 0;
    for (const std::string& line : lines) {
        std::size_t seq = 0;
        if (std::sscanf(line.c_str(), "m0:%zu", &seq) == 1 && seq < kMessages)
            ++times[seq];
        else
            ++unknown;
    }
    const long once = std::count(times.begin(), times.end(), 1);
    EXPECT_EQ(once, static_cast<long>(kMessages)) << "each message delivered once";
    EXPECT_EQ(unknown, 0);
    EXPECT_LE(server.WorkerCount(), cap) << "still within the cap";
    note("soft limit " + std::to_string(kDesktopFileLimit) + ", cap " + std::to_string(cap) + "; the peer holds " +
         std::to_string(kHeldByPeer) + " idle connections; " + std::to_string(once) + " of " +
         std::to_string(kMessages) + " messages from another source delivered once");
}

TEST_F(ReceiverStress, AtTheCapTheLongestIdleGoesFirstAndAConnectionMidLineStays) {
    constexpr std::size_t kCap = 4;
    server.MaxHeldConnections = kCap;
    restart();
    // One at a time, each accepted before the next, so their ages are in this order.
    std::vector<UniqueFd> held;
    for (std::size_t i = 0; i < kCap; ++i) {
        held.push_back(test::connect_loopback(port));
        ASSERT_TRUE(held.back());
        ASSERT_TRUE(wait_for_workers(i + 1, counts.patience));
    }
    // The second completes a line and begins another: it is no longer the second oldest idle.
    ASSERT_TRUE(test::send_all(held[1].get(), "x1:0\r\nx1:mid"));
    ASSERT_TRUE(wait_for_line("x1:0", counts.patience));

    // Each newcomer closes the one gone longest without a line: 0, then 2, then 3.
    std::vector<UniqueFd> newcomers;
    std::vector<bool> closed(kCap, false);
    for (std::size_t expected : {0u, 2u, 3u}) {
        newcomers.push_back(test::connect_loopback(port));
        ASSERT_TRUE(newcomers.back());
        EXPECT_TRUE(test::wait_for_end(held[expected].get(), counts.patience)) << "connection " << expected;
        closed[expected] = true;
        for (std::size_t other = 0; other < kCap; ++other) {
            if (closed[other]) continue;
            EXPECT_FALSE(ended_now(held[other].get())) << "connection " << other << " closed with " << expected;
        }
        EXPECT_TRUE(wait_for_workers(kCap, counts.patience));
    }
    // The one mid-line is still held, with the start of its line.
    ASSERT_TRUE(test::send_all(held[1].get(), "dle\r\n"));
    EXPECT_TRUE(wait_for_line("x1:middle", counts.patience));
    for (std::size_t i = 0; i < newcomers.size(); ++i)
        ASSERT_TRUE(test::send_all(newcomers[i].get(), "n" + std::to_string(i) + ":0\r\n"));
    collector.wait_for(2 + newcomers.size(), counts.patience);
    const OrderTally tally = tally_in_order(collector.lines(), 'n', static_cast<int>(newcomers.size()), 1);
    EXPECT_EQ(tally.delivered, static_cast<long>(newcomers.size())) << tally.summary();
    note("cap " + std::to_string(kCap) + ": closed the idle ones oldest first, kept the one mid-line; " +
         tally.summary());
}

TEST_F(ReceiverStress, AConnectFloodAtTheCapHoldsAtMostOneFdBeyondIt) {
    constexpr std::size_t kCap = 64, kFlood = 1000;  // the flood within the listen backlog
    server.MaxHeldConnections = kCap;
    // Workers slow to leave once closed to make room, as on a busy machine: how fast they go
    // must not decide how many fds are held.
    server.OnExecute = [usual = server.OnExecute](TIdPeerThread& thread) {
        try {
            usual(thread);
        } catch (const EIdConnectionEnded&) {
            if (thread.Connection().Interrupted()) std::this_thread::sleep_for(2ms);
            throw;
        }
    };
    restart();
    PeerProcess peer(port);
    ASSERT_TRUE(peer.running());
    const std::size_t before = test::open_fd_count();

    // Sampled all through the flood, not only once it is over: the fds held meanwhile are what
    // the rest of the program has to do without.
    std::atomic<std::size_t> peak{0};
    std::jthread sampler([&](std::stop_token stop) {
        while (!stop.stop_requested()) {
            peak = std::max(peak.load(), test::open_fd_count());
            std::this_thread::sleep_for(50us);
        }
    });
    const std::string total = std::to_string(kFlood);
    ASSERT_EQ(peer.ask("connect " + total, counts.patience), "connected " + total);
    // Connections are taken in the order they came: once a line sent after the flood is
    // delivered, the whole flood has been taken.
    {
        UniqueFd probe = test::connect_loopback(port);  // one more fd here while it lasts
        ASSERT_TRUE(probe);
        ASSERT_TRUE(test::send_all(probe.get(), "after the flood\r\n"));
        ASSERT_TRUE(wait_for_line("after the flood", counts.patience));
    }
    sampler = {};

    // The newcomer's fd beyond the cap, the probe's own end here, and nothing else: no connection
    // closed to make room still holds one.
    constexpr std::size_t kProbeEnd = 1;
    EXPECT_GE(peak.load(), before + kCap) << "the flood filled the cap";
    EXPECT_LE(peak.load(), before + kCap + 1 + kProbeEnd) << "fds before the flood " << before << ", cap " << kCap;
    note("cap " + std::to_string(kCap) + ", " + total + " connects at once: at most " +
         std::to_string(peak.load() - before) + " fds beyond the " + std::to_string(before) + " before");
}

}  // namespace
}  // namespace tarnel::stress
