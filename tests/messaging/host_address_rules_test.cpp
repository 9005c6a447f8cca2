#include "messaging/host_address_rules.h"

#include "messaging/socket_error.h"

#include <gtest/gtest.h>
#include <string>

namespace tarnel {
namespace {

using namespace std::string_literals;

// What the rules make of `host`: an address, "error N", or "lookup" for a host name.
std::string read_by_rules(const std::string& host) {
    try {
        const auto address = address_without_lookup(host);
        if (!address) return "lookup";
        return std::to_string(*address >> 24) + '.' + std::to_string(*address >> 16 & 0xFF) + '.' +
               std::to_string(*address >> 8 & 0xFF) + '.' + std::to_string(*address & 0xFF);
    } catch (const EIdSocketError& e) {
        return "error " + std::to_string(e.LastError());
    }
}

TEST(HostAddressRules, ReadTheTypedAddressBeforeAnyLookup) {
    struct Case { std::string host; std::string result; };
    const Case cases[] = {
        // "localhost" in any case, and the empty text: this computer.
        {"LOCALHOST", "127.0.0.1"},
        {"localhost", "127.0.0.1"},
        {"LoCaLhOsT", "127.0.0.1"},
        {"", "127.0.0.1"},
        // Four decimal fields: used directly; leading zeros stay decimal.
        {"010.0.0.1", "10.0.0.1"},
        {"198.18.0.17", "198.18.0.17"},
        {"0.0.0.0", "0.0.0.0"},
        {"255.255.255.255", "255.255.255.255"},
        {"000.000.000.001", "0.0.0.1"},
        {"0000000000255.1.1.1", "255.1.1.1"},
        // Numeric-looking but not four decimal fields of 0..255: never an address, no lookup.
        {"1.2.3", "error 11001"},
        {"1.2.3.4.5", "error 11001"},
        {"256.1.1.1", "error 11001"},
        {"1.1.1.256", "error 11001"},
        {"99999999999.1.1.1", "error 11001"},
        {"0x7f.1", "error 11001"},
        {"0x7f.0.0.1", "error 11001"},
        {"0x100.1.1.1", "error 11001"},
        {"127.1", "error 11001"},
        {"2130706433", "error 11001"},
        {"1..2.3", "error 11001"},
        {"1.2.3.4.", "error 11001"},
        {"1.2.3.4 ", "error 11001"},
        {"1.2.3.4 trailing", "error 11001"},
        {"1.2.3.4\ttrailing", "error 11001"},
        {"1.2.3.4\0x"s, "error 11001"},
        {"peer\0other"s, "error 11001"},
        // Host names: for the resolver, as typed.
        {"peer-computer", "lookup"},
        {" localhost", "lookup"},
        {"localhost ", "lookup"},
        {"localhost.localdomain", "lookup"},
        {"1.2.3.x", "lookup"},
        {"0xdead.beef", "lookup"},
        {"+1.2.3.4", "lookup"},
        {"1.2.3.4.5 trailing", "lookup"},
        {"08.1 x", "lookup"},
        {"0x.1 x", "lookup"},
    };
    for (const Case& c : cases) EXPECT_EQ(read_by_rules(c.host), c.result) << '"' << c.host << '"';
}

}  // namespace
}  // namespace tarnel
