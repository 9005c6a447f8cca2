#include "messaging/tcp_client.h"

#include "messaging/socket_error.h"

namespace tarnel {
namespace {

// The failures after which the connection is of no more use: closed at once. A write that ran
// out of time has left the connection in no known state, so it goes too.
bool connection_is_gone(int wsa_number) {
    return wsa_number == wsa::kConnectionReset || wsa_number == wsa::kConnectionAborted ||
           wsa_number == wsa::kShutdown || wsa_number == wsa::kTimedOut;
}

// Ends a send whatever happened to the write.
struct DisconnectOnExit {
    TIdTCPClient& client;
    ~DisconnectOnExit() { client.Disconnect(); }
};

}  // namespace

void TIdTCPClient::Connect() {
    Disconnect();
    tarnel::Socket socket = open_stream_socket();
    try {
        bind_to(socket, Ipv4Endpoint{0, 0});
        const std::uint32_t address = resolve_host_address(Host, Resolver);
        connect_within(socket, Ipv4Endpoint{address, Port}, ConnectTimeout);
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
    // A peer that takes nothing must not hold the send for ever: the write gets the connect's
    // bound.
    try {
        send_all(socket_, line, ConnectTimeout);
    } catch (const EIdSocketError& e) {
        if (connection_is_gone(e.LastError())) shut_and_close(socket_);
        throw;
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
