#pragma once
// Idle connections held open to a server by a second process: the open-files limit of one
// process is too small for both ends of ten thousand connections.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tests/support/child_process.h"

namespace tarnel::bench {

// The first argument that makes this program a holder instead of a benchmark run.
inline constexpr std::string_view kHoldConnectionsArgument = "--hold-connections";

// Slow enough that the listen backlog does not fill while the receiver's accepting lags (an
// overflow costs the connect a 1 s retransmit), fast enough that ten thousand take a few seconds.
inline constexpr std::chrono::microseconds kHolderConnectInterval{250};

class ConnectionHolder {
public:
    // Starts the holder of `count` connections; it connects only when told the port. With
    // `line_bytes`, each connection sends one line of that many bytes (and CR LF) once made.
    // Connects go `connect_interval` apart; zero makes them a flood, as fast as they complete.
    explicit ConnectionHolder(int count, std::size_t line_bytes = 0,
                              std::chrono::microseconds connect_interval = kHolderConnectInterval);
    // Lets the holder close its connections and end, and waits for it.
    ~ConnectionHolder();
    ConnectionHolder(const ConnectionHolder&) = delete;
    ConnectionHolder& operator=(const ConnectionHolder&) = delete;

    // Has the holder open its connections to 127.0.0.1:port and waits until it has; throws
    // std::runtime_error when it fails or takes longer than `timeout`.
    void connect_to(std::uint16_t port, std::chrono::seconds timeout);

    // Once connected: has the holder send `count` one-line messages, each on a connection of its
    // own, `interval` apart, as another sender would; returns how many it sent.
    int send_messages(int count, std::chrono::microseconds interval, std::chrono::seconds timeout);

private:
    test::ChildProcess holder_;
};

// The holder's side, run as `tarnel_bench --hold-connections COUNT LINE_BYTES INTERVAL_US`: reads
// the port on standard input, connects, answers "ready" on standard output, and holds until its
// input ends, taking "send <count> <interval us>" commands meanwhile, each answered "sent <n>".
int hold_connections_main(int count, std::size_t line_bytes, std::chrono::microseconds connect_interval);

}  // namespace tarnel::bench
