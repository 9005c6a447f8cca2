// One peer holds more idle connections than the receiver's fd table has room for, at the soft
// open-files limit of a fresh desktop login, while another sends ordinary messages: how many of
// those get through.

#include <cstdio>
#include <stdexcept>
#include <string>

#include "bench/support/connection_holder.h"
#include "bench/support/counting_receiver.h"
#include "bench/support/report.h"
#include "bench/sections.h"
#include "bench/support/timing.h"
#include "tests/support/file_limit.h"

namespace tarnel::bench {
namespace {

constexpr std::size_t kDesktopFileLimit = 1024;
constexpr int kHeld = 1100;
constexpr int kMessages = 1000;
constexpr auto kMessageInterval = std::chrono::microseconds(1000);
constexpr auto kTimeout = std::chrono::seconds(60);

}  // namespace

void run_held_table_bench() {
    std::printf("\n== receiver at a soft limit of %zu while a peer holds %d connections ==\n", kDesktopFileLimit, kHeld);
    // Both peers in processes of their own, each with its own fd table, as on a LAN.
    ConnectionHolder holder(kHeld);
    ConnectionHolder sender(0);
    const test::SoftFileLimit desktop(kDesktopFileLimit);
    if (!desktop.set()) throw std::runtime_error(desktop.why_not());
    CountingReceiver receiver;  // started under the desktop's limit
    holder.connect_to(receiver.port(), kTimeout);
    sender.connect_to(receiver.port(), kTimeout);

    const int sent = sender.send_messages(kMessages, kMessageInterval, kTimeout);
    // Every line sent arrives within moments; wait for them, or for a while without any more.
    std::uint64_t seen = 0;
    auto last_change = Clock::now();
    while (receiver.lines() < static_cast<std::uint64_t>(sent) && Clock::now() - last_change < std::chrono::seconds(3)) {
        poll_until([&] { return receiver.lines() != seen; }, std::chrono::seconds(3), std::chrono::milliseconds(10));
        if (receiver.lines() != seen) {
            seen = receiver.lines();
            last_change = Clock::now();
        }
    }
    const auto delivered = receiver.lines();
    const double ratio = sent > 0 ? static_cast<double>(delivered) / sent : 0.0;
    std::printf("%d held, %d of %d messages sent, %llu delivered, %zu workers at the end\n", kHeld, sent, kMessages,
                static_cast<unsigned long long>(delivered), receiver.server().WorkerCount());
    report("held_table_delivery_ratio", ratio, Target{Better::Higher, 1.0});
}

}  // namespace tarnel::bench
