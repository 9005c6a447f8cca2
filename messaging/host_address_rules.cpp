#include "messaging/host_address_rules.h"

#include "messaging/socket_error.h"

#include <algorithm>
#include <charconv>
#include <string_view>
#include <vector>

namespace tarnel {
namespace {

bool is_localhost(std::string_view host) {
    constexpr std::string_view kLocalhost = "localhost";
    return std::equal(host.begin(), host.end(), kLocalhost.begin(), kLocalhost.end(),
                      [](char a, char b) { return (a >= 'A' && a <= 'Z' ? a - 'A' + 'a' : a) == b; });
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex_digit(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool is_c_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

int digit_value(char c, int base) {
    int value = 99;
    if (is_digit(c)) value = c - '0';
    else if (c >= 'a' && c <= 'f') value = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') value = c - 'A' + 10;
    return value < base ? value : -1;
}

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

std::optional<std::uint32_t> dotted_quad(std::string_view text) {
    const auto fields = split_at_dots(text);
    if (fields.size() != 4) return std::nullopt;
    std::uint32_t value = 0;
    for (const auto field : fields) {
        const auto octet = decimal_octet(field);
        if (!octet) return std::nullopt;
        value = value << 8 | *octet;
    }
    return value;
}

// A number as C writes it: decimal or octal digits, or 0x and hex digits.
bool is_c_number(std::string_view field) {
    if (field.size() > 2 && field[0] == '0' && (field[1] == 'x' || field[1] == 'X'))
        return std::all_of(field.begin() + 2, field.end(), is_hex_digit);
    return !field.empty() && std::all_of(field.begin(), field.end(), is_digit);
}

// Whether the classic address parser (inet_aton() in the C library, inet_addr() on Windows)
// reads `text` as an address: one to four parts, each a number in C notation (0x hex, 0 octal),
// the last filling the bytes left, ended by the end of the text or a blank.
bool classic_parser_reads_as_address(std::string_view text) {
    constexpr std::uint64_t kLargestLastPart[] = {0xFFFFFFFF, 0xFFFFFF, 0xFFFF, 0xFF};
    constexpr std::uint64_t kTooLarge = 0x100000000;
    std::size_t at = 0;
    int parts_before = 0;
    std::uint64_t value = 0;
    for (;;) {
        if (at >= text.size() || !is_digit(text[at])) return false;
        int base = 10;
        if (text[at] == '0') {
            base = 8;
            if (at + 2 < text.size() && (text[at + 1] == 'x' || text[at + 1] == 'X') && is_hex_digit(text[at + 2])) {
                base = 16;
                at += 2;
            }
        }
        value = 0;
        for (int digit; at < text.size() && (digit = digit_value(text[at], base)) >= 0; ++at)
            value = std::min(value * static_cast<unsigned>(base) + static_cast<unsigned>(digit), kTooLarge);
        if (value >= kTooLarge) return false;
        if (at < text.size() && text[at] == '.') {
            if (parts_before >= 3 || value > 0xFF) return false;
            ++parts_before;
            ++at;
            continue;
        }
        break;
    }
    if (at < text.size() && !is_c_space(text[at])) return false;
    return value <= kLargestLastPart[parts_before];
}

// Texts that a resolver would read as a number in some form (1.2.3, 127.1, 0x7f.1, 1.2.3.4 junk)
// or that are numbers out of range (256.1.1.1, 1.2.3.4.5). None of them names a host, and none may
// become an address by a reading other than the dotted quad's.
bool looks_numeric(std::string_view text) {
    if (classic_parser_reads_as_address(text)) return true;
    bool any_number = false;
    for (const auto field : split_at_dots(text)) {
        if (field.empty()) continue;
        if (!is_c_number(field)) return false;
        any_number = true;
    }
    return any_number;
}

}  // namespace

std::optional<std::uint32_t> dotted_quad_address(const std::string& text) { return dotted_quad(text); }

std::optional<std::uint32_t> address_without_lookup(const std::string& host) {
    if (host.empty() || is_localhost(host)) return 0x7F000001;
    if (const auto address = dotted_quad(host)) return address;
    // A NUL would cut the name short and look up another one.
    if (looks_numeric(host) || host.find('\0') != std::string::npos) throw EIdSocketError(wsa::kHostNotFound);
    return std::nullopt;
}

}  // namespace tarnel
