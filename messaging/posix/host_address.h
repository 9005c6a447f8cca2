#pragma once
// The peer address as typed, turned into the one IPv4 address to connect to.

#include <cstdint>
#include <functional>
#include <netinet/in.h>
#include <string>

namespace tarnel {

// What a name lookup gave: the first IPv4 address, or getaddrinfo()'s failure code (and errno,
// which matters for EAI_SYSTEM).
struct NameLookup {
    int gai_error = 0;
    int errno_value = 0;
    in_addr address{};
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
