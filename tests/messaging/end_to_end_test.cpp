// One copy's sender to one copy's receiver, over loopback on the fixed port.
#include "messaging/cp1251.h"
#include "messaging/tcp_client.h"
#include "messaging/tcp_server.h"
#include "tests/support/receiver_handlers.h"
#include "tests/support/peer_sockets.h"
#include "tests/support/poll_until.h"
#include "tests/support/test_network.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace tarnel {
namespace {

TEST(EndToEnd, ReceiverShowsExactlyWhatTheSenderSent) {
    if (!test::in_tests_own_network()) GTEST_SKIP() << "needs port 8080 of its own";
    test::LineCollector shown;
    TIdTCPServer receiver;
    receiver.DefaultPort = sms_port;
    receiver.OnExecute = [&shown](TIdPeerThread& thread) {
        shown.add(thread.Connection().ReadNonBlankLine(2147483647));
    };
    receiver.SetActive(true);

    const std::string privet = to_cp1251(u"Привет");
    ASSERT_EQ(privet, "\xCF\xF0\xE8\xE2\xE5\xF2");
    const std::vector<std::string> sent = {"abc", privet, "  padded\t", "   ", "abc"};
    TIdTCPClient client;
    for (const std::string& text : sent) deliver_sms(client, "127.0.0.1", text);

    // Blank texts are skipped and the ends trimmed; every other send arrives once. Each is a
    // connection of its own with a worker of its own, so their order may vary.
    std::vector<std::string> expected = {"abc", privet, "padded", "abc"};
    std::vector<std::string> got = shown.wait_for(expected.size());
    receiver.SetActive(false);
    std::sort(expected.begin(), expected.end());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, expected);
}

// A few one-line connections in a quick burst to a receiver just started, each made as the
// sender makes it: some come while the receiver is still taking the one before. Each is taken
// and its line shown, none left waiting in the listen queue unannounced. A fresh receiver each
// round, since its first connections are the ones that meet a listener not yet warmed up.
TEST(EndToEnd, EveryConnectionOfABurstIsTakenAndItsLineShown) {
    constexpr int kRounds = 60;
    constexpr int kConnections = 5;
    for (int round = 0; round < kRounds; ++round) {
        test::LineCollector shown;
        TIdTCPServer receiver;
        receiver.OnExecute = [&shown](TIdPeerThread& thread) {
            shown.add(thread.Connection().ReadNonBlankLine(2147483647));
        };
        receiver.SetActive(true);
        TIdTCPClient client;
        client.Host = "127.0.0.1";
        client.Port = receiver.BoundPort();
        std::vector<std::string> expected;
        for (int i = 0; i < kConnections; ++i) {
            expected.push_back("line " + std::to_string(i));
            client.Connect();
            client.WriteLn(expected.back());
            client.Disconnect();
        }
        std::vector<std::string> got = shown.wait_for(expected.size(), std::chrono::seconds(10));
        receiver.SetActive(false);
        std::sort(got.begin(), got.end());
        ASSERT_EQ(got, expected) << "round " << round;
    }
}

// At the cap a newcomer is still taken, and the connection that has gone longest without a line
// makes room for it; the others carry on.
TEST(EndToEnd, AtTheCapTheLongestIdleConnectionMakesRoom) {
    using namespace std::chrono_literals;
    test::LineCollector shown;
    TIdTCPServer receiver;
    receiver.MaxHeldConnections = 2;
    receiver.OnExecute = [&shown](TIdPeerThread& thread) {
        shown.add(thread.Connection().ReadNonBlankLine(2147483647));
    };
    receiver.SetActive(true);
    const Ipv4Endpoint at{kLoopbackAddress, receiver.BoundPort()};
    Socket oldest = test::connect_as_sender(at);
    ASSERT_TRUE(test::poll_until([&] { return receiver.WorkerCount() == 1; }, 10s));
    Socket younger = test::connect_as_sender(at);
    ASSERT_TRUE(test::poll_until([&] { return receiver.WorkerCount() == 2; }, 10s));

    // Held open, so that it is still there when the room is made: a newcomer that is gone already
    // needs none.
    Socket newcomer = test::connect_as_sender(at);
    send_all(newcomer, "new\r\n", 5s);
    EXPECT_EQ(shown.wait_for(1), std::vector<std::string>{"new"});
    // Three held at a cap of two: the oldest is closed, the younger one and the newcomer are left.
    ASSERT_TRUE(test::poll_until([&] { return receiver.WorkerCount() == 2; }, 10s)) << receiver.WorkerCount();
    EXPECT_EQ(test::read_to_end(std::move(oldest)), "");
    send_all(younger, "still here\r\n", 5s);
    EXPECT_EQ(shown.wait_for(2), (std::vector<std::string>{"new", "still here"}));
    shut_and_close(newcomer);
    receiver.SetActive(false);
}

// A thousand idle connections held, as a peer could hold them: the stop closes them all and ends
// every worker within its bound, and each peer sees the end of its stream.
TEST(EndToEnd, AStopEndsAThousandIdleConnections) {
    constexpr int kConnections = 1000;
    const test::SocketAllowance allowance(3 * kConnections);
    ASSERT_TRUE(allowance.granted());
    TIdTCPServer receiver;
    receiver.OnExecute = [](TIdPeerThread& thread) { thread.Connection().ReadNonBlankLine(2147483647); };
    receiver.SetActive(true);
    std::vector<Socket> peers;
    for (int i = 0; i < kConnections; ++i)
        peers.push_back(test::connect_as_sender({kLoopbackAddress, receiver.BoundPort()}));
    ASSERT_TRUE(test::poll_until([&] { return receiver.WorkerCount() == kConnections; }, std::chrono::seconds(30)))
        << receiver.WorkerCount() << " workers";

    const auto stop = std::chrono::steady_clock::now();
    receiver.SetActive(false);  // raises "Terminate Thread Timeout" past its bound
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - stop);
    std::printf("stop with %d idle connections: %lld ms\n", kConnections, static_cast<long long>(took.count()));
    EXPECT_FALSE(receiver.Active());
    EXPECT_EQ(receiver.WorkerCount(), 0u);
    for (Socket& peer : peers) EXPECT_EQ(test::read_to_end(std::move(peer)), "");
}

}  // namespace
}  // namespace tarnel
