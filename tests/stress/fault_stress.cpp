// Connections that fail in every way a client can fail, many at a time.

#include "tests/stress/held_sockets.h"
#include "tests/stress/receiver_stress.h"
#include "tests/support/child_process.h"
#include "tests/support/private_network.h"

#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <random>
#include <sys/socket.h>
#include <system_error>

namespace tarnel::stress {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::string id_of(char tag, std::size_t connection) { return tag + std::to_string(connection); }

// Two complete lines, then the start of a third that never gets its LF, in two writes.
bool send_lines_then_cut(int socket, char tag, std::size_t connection) {
    const std::string id = id_of(tag, connection);
    return test::send_all(socket, id + ":0\r\n" + id + ":1\r\n" + id + ":c") && test::send_all(socket, "ut");
}

// Closes every client in TCP repair mode, where a close sends nothing at all: to the receiver
// the peer just goes silent, as when its machine loses power or its cable. Skips the test where
// the system has no repair mode; the caller then returns.
void close_without_a_trace(std::vector<UniqueFd>& clients) {
    const int on = 1;
    if (::setsockopt(clients.front().get(), IPPROTO_TCP, TCP_REPAIR, &on, sizeof on) != 0)
        GTEST_SKIP() << "no TCP repair mode here (" << std::strerror(errno) << "), so no silent vanishing";
    for (UniqueFd& client : clients) {
        ASSERT_EQ(::setsockopt(client.get(), IPPROTO_TCP, TCP_REPAIR, &on, sizeof on), 0);
        client.reset();
    }
}

TEST_F(ReceiverStress, ResetInTheMiddleOfALineDeliversOnlyTheCompleteLines) {
    const std::size_t n = static_cast<std::size_t>(counts.fault_connections);
    std::vector<UniqueFd> clients = connect_paced(n);
    ASSERT_EQ(clients.size(), n);
    ASSERT_TRUE(wait_for_workers(n, counts.patience));
    for (std::size_t i = 0; i < n; ++i) ASSERT_TRUE(send_lines_then_cut(clients[i].get(), 'r', i));
    for (UniqueFd& client : clients) {
        const linger abort_on_close{1, 0};  // close sends a reset instead of the end of the stream
        ::setsockopt(client.get(), SOL_SOCKET, SO_LINGER, &abort_on_close, sizeof abort_on_close);
        client.reset();
    }

    collector.wait_for(2 * n, counts.patience);
    EXPECT_TRUE(wait_for_workers(0, counts.patience)) << "every reset connection ends its worker";
    const OrderTally tally = tally_in_order(collector.lines(), 'r', static_cast<int>(n), 2);
    EXPECT_EQ(tally.delivered, static_cast<long>(2 * n)) << tally.summary();
    EXPECT_EQ(tally.missing, 0);
    EXPECT_EQ(tally.out_of_order, 0);
    EXPECT_EQ(tally.malformed, 0) << "a cut line is never delivered";
    note(std::to_string(n) + " connections reset in mid-line: sent " + std::to_string(2 * n) +
         " complete lines and " + std::to_string(n) + " cut ones; " + tally.summary());
}

TEST_F(ReceiverStress, ClientsThatOnlyShutDownWritingGetEveryLineAndTheReceiversClose) {
    const std::size_t n = static_cast<std::size_t>(counts.fault_connections);
    std::vector<UniqueFd> clients = connect_paced(n);
    ASSERT_EQ(clients.size(), n);
    for (std::size_t i = 0; i < n; ++i) {
        ASSERT_TRUE(send_lines_then_cut(clients[i].get(), 'h', i));
        ::shutdown(clients[i].get(), SHUT_WR);  // still open for reading
    }

    std::size_t bytes_back = 0;
    EXPECT_EQ(wait_for_ends(clients, counts.patience, &bytes_back), n) << "the receiver closes its side of each";
    EXPECT_EQ(bytes_back, 0u) << "nothing is ever sent back";
    EXPECT_TRUE(wait_for_workers(0, counts.patience));
    const OrderTally tally = tally_in_order(collector.lines(), 'h', static_cast<int>(n), 2);
    EXPECT_EQ(tally.delivered, static_cast<long>(2 * n)) << tally.summary();
    EXPECT_EQ(tally.missing, 0);
    EXPECT_EQ(tally.out_of_order, 0);
    EXPECT_EQ(tally.malformed, 0) << "the cut line before the end is never delivered";
    note(std::to_string(n) + " half-closed connections: sent " + std::to_string(2 * n) + " complete lines and " +
         std::to_string(n) + " cut ones; " + tally.summary() + "; all " + std::to_string(n) + " closed by the receiver");
}

TEST_F(ReceiverStress, ClientsKilledWhileConnectedKeepTheirLinesAndFreeTheirWorkers) {
    const std::size_t n = static_cast<std::size_t>(counts.fault_connections);
    PeerProcess peer(port);
    ASSERT_TRUE(peer.running());
    ASSERT_TRUE(hold_in_peer(peer, n));
    ASSERT_EQ(peer.ask("partial v", counts.patience), "sent " + std::to_string(n));
    collector.wait_for(n, counts.patience);

    peer.kill();  // the system closes the dead process's sockets
    EXPECT_TRUE(wait_for_workers(0, counts.patience)) << "every worker of the dead client ends";
    const OrderTally tally = tally_in_order(collector.lines(), 'v', static_cast<int>(n), 1);
    EXPECT_EQ(tally.delivered, static_cast<long>(n)) << tally.summary();
    EXPECT_EQ(tally.missing, 0);
    EXPECT_EQ(tally.malformed, 0) << "the cut line is never delivered";
    note(std::to_string(n) + " connections of a killed client: sent " + std::to_string(n) + " complete lines and " +
         std::to_string(n) + " cut ones; " + tally.summary());
}

TEST_F(ReceiverStress, ClientsThatVanishWithoutATraceKeepTheirWorkersUntilTheStop) {
    const std::size_t n = static_cast<std::size_t>(counts.fault_connections);
    std::vector<UniqueFd> clients = connect_paced(n);
    ASSERT_EQ(clients.size(), n);
    for (std::size_t i = 0; i < n; ++i)
        ASSERT_TRUE(test::send_all(clients[i].get(), id_of('q', i) + ":0\r\n" + id_of('q', i) + ":cut"));
    collector.wait_for(n, counts.patience);

    ASSERT_NO_FATAL_FAILURE(close_without_a_trace(clients));
    if (IsSkipped()) return;

    // A line on a new connection shows the receiver has gone on; the silent ones still wait.
    {
        UniqueFd later = test::connect_loopback(port);
        ASSERT_TRUE(test::send_all(later.get(), "after the vanishing\r\n"));
    }
    EXPECT_TRUE(wait_for_line("after the vanishing", 30s));
    EXPECT_TRUE(wait_for_workers(n, 10s)) << "no read time-out: their workers wait";

    const auto stop_began = Clock::now();
    EXPECT_NO_THROW(server.SetActive(false));
    const auto stop_took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - stop_began);
    EXPECT_LE(stop_took, longest_successful_stop(server));
    EXPECT_EQ(server.WorkerCount(), 0u);
    const OrderTally tally = tally_in_order(collector.lines(), 'q', static_cast<int>(n), 1);
    EXPECT_EQ(tally.delivered, static_cast<long>(n)) << tally.summary();
    EXPECT_EQ(tally.malformed, 0) << "the cut line is never delivered";
    note(std::to_string(n) + " connections vanished silently: " + tally.summary() + "; their workers waited until a stop, which took " +
         std::to_string(stop_took.count()) + " ms");
}

// Keepalive shortened from a minute and more to seconds, against connections that each
// delivered a line and then went silent.
class VanishedPeers : public ReceiverStress {
protected:
    void SetUp() override {
        ReceiverStress::SetUp();
        if (IsSkipped()) return;
        server.KeepAliveIdleSeconds = 1;
        server.KeepAliveIntervalSeconds = 1;
        server.KeepAliveProbes = 2;
        restart();
    }

    std::chrono::seconds keepalive_time() const {
        return std::chrono::seconds(server.KeepAliveIdleSeconds +
                                    server.KeepAliveIntervalSeconds * server.KeepAliveProbes);
    }

    // Connections with one line each, delivered, and the start of another that never ends.
    std::vector<UniqueFd> connect_with_a_line(char tag) {
        std::vector<UniqueFd> clients = connect_paced(n);
        for (std::size_t i = 0; i < clients.size(); ++i)
            EXPECT_TRUE(test::send_all(clients[i].get(), id_of(tag, i) + ":0\r\n" + id_of(tag, i) + ":cut"));
        collector.wait_for(clients.size(), counts.patience);
        return clients;
    }

    // From the moment they went silent: every worker ends within the keepalive time.
    void expect_every_worker_ends(char tag, const std::string& how) {
        const auto vanished = Clock::now();
        // A little over the keepalive time: the probes go out on the system's timer ticks.
        EXPECT_TRUE(wait_for_workers(0, keepalive_time() + 2s)) << server.WorkerCount() << " workers still wait";
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - vanished);
        const OrderTally tally = tally_in_order(collector.lines(), tag, static_cast<int>(n), 1);
        EXPECT_EQ(tally.delivered, static_cast<long>(n)) << tally.summary();
        EXPECT_EQ(tally.malformed, 0) << "the cut line is never delivered";
        note(std::to_string(n) + " connections " + how + ", keepalive " + std::to_string(keepalive_time().count()) +
             " s: every worker ended after " + std::to_string(took.count()) + " ms; " + tally.summary());
    }

    const std::size_t n = static_cast<std::size_t>(counts.fault_connections);
};

TEST_F(VanishedPeers, ClosedWithoutATraceTheirWorkersEndWithinTheKeepaliveTime) {
    std::vector<UniqueFd> clients = connect_with_a_line('k');
    ASSERT_EQ(clients.size(), n);
    ASSERT_NO_FATAL_FAILURE(close_without_a_trace(clients));
    if (IsSkipped()) return;
    // The first probe finds no socket at the far end, and the answer is a reset.
    expect_every_worker_ends('k', "closed without a trace");
}

// Every packet from the receiver's port dropped in this test's own network, for as long as it lives.
class RepliesDropped {
public:
    explicit RepliesDropped(int port) {
        for (const std::string& command : {"add table ip " + table_,
                                           "add chain ip " + table_ + " out { type filter hook output priority 0 ; }",
                                           "add rule ip " + table_ + " out tcp sport " + std::to_string(port) + " drop"}) {
            test::CommandResult result;
            try {
                result = test::run_command({"nft", command}, 10s);
            } catch (const std::system_error& e) {
                why_not_ = std::string("nftables' nft does not run: ") + e.what();
                return;
            }
            if (result.exit_code != 0) {
                why_not_ = "nft " + command + ": " + result.output;
                return;
            }
        }
        active_ = true;
    }
    ~RepliesDropped() {
        if (active_) test::run_command({"nft", "delete table ip " + table_}, 10s);
    }
    RepliesDropped(const RepliesDropped&) = delete;
    RepliesDropped& operator=(const RepliesDropped&) = delete;

    bool active() const { return active_; }
    const std::string& why_not() const { return why_not_; }

private:
    const std::string table_ = "tarnel_replies_dropped";
    bool active_ = false;
    std::string why_not_;
};

TEST_F(VanishedPeers, WhoseNetworkDropsEveryProbeTheirWorkersEndWithinTheKeepaliveTime) {
    if (!test::in_private_network()) GTEST_SKIP() << "drops packets only in a network of its own";
    std::vector<UniqueFd> clients = connect_with_a_line('d');
    ASSERT_EQ(clients.size(), n);
    // The clients stay open, but nothing the receiver sends reaches them: no probe is answered.
    const RepliesDropped dropped(port);
    if (!dropped.active()) GTEST_SKIP() << dropped.why_not();
    expect_every_worker_ends('d', "with every probe dropped");
}

TEST_F(ReceiverStress, RunsWithoutLineFeedAreCutOffWhileTheClientsStayOpen) {
    const std::size_t n = static_cast<std::size_t>(counts.fault_connections);
    constexpr std::size_t kRun = 20000, kPiece = 1000;
    std::vector<UniqueFd> clients = connect_paced(n);
    ASSERT_EQ(clients.size(), n);
    for (std::size_t i = 0; i < n; ++i) ASSERT_TRUE(test::send_all(clients[i].get(), id_of('g', i) + ":0\r\n"));
    // Round the connections a piece at a time, so the receiver cuts them all off at once. Once
    // it has closed one, the rest of that run may be refused: that is expected.
    const std::string piece(kPiece, 'x');
    for (std::size_t sent = 0; sent < kRun; sent += kPiece)
        for (UniqueFd& client : clients) test::send_all(client.get(), piece);

    // No LF ever comes and the clients stay open: only the receiver can end these.
    EXPECT_EQ(wait_for_ends(clients, counts.patience), n);
    EXPECT_TRUE(wait_for_workers(0, counts.patience));
    const OrderTally tally = tally_in_order(collector.lines(), 'g', static_cast<int>(n), 1);
    EXPECT_EQ(tally.delivered, static_cast<long>(n)) << tally.summary();
    EXPECT_EQ(tally.missing, 0);
    EXPECT_EQ(collector.lines().size(), n) << "nothing of the runs is delivered";
    note(std::to_string(n) + " connections each with a line, then 20000 bytes without LF: " + tally.summary() +
         "; all " + std::to_string(n) + " closed by the receiver");
}

// Bytes 0x00..0x20 but LF: the ones trimmed from a line's ends.
std::string blank_run(std::minstd_rand& random) {
    std::string run(random() % 6, ' ');
    for (char& c : run) {
        c = static_cast<char>(random() % 0x21);
        if (c == '\n') c = '\0';
    }
    return run;
}

// Every byte value but LF, in an order that turns with `seq`, between an id and 0xA0 (never trimmed).
std::string all_bytes_line(std::size_t connection, int seq) {
    std::string line = id_of('b', connection) + ":" + std::to_string(seq) + ":";
    for (int k = 0; k < 256; ++k) {
        const char c = static_cast<char>((k + seq) % 256);
        if (c != '\n') line += c;
    }
    return line + '\xA0';
}

TEST_F(ReceiverStress, EveryByteValueArrivesUnchangedButTrimmedAtTheEnds) {
    const std::size_t n = static_cast<std::size_t>(counts.fault_connections) / 4;
    constexpr int kLines = 20;
    std::vector<UniqueFd> clients = connect_paced(n);
    ASSERT_EQ(clients.size(), n);
    std::minstd_rand random(7);
    std::vector<std::string> streams(n);
    for (std::size_t i = 0; i < n; ++i)
        for (int seq = 0; seq < kLines; ++seq) {
            streams[i] += blank_run(random) + "\r\n";  // blank: skipped
            streams[i] += blank_run(random) + all_bytes_line(i, seq) + blank_run(random) + "\r\n";
        }
    // All connections at once, in pieces of any size.
    std::vector<std::size_t> at(n, 0);
    for (bool more = true; more;) {
        more = false;
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t piece = std::min<std::size_t>(streams[i].size() - at[i], 1 + random() % 700);
            ASSERT_TRUE(test::send_all(clients[i].get(), std::string_view(streams[i]).substr(at[i], piece)));
            at[i] += piece;
            more = more || at[i] < streams[i].size();
        }
    }
    for (UniqueFd& client : clients) ::shutdown(client.get(), SHUT_WR);

    collector.wait_for(n * kLines, counts.patience);
    EXPECT_TRUE(wait_for_workers(0, counts.patience));
    const auto lines = collector.lines();
    const OrderTally tally = tally_in_order(lines, 'b', static_cast<int>(n), kLines);
    long changed = 0;
    for (const std::string& line : lines) {
        std::size_t connection = 0;
        int seq = 0;
        if (std::sscanf(line.c_str(), "b%zu:%d", &connection, &seq) == 2 && line != all_bytes_line(connection, seq))
            ++changed;
    }
    EXPECT_EQ(lines.size(), n * kLines) << "blank lines are skipped";
    EXPECT_EQ(tally.missing, 0) << tally.summary();
    EXPECT_EQ(tally.out_of_order, 0);
    EXPECT_EQ(changed, 0) << "bytes changed on the way";
    note(std::to_string(n) + " connections x " + std::to_string(kLines) + " lines of all byte values, padded with " +
         "blank bytes, and as many blank lines: " + tally.summary() + ", changed " + std::to_string(changed));
}

}  // namespace
}  // namespace tarnel::stress
