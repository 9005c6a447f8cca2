// The receiver over loopback, through the program's own socket layer, so the same cases run on
// POSIX and under wine: delivery, long lines, the port, the stop, the cap and its eviction.
#include "messaging/tcp_server.h"

#include "messaging/socket_error.h"
#include "tests/messaging/running_receiver.h"
#include "tests/support/expect_raises.h"
#include "tests/support/peer_sockets.h"
#include "tests/support/test_network.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <future>
#include <map>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

namespace tarnel {
namespace {

using namespace std::chrono_literals;
using test::kUnmappableStack;
using test::LineCollector;
using test::RunningReceiver;
using test::threads_can_be_refused;
using test::wait_for_end;

constexpr auto kSendTimeout = 10s;

// A connection to the receiver on loopback's `port`; raises as a sender's connect would.
Socket connect_to(int port) { return test::connect_as_sender(Ipv4Endpoint{kLoopbackAddress, port}); }

void send(const Socket& socket, const std::string& bytes) { send_all(socket, bytes, kSendTimeout); }

// Whether anything listens on loopback's `port`.
bool listening(int port) {
    try {
        connect_to(port);
        return true;
    } catch (const EIdSocketError& e) {
        EXPECT_EQ(e.LastError(), 10061) << "refused, not anything else";
        return false;
    }
}

TEST(Receiver, DefaultsOfTheLayout) {
    TIdTCPServer server;
    EXPECT_EQ(server.ListenQueue, kLargestListenQueue);  // deep enough for bursts
    EXPECT_EQ(server.TerminateWaitTime, 5000);
    EXPECT_EQ(server.DefaultPort, 0);
    EXPECT_FALSE(server.Active());
    EXPECT_TRUE(server.Bindings().empty());
}

TEST(Receiver, DeliversEachConnectionsLinesAndWritesNothingBack) {
    struct Case { std::string bytes; std::vector<std::string> shown; };
    const Case cases[] = {
        {"abc\r\n", {"abc"}},
        {"a\r\nb\r\nc\r\n", {"a", "b", "c"}},
        {"\r\n \r\n\t\r\n", {}},             // blanks only: the field is not changed
        {"abc", {}},                         // no LF before the close
        {std::string(100, 'h') + "\r\n" + std::string(20000, 'x') + "\r\nafter\r\n", {std::string(100, 'h')}},
        {std::string("mid\0dle\r\n", 9), {std::string("mid\0dle", 7)}},
    };
    for (const Case& c : cases) {
        RunningReceiver receiver;
        Socket client = connect_to(receiver.port());
        send(client, c.bytes);
        test::shut_sending(client);
        std::string back;
        EXPECT_TRUE(wait_for_end(std::move(client), 10s, &back)) << "the receiver closed the connection";
        EXPECT_EQ(back, "") << "nothing is ever sent back";
        ASSERT_TRUE(receiver.wait_for_workers(0));
        EXPECT_EQ(receiver.collector.lines(), c.shown);
    }
}

TEST(Receiver, TooLongLineClosesTheConnectionWhileThePeerStaysOpen) {
    RunningReceiver receiver;
    Socket client = connect_to(receiver.port());
    send(client, "short\r\n" + std::string(20000, 'z'));  // and no LF after it
    EXPECT_TRUE(wait_for_end(std::move(client), 10s));
    EXPECT_EQ(receiver.collector.wait_for(1), std::vector<std::string>{"short"});
}

// A start on a port in use: the bind error. wine refuses a bind beside an exclusive listener
// with 10013 (access denied) where Windows says 10048, the bind error.
void expect_port_in_use(TIdTCPServer& server) {
    if (test::running_under_wine()) {
        if (const auto e = test::expect_raises<EIdSocketError>([&] { server.SetActive(true); })) {
            EXPECT_EQ(e->LastError(), 10013);
        }
    } else if (const auto e = test::expect_raises<EIdCouldNotBindSocket>([&] { server.SetActive(true); })) {
        EXPECT_STREQ(e->what(), "Could not bind socket. Address and port are already in use.");
    }
}

TEST(Receiver, PortInUseFailsStartWithTheBindTextThenStartsOnceFree) {
    if (!test::in_tests_own_network()) GTEST_SKIP() << "needs port 8080 of its own";
    auto other = std::make_unique<ListeningSocket>(Ipv4Endpoint{0, 8080}, 1);

    TIdTCPServer server;
    server.DefaultPort = 8080;
    expect_port_in_use(server);
    EXPECT_FALSE(server.Active());
    ASSERT_EQ(server.Bindings().size(), 1u);
    EXPECT_EQ(server.Bindings()[0].Port, 8080);

    other.reset();
    server.SetActive(true);
    EXPECT_TRUE(server.Active());
    EXPECT_EQ(server.BoundPort(), 8080);

    // A second listener on the same port is still refused.
    TIdTCPServer second;
    second.DefaultPort = 8080;
    expect_port_in_use(second);
    EXPECT_FALSE(second.Active());
}

TEST(Receiver, StartsAgainRightAfterAStopThatClosedLiveConnections) {
    if (!test::in_tests_own_network()) GTEST_SKIP() << "needs port 8080 of its own";
    auto receiver = std::make_unique<RunningReceiver>(8080);
    Socket client = connect_to(8080);
    send(client, "hello\r\n");
    ASSERT_EQ(receiver->collector.wait_for(1).size(), 1u);
    receiver->server.SetActive(false);  // the receiver closes first: its side goes to TIME_WAIT
    EXPECT_TRUE(wait_for_end(std::move(client), 10s));
    receiver.reset();

    RunningReceiver again(8080);
    EXPECT_TRUE(again.server.Active());
}

// A stop wakes every reader at once; the next start must not find that wake still standing.
TEST(Receiver, TheSameReceiverStartedAgainHoldsAndReadsConnections) {
    RunningReceiver receiver;
    Socket first = connect_to(receiver.port());
    send(first, "before\r\n");
    ASSERT_EQ(receiver.collector.wait_for(1), (std::vector<std::string>{"before"}));
    receiver.server.SetActive(false);
    EXPECT_TRUE(wait_for_end(std::move(first), 10s));

    receiver.server.SetActive(true);
    Socket idle = connect_to(receiver.port());
    Socket sender = connect_to(receiver.port());
    ASSERT_TRUE(receiver.wait_for_workers(2));
    send(sender, "after\r\n");
    EXPECT_EQ(receiver.collector.wait_for(2), (std::vector<std::string>{"before", "after"}));
    EXPECT_FALSE(wait_for_end(std::move(idle), 300ms)) << "an idle connection is held, not closed at once";
}

TEST(Receiver, AStopBeforeAnyStartReturnsAtOnce) {
    TIdTCPServer never_started;
    const auto began = std::chrono::steady_clock::now();
    never_started.SetActive(false);
    EXPECT_LT(std::chrono::steady_clock::now() - began, 250ms);
}

TEST(Receiver, AStopClosesEveryHeldConnectionWithinItsWaitRules) {
    for (const int connections : {20, 1000}) {
        SCOPED_TRACE(std::to_string(connections) + " connections");
        // Both ends of every connection are in this process, and the receiver's cap leaves a reserve.
        const test::SocketAllowance sockets(2 * static_cast<std::size_t>(connections) + 512);
        if (!sockets.granted()) {
            std::printf("skipped %d connections: the open-files limit cannot be raised that far\n", connections);
            continue;
        }
        RunningReceiver idle;
        ASSERT_GE(idle.server.HeldConnectionCap(), connections);
        std::vector<Socket> clients;
        for (int i = 0; i < connections; ++i) {
            if (i % 8 == 0) {
                ASSERT_TRUE(idle.wait_for_workers(i));  // held at once, not a burst
            }
            clients.push_back(connect_to(idle.port()));
        }
        ASSERT_TRUE(idle.wait_for_workers(connections, 30s));

        const auto began = std::chrono::steady_clock::now();
        idle.server.SetActive(false);
        const auto took = std::chrono::steady_clock::now() - began;
        EXPECT_GE(took, 250ms) << "a stop pauses before it counts the workers";
        EXPECT_LT(took, 5000ms);
        EXPECT_FALSE(idle.server.Active());
        EXPECT_EQ(idle.server.WorkerCount(), 0u);
        int still_open = 0;
        for (Socket& client : clients) still_open += wait_for_end(std::move(client), 1s) ? 0 : 1;
        EXPECT_EQ(still_open, 0) << "every connection closed";
        EXPECT_FALSE(listening(idle.port())) << "nothing listens any more";
    }
}

TEST(Receiver, StopThatTimesOutStaysActiveInNameOnlyAndCanBeRepeated) {
    test::HeldHandler held;
    TIdTCPServer server;
    server.OnExecute = [&held](TIdPeerThread&) { held.hold(); };
    server.TerminateWaitTime = 500;  // two checks, to keep the test short
    server.SetActive(true);
    const int port = server.BoundPort();
    Socket client = connect_to(port);
    ASSERT_TRUE(held.wait_entered());

    if (const auto e = test::expect_raises<EIdTerminateThreadTimeout>([&] { server.SetActive(false); })) {
        EXPECT_STREQ(e->what(), "Terminate Thread Timeout");
    }
    EXPECT_TRUE(server.Active());
    EXPECT_EQ(server.WorkerCount(), 1u);
    EXPECT_FALSE(listening(port)) << "the listener is gone";

    held.release();
    server.SetActive(false);
    EXPECT_FALSE(server.Active());
    EXPECT_EQ(server.WorkerCount(), 0u);
}

TEST(Receiver, DestroyedAfterATimedOutStopWaitsForItsLastWorker) {
    test::HeldHandler held;
    auto server = std::make_unique<TIdTCPServer>();
    server->OnExecute = [&held](TIdPeerThread&) { held.hold(); };
    server->TerminateWaitTime = 250;
    server->SetActive(true);
    Socket client = connect_to(server->BoundPort());
    ASSERT_TRUE(held.wait_entered());
    EXPECT_THROW(server->SetActive(false), EIdTerminateThreadTimeout);

    auto destroyed = std::async(std::launch::async, [&] { server.reset(); });
    EXPECT_EQ(destroyed.wait_for(300ms), std::future_status::timeout) << "must not free memory a worker uses";
    held.release();
    EXPECT_EQ(destroyed.wait_for(10s), std::future_status::ready);
}

TEST(Receiver, ManyConcurrentConnectionsEachLineOnceInOrder) {
    constexpr int kConnections = 1000;
    constexpr int kLinesEach = 3;
    const test::SocketAllowance sockets(2 * kConnections + 512);
    if (!sockets.granted()) GTEST_SKIP() << "the open-files limit cannot be raised far enough";
    RunningReceiver receiver;
    ASSERT_GE(receiver.server.HeldConnectionCap(), kConnections);
    std::vector<Socket> clients;
    for (int i = 0; i < kConnections; ++i) {
        // A few connects at a time, each batch accepted before the next: this is about holding
        // many at once, not about bursts.
        if (i % 8 == 0) {
            ASSERT_TRUE(receiver.wait_for_workers(i));
        }
        clients.push_back(connect_to(receiver.port()));
    }
    ASSERT_TRUE(receiver.wait_for_workers(kConnections, 30s)) << "all held at once";
    for (int line = 0; line < kLinesEach; ++line)
        for (int i = 0; i < kConnections; ++i) send(clients[i], std::to_string(i) + ":" + std::to_string(line) + "\r\n");
    for (Socket& client : clients) shut_and_close(client);

    const auto lines = receiver.collector.wait_for(kConnections * kLinesEach, 60s);
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(kConnections * kLinesEach));
    std::map<int, int> next_line;  // per connection, the line expected next
    for (const std::string& text : lines) {
        const auto colon = text.find(':');
        const int connection = std::stoi(text.substr(0, colon));
        const int line = std::stoi(text.substr(colon + 1));
        EXPECT_EQ(line, next_line[connection]++) << "connection " << connection;
    }
    EXPECT_EQ(next_line.size(), static_cast<std::size_t>(kConnections));
    ASSERT_TRUE(receiver.wait_for_workers(0, 30s));
}

// Room in a full queue of received lines, as the window's hand-off has it: a line waits for it
// until there is room or a stop, which the connection's stop token brings at once.
class QueueRoom {
public:
    // False when the stop came first.
    bool wait(const std::stop_token& stop) {
        std::unique_lock lock(mutex_);
        return changed_.wait(lock, stop, [this] { return room_; });
    }
    void make() {
        {
            const std::lock_guard lock(mutex_);
            room_ = true;
        }
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable_any changed_;
    bool room_ = false;
};

// Two connections held at a cap of two, the first made first, and a line handler that waits for
// room to pass a line on.
struct HeldPair {
    HeldPair() {
        server.MaxHeldConnections = 2;
        server.OnExecute = [this](TIdPeerThread& thread) {
            TIdTCPConnection& connection = thread.Connection();
            // One line at a time, so that each blank line taken is seen here.
            const std::string line = connection.ReadNonBlankLine(1);
            if (line.empty()) {
                ++blanks;
                return;
            }
            ++passing_on;
            if (room.wait(connection.StopToken())) collector.add(line);
        };
        server.SetActive(true);
    }
    ~HeldPair() { room.make(); }
    void connect() {
        held.push_back(connect_to(server.BoundPort()));
        ASSERT_TRUE(test::poll_until([&] { return server.WorkerCount() == held.size(); }, 10s));
    }
    void send_on(std::size_t which, const std::string& bytes) { send(held[which], bytes); }

    LineCollector collector;
    std::atomic<int> blanks{0}, passing_on{0};
    QueueRoom room;
    TIdTCPServer server;
    std::vector<Socket> held;
};

TEST(Receiver, ANewcomerAtTheCapClosesOnlyAnIdleOneAndOnlyOnceItRuns) {
    enum Step { ConnectFirst, ConnectSecond, FirstSendsBlankLines, FirstTakesALineWithNoRoom, NoThreadForTheNewcomer };
    constexpr int kNone = -1;
    struct Case {
        const char* what;
        std::vector<Step> steps;
        int closed;  // which of the two the newcomer closes
    };
    const Case cases[] = {
        {"blank lines are no use", {ConnectFirst, ConnectSecond, FirstSendsBlankLines}, 0},
        {"a line still being passed on is use", {ConnectFirst, FirstTakesALineWithNoRoom, ConnectSecond}, 1},
        {"a newcomer that gets no thread closes nobody", {ConnectFirst, ConnectSecond, NoThreadForTheNewcomer}, kNone},
    };
    const bool can_refuse_threads = threads_can_be_refused();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto& steps = c.steps;
        const bool no_thread = std::find(steps.begin(), steps.end(), NoThreadForTheNewcomer) != steps.end();
        if (no_thread && !can_refuse_threads) {
            std::printf("skipped \"%s\": this system gave a thread a stack larger than the address space\n", c.what);
            continue;
        }
        HeldPair pair;
        for (Step step : steps) {
            switch (step) {
            case ConnectFirst:
            case ConnectSecond:
                pair.connect();
                break;
            case FirstSendsBlankLines:
                pair.send_on(0, "\r\n \r\n");
                ASSERT_TRUE(test::poll_until([&] { return pair.blanks == 2; }, 10s));
                break;
            case FirstTakesALineWithNoRoom:
                pair.send_on(0, "passed on\r\n");
                ASSERT_TRUE(test::poll_until([&] { return pair.passing_on == 1; }, 10s));
                break;
            case NoThreadForTheNewcomer:
                pair.server.WorkerStackSize = kUnmappableStack;
                break;
            }
        }

        Socket newcomer = connect_to(pair.server.BoundPort());
        if (no_thread) {
            EXPECT_TRUE(wait_for_end(std::move(newcomer), 10s)) << "the newcomer is dropped";
            pair.server.WorkerStackSize = 256 * 1024;
        }
        if (c.closed != kNone) {
            EXPECT_TRUE(wait_for_end(std::move(pair.held[c.closed]), 10s)) << "closed: " << c.closed;
        }

        // Every other one still delivers, the line it was passing on first.
        pair.room.make();
        std::vector<std::string> expected;
        if (std::find(steps.begin(), steps.end(), FirstTakesALineWithNoRoom) != steps.end())
            expected.push_back("passed on");
        for (int i = 0; i < 2; ++i) {
            if (i == c.closed) continue;
            pair.send_on(i, "still " + std::to_string(i) + "\r\n");
            expected.push_back("still " + std::to_string(i));
        }
        auto lines = pair.collector.wait_for(expected.size(), 10s);
        std::sort(lines.begin(), lines.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(lines, expected);
    }
}

// A line waiting for room when the receiver stops is not passed on, and its wait ends with the
// stop's first check: the stop closes its connection and wakes it.
TEST(Receiver, AStopEndsTheWaitOfALineForRoomInAFullQueue) {
    HeldPair pair;
    pair.server.TerminateWaitTime = 250;  // one check: a worker still waiting then times the stop out
    pair.connect();
    pair.send_on(0, "waits for room\r\n");
    ASSERT_TRUE(test::poll_until([&] { return pair.passing_on == 1; }, 10s));
    EXPECT_NO_THROW(pair.server.SetActive(false));
    EXPECT_EQ(pair.server.WorkerCount(), 0u);
    EXPECT_TRUE(pair.collector.lines().empty());
    EXPECT_TRUE(wait_for_end(std::move(pair.held[0]), 10s));
}

// The listener's own start failing: an English text, no bound port, and a later start works.
TEST(Receiver, AListenerThatCannotStartLeavesNoBoundPortAndTheNextStartWorks) {
    if (!threads_can_be_refused()) GTEST_SKIP() << "this system gave a thread a stack larger than the address space";
    TIdTCPServer server;
    server.ListenerStackSize = kUnmappableStack;
    if (const auto e = test::expect_raises<EIdException>([&] { server.SetActive(true); })) {
        EXPECT_EQ(std::string(e->what()).rfind("Cannot start the listener: ", 0), 0u) << e->what();
    }
    EXPECT_FALSE(server.Active());
    EXPECT_EQ(server.BoundPort(), 0) << "no port is bound any more";

    // The endpoint stays, and the next start makes a new socket for it.
    ASSERT_EQ(server.Bindings().size(), 1u);
    EXPECT_FALSE(server.Bindings()[0].Socket);
    server.ListenerStackSize = 0;
    server.SetActive(true);
    EXPECT_NE(server.BoundPort(), 0);
    EXPECT_TRUE(listening(server.BoundPort()));
}

}  // namespace
}  // namespace tarnel
