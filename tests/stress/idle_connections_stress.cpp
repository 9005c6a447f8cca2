// Thousands of idle connections held at once, then a stop.

#include "tests/stress/receiver_stress.h"

#include <sys/socket.h>

namespace tarnel::stress {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The peer holds the client ends while this process holds the receiver's, so fds and threads
// counted here grow only by what the receiver uses per connection.
TEST_F(ReceiverStress, ThousandsOfIdleConnectionsAllEndAtAStopWithinItsBound) {
    const std::size_t target = counts.idle_connections;
    // All of them held: none closed to make room.
    server.MaxHeldConnections = static_cast<int>(target + 2 * kConnectWindow);
    restart();
    PeerProcess peer(port);  // the holders need an fd table of their own
    ASSERT_TRUE(peer.running());
    // Taken once the peer runs, so the fds used to talk to it are already in the baseline.
    const std::size_t fds_with_peer = test::open_fd_count();

    const auto began = Clock::now();
    ASSERT_TRUE(hold_in_peer(peer, target)) << "held " << server.WorkerCount() << " of " << target;
    const auto held_after = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - began);
    EXPECT_EQ(test::open_fd_count(), fds_with_peer + target) << "one socket per connection";
    // This baseline is from SetUp(), so neither the restart nor the peer may have added a thread
    // here.
    EXPECT_EQ(test::thread_count(), threads_before + target) << "one worker per connection";

    // Still serving while they are all held.
    {
        // This client lives in this process, so the peer's count of ends below leaves it out.
        UniqueFd client = test::connect_loopback(port);
        ASSERT_TRUE(client);
        ASSERT_TRUE(test::send_all(client.get(), "while held\r\n"));
    }
    EXPECT_TRUE(wait_for_line("while held", 30s));

    const auto stop_began = Clock::now();
    EXPECT_NO_THROW(server.SetActive(false)) << "the stop must not time out";
    const auto stop_took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - stop_began);
    EXPECT_FALSE(server.Active());
    EXPECT_EQ(server.WorkerCount(), 0u) << "every worker ended";
    // One check pause, as in longest_successful_stop(): a stop with workers to wait for should not
    // be quicker.
    EXPECT_GE(stop_took, 250ms);
    EXPECT_LE(stop_took, longest_successful_stop(server));

    const std::string all = std::to_string(target);
    // If no answer comes within 60 s, ask() returns an empty string and the comparison fails.
    const std::string ends = peer.ask("ends 30000", 60s);
    EXPECT_EQ(ends, "ended " + all + " of " + all) << "the stop closed every connection";
    note("held " + all + " idle connections in " + std::to_string(held_after.count()) + " ms; stop took " +
         std::to_string(stop_took.count()) + " ms; the holder saw: " + ends);
}

}  // namespace
}  // namespace tarnel::stress
