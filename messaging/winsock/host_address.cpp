#include "messaging/host_address.h"

#include "messaging/socket_error.h"
#include "messaging/winsock/winsock_api.h"

namespace tarnel {
namespace {

std::wstring utf16_from_utf8(const std::string& text) {
    if (text.empty()) return {};
    const int size = static_cast<int>(text.size());
    std::wstring wide(static_cast<std::size_t>(::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0)), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), static_cast<int>(wide.size()));
    return wide;
}

}  // namespace

// The Unicode lookup: the ANSI one would read the name in the system's code page, which on a
// Windows set to another language than Russian turns Cyrillic into other letters.
NameLookup system_resolver(const std::string& name) {
    start_winsock();
    ADDRINFOW hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    ADDRINFOW* found = nullptr;
    const std::wstring wide_name = utf16_from_utf8(name);
    if (const int error = ::GetAddrInfoW(wide_name.c_str(), nullptr, &hints, &found); error != 0) return {error, 0};
    NameLookup lookup{wsa::kHostNotFound, 0};
    if (found && found->ai_addr && found->ai_addr->sa_family == AF_INET)
        lookup = {0, ntohl(reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr)};
    ::FreeAddrInfoW(found);
    return lookup;
}

}  // namespace tarnel
