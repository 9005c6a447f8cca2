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

// Waits for a connection under way to succeed or fail, up to `timeout`.
void wait_until_connected(int socket, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) throw EIdSocketError(wsa::kTimedOut);
        pollfd ready{socket, POLLOUT, 0};
        const int rc = ::poll(&ready, 1, static_cast<int>(std::min<std::int64_t>(left.count(), INT_MAX)));
        if (rc < 0 && errno == EINTR) continue;
        check_socket_result(rc);
        if (rc == 0) continue;  // the deadline check above turns this into the time-out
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
    // (one call less per message) and simply waits again when it runs out.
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
    while (!rest.empty()) {
        const ssize_t sent = ::send(socket_.get(), rest.data(), rest.size(), MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN) {
                // The connect's time-out ran out while the peer took nothing: a write has none.
                pollfd writable{socket_.get(), POLLOUT, 0};
                ::poll(&writable, 1, -1);
                continue;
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
