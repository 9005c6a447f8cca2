#include "messaging/host_address.h"

#include "messaging/socket_error.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <netdb.h>
#include <optional>
#include <string_view>
#include <sys/socket.h>
#include <vector>

namespace tarnel {
namespace {

in_addr loopback_address() {
    in_addr address{};
    address.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

bool is_localhost(std::string_view host) {
    constexpr std::string_view kLocalhost = "localhost";
    return std::equal(host.begin(), host.end(), kLocalhost.begin(), kLocalhost.end(),
                      [](char a, char b) { return (a >= 'A' && a <= 'Z' ? a - 'A' + 'a' : a) == b; });
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex_digit(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

std::vector<std::string_view> split_at_dots(std::string_view text) {
    std::vector<std::string_view> fields;
    for (;;) {
        const auto dot = text.find('.');
        fields.push_back(text.substr(0, dot));
        if (dot == std::string_view::npos) return fields;
        text.remove_prefix(dot + 1);
    }
}

// One field of a dotted quad: a whole decimal number 0..255; leading zeros do not make it octal.
std::optional<std::uint8_t> decimal_octet(std::string_view field) {
    if (field.empty() || !std::all_of(field.begin(), field.end(), is_digit)) return std::nullopt;
    unsigned value = 0;
    if (std::from_chars(field.data(), field.data() + field.size(), value).ec != std::errc() || value > 255)
        return std::nullopt;
    return static_cast<std::uint8_t>(value);
}

std::optional<in_addr> dotted_quad(std::string_view text) {
    const auto fields = split_at_dots(text);
    if (fields.size() != 4) return std::nullopt;
    std::uint32_t value = 0;
    for (const auto field : fields) {
        const auto octet = decimal_octet(field);
        if (!octet) return std::nullopt;
        value = value << 8 | *octet;
    }
    in_addr address{};
    address.s_addr = htonl(value);
    return address;
}

// A number as C writes it: decimal or octal digits, or 0x and hex digits.
bool is_c_number(std::string_view field) {
    if (field.size() > 2 && field[0] == '0' && (field[1] == 'x' || field[1] == 'X'))
        return std::all_of(field.begin() + 2, field.end(), is_hex_digit);
    return !field.empty() && std::all_of(field.begin(), field.end(), is_digit);
}

// Texts that glibc would read as a number in some form (1.2.3, 127.1, 0x7f.1, 1.2.3.4 junk) or
// that are numbers out of range (256.1.1.1, 1.2.3.4.5). None of them names a host, and none may
// become an address by a reading other than the dotted quad's.
bool looks_numeric(const std::string& text) {
    in_addr ignored{};
    if (::inet_aton(text.c_str(), &ignored) != 0) return true;
    bool any_number = false;
    for (const auto field : split_at_dots(text)) {
        if (field.empty()) continue;
        if (!is_c_number(field)) return false;
        any_number = true;
    }
    return any_number;
}

}  // namespace

NameLookup system_resolver(const std::string& name) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    NameLookup lookup;
    lookup.gai_error = ::getaddrinfo(name.c_str(), nullptr, &hints, &found);
    lookup.errno_value = errno;
    if (lookup.gai_error != 0) return lookup;
    if (found && found->ai_addr && found->ai_addr->sa_family == AF_INET)
        lookup.address = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
    else
        lookup.gai_error = EAI_NONAME;
    ::freeaddrinfo(found);
    return lookup;
}

in_addr resolve_host_address(const std::string& host, const NameResolver& resolver) {
    if (host.empty() || is_localhost(host)) return loopback_address();
    if (const auto address = dotted_quad(host)) return *address;
    // A NUL would cut the name short and look up another one.
    if (looks_numeric(host) || host.find('\0') != std::string::npos) throw EIdSocketError(wsa::kHostNotFound);
    const NameLookup lookup = resolver(host);
    if (lookup.gai_error != 0) throw EIdSocketError(wsa_error_from_gai(lookup.gai_error, lookup.errno_value));
    return lookup.address;
}

}  // namespace tarnel
