/*
 * Turns a typed host into one IPv4 address: the lookup-free rules answer or throw first, and only
 * a remaining name reaches the resolver, whose failure code becomes an EIdSocketError.
 */
#include "messaging/posix/host_address.h"

#include "messaging/host_address_rules.h"
#include "messaging/posix/socket_error_numbers.h"
#include "messaging/socket_error.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netdb.h>
#include <sys/socket.h>

namespace tarnel {

NameLookup system_resolver(const std::string& name) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    NameLookup lookup;
    lookup.gai_error = ::getaddrinfo(name.c_str(), nullptr, &hints, &found);
    lookup.errno_value = errno;
    if (lookup.gai_error != 0) return lookup;
    // A success without an IPv4 entry becomes EAI_NONAME, so a zero gai_error means the address
    // was filled in.
    if (found && found->ai_addr && found->ai_addr->sa_family == AF_INET)
        lookup.address = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
    else
        lookup.gai_error = EAI_NONAME;
    ::freeaddrinfo(found);
    return lookup;
}

std::uint32_t resolve_host_address(const std::string& host, const NameResolver& resolver) {
    if (const auto address = address_without_lookup(host)) return *address;
    const NameLookup lookup = resolver(host);
    if (lookup.gai_error != 0) throw EIdSocketError(wsa_error_from_gai(lookup.gai_error, lookup.errno_value));
    return ntohl(lookup.address.s_addr);
}

}  // namespace tarnel
