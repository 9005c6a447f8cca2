// Many one-message connections mixed with long connections of many lines, all at once.

#include "tests/stress/receiver_stress.h"

#include <atomic>
#include <cerrno>
#include <latch>
#include <random>
#include <sys/socket.h>
#include <thread>

namespace tarnel::stress {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A connect that waits out a short run of the client's own ports: with this many connections a
// second, ports still in TIME_WAIT can run out. That is no fault of the receiver.
UniqueFd connect_waiting_for_a_port(int port, std::atomic<long>& port_waits) {
    for (int attempt = 0; attempt < 1000; ++attempt) {
        UniqueFd client = test::connect_loopback(port);
        if (client || errno != EADDRNOTAVAIL) return client;
        ++port_waits;
        std::this_thread::sleep_for(5ms);
    }
    return UniqueFd();
}

TEST_F(ReceiverStress, ShortAndLongConnectionsAtOnceDeliverEveryLineOnceInOrder) {
    const int senders = counts.senders, messages = counts.messages_per_sender;
    const int streams = counts.streams, lines_each = counts.lines_per_stream;
    const std::size_t total = std::size_t(senders) * messages + std::size_t(streams) * lines_each;
    const long overflows_before = test::listen_overflows();

    std::atomic<long> failed_connects{0}, failed_writes{0}, port_waits{0};
    // Unpaced, with the system's SYN cookies as they come: a burst of connects loses nothing.
    std::latch go(1);
    std::vector<std::jthread> clients;
    for (int s = 0; s < senders; ++s)
        clients.emplace_back([&, s] {
            go.wait();
            for (int seq = 0; seq < messages; ++seq) {
                UniqueFd client = connect_waiting_for_a_port(port, port_waits);
                if (!client) {
                    ++failed_connects;
                    continue;
                }
                // As the sender does: one write of the whole line, then close at once.
                if (!test::send_all(client.get(), "s" + std::to_string(s) + ":" + std::to_string(seq) + "\r\n"))
                    ++failed_writes;
                ::shutdown(client.get(), SHUT_WR);
            }
        });
    for (int c = 0; c < streams; ++c)
        clients.emplace_back([&, c] {
            std::string bytes;
            for (int seq = 0; seq < lines_each; ++seq) bytes += "c" + std::to_string(c) + ":" + std::to_string(seq) + "\r\n";
            go.wait();
            UniqueFd client = connect_waiting_for_a_port(port, port_waits);
            if (!client) {
                ++failed_connects;
                return;
            }
            // Pieces of any size, so lines are cut across reads at every place.
            std::minstd_rand random(static_cast<unsigned>(c) + 1);
            for (std::size_t at = 0; at < bytes.size();) {
                const std::size_t piece = std::min<std::size_t>(bytes.size() - at, 1 + random() % 600);
                if (!test::send_all(client.get(), std::string_view(bytes).substr(at, piece))) {
                    ++failed_writes;
                    break;
                }
                at += piece;
            }
            ::shutdown(client.get(), SHUT_WR);
        });

    const auto began = Clock::now();
    go.count_down();
    clients.clear();
    const auto sent_after = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - began);
    EXPECT_EQ(failed_connects, 0);
    EXPECT_EQ(failed_writes, 0);

    const auto lines = collector.wait_for(total, counts.patience);
    // A few more would be duplicates; give them a moment to show up with the last workers.
    EXPECT_TRUE(wait_for_workers(0, counts.patience));
    const auto all = collector.lines();
    const auto delivered_after = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - began);

    std::vector<std::vector<int>> times_delivered(senders, std::vector<int>(messages, 0));
    long duplicates = 0, missing = 0, unknown = 0;
    for (const std::string& line : all) {
        int id = 0, seq = 0;
        if (line[0] == 'c') continue;  // the long connections' lines, tallied below
        if (std::sscanf(line.c_str(), "s%d:%d", &id, &seq) == 2 && id >= 0 && id < senders && seq >= 0 && seq < messages) {
            if (++times_delivered[id][seq] > 1) ++duplicates;
        } else {
            ++unknown;
        }
    }
    for (const auto& sender : times_delivered) missing += std::count(sender.begin(), sender.end(), 0);
    const OrderTally long_ones = tally_in_order(all, 'c', streams, lines_each);

    EXPECT_EQ(all.size(), total);
    EXPECT_EQ(missing, 0) << "one-line connections";
    EXPECT_EQ(duplicates, 0) << "one-line connections";
    EXPECT_EQ(unknown, 0);
    EXPECT_EQ(long_ones.missing, 0) << long_ones.summary();
    EXPECT_EQ(long_ones.out_of_order, 0) << "each connection's lines in the order sent";
    EXPECT_EQ(long_ones.malformed, 0);
    note("sent " + std::to_string(total) + " lines (" + std::to_string(senders) + " x " + std::to_string(messages) +
         " one-line connections + " + std::to_string(streams) + " x " + std::to_string(lines_each) +
         " on long ones), delivered " + std::to_string(all.size()) + "; one-line: missing " + std::to_string(missing) +
         ", duplicated " + std::to_string(duplicates) + ", unknown " + std::to_string(unknown) + "; long: " +
         long_ones.summary() +
         "; sent in " + std::to_string(sent_after.count()) + " ms, all delivered after " +
         std::to_string(delivered_after.count()) + " ms; SYNs dropped for a full backlog " +
         std::to_string(test::listen_overflows() - overflows_before) + ", waits for a free client port " +
         std::to_string(port_waits.load()));
}

}  // namespace
}  // namespace tarnel::stress
