#include "messaging/host_address.h"

#include "messaging/posix/socket_error_numbers.h"
#include "messaging/socket_error.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netdb.h>
#include <sys/socket.h>

namespace tarnel {

// getaddrinfo() takes the name's bytes as they are: UTF-8, as the name services write names.
NameLookup system_resolver(const std::string& name) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int gai_error = ::getaddrinfo(name.c_str(), nullptr, &hints, &found);
    if (gai_error != 0) return {wsa_error_from_gai(gai_error, errno), 0};
    NameLookup lookup{wsa::kHostNotFound, 0};
    if (found && found->ai_addr && found->ai_addr->sa_family == AF_INET)
        lookup = {0, ntohl(reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr)};
    ::freeaddrinfo(found);
    return lookup;
}

}  // namespace tarnel
