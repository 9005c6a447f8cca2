#pragma once
// The fixture of every stress scenario: a receiver on a free loopback port, started, and at the
// end the check that it still delivers a fresh line and has leaked no fd and no thread.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <mutex>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "messaging/tcp_server.h"
#include "tests/stress/peer_process.h"
#include "tests/stress/stress_counts.h"
#include "tests/support/file_limit.h"
#include "tests/support/loopback.h"

namespace tarnel::stress {

// In the scenarios about holding and faults, not-yet-accepted connections are kept below this, so
// none of them depends on the depth of the listen backlog (an overflow costs the client a 1 s SYN
// retry). The delivery scenario sends unpaced bursts.
inline constexpr std::size_t kConnectWindow = 8;

// The longest a stop that succeeds may take: the listener's last wait slice, every check of the
// workers (the last check may be the one that finds them gone), then the joins of the last threads.
std::chrono::milliseconds longest_successful_stop(const TIdTCPServer& server);

// Process CPU time (user and system) used so far.
std::chrono::microseconds process_cpu_time();

// Lines "<tag><connection>:<seq>" (or "...:<seq>:<more>") of one kind, checked per connection: seq 0, 1, 2, ... each
// once, in that order. Lines of other tags are not counted.
struct OrderTally {
    long delivered = 0;
    long missing = 0;
    long out_of_order = 0;  // a seq other than the one expected next, repeats included
    long malformed = 0;     // the tag, but no "<connection>:<seq>" in range
    std::string summary() const;
};
OrderTally tally_in_order(const std::vector<std::string>& lines, char tag, int connections, int lines_each);

// Lets a connect start only while fewer than kConnectWindow of those started are still not
// accepted; safe for many client threads.
class ConnectPacer {
public:
    ConnectPacer(const std::atomic<std::size_t>& accepted, std::chrono::milliseconds patience);
    // Waits for room; false when none came within the patience.
    bool admit();

private:
    std::mutex mutex_;
    const std::atomic<std::size_t>& accepted_;
    std::size_t started_;
    std::chrono::milliseconds patience_;
};

class ReceiverStress : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Prints one figure of the run, under the scenario's name.
    void note(const std::string& text) const;

    bool wait_for_workers(std::size_t count, std::chrono::milliseconds timeout);
    // Stops and starts the receiver on the same port, so changed settings take effect.
    void restart();
    // Opens `count` connections from this process, paced by the connections accepted.
    std::vector<UniqueFd> connect_paced(std::size_t count);
    // Has the peer open `count` connections, paced the same way, until each has been accepted.
    bool connect_in_peer(PeerProcess& peer, std::size_t count);
    // The same, and then every one of them held by a worker.
    bool hold_in_peer(PeerProcess& peer, std::size_t count);
    // Waits until `text` is among the lines delivered.
    bool wait_for_line(const std::string& text, std::chrono::milliseconds timeout);

    const StressCounts& counts = stress_counts();
    // Room for the scenarios' sockets, both ends where the clients are in this process, before
    // the receiver works out its cap from it.
    test::SoftFileLimit files{counts.idle_connections + 2 * static_cast<std::size_t>(counts.fault_connections) + 512};
    test::LineCollector collector;
    std::atomic<std::size_t> accepted{0};  // connections whose worker has begun to read
    TIdTCPServer server;
    int port = 0;
    std::size_t fds_before = 0;
    std::size_t threads_before = 0;
};

}  // namespace tarnel::stress
