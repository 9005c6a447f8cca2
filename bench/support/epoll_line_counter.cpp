#include "bench/support/epoll_line_counter.h"

#include <arpa/inet.h>
#include <array>
#include <cerrno>
#include <cstdint>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <system_error>

namespace tarnel::bench {
namespace {

[[noreturn]] void fail(const char* what) { throw std::system_error(errno, std::generic_category(), what); }

bool watch(int epoll, int socket) {
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = socket;
    return ::epoll_ctl(epoll, EPOLL_CTL_ADD, socket, &event) == 0;
}

}  // namespace

EpollLineCounter::EpollLineCounter(in_addr_t address, std::uint16_t port, int backlog)
    : listener_(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)),
      epoll_(::epoll_create1(EPOLL_CLOEXEC)),
      wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (!listener_ || !epoll_ || !wake_) fail("socket");
    // The receiver's listener has address reuse too; keep the two alike.
    const int on = 1;
    ::setsockopt(listener_.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in endpoint{};
    endpoint.sin_family = AF_INET;
    endpoint.sin_port = htons(port);
    endpoint.sin_addr.s_addr = htonl(address);
    if (::bind(listener_.get(), reinterpret_cast<const sockaddr*>(&endpoint), sizeof endpoint) != 0)
        fail("bind");
    if (::listen(listener_.get(), backlog) != 0) fail("listen");
    socklen_t length = sizeof endpoint;
    ::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&endpoint), &length);
    port_ = ntohs(endpoint.sin_port);
    if (!watch(epoll_.get(), listener_.get()) || !watch(epoll_.get(), wake_.get())) fail("epoll_ctl");
    loop_ = std::jthread([this] { run(); });
}

EpollLineCounter::~EpollLineCounter() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(wake_.get(), &one, sizeof one);
}

void EpollLineCounter::run() noexcept {
    std::array<epoll_event, 256> events;
    for (;;) {
        const int ready = ::epoll_wait(epoll_.get(), events.data(), static_cast<int>(events.size()), -1);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return;
        for (int i = 0; i < ready; ++i) {
            const int socket = events[static_cast<std::size_t>(i)].data.fd;
            if (socket == wake_.get()) return;
            if (socket == listener_.get())
                accept_pending();
            else
                read_from(socket);
        }
    }
}

void EpollLineCounter::accept_pending() noexcept {
    for (;;) {
        UniqueFd peer(::accept4(listener_.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (!peer) return;  // nothing more pending, or a failure that drops this one
        const int socket = peer.get();
        if (watch(epoll_.get(), socket)) peers_[socket] = Peer{std::move(peer)};
    }
}

void EpollLineCounter::read_from(int socket) noexcept {
    auto found = peers_.find(socket);
    if (found == peers_.end()) return;
    Peer& peer = found->second;
    std::array<char, 4096> buffer;
    for (;;) {
        const ssize_t got = ::recv(socket, buffer.data(), buffer.size(), 0);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        if (got <= 0) {
            peers_.erase(found);  // closing it also takes it out of the epoll set
            return;
        }
        std::uint64_t ended = 0;
        for (ssize_t i = 0; i < got; ++i) {
            const char c = buffer[static_cast<std::size_t>(i)];
            if (c == '\n' && peer.after_cr) ++ended;
            peer.after_cr = c == '\r';
        }
        if (ended > 0) lines_.fetch_add(ended, std::memory_order_relaxed);
    }
}

}  // namespace tarnel::bench
