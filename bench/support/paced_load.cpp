#include "bench/support/paced_load.h"

#include <algorithm>
#include <atomic>
#include <string_view>
#include <sys/socket.h>
#include <system_error>
#include <thread>
#include <vector>

#include "bench/support/load_network.h"
#include "bench/support/timing.h"
#include "tests/support/loopback.h"

namespace tarnel::bench {
namespace {

constexpr std::string_view kMessage = "abc\r\n";

struct ThreadOutcome {
    std::uint64_t sent = 0;
    std::uint64_t failed = 0;
    double max_connect_ms = 0;
};

// One message on a new connection; false when it could not be handed to the system.
bool send_one(const sockaddr_in& target, std::size_t n, double& connect_ms) {
    try {
        UniqueFd socket = client_socket_from(spread_source_host(n));
        const auto before = Clock::now();
        const int connected = ::connect(socket.get(), reinterpret_cast<const sockaddr*>(&target), sizeof target);
        connect_ms = ms_between(before, Clock::now());
        return connected == 0 && test::send_all(socket.get(), kMessage);
    } catch (const std::system_error&) {
        return false;
    }
}

class Clients {
public:
    Clients(const sockaddr_in& target, const PacedLoad& load, std::uint64_t offered)
        : target_(target), load_(load), offered_(offered), interval_(1'000'000'000LL / load.rate_per_s),
          start_(Clock::now() + std::chrono::milliseconds(20)) {}  // every client waits when the first is due

    // Client `first` sends messages first, first + threads, ...
    void run(std::size_t first, ThreadOutcome& outcome) {
        const auto own_interval = interval_ * load_.threads;
        const auto give_up = start_ + load_.give_up_after;
        auto due = start_ + interval_ * static_cast<std::int64_t>(first);
        for (std::size_t n = first; n < offered_; n += static_cast<std::size_t>(load_.threads)) {
            std::this_thread::sleep_until(due);
            const auto now = Clock::now();
            if (now >= give_up || spoiled_.load(std::memory_order_relaxed)) return;
            // A little lateness is made up, so wake-up delays do not lower the rate; a client held
            // up longer goes on at its own pace instead of catching up in a burst.
            due = std::max(due, now - own_interval) + own_interval;
            double connect_ms = 0;
            const bool sent = send_one(target_, n, connect_ms);
            ++(sent ? outcome.sent : outcome.failed);
            outcome.max_connect_ms = std::max(outcome.max_connect_ms, connect_ms);
            if (!sent || connect_ms > load_.spoiled_connect_ms) spoiled_.store(true, std::memory_order_relaxed);
        }
    }

private:
    const sockaddr_in target_;
    const PacedLoad load_;
    const std::uint64_t offered_;
    const std::chrono::nanoseconds interval_;
    const Clock::time_point start_;
    std::atomic<bool> spoiled_{false};
};

}  // namespace

LoadOutcome offer_paced_load(const sockaddr_in& target, const PacedLoad& load) {
    LoadOutcome total;
    total.offered = static_cast<std::uint64_t>(load.rate_per_s) * static_cast<std::uint64_t>(load.duration.count()) / 1000;
    std::vector<ThreadOutcome> outcomes(static_cast<std::size_t>(load.threads));
    Clients clients(target, load, total.offered);
    {
        std::vector<std::jthread> threads;
        for (std::size_t i = 0; i < outcomes.size(); ++i)
            threads.emplace_back([&clients, &outcomes, i] { clients.run(i, outcomes[i]); });
    }
    for (const ThreadOutcome& o : outcomes) {
        total.sent += o.sent;
        total.failed += o.failed;
        total.max_connect_ms = std::max(total.max_connect_ms, o.max_connect_ms);
    }
    return total;
}

}  // namespace tarnel::bench
