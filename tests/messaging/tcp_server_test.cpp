/*
 * Runs TIdTCPServer on real loopback sockets and checks delivery, start and stop, the cap on held
 * connections, keepalive, and recovery when descriptors or threads run out. Each connection has a
 * worker that calls OnExecute again and again; the handlers pass lines to a LineCollector on which
 * the test thread waits, and WorkerCount tells when connections have been taken up or are
 * finished. The handler and most settings are in place before SetActive(true). What a handler uses
 * has to outlive the server, so it is declared before it.
 */
#include "messaging/tcp_server.h"

#include "messaging/socket_error.h"
#include "tests/support/file_limit.h"
#include "tests/support/loopback.h"
#include "tests/support/poll_until.h"
#include "tests/support/private_network.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <gtest/gtest.h>
#include <map>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <vector>

namespace tarnel {
namespace {

using namespace std::chrono_literals;
using test::connect_loopback;
using test::LineCollector;
using test::send_all;
using test::wait_for_end;

// A stack no system can map: a thread asked for with it cannot start.
constexpr std::size_t kUnmappableStack = std::size_t{1} << 50;

// Tries one thread with a stack of 1 << 50 bytes, 1 PiB, where a 64-bit process usually has 128
// TiB of addresses. If it starts after all, a refusal cannot be brought about here and the tests
// that need one are skipped.
bool threads_can_be_refused() {
    PosixThread probe;
    return !probe.start([] {}, kUnmappableStack);
}

// The window's handler in miniature: one non-blank line per run, handed to a collector.
TIdServerThreadEvent collect_into(LineCollector& collector) {
    // Holds the collector by reference, so it has to outlive the workers. The exception that ends
    // the reading is not caught here but left to the worker, which then closes the connection.
    return [&collector](TIdPeerThread& thread) {
        collector.add(thread.Connection().ReadNonBlankLine(2147483647));
    };
}

// A receiver on a free loopback port, started.
struct RunningReceiver {
    explicit RunningReceiver(int port = 0) {
        server.DefaultPort = port;
        server.OnExecute = collect_into(collector);
        // Comes last, because a connection may arrive as soon as the server listens and its worker
        // needs the handler.
        server.SetActive(true);
    }
    int port() const { return server.BoundPort(); }
    bool wait_for_workers(std::size_t count, std::chrono::milliseconds timeout = 10s) {
        return test::poll_until([&] { return server.WorkerCount() == count; }, timeout);
    }

    // Declared before the server and so destroyed after it: the server's destructor waits for its
    // workers, which may still add lines here.
    LineCollector collector;
    TIdTCPServer server;
};

TEST(Receiver, DefaultsOfTheLayout) {
    TIdTCPServer server;
    EXPECT_EQ(server.ListenQueue, SOMAXCONN);  // deep enough for bursts
    EXPECT_EQ(server.TerminateWaitTime, 5000);
    EXPECT_EQ(server.DefaultPort, 0);
    EXPECT_FALSE(server.Active());
    EXPECT_TRUE(server.Bindings().empty());
}

TEST(Receiver, DeliversEachConnectionsLinesAndWritesNothingBack) {
    struct Case { std::string bytes; std::vector<std::string> shown; };
    // In the long case the 100 h are delivered, the 20000 x break the length limit and close the
    // connection, and "after" is not shown. The zero byte needs explicit lengths: 3 + 1 + 3 = 7
    // for the text and 9 with CR LF.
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
        UniqueFd client = connect_loopback(receiver.port());
        ASSERT_TRUE(client);
        ASSERT_TRUE(send_all(client.get(), c.bytes));
        ::shutdown(client.get(), SHUT_WR);
        // Only the client's sending side was shut down, so anything the receiver wrote would still
        // arrive and be collected here.
        std::string back;
        EXPECT_TRUE(wait_for_end(client.get(), 10s, &back)) << "the receiver closed the connection";
        EXPECT_EQ(back, "") << "nothing is ever sent back";
        // With no worker left the handler has run for the last time, so the lines are final.
        // Waiting for a number of lines would prove nothing in the cases that expect none.
        ASSERT_TRUE(receiver.wait_for_workers(0));
        EXPECT_EQ(receiver.collector.lines(), c.shown);
    }
}

TEST(Receiver, TooLongLineClosesTheConnectionWhileThePeerStaysOpen) {
    RunningReceiver receiver;
    UniqueFd client = connect_loopback(receiver.port());
    // 20000 bytes without an LF, and the client neither closes nor shuts down, so the receiver has
    // to act on the length alone.
    ASSERT_TRUE(send_all(client.get(), "short\r\n" + std::string(20000, 'z')));
    EXPECT_TRUE(wait_for_end(client.get(), 10s));
    EXPECT_EQ(receiver.collector.wait_for(1), std::vector<std::string>{"short"});
}

TEST(Receiver, PortInUseFailsStartWithTheBindTextThenStartsOnceFree) {
    if (!test::in_private_network()) GTEST_SKIP() << "needs port 8080 of its own";
    // Held on all local addresses, so the server's bind collides whichever address it uses.
    UniqueFd other = test::listen_loopback(8080, 1, "0.0.0.0");
    ASSERT_TRUE(other);

    TIdTCPServer server;
    server.DefaultPort = 8080;
    try {
        server.SetActive(true);
        FAIL() << "start succeeded on a port in use";
    } catch (const EIdCouldNotBindSocket& e) {
        EXPECT_STREQ(e.what(), "Could not bind socket. Address and port are already in use.");
    }
    EXPECT_FALSE(server.Active());
    // The endpoint stays listed after a failed start, though the server is not active.
    ASSERT_EQ(server.Bindings().size(), 1u);
    EXPECT_EQ(server.Bindings()[0].Port, 8080);

    other.reset();
    server.SetActive(true);
    EXPECT_TRUE(server.Active());
    EXPECT_EQ(server.BoundPort(), 8080);

    // A second listener on the same port is still refused.
    TIdTCPServer second;
    second.DefaultPort = 8080;
    EXPECT_THROW(second.SetActive(true), EIdCouldNotBindSocket);
}

TEST(Receiver, StartsAgainRightAfterAStopThatClosedLiveConnections) {
    if (!test::in_private_network()) GTEST_SKIP() << "needs port 8080 of its own";
    auto receiver = std::make_unique<RunningReceiver>(8080);
    UniqueFd client = connect_loopback(8080);
    ASSERT_TRUE(send_all(client.get(), "hello\r\n"));
    // Once the line is here, the connection surely has a worker, so the stop below closes a live
    // connection and not one still waiting to be accepted.
    ASSERT_EQ(receiver->collector.wait_for(1).size(), 1u);
    receiver->server.SetActive(false);  // the receiver closes first: its side goes to TIME_WAIT
    EXPECT_TRUE(wait_for_end(client.get(), 10s));
    client.reset();
    // The old receiver is destroyed first, so nothing but the lingering connection could stand in
    // the way of the new bind.
    receiver.reset();

    RunningReceiver again(8080);
    EXPECT_TRUE(again.server.Active());
}

TEST(Receiver, StopTimingFollowsTheWaitRules) {
    TIdTCPServer never_started;
    auto began = std::chrono::steady_clock::now();
    never_started.SetActive(false);
    EXPECT_LT(std::chrono::steady_clock::now() - began, 250ms) << "a stop before any start returns at once";

    RunningReceiver idle;
    std::vector<UniqueFd> clients;
    for (int i = 0; i < 20; ++i) clients.push_back(connect_loopback(idle.port()));
    // All 20 connections need their workers before the clock starts, or the stop would have less
    // to wait for.
    ASSERT_TRUE(idle.wait_for_workers(20));

    began = std::chrono::steady_clock::now();
    idle.server.SetActive(false);
    // The lower bound is the pause of 250 ms. The upper one is the default TerminateWaitTime of
    // 5000 ms: workers blocked in reading have to be woken and not waited out.
    const auto took = std::chrono::steady_clock::now() - began;
    EXPECT_GE(took, 250ms) << "a stop pauses before it counts the workers";
    EXPECT_LT(took, 5000ms);
    EXPECT_FALSE(idle.server.Active());
    EXPECT_EQ(idle.server.WorkerCount(), 0u);
    for (UniqueFd& client : clients) EXPECT_TRUE(wait_for_end(client.get(), 1s)) << "every connection closed";

    // Nothing listens any more.
    EXPECT_FALSE(connect_loopback(idle.port()));
}

TEST(Receiver, StopThatTimesOutStaysActiveInNameOnlyAndCanBeRepeated) {
    test::HeldHandler held;
    TIdTCPServer server;
    // This worker does not read, so closing its connection cannot wake it; only the test's release
    // ends it.
    server.OnExecute = [&held](TIdPeerThread&) { held.hold(); };
    server.TerminateWaitTime = 500;  // two checks, to keep the test short
    server.SetActive(true);
    // Asked for while the listener is up, for the check after the stop that nobody answers there.
    const int port = server.BoundPort();
    UniqueFd client = connect_loopback(port);
    // The worker has to be inside the handler before the stop begins, or the stop might succeed.
    ASSERT_TRUE(held.wait_entered());

    try {
        server.SetActive(false);
        FAIL() << "the stop did not time out";
    } catch (const EIdTerminateThreadTimeout& e) {
        EXPECT_STREQ(e.what(), "Terminate Thread Timeout");
    }
    EXPECT_TRUE(server.Active());
    EXPECT_EQ(server.WorkerCount(), 1u);
    EXPECT_FALSE(connect_loopback(port)) << "the listener is gone";

    held.release();
    // The listener is already gone, so this second stop only has the remaining worker to wait for
    // before it can clear the active state.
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
    UniqueFd client = connect_loopback(server->BoundPort());
    ASSERT_TRUE(held.wait_entered());
    EXPECT_THROW(server->SetActive(false), EIdTerminateThreadTimeout);

    // Destroyed on another thread, so that this one can watch the destructor block and then
    // release the worker it waits for.
    auto destroyed = std::async(std::launch::async, [&] { server.reset(); });
    // 300 ms is longer than the TerminateWaitTime of 250, so the destructor is shown not to give
    // up when that time has passed, as SetActive(false) does.
    EXPECT_EQ(destroyed.wait_for(300ms), std::future_status::timeout) << "must not free memory a worker uses";
    held.release();
    EXPECT_EQ(destroyed.wait_for(10s), std::future_status::ready);
}

TEST(Receiver, ManyConcurrentConnectionsEachLineOnceInOrder) {
    constexpr int kConnections = 1000;
    constexpr int kLinesEach = 3;
    // Both ends of every connection are in this process, and the receiver's cap leaves a reserve.
    const test::SoftFileLimit files(2 * kConnections + 512);
    ASSERT_TRUE(files.set()) << files.why_not();
    RunningReceiver receiver;
    // The cap follows from the file limit in force at the start, which is why the limit is set
    // first. With a lower cap the receiver would close idle connections and never hold all 1000.
    ASSERT_GE(receiver.server.HeldConnectionCap(), kConnections);
    std::vector<UniqueFd> clients;
    for (int i = 0; i < kConnections; ++i) {
        // A few connects at a time, each batch accepted before the next: this is about holding
        // many at once, not about bursts.
        if (i % 8 == 0) {
            ASSERT_TRUE(receiver.wait_for_workers(i));
        }
        clients.push_back(connect_loopback(receiver.port()));
        ASSERT_TRUE(clients.back()) << i;
    }
    ASSERT_TRUE(receiver.wait_for_workers(kConnections, 30s)) << "all held at once";
    // The lines go round all the connections, so each one's next line follows a line of every
    // other, and many workers are busy at the same time.
    for (int line = 0; line < kLinesEach; ++line)
        for (int i = 0; i < kConnections; ++i)
            ASSERT_TRUE(send_all(clients[i].get(), std::to_string(i) + ":" + std::to_string(line) + "\r\n"));
    // Closing right after the last send loses nothing: bytes already sent are delivered before the
    // end of the stream.
    clients.clear();

    const auto lines = receiver.collector.wait_for(kConnections * kLinesEach, 60s);
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(kConnections * kLinesEach));
    // Lines of different connections may mix, but within one they have to come as 0, 1, 2. A new
    // entry starts at 0; when "17:2" arrives, entry 17 must stand at 2 and then moves to 3. A
    // lost, repeated or swapped line shows as a mismatch.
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

TEST(Receiver, TheCapOnHeldConnectionsLeavesItsReserveOfTheOpenFilesLimit) {
    struct Case { std::size_t soft_limit; int max_held; int reserved; int cap; };
    // The cap is the soft limit less the reserve, at most 10000: 1024 - 128 = 896, while 12000 -
    // 128 = 11872 is cut to 10000. For a limit of 100 the reserve of 128 would leave nothing, so a
    // quarter is taken, 100 / 4 = 25.
    const Case cases[] = {
        {1024, 0, 128, 1024 - 128},     // a desktop login's limit
        {12000, 0, 128, 10000},         // never above ten thousand
        {1024, 0, 512, 512},            // the reserve is a setting
        {100, 0, 128, 25},              // a tiny table still takes a quarter of it
        {40, 0, 128, 10},
        {1024, 5, 128, 5},              // an explicit cap wins
    };
    for (const Case& c : cases) {
        if (c.soft_limit > test::SoftFileLimit::hard_limit()) continue;  // nothing to learn above the hard limit
        TIdTCPServer server;
        server.MaxHeldConnections = c.max_held;
        server.ReservedFileDescriptors = c.reserved;
        {
            const test::SoftFileLimit files(c.soft_limit);
            ASSERT_TRUE(files.set()) << files.why_not();
            // Worked out at the start, not later: the limit may change meanwhile.
            const int cap = [&] {
                try {
                    server.SetActive(true);
                } catch (const EIdException&) {  // a tiny table may have no room for the listener
                }
                // Asked for whether or not the start succeeded, and while the lowered limit is
                // still in force: the cap has to be known even when no listener could be opened.
                return server.HeldConnectionCap();
            }();
            EXPECT_EQ(cap, c.cap) << "soft limit " << c.soft_limit << ", reserve " << c.reserved;
        }
        // Outside the block, so the old limit is back in force. A server whose start failed is
        // stopped here as well.
        server.SetActive(false);
    }
}

TEST(Receiver, EveryAcceptedConnectionHasKeepaliveOfItsSettings) {
    struct Case { int idle, interval, probes; };
    // The first case sets nothing and so pins the defaults; only the second writes the settings.
    // With 60, 10 and 6 a peer that has vanished is noticed after about 60 + 6 * 10 = 120 s of
    // silence, with 2, 1 and 3 after about 5 s.
    for (const Case c : {Case{60, 10, 6}, Case{2, 1, 3}}) {
        std::promise<std::vector<int>> seen;
        TIdTCPServer server;
        if (c.idle != 60) {
            server.KeepAliveIdleSeconds = c.idle;
            server.KeepAliveIntervalSeconds = c.interval;
            server.KeepAliveProbes = c.probes;
        }
        // A promise takes its value only once, so this handler must not run through a second time
        // while the client is there; the ReadLine at its end holds the worker until the client
        // goes.
        server.OnExecute = [&seen](TIdPeerThread& thread) {
            const int socket = thread.Connection().Socket();
            std::vector<int> values;
            for (auto [level, name] : {std::pair{SOL_SOCKET, SO_KEEPALIVE}, {IPPROTO_TCP, TCP_KEEPIDLE},
                                       {IPPROTO_TCP, TCP_KEEPINTVL}, {IPPROTO_TCP, TCP_KEEPCNT}}) {
                // Starts at -1, so an option that cannot be read does not match an expected value.
                int value = -1;
                socklen_t size = sizeof value;
                ::getsockopt(socket, level, name, &value, &size);
                values.push_back(value);
            }
            seen.set_value(values);
            thread.Connection().ReadLine();  // until the client goes
        };
        server.SetActive(true);
        UniqueFd client = connect_loopback(server.BoundPort());
        auto got = seen.get_future();
        ASSERT_EQ(got.wait_for(10s), std::future_status::ready);
        EXPECT_EQ(got.get(), (std::vector<int>{1, c.idle, c.interval, c.probes}));
        client.reset();
        server.SetActive(false);
    }
}

TEST(Receiver, OutOfFilesDropsThePendingConnectionWithoutSpinningThenRecovers) {
    RunningReceiver receiver;
    const int port = receiver.port();

    {
        // The fd table used up but for one: that one goes to the client, none is left for accept.
        const test::FdTableFilled filled(1);
        ASSERT_TRUE(filled.lowered());
        UniqueFd client = connect_loopback(port);
        ASSERT_TRUE(client);
        // The system completes the handshake and buffers the bytes by itself, so connecting and
        // sending work although the receiver has no descriptor left to accept with.
        ASSERT_TRUE(send_all(client.get(), "lost\r\n"));

        // On POSIX std::clock counts the CPU time of the whole process, so a busy listener thread
        // shows up even while this thread sleeps.
        const auto cpu_before = std::clock();
        EXPECT_TRUE(wait_for_end(client.get(), 10s)) << "the pending connection is dropped";
        std::this_thread::sleep_for(300ms);  // a spinning listener would burn this whole stretch
        const double cpu_seconds = double(std::clock() - cpu_before) / CLOCKS_PER_SEC;
        // A listener that retried accept without a pause would use about 0.3 s during the sleep
        // alone; the bound is half of that.
        EXPECT_LT(cpu_seconds, 0.15);
    }
    // The descriptors are free again here, so the same listener has to accept without a restart.
    // Only "back" may be collected, as "lost" went with the dropped connection.
    UniqueFd again = connect_loopback(port);
    ASSERT_TRUE(send_all(again.get(), "back\r\n"));
    const auto lines = receiver.collector.wait_for(1);
    EXPECT_EQ(lines, std::vector<std::string>{"back"});
}

// Two connections held at a cap of two, the first made first, and a line handler that waits for
// room to pass a line on, as the window's hand-off does with its queue full: until there is room
// or the receiver closes the connection.
struct HeldPair {
    HeldPair() {
        server.MaxHeldConnections = 2;
        server.OnExecute = [this](TIdPeerThread& thread) {
            TIdTCPConnection& connection = thread.Connection();
            // One line at a time, so that each blank line taken is seen here.
            const std::string line = connection.ReadNonBlankLine(1);
            // With a single attempt a blank line comes back as an empty string, while the end of
            // the stream comes as an exception and is not counted here.
            if (line.empty()) {
                ++blanks;
                return;
            }
            // Raised before the wait and not lowered afterwards, so the test can see that the
            // worker has taken its line and is about to wait for room.
            ++passing_on;
            while (!room && !connection.Interrupted()) std::this_thread::sleep_for(1ms);
            // The loop ends for either reason, so it is asked again which one it was: a connection
            // the receiver has closed does not pass its line on.
            if (!connection.Interrupted()) collector.add(line);
        };
        server.SetActive(true);
    }
    // Runs before the members are destroyed, so a handler that waits for room is let go before the
    // server's destructor waits for its worker.
    ~HeldPair() { room = true; }
    void connect() {
        held.push_back(connect_loopback(server.BoundPort()));
        ASSERT_TRUE(held.back());
        // Waiting for the count fixes the order: the first connection has its worker before the
        // second is made, and so it is the one idle for longer. A failed ASSERT leaves only this
        // method, not the test that called it.
        ASSERT_TRUE(test::poll_until([&] { return server.WorkerCount() == held.size(); }, 10s));
    }
    void send(std::size_t which, const std::string& bytes) { ASSERT_TRUE(send_all(held[which].get(), bytes)); }

    LineCollector collector;
    std::atomic<int> blanks{0}, passing_on{0};
    std::atomic<bool> room{false};
    // Declared after the collector, the counters and the flag that the handler uses, so it is
    // destroyed before them.
    TIdTCPServer server;
    std::vector<UniqueFd> held;
};

TEST(Receiver, ANewcomerAtTheCapClosesOnlyAnIdleOneAndOnlyOnceItRuns) {
    enum Step { ConnectFirst, ConnectSecond, FirstSendsBlankLines, FirstTakesALineWithNoRoom, NoThreadForTheNewcomer };
    constexpr int kNone = -1;
    struct Case {
        const char* what;
        std::vector<Step> steps;
        int closed;  // which of the two the newcomer closes
    };
    // In the first case the blank lines do not renew the first connection's time, so it is idle
    // the longest and goes. In the second it is the older one but still busy with its line, so the
    // second goes. In the third the newcomer itself is dropped and both stay.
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
                pair.send(0, "\r\n \r\n");
                // The newcomer may come only after both blank lines have been read, or the case
                // would not show that they count for nothing.
                ASSERT_TRUE(test::poll_until([&] { return pair.blanks == 2; }, 10s));
                break;
            case FirstTakesALineWithNoRoom:
                pair.send(0, "passed on\r\n");
                ASSERT_TRUE(test::poll_until([&] { return pair.passing_on == 1; }, 10s));
                break;
            case NoThreadForTheNewcomer:
                // Counts for workers started from now on; the two that already run keep the stacks
                // they have.
                pair.server.WorkerStackSize = kUnmappableStack;
                break;
            }
        }

        // The third connection at a cap of two, which makes the receiver choose.
        UniqueFd newcomer = connect_loopback(pair.server.BoundPort());
        ASSERT_TRUE(newcomer);
        if (no_thread) {
            EXPECT_TRUE(wait_for_end(newcomer.get(), 10s)) << "the newcomer is dropped";
            pair.server.WorkerStackSize = 256 * 1024;
        }
        if (c.closed != kNone) {
            EXPECT_TRUE(wait_for_end(pair.held[c.closed].get(), 10s)) << "closed: " << c.closed;
        }

        // Every other one still delivers, the line it was passing on first.
        pair.room = true;
        std::vector<std::string> expected;
        if (std::find(steps.begin(), steps.end(), FirstTakesALineWithNoRoom) != steps.end())
            expected.push_back("passed on");
        for (int i = 0; i < 2; ++i) {
            // kNone is -1 and equals no index, so in that case both connections have to deliver.
            if (i == c.closed) continue;
            pair.send(i, "still " + std::to_string(i) + "\r\n");
            expected.push_back("still " + std::to_string(i));
        }
        auto lines = pair.collector.wait_for(expected.size(), 10s);
        // Two workers add their lines independently, so the order between them is not fixed and
        // both lists are sorted before they are compared.
        std::sort(lines.begin(), lines.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(lines, expected);
    }
}

// Messages of the C library in German for as long as it lives, through LANGUAGE, which the C.UTF-8
// locale lets count; the process's own locale and LANGUAGE come back after.
class GermanMessages {
public:
    // setlocale with a null pointer only asks. The answer is copied because a later setlocale may
    // overwrite it, and so may setenv the text getenv points to. If LANGUAGE was not set,
    // old_language_ stays without a value and the destructor removes the variable again.
    GermanMessages() : old_locale_(std::setlocale(LC_ALL, nullptr)) {
        if (const char* language = std::getenv("LANGUAGE")) old_language_ = language;
        ::setenv("LANGUAGE", "de", 1);
        std::setlocale(LC_ALL, "C.UTF-8");  // also makes the C library read LANGUAGE again
    }
    ~GermanMessages() {
        // The variable goes back before the locale, so that the old locale is taken up again with
        // the old LANGUAGE.
        if (old_language_)
            ::setenv("LANGUAGE", old_language_->c_str(), 1);
        else
            ::unsetenv("LANGUAGE");
        std::setlocale(LC_ALL, old_locale_.c_str());
    }
    // A copy would put the process's locale and LANGUAGE back a second time, perhaps after others
    // had changed them.
    GermanMessages(const GermanMessages&) = delete;
    GermanMessages& operator=(const GermanMessages&) = delete;

    // Where no German catalogue is installed strerror stays English and the answer is false.
    // EAGAIN is the error pthread_create gives when it lacks the resources for a thread.
    static bool in_effect() { return std::string(std::strerror(EAGAIN)) != "Resource temporarily unavailable"; }

private:
    std::string old_locale_;
    std::optional<std::string> old_language_;
};

TEST(Receiver, AListenerThatCannotStartLeavesNoFdNoBoundPortAndAnEnglishText) {
    if (!threads_can_be_refused()) GTEST_SKIP() << "this system gave a thread a stack larger than the address space";
    TIdTCPServer server;
    server.ListenerStackSize = kUnmappableStack;
    // Makes one failing start and gives back its text, so that the same checks run in both
    // locales. The descriptors are counted on each call, so one start's loss cannot hide in the
    // other's count.
    auto failed_start = [&server] {
        const std::size_t fds_before = test::open_fd_count();
        std::string text;
        try {
            server.SetActive(true);
            ADD_FAILURE() << "the listener started";
        } catch (const EIdException& e) {
            text = e.what();
        }
        EXPECT_EQ(test::open_fd_count(), fds_before) << "the start left an fd open";
        EXPECT_FALSE(server.Active());
        EXPECT_EQ(server.BoundPort(), 0) << "no port is bound any more";
        return text;
    };

    const std::string in_c_locale = failed_start();
    // rfind with position 0 looks only at the beginning, so this checks the prefix and leaves the
    // rest of the text open.
    EXPECT_EQ(in_c_locale.rfind("Cannot start the listener: ", 0), 0u) << in_c_locale;
    {
        const GermanMessages german;
        if (!GermanMessages::in_effect())
            std::printf("the C library has no German messages here; the text is checked in its own locale only\n");
        // Compared with the whole text of the first start, so the reason after the prefix must not
        // be translated either.
        EXPECT_EQ(failed_start(), in_c_locale) << "the same English text whatever the locale";
    }
    // The endpoint stays, and the next start makes a new socket for it.
    ASSERT_EQ(server.Bindings().size(), 1u);
    EXPECT_FALSE(server.Bindings()[0].Socket);
    // With this size in place of the unmappable one the same server has to start, which shows that
    // the two failed tries left nothing behind that stands in its way.
    server.ListenerStackSize = 0;
    server.SetActive(true);
    EXPECT_NE(server.BoundPort(), 0);
    EXPECT_TRUE(connect_loopback(server.BoundPort()));
}

}  // namespace
}  // namespace tarnel
