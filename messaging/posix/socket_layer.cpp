// The socket layer on POSIX sockets. errno is mapped to the Windows Sockets numbers shown.
#include "messaging/socket_layer.h"

#include "messaging/socket_error.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <netinet/in.h>
#include <poll.h>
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

}  // namespace tarnel
