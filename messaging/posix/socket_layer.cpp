// The socket layer on POSIX sockets. errno is mapped to the Windows Sockets numbers shown.
#include "messaging/socket_layer.h"

#include "messaging/posix/socket_error_numbers.h"
#include "messaging/socket_error.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace tarnel {
namespace {

using Clock = std::chrono::steady_clock;

int native(const Socket& socket) noexcept { return static_cast<int>(socket.get()); }

sockaddr_in socket_address(Ipv4Endpoint endpoint) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(endpoint.address);
    address.sin_port = htons(static_cast<std::uint16_t>(endpoint.port));
    return address;
}

// Waits until `socket` may be written to, up to `deadline`: 1 when it may, 0 when the wait ended
// early (interrupted), -1 once the deadline has passed.
int wait_writable(int socket, Clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return -1;
    pollfd ready{socket, POLLOUT, 0};
    const int rc = ::poll(&ready, 1, static_cast<int>(std::min<std::int64_t>(left.count(), INT_MAX)));
    if (rc < 0 && errno == EINTR) return 0;
    check_socket_result(rc);
    return rc == 0 ? (Clock::now() >= deadline ? -1 : 0) : 1;
}

// Waits for a connection under way to succeed or fail, up to `timeout`.
void wait_until_connected(int socket, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        const int ready = wait_writable(socket, deadline);
        if (ready < 0) throw EIdSocketError(wsa::kTimedOut);
        if (ready == 0) continue;
        int error = 0;
        socklen_t size = sizeof error;
        check_socket_result(::getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &size));
        if (error != 0) throw EIdSocketError(wsa_error_from_errno(error));
        return;
    }
}

void set_send_timeout(int socket, std::chrono::milliseconds timeout) {
    const auto ms = timeout.count();
    timeval limit{static_cast<time_t>(ms / 1000), static_cast<suseconds_t>((ms % 1000) * 1000)};
    check_socket_result(::setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit));
}

}  // namespace

void Socket::reset(Handle handle) noexcept {
    if (handle == handle_) return;  // closing it would leave this holding a closed (soon reused) fd
    const Handle old = handle_;
    handle_ = handle;
    if (old != kNone) ::close(static_cast<int>(old));
}

Socket open_stream_socket() {
    const int made = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (made < 0) throw EIdCannotAllocateSocket();
    return Socket(made);
}

void bind_to(const Socket& socket, Ipv4Endpoint local) {
    const sockaddr_in address = socket_address(local);
    check_bind_result(::bind(native(socket), reinterpret_cast<const sockaddr*>(&address), sizeof address));
}

int bound_port(const Socket& socket) noexcept {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (!socket || ::getsockname(native(socket), reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
    return ntohs(address.sin_port);
}

void connect_within(const Socket& socket, Ipv4Endpoint peer, std::chrono::milliseconds timeout) {
    const sockaddr_in address = socket_address(peer);
    // Without a wait of our own the system's would apply, which on Linux is about two minutes.
    // A blocking connect gives up after the send time-out. The write keeps that time-out set
    // (one call less per message): the same bound serves it.
    set_send_timeout(native(socket), timeout);
    const auto deadline = Clock::now() + timeout;
    while (::connect(native(socket), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        if (errno == EINPROGRESS || errno == EAGAIN) throw EIdSocketError(wsa::kTimedOut);
        if (errno != EINTR) throw EIdSocketError(wsa_error_from_errno(errno));
        // Interrupted: the attempt goes on; wait for it with what is left of the time.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) throw EIdSocketError(wsa::kTimedOut);
        wait_until_connected(native(socket), left);
        break;
    }
}

void send_all(const Socket& socket, std::string_view bytes, std::chrono::milliseconds timeout) {
    // The first call may block for the send time-out the connect set, which is that bound whole;
    // the rest wait here for what is left of it.
    const auto deadline = Clock::now() + timeout;
    int flags = MSG_NOSIGNAL;  // a peer that reset gives 10054, never a SIGPIPE
    while (!bytes.empty()) {
        const ssize_t sent = ::send(native(socket), bytes.data(), bytes.size(), flags);
        flags |= MSG_DONTWAIT;
        if (sent < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                if (wait_writable(native(socket), deadline) >= 0) continue;
                throw EIdSocketError(wsa::kTimedOut);
            }
            throw EIdSocketError(wsa_error_from_errno(errno));
        }
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
}

void shut_and_close(Socket& socket) noexcept {
    if (!socket) return;
    ::shutdown(native(socket), SHUT_WR);
    socket.reset();
}

void set_keepalive(const Socket& socket, KeepAliveTimes times) noexcept {
    const int on = 1;
    ::setsockopt(native(socket), SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    ::setsockopt(native(socket), IPPROTO_TCP, TCP_KEEPIDLE, &times.idle_seconds, sizeof times.idle_seconds);
    ::setsockopt(native(socket), IPPROTO_TCP, TCP_KEEPINTVL, &times.interval_seconds, sizeof times.interval_seconds);
    ::setsockopt(native(socket), IPPROTO_TCP, TCP_KEEPCNT, &times.probes, sizeof times.probes);
}

const int kLargestListenQueue = SOMAXCONN;

long long open_files_allowance() noexcept {
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur == RLIM_INFINITY) return -1;
    return files.rlim_cur > static_cast<rlim_t>(LLONG_MAX) ? -1 : static_cast<long long>(files.rlim_cur);
}

// A thread blocked in recv() is not woken by close() from another thread, and closing an fd that
// another thread still uses races with its reuse: a shutdown wakes the reader, and the owner
// closes. Nothing more is needed to wake one.
struct ReadingSocket::Wakeup {};

// No call wakes many blocked recv()s at once: a stop shuts each one down.
struct ReadersStop::Signal {};
ReadersStop::ReadersStop() = default;
ReadersStop::~ReadersStop() = default;
void ReadersStop::wake_all() noexcept {}
void ReadersStop::rearm() noexcept {}

ReadingSocket::ReadingSocket(Socket socket, const ReadersStop*) : socket_(std::move(socket)) {}

ReadingSocket::~ReadingSocket() = default;

std::ptrdiff_t ReadingSocket::receive(char* buffer, std::size_t size) noexcept {
    ssize_t got;
    do {
        got = ::recv(native(socket_), buffer, size, 0);
    } while (got < 0 && errno == EINTR);
    // Woken by the shutdown, recv() reports the end of the stream: that is no end from the peer.
    if (got < 0 || interrupted_.load(std::memory_order_acquire)) return -1;
    return got;
}

void ReadingSocket::interrupt() noexcept {
    interrupted_.store(true, std::memory_order_release);
    if (socket_) ::shutdown(native(socket_), SHUT_RDWR);
}

void ReadingSocket::interrupt_for_stop() noexcept { interrupt(); }

void ReadingSocket::close() noexcept { shut_and_close(socket_); }

struct ListeningSocket::Wakeup {
    int spare_fd = -1;  // given up when the fd limit is hit, so a pending connection can be dropped
    ~Wakeup() {
        if (spare_fd >= 0) ::close(spare_fd);
    }
};

ListeningSocket::ListeningSocket(Ipv4Endpoint local, int backlog) : wakeup_(std::make_unique<Wakeup>()) {
    Socket socket = open_stream_socket();
    // Linux needs this for what other systems do by default: bind again while connections of
    // the last run sit in TIME_WAIT. It does not let a second listener share the port.
    const int on = 1;
    ::setsockopt(native(socket), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    bind_to(socket, local);
    check_socket_result(::listen(native(socket), backlog));
    // Non-blocking, so the listener can take every pending connection at each wake.
    const int flags = ::fcntl(native(socket), F_GETFL);
    check_socket_result(::fcntl(native(socket), F_SETFL, flags | O_NONBLOCK));
    wakeup_->spare_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    socket_ = std::move(socket);
}

ListeningSocket::~ListeningSocket() = default;

bool ListeningSocket::wait_pending(std::chrono::milliseconds slice) noexcept {
    if (interrupted_.load(std::memory_order_acquire)) return false;
    pollfd ready{native(socket_), POLLIN, 0};
    const auto ms = std::clamp<std::chrono::milliseconds::rep>(slice.count(), 0, INT_MAX);
    const int rc = ::poll(&ready, 1, static_cast<int>(ms));
    return rc > 0 && !interrupted_.load(std::memory_order_acquire);
}

Socket ListeningSocket::accept(int& error) noexcept {
    error = 0;
    Socket accepted(::accept4(native(socket_), nullptr, nullptr, SOCK_CLOEXEC));
    if (!accepted) error = wsa_error_from_errno(errno);
    return accepted;
}

void ListeningSocket::drop_one_pending() noexcept {
    if (wakeup_->spare_fd >= 0) ::close(wakeup_->spare_fd);
    Socket dropped(::accept4(native(socket_), nullptr, nullptr, SOCK_CLOEXEC));
    dropped.reset();
    wakeup_->spare_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
}

void ListeningSocket::interrupt() noexcept {
    interrupted_.store(true, std::memory_order_release);
    // Shutting the listening socket down wakes a wait at once.
    if (socket_) ::shutdown(native(socket_), SHUT_RDWR);
}

}  // namespace tarnel
