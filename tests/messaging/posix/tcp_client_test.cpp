#include "messaging/tcp_client.h"

#include "messaging/cp1251.h"
#include "messaging/socket_error.h"
#include "tests/support/loopback.h"
#include "tests/support/private_network.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <netdb.h>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/socket.h>
#include <string>
#include <thread>
#include <vector>

namespace tarnel {
namespace {

using namespace std::chrono_literals;

// Bounds the waits in accept, in read_to_end and on the stalled write. It runs out only when
// something has failed, so a passing test does not pay for it.
constexpr auto kWait = 10s;

sockaddr_in loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    return address;
}

int port_of(const sockaddr_in& address) { return ntohs(address.sin_port); }

// Gives -1 when the socket has no peer, which no real port can equal.
int peer_port_of(int socket) {
    sockaddr_in address{};
    socklen_t size = sizeof address;
    return ::getpeername(socket, reinterpret_cast<sockaddr*>(&address), &size) == 0 ? port_of(address) : -1;
}

// A client aimed at 127.0.0.1:port, not yet connected.
TIdTCPClient client_for(int port) {
    TIdTCPClient client;
    client.Host = "127.0.0.1";
    client.Port = port;
    return client;
}

// A socket bound to 127.0.0.1 (port 0: one the system picks); listening unless told otherwise.
class LoopbackSocket {
public:
    // A backlog of std::nullopt leaves the port bound but not listening. A constructor cannot use
    // ASSERT, so a failure throws and ends the test.
    explicit LoopbackSocket(int port = 0, std::optional<int> backlog = SOMAXCONN)
        : socket_(test::listen_loopback(port, backlog)) {
        if (!socket_) throw std::runtime_error("cannot listen on loopback");
    }
    int port() const { return test::local_port_of(socket_.get()); }

    // The next connection, or an invalid fd when none came in time.
    UniqueFd accept() {
        // Polling first puts a bound on the wait; accept4 alone would block for ever if the client
        // never connected.
        pollfd ready{socket_.get(), POLLIN, 0};
        if (::poll(&ready, 1, static_cast<int>(std::chrono::milliseconds(kWait).count())) != 1) return UniqueFd();
        return UniqueFd(::accept4(socket_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    }

private:
    UniqueFd socket_;
};

// Everything the peer wrote before it ended the stream; a reset instead of the end fails.
std::string read_to_end(const UniqueFd& connection) {
    std::string received;
    char buffer[64 * 1024];
    for (;;) {
        // The wait starts afresh before each read, so kWait bounds a silence of the peer and not
        // the whole transfer.
        pollfd ready{connection.get(), POLLIN, 0};
        if (::poll(&ready, 1, static_cast<int>(std::chrono::milliseconds(kWait).count())) != 1) {
            ADD_FAILURE() << "the stream did not end";
            return received;
        }
        const ssize_t got = ::recv(connection.get(), buffer, sizeof buffer, 0);
        // Zero bytes mean the peer ended its stream in order (FIN); a reset shows up as -1 with
        // ECONNRESET instead.
        if (got == 0) return received;
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            ADD_FAILURE() << "the stream broke off, errno " << errno;
            return received;
        }
        received.append(buffer, static_cast<std::size_t>(got));
    }
}

// Sends on another thread while this one accepts and reads, so texts larger than the socket
// buffers go through too.
std::string send_and_receive(LoopbackSocket& listener, const std::function<void()>& send) {
    // std::launch::async forces a thread of its own. A deferred call would run only at get(),
    // after accept had already waited in vain.
    std::future<void> sending = std::async(std::launch::async, send);
    const UniqueFd connection = listener.accept();
    std::string received = read_to_end(connection);
    // Rethrows here whatever the send raised, and makes sure it has finished before the caller
    // looks at the client.
    sending.get();
    return received;
}

// Resets its end of an accepted connection: the sender gets RST, not FIN.
void reset(UniqueFd& connection) {
    // Linger switched on with zero seconds makes close discard unsent data and send RST. It has to
    // be set before the close below.
    const linger abort_at_once{1, 0};
    ::setsockopt(connection.get(), SOL_SOCKET, SO_LINGER, &abort_at_once, sizeof abort_at_once);
    connection.reset();
}

// Records a failure if asked, and also returns an error so that the connect has no address to go
// on with.
NameResolver resolver_never_asked() {
    return [](const std::string& name) -> NameLookup {
        ADD_FAILURE() << "resolver asked for \"" << name << '"';
        return {11003, 0};
    };
}

// Gives 0 when the action raises nothing. Exceptions that are not an EIdSocketError pass through
// to the test.
int error_number_of(const std::function<void()>& action) {
    try {
        action();
    } catch (const EIdSocketError& e) {
        return e.LastError();
    }
    return 0;
}

class DeliverSms : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp keeps the test body from running, so nothing binds the port on a shared
        // network.
        if (!test::in_private_network()) GTEST_SKIP() << "port 8080 is private only in a network of our own";
    }
    // One client serves all cases of a test, so the later cases also check that it can send again
    // after an earlier delivery.
    TIdTCPClient client;
};

TEST_F(DeliverSms, PutsTheTextAndCrLfOnTheWireThenEndsTheStream) {
    LoopbackSocket listener(sms_port);
    struct Case { std::string text; std::string wire; };
    // Blanks must arrive untrimmed, the six Cyrillic letters as six Windows-1251 bytes, and 8 MiB
    // of text whole with a single CR LF at the end.
    const Case cases[] = {
        {"abc", "abc\r\n"},
        {"   ", "   \r\n"},
        {"\t", "\t\r\n"},
        {to_cp1251(u"Привет"), "\xCF\xF0\xE8\xE2\xE5\xF2\r\n"},
        {std::string(8 << 20, 'x'), std::string(8 << 20, 'x') + "\r\n"},
    };
    for (const Case& c : cases) {
        const std::string received =
            send_and_receive(listener, [&] { deliver_sms(client, "127.0.0.1", c.text); });
        EXPECT_EQ(received, c.wire) << "text of size " << c.text.size();
        EXPECT_FALSE(client.Connected());
    }
}

TEST_F(DeliverSms, UsesTheAddressAsGivenOnPort8080) {
    LoopbackSocket listener(sms_port);
    struct Case { std::string server_ip; bool resolver_asked; };
    // Localhost in any letter case and an empty address reach loopback without a lookup. " peer "
    // must come to the resolver with its spaces intact.
    const Case cases[] = {
        {"LOCALHOST", false}, {"localhost", false}, {"LoCaLhOsT", false},
        {"", false}, {"127.0.0.1", false}, {" peer ", true},
    };
    for (const Case& c : cases) {
        std::vector<std::string> asked;
        client.Resolver = [&](const std::string& name) {
            asked.push_back(name);
            return NameLookup{0, ntohl(loopback(0).sin_addr.s_addr)};
        };
        const std::string received =
            send_and_receive(listener, [&] { deliver_sms(client, c.server_ip, "abc"); });
        EXPECT_EQ(received, "abc\r\n") << '"' << c.server_ip << '"';
        EXPECT_EQ(asked, c.resolver_asked ? std::vector<std::string>{c.server_ip} : std::vector<std::string>{});
    }
}

TEST_F(DeliverSms, EachSendIsANewConnectionFromANewLocalPort) {
    LoopbackSocket listener(sms_port);
    // Both sends can finish before anything is accepted: the kernel completes the handshakes and
    // keeps the five bytes of each until they are read.
    deliver_sms(client, "127.0.0.1", "abc");
    deliver_sms(client, "127.0.0.1", "abc");
    const UniqueFd first = listener.accept();
    const UniqueFd second = listener.accept();
    // Both connections share the two addresses and the listening port, so only the sender's port
    // can tell them apart.
    EXPECT_NE(peer_port_of(first.get()), peer_port_of(second.get()));
    EXPECT_EQ(read_to_end(first), "abc\r\n");
    EXPECT_EQ(read_to_end(second), "abc\r\n");
}

TEST_F(DeliverSms, NobodyListeningIsConnectionRefused) {
    try {
        deliver_sms(client, "127.0.0.1", "abc");
        FAIL() << "no error";
    } catch (const EIdSocketError& e) {
        EXPECT_EQ(e.LastError(), 10061);
        EXPECT_STREQ(e.what(), "Socket Error # 10061\r\nConnection refused.");
    }
    EXPECT_FALSE(client.Connected());
}

TEST(Client, ConnectedSocketIsBlockingAndCloseOnExec) {
    LoopbackSocket listener;
    TIdTCPClient client = client_for(listener.port());
    client.Connect();
    ASSERT_TRUE(client.Connected());
    // F_GETFL reads the status flags, where O_NONBLOCK lives; F_GETFD reads the descriptor flags,
    // where FD_CLOEXEC lives.
    EXPECT_EQ(::fcntl(client.Socket(), F_GETFL) & O_NONBLOCK, 0);
    EXPECT_NE(::fcntl(client.Socket(), F_GETFD) & FD_CLOEXEC, 0);
    client.Disconnect();
    client.Disconnect();  // nothing to do a second time
    EXPECT_FALSE(client.Connected());
    // 10057 is the Windows Sockets number for a socket that is not connected.
    EXPECT_EQ(error_number_of([&] { client.WriteLn("abc"); }), 10057);
}

// Takes `count` bytes from the connection, fewer if it ends first.
void read_some(const UniqueFd& connection, std::size_t count) {
    char buffer[4096];
    // Whole reads are counted, so up to 4095 bytes more than `count` may be taken.
    for (std::size_t got = 0; got < count;) {
        const ssize_t n = ::recv(connection.get(), buffer, sizeof buffer, 0);
        if (n <= 0) return;
        got += static_cast<std::size_t>(n);
    }
}

TEST(Client, PeerResettingTheWriteRaisesResetAndClosesAtOnce) {
    const std::string large(32 << 20, 'x');  // more than the socket buffers hold
    // First the reset comes before the write starts; then it comes after the peer has taken 64 KiB
    // of the 32 MiB, with the write under way.
    for (const bool while_writing : {false, true}) {
        LoopbackSocket listener;
        TIdTCPClient client = client_for(listener.port());
        client.Connect();
        UniqueFd connection = listener.accept();
        ASSERT_TRUE(connection.valid());
        std::thread peer;
        if (while_writing)
            peer = std::thread([&] {
                read_some(connection, 64 * 1024);
                reset(connection);
            });
        else
            reset(connection);
        const int number = error_number_of([&] { client.WriteLn(large); });
        // The thread uses `connection` by reference, so it must end before this round's variables
        // go. Destroying a joinable std::thread would also end the process.
        if (peer.joinable()) peer.join();
        EXPECT_TRUE(number == 10054 || number == 10053) << "while writing: " << while_writing << ", " << number;
        EXPECT_FALSE(client.Connected());
    }
}

// A peer that accepts and then takes nothing: the write gives up after the connect's bound, as a
// time-out, with the socket closed, instead of holding the send for ever.
TEST(Client, AWriteThePeerNeverReadsTimesOutAndClosesTheSocket) {
    const std::string large(32 << 20, 'x');  // more than the socket buffers hold
    LoopbackSocket listener;
    TIdTCPClient client = client_for(listener.port());
    // This one setting bounds the write as well, so the expected time-out comes long before kWait.
    client.ConnectTimeout = 300ms;
    client.Connect();
    UniqueFd connection = listener.accept();
    ASSERT_TRUE(connection.valid());
    // Counted with both ends open. The peer's end stays open to the last check, so exactly one
    // descriptor fewer means the client closed its own.
    const std::size_t fds_connected = test::open_fd_count();
    std::future<int> writing = std::async(std::launch::async, [&] { return error_number_of([&] { client.WriteLn(large); }); });
    if (writing.wait_for(kWait) != std::future_status::ready) {
        ADD_FAILURE() << "the write still waits on a peer that reads nothing";
        reset(connection);  // ends the write, so that the test ends
    }
    EXPECT_EQ(writing.get(), 10060);
    EXPECT_FALSE(client.Connected());
    EXPECT_EQ(test::open_fd_count(), fds_connected - 1);
}

// Without MSG_NOSIGNAL this write would end the process with SIGPIPE.
TEST(Client, WritingAfterOwnShutdownRaises10058WithoutSignal) {
    LoopbackSocket listener;
    TIdTCPClient client = client_for(listener.port());
    // The kernel completes the connection from the listen queue, so no accept is needed.
    client.Connect();
    ::shutdown(client.Socket(), SHUT_WR);
    EXPECT_EQ(error_number_of([&] { client.WriteLn("abc"); }), 10058);
    EXPECT_FALSE(client.Connected());
}

// A listener with a full accept queue drops new SYNs, so the connect gets no answer at all.
TEST(Client, UnansweredConnectTimesOut) {
    // Linux still queues one connection with a backlog of 0. `queued` takes that place and has to
    // stay open while the client tries.
    LoopbackSocket listener(0, 0);
    const UniqueFd queued = test::connect_loopback(listener.port());
    ASSERT_TRUE(queued.valid());
    const std::size_t fds_before = test::open_fd_count();
    TIdTCPClient client = client_for(listener.port());
    client.ConnectTimeout = 300ms;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(error_number_of([&] { client.Connect(); }), 10060);
    // The lower bound shows that the client waited its time out and did not fail early for another
    // reason.
    EXPECT_GE(std::chrono::steady_clock::now() - started, 300ms);
    EXPECT_FALSE(client.Connected());
    EXPECT_EQ(test::open_fd_count(), fds_before);
}

TEST(Client, FailedConnectsLeakNoSocket) {
    // Kept for the whole test, so that no other program can take the port and start to listen on
    // it.
    const LoopbackSocket closed_port(0, std::nullopt);  // bound, never listening: refuses
    struct Case { std::string host; NameResolver resolver; int number; };
    // "1.2.3" must fail as an unknown host without a lookup, although inet_aton would read it as
    // 1.2.0.3.
    const Case cases[] = {
        {"127.0.0.1", resolver_never_asked(), 10061},
        {"peer-computer", [](const std::string&) { return NameLookup{11001, 0}; }, 11001},
        {"1.2.3", resolver_never_asked(), 11001},
    };
    const std::size_t fds_before = test::open_fd_count();
    TIdTCPClient client = client_for(closed_port.port());
    for (int i = 0; i < 1000; ++i) {
        // The three cases take turns, so each failure also follows a different one on the same
        // client. One leaked socket in any round would show in the final count.
        const Case& c = cases[i % std::size(cases)];
        client.Host = c.host;
        client.Resolver = c.resolver;
        ASSERT_EQ(error_number_of([&] { client.Connect(); }), c.number) << c.host;
        ASSERT_FALSE(client.Connected());
    }
    EXPECT_EQ(test::open_fd_count(), fds_before);
}

TEST(Client, NoSocketLeftIsCannotAllocateSocket) {
    // The lowest free descriptor becomes the limit, so the next socket() fails with EMFILE.
    const int lowest_free = ::dup(0);
    ASSERT_GE(lowest_free, 0);
    ::close(lowest_free);
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit tight = saved;
    // The limit is one above the highest number allowed: if 3 is the lowest free, only 0 to 2 stay
    // allowed, and all of them are in use.
    tight.rlim_cur = static_cast<rlim_t>(lowest_free);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
    // The port does not matter, as the client fails before it has a socket to connect.
    TIdTCPClient client = client_for(1);
    std::exception_ptr failure;
    try {
        client.Connect();
    } catch (...) {
        // Kept as an exception_ptr so that the error outlives the handler and can be examined once
        // the limit is restored.
        failure = std::current_exception();
    }
    // Limit back first: the sanitizers' checks of the error object need descriptors of their own.
    ::setrlimit(RLIMIT_NOFILE, &saved);
    ASSERT_TRUE(failure);
    try {
        // An exception of another type is not caught below and fails the test.
        std::rethrow_exception(failure);
    } catch (const EIdCannotAllocateSocket& e) {
        EXPECT_STREQ(e.what(), "Cannot allocate socket.");
    }
}

}  // namespace
}  // namespace tarnel
