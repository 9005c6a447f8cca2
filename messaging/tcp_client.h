#pragma once
// The sender: one new TCP connection per message, the line written, the connection closed.

#include "messaging/host_address.h"
#include "messaging/socket_layer.h"

#include <chrono>
#include <string>
#include <string_view>

namespace tarnel {

inline constexpr int sms_port = 8080;

class TIdTCPClient {
public:
    std::string Host;  // the peer address as typed, in UTF-8: dotted IPv4, "localhost" or a host name
    int Port = 0;
    // A peer that does not answer fails the connect with 10060 after this long, as the
    // Windows TCP stack does (Linux alone would wait about two minutes). A write that the peer
    // does not take within as long fails with 10060 too.
    std::chrono::milliseconds ConnectTimeout{21000};
    // Looks up host names; tests put their own here.
    NameResolver Resolver = system_resolver;

    // Connects to Host:Port. Raises the socket layer's errors; a failed connect leaves no socket.
    void Connect();
    // Writes `text` and CR LF as one buffer. Raises socket errors; on a time-out the socket is
    // closed first.
    void WriteLn(std::string_view text);
    // Shuts down the sending direction and closes. Never fails; nothing to do when not connected.
    void Disconnect() noexcept;
    bool Connected() const noexcept { return socket_.valid(); }
    tarnel::Socket::Handle Socket() const noexcept { return socket_.get(); }

private:
    tarnel::Socket socket_;
};

// Sends one message (Windows-1251 bytes, never empty) to `server_ip` (UTF-8) on sms_port.
void deliver_sms(TIdTCPClient& client, const std::string& server_ip, std::string_view text);

}  // namespace tarnel
