#pragma once
// The peer address as typed, turned into the one IPv4 address to connect to.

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

// "localhost" in any letter case and the empty text are 127.0.0.1; four dot-separated decimal
// fields of 0..255 are that address; any other text that looks like a number raises "Host not
// found." (11001); the rest is a host name for `resolver`, whose failure is raised as a socket
// error.
in_addr resolve_host_address(const std::string& host, const NameResolver& resolver);

}  // namespace tarnel
