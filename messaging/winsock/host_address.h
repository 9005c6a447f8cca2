#pragma once
// The peer address as typed, turned into the one IPv4 address to connect to: the Winsock side.

#include <cstdint>
#include <functional>
#include <string>

namespace tarnel {

// What a name lookup gave: the first IPv4 address (host byte order), or getaddrinfo()'s failure,
// which Winsock numbers as the table does (11001 for no such host).
struct NameLookup {
    int error = 0;
    std::uint32_t address = 0;
};

// Looks up the IPv4 addresses of a host name. The sender holds one, so tests can replace the
// system's resolver and never touch DNS.
using NameResolver = std::function<NameLookup(const std::string& name)>;

// getaddrinfo(), IPv4 only, first address returned.
NameLookup system_resolver(const std::string& name);

// The address (host byte order) by the rules of address_without_lookup(); the rest is a host
// name for `resolver`, whose failure is raised as a socket error.
std::uint32_t resolve_host_address(const std::string& host, const NameResolver& resolver);

}  // namespace tarnel
