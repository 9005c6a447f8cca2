#include "messaging/host_address.h"

#include "messaging/socket_error.h"
#include "tests/support/expect_raises.h"
#include "tests/support/test_network.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace tarnel {
namespace {

using namespace std::string_literals;

constexpr std::uint32_t kAnswer = 0x7F000009;  // 127.0.0.9

// Stands in for the system's resolver: records the names asked and gives one fixed answer.
struct FakeResolver {
    NameLookup answer;
    std::vector<std::string> asked;

    NameResolver function() {
        return [this](const std::string& name) {
            asked.push_back(name);
            return answer;
        };
    }
};

// The address `host` resolves to, or "error N".
std::string resolved(const std::string& host, FakeResolver& resolver) {
    try {
        const std::uint32_t address = resolve_host_address(host, resolver.function());
        return std::to_string(address >> 24) + '.' + std::to_string(address >> 16 & 0xFF) + '.' +
               std::to_string(address >> 8 & 0xFF) + '.' + std::to_string(address & 0xFF);
    } catch (const EIdSocketError& e) {
        return "error " + std::to_string(e.LastError());
    }
}

// The rules' own table is the portable test's; here, that the resolver is asked exactly when
// they leave a host name, as typed, and its first answer is used.
TEST(HostAddress, AsksTheResolverOnlyForHostNames) {
    struct Case { std::string host; std::string result; bool resolver_asked; };
    const Case cases[] = {
        {"LoCaLhOsT", "127.0.0.1", false},
        {"", "127.0.0.1", false},
        {"010.0.0.1", "10.0.0.1", false},
        {"1.2.3", "error 11001", false},
        {"1.2.3.4 trailing", "error 11001", false},
        {"peer\0other"s, "error 11001", false},
        {"peer-computer", "127.0.0.9", true},
        {" localhost", "127.0.0.9", true},
        {"0xdead.beef", "127.0.0.9", true},
        {"бухгалтерия", "127.0.0.9", true},
    };
    for (const Case& c : cases) {
        FakeResolver resolver{{0, kAnswer}, {}};
        EXPECT_EQ(resolved(c.host, resolver), c.result) << '"' << c.host << '"';
        EXPECT_EQ(resolver.asked, c.resolver_asked ? std::vector<std::string>{c.host} : std::vector<std::string>{})
            << '"' << c.host << '"';
    }
}

TEST(HostAddress, ResolverFailuresBecomeSocketErrors) {
    struct Case { int number; const char* message; };
    const Case cases[] = {
        {11001, "Socket Error # 11001\r\nHost not found."},
        {11002, "Socket Error # 11002\r\n"},
        {10024, "Socket Error # 10024\r\nToo many open files."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        FakeResolver resolver{{c.number, 0}, {}};
        if (const auto e = test::expect_raises<EIdSocketError>([&] { resolve_host_address("peer-computer", resolver.function()); })) {
            EXPECT_EQ(e->LastError(), c.number);
            EXPECT_EQ(e->what(), std::string(c.message));
        }
    }
}

// A numeric text needs no DNS: this checks the system resolver's own plumbing.
TEST(HostAddress, SystemResolverGivesAnIpv4Address) {
    const NameLookup lookup = system_resolver("127.0.0.3");
    ASSERT_EQ(lookup.error, 0);
    EXPECT_EQ(lookup.address, 0x7F000003u);
}

// The tests' own hosts file names a computer in Cyrillic; no DNS is asked.
TEST(HostAddress, SystemResolverFindsAComputerNamedInCyrillic) {
    if (!test::tests_hosts_file_in_use()) GTEST_SKIP() << "the tests' own hosts file is not in use here";
    const NameLookup lookup = system_resolver(test::kCyrillicPeerName);
    ASSERT_EQ(lookup.error, 0);
    EXPECT_EQ(lookup.address, test::kCyrillicPeerIpv4);
}

}  // namespace
}  // namespace tarnel
