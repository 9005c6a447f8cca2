#pragma once
// Loopback sockets for the load generators and the connection holder, and the private network's
// settings for heavy load.

#include <cstddef>
#include <cstdint>
#include <netinet/in.h>

#include "messaging/unique_fd.h"

namespace tarnel::bench {

// 127.0.0.host:port.
sockaddr_in loopback_endpoint(std::uint16_t port, std::uint8_t host = 1);

// The n-th of the source addresses 127.0.0.2 .. 127.0.0.255, taken in turn.
std::uint8_t spread_source_host(std::size_t n);

// A TCP socket bound to 127.0.0.host whose port is chosen only at connect, so every source
// address brings a port space of its own. Throws std::system_error.
UniqueFd client_socket_from(std::uint8_t host);

// In the private network only: local ports from just above the message port to the top, and
// room for every closed client connection in TIME_WAIT, so hundreds of thousands of them run the
// clients neither out of ports nor into a full table (whose connections would end with a reset
// instead of the usual close, which the servers would see).
void prepare_network_for_load();

}  // namespace tarnel::bench
