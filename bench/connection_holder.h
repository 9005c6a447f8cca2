#pragma once
// Idle connections held open to a server by a second process: the open-files limit of one
// process is too small for both ends of ten thousand connections.

#include <chrono>
#include <cstdint>
#include <string_view>

#include "tests/support/child_process.h"

namespace tarnel::bench {

// The first argument that makes this program a holder instead of a benchmark run.
inline constexpr std::string_view kHoldConnectionsArgument = "--hold-connections";

class ConnectionHolder {
public:
    // Starts the holder of `count` connections; it connects only when told the port.
    explicit ConnectionHolder(int count);
    // Lets the holder close its connections and end, and waits for it.
    ~ConnectionHolder();
    ConnectionHolder(const ConnectionHolder&) = delete;
    ConnectionHolder& operator=(const ConnectionHolder&) = delete;

    // Has the holder open its connections to 127.0.0.1:port and waits until it has; throws
    // std::runtime_error when it fails or takes longer than `timeout`.
    void connect_to(std::uint16_t port, std::chrono::seconds timeout);

private:
    test::ChildProcess holder_;
};

// The holder's side, run as `tarnel_bench --hold-connections COUNT`: reads the port on standard
// input, connects, answers "ready" on standard output, and holds until its input ends.
int hold_connections_main(int count);

}  // namespace tarnel::bench
