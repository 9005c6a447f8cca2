// The sender against the plainest loop that does the same on the wire: a new connection, the
// line, the close. Both send to one sink on 127.0.0.1:8080, in small alternating slices.

#include <cerrno>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "bench/support/epoll_line_counter.h"
#include "bench/support/report.h"
#include "bench/sections.h"
#include "bench/support/statistics.h"
#include "bench/support/timing.h"
#include "messaging/tcp_client.h"
#include "tests/support/loopback.h"

namespace tarnel::bench {
namespace {

constexpr int kRounds = 10;
constexpr int kSlicesPerRound = 10;
// Two loops times rounds times slices times this stays well inside the local port range.
constexpr int kSlice = 150;
constexpr auto kDeliveryWait = std::chrono::seconds(5);

void plain_slice() {
    for (int n = 0; n < kSlice; ++n) {
        const UniqueFd socket = test::connect_loopback(sms_port);
        if (!socket || !test::send_all(socket.get(), "abc\r\n"))
            throw std::system_error(errno, std::generic_category(), "plain loop");
    }
}

void deliver_sms_slice() {
    TIdTCPClient client;
    for (int n = 0; n < kSlice; ++n) deliver_sms(client, "127.0.0.1", "abc");
}

// Sends one slice and returns its time in seconds; every line must reach the sink before the
// next slice starts, so each begins with the sink idle.
double timed_slice(void (*slice)(), const EpollLineCounter& sink, std::uint64_t& expected) {
    const auto start = Clock::now();
    slice();
    const double seconds = ms_between(start, Clock::now()) / 1000;
    expected += kSlice;
    if (!poll_until([&] { return sink.lines() >= expected; }, kDeliveryWait))
        throw std::runtime_error("the sink got " + std::to_string(sink.lines()) + " of " + std::to_string(expected) +
                                 " lines");
    return seconds;
}

}  // namespace

void run_sender_bench() {
    std::printf("\n== sender: one connection per message to a sink on 127.0.0.1:%d ==\n", sms_port);
    std::printf("%5s %14s %10s %6s\n", "round", "deliver_sms/s", "plain/s", "ratio");
    EpollLineCounter sink(INADDR_LOOPBACK, sms_port, SOMAXCONN);
    std::uint64_t expected = 0;
    std::vector<double> ratios;
    for (int round = 0; round < kRounds; ++round) {
        double sender_seconds = 0;
        double plain_seconds = 0;
        // The order alternates, so neither loop always follows the other.
        for (int slice = 0; slice < kSlicesPerRound; ++slice) {
            if (slice % 2 == 0) sender_seconds += timed_slice(deliver_sms_slice, sink, expected);
            plain_seconds += timed_slice(plain_slice, sink, expected);
            if (slice % 2 != 0) sender_seconds += timed_slice(deliver_sms_slice, sink, expected);
        }
        const double messages = kSlice * kSlicesPerRound;
        ratios.push_back(plain_seconds / sender_seconds);
        std::printf("%5d %14.0f %10.0f %6.2f\n", round + 1, messages / sender_seconds, messages / plain_seconds,
                    ratios.back());
        std::fflush(stdout);
    }
    std::printf("(%d messages a loop a round, in slices of %d; the figure is the median ratio)\n",
                kSlice * kSlicesPerRound, kSlice);
    report("sender_msg_ratio", median(ratios), Target{Better::Higher, 0.9});
}

}  // namespace tarnel::bench
