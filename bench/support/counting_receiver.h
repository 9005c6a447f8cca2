#pragma once
// The receiver as the program runs it, with a handler that reads lines the way the window's
// handler does and counts them instead of handing them to a window.

#include <atomic>
#include <cstdint>

#include "messaging/tcp_server.h"

namespace tarnel::bench {

class CountingReceiver {
public:
    // Started on a free port of 0.0.0.0.
    CountingReceiver();

    TIdTCPServer& server() noexcept { return server_; }
    std::uint16_t port() const { return static_cast<std::uint16_t>(server_.BoundPort()); }
    std::uint64_t lines() const noexcept { return lines_.load(std::memory_order_relaxed); }

private:
    std::atomic<std::uint64_t> lines_{0};
    TIdTCPServer server_;  // after lines_: stopped before the counter goes
};

}  // namespace tarnel::bench
