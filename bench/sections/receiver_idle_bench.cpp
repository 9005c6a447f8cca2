// Idle connections: what each costs the receiver in resident memory, and how long a stop takes
// with many of them open. The clients live in a second process (see connection_holder.h).

#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>
#include <unistd.h>

#include "bench/support/connection_holder.h"
#include "bench/support/counting_receiver.h"
#include "bench/support/proc_status.h"
#include "bench/support/report.h"
#include "bench/sections.h"
#include "bench/support/timing.h"
#include "tests/support/child_process.h"

namespace tarnel::bench {
namespace {

constexpr auto kConnectTimeout = std::chrono::seconds(60);

// Samples of this process's resident memory until it stops growing: workers may still be touching
// their first pages.
constexpr int kMostRssSamples = 40;

struct IdleOutcome {
    double kib_per_connection = 0;
    double stop_ms = 0;
};

// With `line_bytes`, each connection first carries one line of that length, then idles.
IdleOutcome hold_idle(int count, std::size_t line_bytes = 0) {
    ConnectionHolder holder(count, line_bytes);  // before the receiver, so it inherits none of its sockets
    CountingReceiver receiver;
    const long before_kib = settled_resident_kib(::getpid(), kMostRssSamples);
    holder.connect_to(receiver.port(), kConnectTimeout);
    const auto all = static_cast<std::size_t>(count);
    const bool all_up = poll_until([&] { return receiver.server().WorkerCount() == all; }, kConnectTimeout,
                                   std::chrono::milliseconds(10));
    if (!all_up)
        throw std::runtime_error("only " + std::to_string(receiver.server().WorkerCount()) + " of " +
                                 std::to_string(count) + " workers came up");
    if (line_bytes > 0 &&
        !poll_until([&] { return receiver.lines() == all; }, kConnectTimeout, std::chrono::milliseconds(10)))
        throw std::runtime_error("only " + std::to_string(receiver.lines()) + " of " + std::to_string(count) +
                                 " long lines arrived");
    const long after_kib = settled_resident_kib(::getpid(), kMostRssSamples);

    const auto stop_start = Clock::now();
    receiver.server().SetActive(false);
    IdleOutcome outcome;
    outcome.stop_ms = ms_between(stop_start, Clock::now());
    outcome.kib_per_connection = static_cast<double>(after_kib - before_kib) / count;
    std::printf("%11d %10zu %14ld %13ld %13.2f %9.1f\n", count, line_bytes, before_kib, after_kib,
                outcome.kib_per_connection, outcome.stop_ms);
    std::fflush(stdout);
    return outcome;
}

// Each measurement in a process of its own: memory that an earlier one freed would otherwise be
// reused, and the growth would look smaller than it is.
IdleOutcome hold_idle_in_fresh_process(int count, std::size_t line_bytes = 0) {
    test::ChildProcess child({"/proc/self/exe", std::string(kIdleFigureArgument), std::to_string(count),
                              std::to_string(line_bytes)},
                             test::ChildProcess::Stderr::shared);
    const auto deadline = Clock::now() + 4 * kConnectTimeout;
    IdleOutcome outcome;
    while (const auto line = child.read_line(deadline)) {
        if (std::sscanf(line->c_str(), "outcome %lf %lf", &outcome.kib_per_connection, &outcome.stop_ms) == 2)
            return outcome;
        std::printf("%s\n", line->c_str());  // its row of the table
        std::fflush(stdout);
    }
    throw std::runtime_error("the measurement of " + std::to_string(count) + " idle connections failed");
}

}  // namespace

int idle_figure_main(int count, std::size_t line_bytes) {
    try {
        const IdleOutcome outcome = hold_idle(count, line_bytes);
        std::printf("outcome %.4f %.4f\n", outcome.kib_per_connection, outcome.stop_ms);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}

void run_receiver_idle_bench() {
    std::printf("\n== receiver with idle connections ==\n");
    std::printf("%11s %10s %14s %13s %13s %9s\n", "connections", "line bytes", "RSS before KiB", "RSS after KiB",
                "KiB per conn", "stop ms");
    const IdleOutcome many = hold_idle_in_fresh_process(10000);
    const IdleOutcome some = hold_idle_in_fresh_process(1000);
    const IdleOutcome after_long_line = hold_idle_in_fresh_process(1000, 16000);
    report("receiver_idle_kib_per_conn", many.kib_per_connection, Target{Better::Lower, 20});
    report("receiver_stop_ms", many.stop_ms, Target{Better::Lower, 1000});
    report("receiver_stop_1k_ms", some.stop_ms, Target{Better::Lower, 300});
    report("receiver_kib_per_conn_after_long_line", after_long_line.kib_per_connection, Target{Better::Lower, 20});
}

}  // namespace tarnel::bench
