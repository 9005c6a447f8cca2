#include "messaging/posix/host_address.h"

#include "messaging/socket_error.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <optional>
#include <string>
#include <vector>

namespace tarnel {
namespace {

using namespace std::string_literals;

std::string dotted(in_addr address) {
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &address, text, sizeof text);
    return text;
}

in_addr address_of(const char* text) {
    in_addr address{};
    ::inet_pton(AF_INET, text, &address);
    return address;
}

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
        in_addr address{};
        address.s_addr = htonl(resolve_host_address(host, resolver.function()));
        return dotted(address);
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
    };
    for (const Case& c : cases) {
        FakeResolver resolver{{0, 0, address_of("127.0.0.9")}, {}};
        EXPECT_EQ(resolved(c.host, resolver), c.result) << '"' << c.host << '"';
        EXPECT_EQ(resolver.asked, c.resolver_asked ? std::vector<std::string>{c.host} : std::vector<std::string>{})
            << '"' << c.host << '"';
    }
}

TEST(HostAddress, ResolverFailuresBecomeSocketErrors) {
    struct Case { int gai_error; int errno_value; int number; const char* message; };
    const Case cases[] = {
        {EAI_NONAME, 0, 11001, "Socket Error # 11001\r\nHost not found."},
        {EAI_AGAIN, 0, 11002, "Socket Error # 11002\r\n"},
        {EAI_FAIL, 0, 11003, "Socket Error # 11003\r\n"},
        {EAI_SYSTEM, EMFILE, 10024, "Socket Error # 10024\r\nToo many open files."},
    };
    for (const Case& c : cases) {
        FakeResolver resolver{{c.gai_error, c.errno_value, {}}, {}};
        try {
            resolve_host_address("peer-computer", resolver.function());
            ADD_FAILURE() << "no error for " << c.gai_error;
        } catch (const EIdSocketError& e) {
            EXPECT_EQ(e.LastError(), c.number);
            EXPECT_EQ(e.what(), std::string(c.message));
        }
    }
}

// A numeric text needs no DNS: this checks the system resolver's own plumbing.
TEST(HostAddress, SystemResolverGivesAnIpv4Address) {
    const NameLookup lookup = system_resolver("127.0.0.3");
    ASSERT_EQ(lookup.gai_error, 0);
    EXPECT_EQ(dotted(lookup.address), "127.0.0.3");
}

}  // namespace
}  // namespace tarnel
