#pragma once
// The peer address as typed, turned into the one IPv4 address to connect to. The rules are
// portable; each platform implements only the system's lookup (posix/, winsock/host_address.cpp).

#include <cstdint>
#include <functional>
#include <string>

namespace tarnel {

// What a name lookup gave: the first IPv4 address, or the failure's socket error number (11001
// for no such host).
struct NameLookup {
    int error = 0;              // 0 when an address was found
    std::uint32_t address = 0;  // host byte order
};

// Looks up the IPv4 addresses of a host name, given in UTF-8 as the user typed it. The sender
// holds one, so tests can replace the system's resolver and never touch DNS.
using NameResolver = std::function<NameLookup(const std::string& name)>;

// The system's resolver, IPv4 only, first address returned: the user's Unicode text as the
// system takes it (UTF-8 for getaddrinfo(), UTF-16 for GetAddrInfoW()).
NameLookup system_resolver(const std::string& name);

// The address (host byte order) by the rules of address_without_lookup(); the rest is a host
// name for `resolver`, whose failure is raised as a socket error.
std::uint32_t resolve_host_address(const std::string& host, const NameResolver& resolver);

}  // namespace tarnel
