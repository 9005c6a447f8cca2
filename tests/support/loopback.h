#pragma once
// Loopback peers for tests: clients that connect and write, and a collector of delivered lines;
// and counts of this process and its network that show leaks and drops.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <sys/socket.h>
#include <vector>

#include "messaging/unique_fd.h"
#include "tests/support/file_limit.h"
#include "tests/support/receiver_handlers.h"

namespace tarnel::test {

// A blocking TCP connection to 127.0.0.1:port; invalid when refused.
UniqueFd connect_loopback(int port, const char* address = "127.0.0.1");

// A TCP socket of the test's own bound to address:port (port 0: the system picks), listening with
// `backlog` unless that is empty; invalid on failure. Connections of earlier tests that linger in
// TIME_WAIT on the port do not keep it out; a live listener there still does.
UniqueFd listen_loopback(int port, std::optional<int> backlog = SOMAXCONN, const char* address = "127.0.0.1");

// The local port `socket` is bound to; 0 when it is not.
int local_port_of(int socket);

// Writes all of `bytes`; false on failure. Never raises SIGPIPE.
bool send_all(int socket, std::string_view bytes);

// Waits up to `timeout` for the peer to end the stream; true when it did (end or reset), and
// `received` gets whatever bytes came before the end.
bool wait_for_end(int socket, std::chrono::milliseconds timeout, std::string* received = nullptr);

// Open file descriptors of this process now.
std::size_t open_fd_count();

// Threads of this process now.
std::size_t thread_count();

// SYNs this network dropped so far because a listen backlog was full (TcpExt ListenOverflows);
// each costs the connecting side a 1 s retransmit. -1 when it cannot be read.
long listen_overflows();

// The fd table used up but for `left_free` fds, under a lowered limit, for as long as this lives.
class FdTableFilled {
public:
    explicit FdTableFilled(std::size_t left_free = 0);
    ~FdTableFilled();
    FdTableFilled(const FdTableFilled&) = delete;
    FdTableFilled& operator=(const FdTableFilled&) = delete;

    // False when the limit could not be lowered, so the table is not full.
    bool lowered() const { return limit_->set(); }

private:
    std::unique_ptr<SoftFileLimit> limit_;
    UniqueFd source_;  // kept open: closing it would free a slot
    std::vector<UniqueFd> fillers_;
};

}  // namespace tarnel::test
