#include "messaging/tcp_client.h"

#include "messaging/socket_error.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <sys/time.h>
#include <poll.h>
#include <sys/socket.h>

namespace tarnel {
namespace {

using Clock = std::chrono::steady_clock;

// The peer sees the end of the stream right after what was written; nothing is waited for.
void shut_and_close(UniqueFd& socket) noexcept {
    if (!socket) return;
    ::shutdown(socket.get(), SHUT_WR);
    socket.reset();
}

void bind_any_local_port(int socket) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    local.sin_port = 0;
    check_bind_result(::bind(socket, reinterpret_cast<const sockaddr*>(&local), sizeof local));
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

void connect_within(int socket, in_addr address, int port, std::chrono::milliseconds timeout) {
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_addr = address;
    peer.sin_port = htons(static_cast<std::uint16_t>(port));
    // Without a wait of our own the system's would apply, which on Linux is about two minutes.
    // A blocking connect gives up after the send time-out. The write keeps that time-out set
    // (one call less per message): the same bound serves it.
    set_send_timeout(socket, timeout);
    const auto deadline = Clock::now() + timeout;
    while (::connect(socket, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0) {
        if (errno == EINPROGRESS || errno == EAGAIN) throw EIdSocketError(wsa::kTimedOut);
        if (errno != EINTR) throw EIdSocketError(wsa_error_from_errno(errno));
        // Interrupted: the attempt goes on; wait for it with what is left of the time.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) throw EIdSocketError(wsa::kTimedOut);
        wait_until_connected(socket, left);
        break;
    }
}

// The failures after which the connection is of no more use: closed at once.
bool connection_is_gone(int wsa_number) {
    return wsa_number == wsa::kConnectionReset || wsa_number == wsa::kConnectionAborted ||
           wsa_number == wsa::kShutdown;
}

// Ends a send whatever happened to the write.
struct DisconnectOnExit {
    TIdTCPClient& client;
    ~DisconnectOnExit() { client.Disconnect(); }
};

}  // namespace

void TIdTCPClient::Connect() {
    Disconnect();
    UniqueFd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket) throw EIdCannotAllocateSocket();
    try {
        bind_any_local_port(socket.get());
        const in_addr address = resolve_host_address(Host, Resolver);
        connect_within(socket.get(), address, Port, ConnectTimeout);
    } catch (...) {
        shut_and_close(socket);
        throw;
    }
    socket_ = std::move(socket);
}

void TIdTCPClient::WriteLn(std::string_view text) {
    if (!socket_) throw EIdSocketError(wsa::kNotConnected);
    std::string line;
    line.reserve(text.size() + 2);
    line.append(text).append("\r\n");
    std::string_view rest = line;
    // A peer that takes nothing must not hold the send for ever: the write gets the connect's
    // bound. The first call may block for the send time-out the connect set, which is that bound
    // whole; the rest wait here for what is left of it.
    const auto deadline = Clock::now() + ConnectTimeout;
    int flags = MSG_NOSIGNAL;
    while (!rest.empty()) {
        const ssize_t sent = ::send(socket_.get(), rest.data(), rest.size(), flags);
        flags |= MSG_DONTWAIT;
        if (sent < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                if (wait_writable(socket_.get(), deadline) >= 0) continue;
                shut_and_close(socket_);
                throw EIdSocketError(wsa::kTimedOut);
            }
            const int number = wsa_error_from_errno(errno);
            if (connection_is_gone(number)) shut_and_close(socket_);
            throw EIdSocketError(number);
        }
        rest.remove_prefix(static_cast<std::size_t>(sent));
    }
}

void TIdTCPClient::Disconnect() noexcept { shut_and_close(socket_); }

void deliver_sms(TIdTCPClient& client, const std::string& server_ip, std::string_view text) {
    client.Host = server_ip;
    client.Port = sms_port;
    client.Connect();
    DisconnectOnExit disconnect{client};
    client.WriteLn(text);
}

}  // namespace tarnel
