// Paced capacity: the same bounded load, stepped up, against the receiver and against a minimal
// single-threaded epoll loop, their steps interleaved so that machine noise falls on both.

#include <algorithm>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "bench/support/counting_receiver.h"
#include "messaging/tcp_server.h"
#include "bench/support/epoll_line_counter.h"
#include "bench/support/load_network.h"
#include "bench/support/paced_load.h"
#include "bench/support/proc_status.h"
#include "bench/support/report.h"
#include "bench/sections.h"
#include "bench/support/timing.h"
#include "tests/support/loopback.h"

namespace tarnel::bench {
namespace {

constexpr int kRates[] = {2000, 4000, 6000, 8000, 10000, 12000, 14000};
constexpr double kSlowConnectMs = 200;
// One stall of a few milliseconds anywhere on this machine can overflow a backlog and spoil a
// step, for the epoll loop too; a rate counts as clean when one of these tries is.
constexpr int kTriesPerRate = 3;
constexpr auto kDeliveryWait = std::chrono::seconds(2);
// Between tries, so that the closing of one try's connections does not fall into the next.
constexpr auto kSettle = std::chrono::milliseconds(300);

class LineServer {
public:
    virtual ~LineServer() = default;
    virtual std::uint16_t port() const = 0;
    virtual std::uint64_t lines() const = 0;
};

class Receiver final : public LineServer {
public:
    std::uint16_t port() const override { return receiver_.port(); }
    std::uint64_t lines() const override { return receiver_.lines(); }

private:
    CountingReceiver receiver_;
};

class Baseline final : public LineServer {
public:
    std::uint16_t port() const override { return loop_.port(); }
    std::uint64_t lines() const override { return loop_.lines(); }

private:
    EpollLineCounter loop_{INADDR_ANY, 0, TIdTCPServer().ListenQueue};  // the receiver's backlog
};

struct Subject {
    const char* name;
    std::unique_ptr<LineServer> (*start)();
    int highest_clean_rate = 0;
    bool clean_at_this_rate = false;
};

// One try against a server started for it alone, so no late line of an earlier try counts.
bool run_try(const Subject& subject, int rate, int attempt) {
    const long overflows_before = test::listen_overflows();
    std::unique_ptr<LineServer> server = subject.start();
    const LoadOutcome load = offer_paced_load(loopback_endpoint(server->port()), PacedLoad{.rate_per_s = rate});
    poll_until([&] { return server->lines() >= load.sent; }, kDeliveryWait);
    const std::uint64_t delivered = server->lines();
    server.reset();
    std::this_thread::sleep_for(kSettle);
    const long drops = test::listen_overflows() - overflows_before;

    const bool clean = load.clean(kSlowConnectMs) && delivered == load.offered;
    std::printf("%-9s %9d %3d %8llu %8llu %9llu %6llu %6ld %11.1f  %s\n", subject.name, rate, attempt,
                static_cast<unsigned long long>(load.offered), static_cast<unsigned long long>(load.sent),
                static_cast<unsigned long long>(delivered), static_cast<unsigned long long>(load.failed), drops,
                load.max_connect_ms, clean ? "yes" : "no");
    std::fflush(stdout);
    return clean;
}

void step(int rate, std::vector<Subject*> order) {
    for (Subject* subject : order) subject->clean_at_this_rate = false;
    for (int attempt = 1; attempt <= kTriesPerRate; ++attempt) {
        for (Subject* subject : order)
            if (!subject->clean_at_this_rate) subject->clean_at_this_rate = run_try(*subject, rate, attempt);
        std::reverse(order.begin(), order.end());
    }
    for (Subject* subject : order)
        if (subject->clean_at_this_rate) subject->highest_clean_rate = rate;
}

}  // namespace

void run_receiver_capacity_bench() {
    std::printf("\n== receiver capacity: paced one-line connections from 16 client threads, 2 s a try ==\n");
    std::printf("(a try stops at the first connect over %.0f ms; drops: connections the full backlog refused)\n",
                kSlowConnectMs);
    std::printf("%-9s %9s %3s %8s %8s %9s %6s %6s %11s  %s\n", "server", "offered/s", "try", "offered", "sent",
                "delivered", "failed", "drops", "max conn ms", "clean");
    Subject receiver{"receiver", []() -> std::unique_ptr<LineServer> { return std::make_unique<Receiver>(); }};
    Subject baseline{"epoll", []() -> std::unique_ptr<LineServer> { return std::make_unique<Baseline>(); }};
    bool receiver_first = true;
    for (int rate : kRates) {
        step(rate, receiver_first ? std::vector{&receiver, &baseline} : std::vector{&baseline, &receiver});
        receiver_first = !receiver_first;
    }
    std::printf("highest clean rate: receiver %d/s, epoll %d/s\n", receiver.highest_clean_rate,
                baseline.highest_clean_rate);
    if (baseline.highest_clean_rate == 0) throw std::runtime_error("the epoll baseline had no clean step");
    report("receiver_capacity_ratio",
           static_cast<double>(receiver.highest_clean_rate) / baseline.highest_clean_rate, Target{Better::Higher, 0.8});
}

}  // namespace tarnel::bench
