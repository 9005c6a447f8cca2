/*
 * Turns a typed host into one IPv4 address: text that needs no lookup is answered at once, and a
 * name goes to the resolver, whose error number becomes an exception only at the end.
 */
#include "messaging/winsock/host_address.h"

#include "messaging/host_address_rules.h"
#include "messaging/socket_error.h"
#include "messaging/winsock/winsock_api.h"

namespace tarnel {

NameLookup system_resolver(const std::string& name) {
    // getaddrinfo() fails until Winsock is started; later calls find it started already.
    start_winsock();
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    NameLookup lookup;
    lookup.error = ::getaddrinfo(name.c_str(), nullptr, &hints, &found);
    // A failed lookup hands back no list, so there is nothing to free.
    if (lookup.error != 0) return lookup;
    if (found && found->ai_addr && found->ai_addr->sa_family == AF_INET)
        lookup.address = ntohl(reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr);
    else
        lookup.error = wsa::kHostNotFound;
    ::freeaddrinfo(found);
    return lookup;
}

std::uint32_t resolve_host_address(const std::string& host, const NameResolver& resolver) {
    if (const auto address = address_without_lookup(host)) return *address;
    const NameLookup lookup = resolver(host);
    if (lookup.error != 0) throw EIdSocketError(lookup.error);
    return lookup.address;
}

}  // namespace tarnel
