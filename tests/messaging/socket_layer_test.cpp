// The socket layer, POSIX and Winsock alike, in the tests' own network: loopback, a silent peer
// that answers nothing, and no route anywhere else.
#include "messaging/socket_layer.h"

#include "messaging/socket_error.h"
#include "tests/support/peer_sockets.h"
#include "tests/support/test_network.h"

#include <chrono>
#include <cstdio>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace tarnel {
namespace {

using namespace std::chrono_literals;

using test::accept_within;
using test::connect_as_sender;
using test::read_to_end;

// Takes one connection, or fails the test.
Socket accept_one(ListeningSocket& listener) {
    // ADD_FAILURE records the failure but does not leave the test, so the caller goes on with an
    // invalid Socket and has to check it where that matters.
    Socket accepted = accept_within(listener);
    if (!accepted) ADD_FAILURE() << "no connection to accept";
    return accepted;
}

// One receive() on a thread of its own, as a worker reads.
std::future<std::ptrdiff_t> receive_meanwhile(ReadingSocket& reader) {
    return std::async(std::launch::async, [&reader] {
        char buffer[64];
        return reader.receive(buffer, sizeof buffer);
    });
}

// A port with nobody listening on it.
int free_port() {
    // Port 0 lets the system pick. The number is read while the listener still lives; after the
    // return nothing reserves it, so the tests rely on no other program taking it in between.
    ListeningSocket listener({kLoopbackAddress, 0}, 1);
    return listener.port();
}

TEST(SocketLayerConnect, FailuresCarryTheTablesNumbersAndTexts) {
    if (!test::in_tests_own_network()) GTEST_SKIP() << "no network of the tests' own to fake the failures in";
    struct Case { const char* situation; Ipv4Endpoint peer; std::chrono::milliseconds timeout; const char* message; };
    // The expected numbers are the Winsock ones on either system, so on POSIX the layer has to
    // translate errno: ECONNREFUSED, for example, has to come out as 10061. Number and text are
    // joined by CR LF.
    const Case cases[] = {
        {"nobody listens", {kLoopbackAddress, free_port()}, 5s, "Socket Error # 10061\r\nConnection refused."},
        {"no route", {test::kUnroutableIpv4, 8080}, 5s, "Socket Error # 10051\r\nNetwork is unreachable."},
        {"no answer", {test::silent_peer_ipv4(), 8080}, 300ms, "Socket Error # 10060\r\nConnection timed out."},
    };
    for (const Case& c : cases) {
        const auto started = std::chrono::steady_clock::now();
        try {
            connect_as_sender(c.peer, c.timeout);
            ADD_FAILURE() << c.situation << ": connected";
        } catch (const EIdSocketError& e) {
            EXPECT_STREQ(e.what(), c.message) << c.situation;
        }
        // The 2 s are slack for a slow machine. The silent peer with its 300 ms must so fail
        // within 2.3 s, far sooner than the system's own connect time-out would end it.
        EXPECT_LT(std::chrono::steady_clock::now() - started, c.timeout + 2s) << c.situation;
    }
}

// What a second bind of the port sees: the bind error (the system's number for it is 10048).
// wine refuses a bind beside an exclusive listener with 10013 (access denied) instead.
TEST(SocketLayerListener, ASecondListenerOnThePortIsRefused) {
    const bool wine = test::running_under_wine();
    const int refusal = wine ? 10013 : 10048;
    ListeningSocket first({0, 0}, 15);
    // Each handler checks the flag as well as the type: off wine only EIdCouldNotBindSocket
    // passes, on wine only an EIdSocketError with 10013. The wrong kind of refusal on either
    // system fails the test.
    const auto expect_refused = [&](auto bind_again, const char* what) {
        try {
            bind_again();
            ADD_FAILURE() << what << ": bound";
        } catch (const EIdCouldNotBindSocket&) {
            EXPECT_FALSE(wine) << what;
        } catch (const EIdSocketError& e) {
            EXPECT_EQ(e.LastError(), refusal) << what;
            EXPECT_TRUE(wine) << what << ": " << e.what();
        }
    };
    expect_refused([&] { ListeningSocket second({0, first.port()}, 15); }, "second listener");
    // This socket is bound directly, so the refusal is shown not to depend on anything that a
    // second ListeningSocket does for itself.
    Socket plain = open_stream_socket();
    expect_refused([&] { bind_to(plain, {0, first.port()}); }, "plain bind");
}

TEST(SocketLayerListener, ANewListenerBindsWhileTheLastRunsConnectionsLinger) {
    // Kept outside the block, because the listener that knows the port is gone when the second
    // bind is tried.
    int port = 0;
    {
        ListeningSocket listener({0, 0}, 15);
        port = listener.port();
        Socket client = connect_as_sender({kLoopbackAddress, port});
        Socket accepted = accept_one(listener);
        shut_and_close(accepted);  // this side closes first, so this side keeps TIME_WAIT
        // TIME_WAIT begins only when the other side has closed too, so the client is moved into
        // the read instead of staying open in this block.
        EXPECT_EQ(read_to_end(std::move(client)), "");
    }
    // On POSIX a plain bind fails while a connection of the port is in TIME_WAIT, so this passes
    // only if the listener asks for address reuse. The test above holds the other half of the
    // rule: reuse must not let two listeners share a port.
    EXPECT_NO_THROW(ListeningSocket({0, port}, 15));
}

TEST(SocketLayerListener, WaitsEndAtASliceAConnectionOrAnInterrupt) {
    ListeningSocket listener({kLoopbackAddress, 0}, 15);
    EXPECT_FALSE(listener.wait_pending(20ms));
    Socket client = connect_as_sender({kLoopbackAddress, listener.port()});
    EXPECT_TRUE(listener.wait_pending(5s));
    // The wait only reports the connection and does not take it, so it is still there to accept.
    Socket accepted = accept_one(listener);
    EXPECT_TRUE(accepted.valid());

    // The queue is empty again, so this wait can end only by its 60 s or by the interrupt; an end
    // within 2 s shows that it was the interrupt. The future's destructor waits for the thread, so
    // a failed check below can hold the test for the rest of the 60 s.
    auto waited = std::async(std::launch::async, [&] { return listener.wait_pending(60s); });
    EXPECT_EQ(waited.wait_for(50ms), std::future_status::timeout) << "the wait did not block";
    listener.interrupt();
    ASSERT_EQ(waited.wait_for(2s), std::future_status::ready);
    EXPECT_FALSE(waited.get());
    EXPECT_FALSE(listener.wait_pending(60s)) << "a wait after the interrupt returns at once";
}

TEST(SocketLayerReading, BytesThenTheEndOfTheStream) {
    ListeningSocket listener({kLoopbackAddress, 0}, 15);
    Socket client = connect_as_sender({kLoopbackAddress, listener.port()});
    Socket accepted = accept_one(listener);
    send_all(client, "abc\r\n", 5s);
    // The bytes are sent and the sender closed before anything is read, so the reader has to hand
    // over what is buffered before it reports the end.
    shut_and_close(client);
    EXPECT_EQ(read_to_end(std::move(accepted)), "abc\r\n") << "the peer's end, not a failure";
}

TEST(SocketLayerWrite, APeerThatTakesNothingFailsTheWriteWithTheTimeOut) {
    ListeningSocket listener({kLoopbackAddress, 0}, 15);
    // On POSIX the connect's bound also bounds the write's first call.
    Socket client = connect_as_sender({kLoopbackAddress, listener.port()}, 300ms);
    Socket accepted = accept_one(listener);  // and never read
    const std::string flood(64 << 20, 'x');   // more than both sides' buffers hold
    const auto started = std::chrono::steady_clock::now();
    try {
        send_all(client, flood, 300ms);
        FAIL() << "the whole flood was taken";
    } catch (const EIdSocketError& e) {
        EXPECT_EQ(e.LastError(), 10060) << e.what();
    }
    // Ten times the write's bound: room to fill the buffers first and for a slow machine, yet far
    // from a write that waits without end.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
}

TEST(SocketLayerReading, AnInterruptWakesABlockedReaderAndTheSocketStaysOpen) {
    ListeningSocket listener({kLoopbackAddress, 0}, 15);
    Socket client = connect_as_sender({kLoopbackAddress, listener.port()});
    ReadingSocket reader(accept_one(listener));
    auto received = receive_meanwhile(reader);
    EXPECT_EQ(received.wait_for(50ms), std::future_status::timeout) << "the reader did not block";
    reader.interrupt();
    ASSERT_EQ(received.wait_for(2s), std::future_status::ready);
    EXPECT_EQ(received.get(), -1);
    // Still open until its owner closes it; then the peer sees the end.
    EXPECT_TRUE(reader.socket().valid());
    reader.close();
    EXPECT_EQ(read_to_end(std::move(client)), "");
}

// A receiver's two ways to wake its readers: one reader made room for, which leaves the others
// reading, and its stop, which marks each and wakes them all together; and after the stop is
// rearmed, readers made with it read again.
TEST(SocketLayerReading, OneInterruptWakesOnlyItsReaderAndAStopWakesAllItMarked) {
    ListeningSocket listener({kLoopbackAddress, 0}, 15);
    ReadersStop stop;
    std::vector<Socket> clients;
    std::vector<std::unique_ptr<ReadingSocket>> readers;
    std::vector<std::future<std::ptrdiff_t>> received;
    for (int i = 0; i < 3; ++i) {
        clients.push_back(connect_as_sender({kLoopbackAddress, listener.port()}));
        readers.push_back(std::make_unique<ReadingSocket>(accept_one(listener), &stop));
        received.push_back(receive_meanwhile(*readers.back()));
    }
    readers[0]->interrupt();
    ASSERT_EQ(received[0].wait_for(2s), std::future_status::ready);
    EXPECT_EQ(received[0].get(), -1);
    EXPECT_EQ(received[1].wait_for(100ms), std::future_status::timeout) << "the others read on";
    EXPECT_EQ(received[2].wait_for(0ms), std::future_status::timeout);

    for (auto& reader : readers) reader->interrupt_for_stop();
    stop.wake_all();
    for (int i = 1; i < 3; ++i) {
        ASSERT_EQ(received[i].wait_for(2s), std::future_status::ready) << i;
        EXPECT_EQ(received[i].get(), -1) << i;
    }

    stop.rearm();
    clients.push_back(connect_as_sender({kLoopbackAddress, listener.port()}));
    ReadingSocket next(accept_one(listener), &stop);
    auto bytes = receive_meanwhile(next);
    EXPECT_EQ(bytes.wait_for(100ms), std::future_status::timeout) << "the last stop no longer wakes it";
    send_all(clients.back(), "abc", 1s);
    ASSERT_EQ(bytes.wait_for(2s), std::future_status::ready);
    EXPECT_EQ(bytes.get(), 3);
}

TEST(SocketLayerReading, KeepaliveIsOnForAnAcceptedConnection) {
    ListeningSocket listener({kLoopbackAddress, 0}, 15);
    Socket client = connect_as_sender({kLoopbackAddress, listener.port()});
    Socket accepted = accept_one(listener);
    // The option is off before the call, so the check after it shows the work of set_keepalive and
    // not a default of the system.
    EXPECT_FALSE(test::keepalive_on(accepted));
    set_keepalive(accepted, KeepAliveTimes{});
    EXPECT_TRUE(test::keepalive_on(accepted));
}

// As a receiver's stop finds them: a thousand workers blocked in reading, one per connection,
// each woken by its own interrupt, or all by one stop, and joined within the stop's 5 s.
TEST(SocketLayerReading, AThousandBlockedReadersAllEndOnInterrupt) {
    for (const bool by_one_stop : {false, true}) {
        SCOPED_TRACE(by_one_stop ? "by one stop" : "each by its own interrupt");
        constexpr int kConnections = 1000;
        const test::SocketAllowance allowance(3 * kConnections);
        ASSERT_TRUE(allowance.granted());
        ListeningSocket listener({kLoopbackAddress, 0}, 200);
        ReadersStop readers_stop;
        std::vector<Socket> clients;
        std::vector<std::unique_ptr<ReadingSocket>> readers;
        for (int i = 0; i < kConnections; ++i) {
            clients.push_back(connect_as_sender({kLoopbackAddress, listener.port()}));
            readers.push_back(std::make_unique<ReadingSocket>(accept_one(listener), &readers_stop));
            ASSERT_TRUE(readers.back()->socket().valid()) << i;
        }
        std::vector<std::ptrdiff_t> results(kConnections, 1);
        std::vector<std::thread> workers;
        for (int i = 0; i < kConnections; ++i) {
            workers.emplace_back([&, i] {
                char buffer[64];
                results[i] = readers[i]->receive(buffer, sizeof buffer);
            });
        }
        const auto stop = std::chrono::steady_clock::now();
        for (auto& reader : readers) by_one_stop ? reader->interrupt_for_stop() : reader->interrupt();
        if (by_one_stop) readers_stop.wake_all();
        for (auto& worker : workers) worker.join();
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - stop);
        std::printf("1000 blocked readers ended in %lld ms\n", static_cast<long long>(took.count()));
        EXPECT_LT(took, 5s);
        for (int i = 0; i < kConnections; ++i) EXPECT_EQ(results[i], -1) << i;
    }
}

}  // namespace
}  // namespace tarnel
