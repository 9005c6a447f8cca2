#pragma once
// Stand-in until messaging/ runs on Winsock: the sender with the interface the window uses.

#include <string>
#include <string_view>

namespace tarnel {

inline constexpr int sms_port = 8080;

class TIdTCPClient {};

// Sends one message (Windows-1251 bytes) to `server_ip` on sms_port: connect, write the text and
// CR LF, close. Raises the socket errors.
void deliver_sms(TIdTCPClient& client, const std::string& server_ip, std::string_view text);

}  // namespace tarnel
