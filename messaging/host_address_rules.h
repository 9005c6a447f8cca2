#pragma once
// The peer address as typed, read by the rules that need no name lookup. Portable: the POSIX
// and the Winsock senders both resolve through these rules first.

#include <cstdint>
#include <optional>
#include <string>

namespace tarnel {

// "localhost" in any letter case and the empty text are 127.0.0.1; four dot-separated decimal
// fields of 0..255 are that address (host byte order). Any other text that looks like a number
// raises "Host not found." (11001): the systems' resolvers would read "1.2.3" or "0x7f.1" as
// some address. Empty: a host name, for the resolver.
std::optional<std::uint32_t> address_without_lookup(const std::string& host);

// Exactly four dot-separated decimal fields of 0..255: that address (host byte order).
std::optional<std::uint32_t> dotted_quad_address(const std::string& text);

}  // namespace tarnel
