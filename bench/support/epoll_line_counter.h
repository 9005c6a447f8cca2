#pragma once
// The baseline server and the sink: one thread, one epoll loop that accepts connections and
// counts the CR LF lines that arrive on them. Nothing is ever written back.

#include <atomic>
#include <cstdint>
#include <netinet/in.h>
#include <thread>
#include <unordered_map>

#include "messaging/unique_fd.h"

namespace tarnel::bench {

class EpollLineCounter {
public:
    // Listens on address:port (port 0: any free one) with the given backlog. Throws
    // std::system_error when it cannot.
    EpollLineCounter(in_addr_t address, std::uint16_t port, int backlog);
    ~EpollLineCounter();
    EpollLineCounter(const EpollLineCounter&) = delete;
    EpollLineCounter& operator=(const EpollLineCounter&) = delete;

    std::uint16_t port() const noexcept { return port_; }
    std::uint64_t lines() const noexcept { return lines_.load(std::memory_order_relaxed); }

private:
    struct Peer {
        UniqueFd socket;
        bool after_cr = false;  // the last byte read was CR; a LF first in the next read ends a line
    };

    void run() noexcept;
    void accept_pending() noexcept;
    void read_from(int socket) noexcept;

    UniqueFd listener_;
    UniqueFd epoll_;
    UniqueFd wake_;  // eventfd: written once to end the loop
    std::uint16_t port_ = 0;
    std::unordered_map<int, Peer> peers_;  // touched by the loop thread only
    std::atomic<std::uint64_t> lines_{0};
    std::jthread loop_;  // last: joined before the sockets go
};

}  // namespace tarnel::bench
