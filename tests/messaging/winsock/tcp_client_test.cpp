// The sender on Winsock, against a peer made with the same socket layer, in the tests' own
// network (scripts/wine-ctest.sh).
#include "messaging/tcp_client.h"

#include "messaging/socket_error.h"
#include "tests/support/peer_sockets.h"

#include <gtest/gtest.h>
#include <string>

namespace tarnel {
namespace {

using namespace std::chrono_literals;

// Takes one connection and reads it to its end: what the sender put on the wire.
std::string read_one_connection(ListeningSocket& listener) {
    Socket accepted = test::accept_within(listener);
    return accepted ? test::read_to_end(std::move(accepted)) : "<no connection>";
}

TEST(WinsockSender, PutsTheLineThenTheEndOfTheStream) {
    ListeningSocket listener({kLoopbackAddress, 0}, 15);
    TIdTCPClient client;
    client.Resolver = [&](const std::string& name) {
        EXPECT_EQ(name, "peer-computer");
        return NameLookup{0, kLoopbackAddress};
    };
    struct Case { std::string host; std::string text; };
    const Case cases[] = {
        {"127.0.0.1", "abc"},
        {"LoCaLhOsT", "\xCF\xF0\xE8\xE2\xE5\xF2"},  // no lookup; the bytes as they are
        {"", "  "},                                 // this computer; blanks sent unchanged
        {"peer-computer", "x"},
    };
    for (const Case& c : cases) {
        client.Port = listener.port();
        client.Host = c.host;
        client.Connect();
        client.WriteLn(c.text);
        client.Disconnect();
        EXPECT_FALSE(client.Connected());
        EXPECT_EQ(read_one_connection(listener), c.text + "\r\n") << '"' << c.host << '"';
    }
}

TEST(WinsockSender, FailuresAreTheTablesSocketErrorsAndLeaveNoSocket) {
    int closed_port = 0;
    {
        ListeningSocket listener({kLoopbackAddress, 0}, 1);
        closed_port = listener.port();
    }
    struct Case { std::string host; int port; int number; };
    const Case cases[] = {
        {"127.0.0.1", closed_port, 10061},
        {"198.19.0.1", 8080, 10051},  // no route in the tests' network
        {"1.2.3", 8080, 11001},       // never an address, never looked up
        {"no-such-computer", 8080, 11001},
    };
    for (const Case& c : cases) {
        TIdTCPClient client;
        client.Resolver = [](const std::string&) { return NameLookup{11001, 0}; };
        client.Host = c.host;
        client.Port = c.port;
        try {
            client.Connect();
            ADD_FAILURE() << c.host << ": connected";
        } catch (const EIdSocketError& e) {
            EXPECT_EQ(e.LastError(), c.number) << c.host;
            EXPECT_EQ(e.what(), socket_error_message(c.number)) << c.host;
        }
        EXPECT_FALSE(client.Connected()) << c.host;
    }
}

TEST(WinsockSender, APeerThatDoesNotAnswerFailsWithTheTimeOut) {
    TIdTCPClient client;
    client.ConnectTimeout = 300ms;
    const auto started = std::chrono::steady_clock::now();
    try {
        deliver_sms(client, "198.18.0.2", "abc");  // the silent peer
        FAIL() << "delivered";
    } catch (const EIdSocketError& e) {
        EXPECT_STREQ(e.what(), "Socket Error # 10060\r\nConnection timed out.");
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
    EXPECT_FALSE(client.Connected());
}

}  // namespace
}  // namespace tarnel
