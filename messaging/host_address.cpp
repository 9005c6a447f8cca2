#include "messaging/host_address.h"

#include "messaging/host_address_rules.h"
#include "messaging/socket_error.h"

namespace tarnel {

std::uint32_t resolve_host_address(const std::string& host, const NameResolver& resolver) {
    if (const auto address = address_without_lookup(host)) return *address;
    const NameLookup lookup = resolver(host);
    if (lookup.error != 0) throw EIdSocketError(lookup.error);
    return lookup.address;
}

}  // namespace tarnel
