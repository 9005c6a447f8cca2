// A peer floods the receiver with connects, far more than its cap on held connections, at the soft
// open-files limit of a fresh desktop login: the most fds the receiver holds beyond its cap while
// the flood lasts. Those beyond the cap come out of the reserve that sends, menus and boxes need.

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <stdexcept>
#include <stop_token>
#include <thread>

#include "bench/support/connection_holder.h"
#include "bench/support/counting_receiver.h"
#include "bench/support/report.h"
#include "bench/sections.h"
#include "bench/support/timing.h"
#include "tests/support/file_limit.h"
#include "tests/support/loopback.h"

namespace tarnel::bench {
namespace {

constexpr std::size_t kDesktopFileLimit = 1024;
constexpr int kFlood = 3000;  // within the listen backlog, so no connect waits for a SYN retry
constexpr int kRounds = 3;    // how far the fds go beyond the cap varies from flood to flood
constexpr auto kTimeout = std::chrono::seconds(60);
// The flood is over once the fd count has not changed for this long.
constexpr auto kSettled = std::chrono::milliseconds(500);

// The highest fd count of this process, sampled as fast as it can be read, while it lives.
class FdPeakSampler {
public:
    FdPeakSampler()
        : sampler_([this](std::stop_token stop) {
              while (!stop.stop_requested()) {
                  const std::size_t now = test::open_fd_count();
                  last_.store(now, std::memory_order_relaxed);
                  if (now > peak_.load(std::memory_order_relaxed)) peak_.store(now, std::memory_order_relaxed);
                  std::this_thread::sleep_for(std::chrono::microseconds(50));
              }
          }) {}
    std::size_t peak() const noexcept { return peak_.load(std::memory_order_relaxed); }
    std::size_t last() const noexcept { return last_.load(std::memory_order_relaxed); }

private:
    std::atomic<std::size_t> peak_{0}, last_{0};
    std::jthread sampler_;  // last: stopped before the counts go
};

// One flood from a peer in a process of its own, with its own fd table, as on a LAN: how many
// more fds than the cap this process held while it lasted.
double flood_fds_over_cap(CountingReceiver& receiver) {
    ConnectionHolder flood(kFlood, 0, std::chrono::microseconds(0));
    const auto cap = static_cast<std::size_t>(receiver.server().HeldConnectionCap());
    const std::size_t before = test::open_fd_count();
    FdPeakSampler sampler;
    const auto started = Clock::now();
    flood.connect_to(receiver.port(), kTimeout);
    // The receiver is still taking the connects from its backlog; wait until its fds settle.
    std::size_t seen = sampler.last();
    auto last_change = Clock::now();
    while (Clock::now() - last_change < kSettled && Clock::now() - started < kTimeout) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (sampler.last() != seen) {
            seen = sampler.last();
            last_change = Clock::now();
        }
    }
    const std::size_t peak = sampler.peak();
    std::printf("cap %zu, %zu fds before the flood, at most %zu during it, %zu workers at its end\n", cap, before, peak,
                receiver.server().WorkerCount());
    return static_cast<double>(peak) - static_cast<double>(before + cap);
}

}  // namespace

void run_connect_flood_bench() {
    std::printf("\n== receiver at a soft limit of %zu under %d floods of %d connects ==\n", kDesktopFileLimit, kRounds,
                kFlood);
    const test::SoftFileLimit desktop(kDesktopFileLimit);
    if (!desktop.set()) throw std::runtime_error(desktop.why_not());
    CountingReceiver receiver;  // started under the desktop's limit
    double worst = 0;
    for (int round = 0; round < kRounds; ++round) {
        worst = std::max(worst, flood_fds_over_cap(receiver));
        // The holder has closed its connections: the next flood starts from no worker.
        if (!poll_until([&] { return receiver.server().WorkerCount() == 0; }, kTimeout, std::chrono::milliseconds(10)))
            throw std::runtime_error("the flood's connections were not all closed");
    }
    report("receiver_peak_fds_over_cap", worst, Target{Better::Lower, 8});
}

}  // namespace tarnel::bench
