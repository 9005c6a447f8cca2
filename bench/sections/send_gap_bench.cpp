// The window while a send waits on a peer that never answers: the longest time a 10 ms timer on
// the user-interface thread goes without a tick, with the send command as the program has it,
// against the lookup and connect on that thread, as before. The peer is an address in this run's
// private network whose link drops every packet.

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "bench/support/report.h"
#include "bench/sections.h"
#include "bench/support/window_peer.h"
#include "tests/support/private_network.h"

namespace tarnel::bench {
namespace {

constexpr int kConnectWaitMs = 3000;
constexpr int kRounds = 3;

struct Gap {
    double waited_ms = 0;
    double worst_gap_ms = 0;
    long ticks = 0;
    double busy_cursor_ms = -1;
};

Gap one_send(const char* way, const std::string& peer) {
    WindowPeer program({TARNEL_SEND_GAP, way, peer, std::to_string(kConnectWaitMs)});
    Gap gap;
    gap.waited_ms = std::stod(program.expect("waited_ms", kEventTimeout));
    gap.worst_gap_ms = std::stod(program.expect("worst_gap_ms", kEventTimeout));
    gap.ticks = std::stol(program.expect("ticks", kEventTimeout));
    gap.busy_cursor_ms = std::stod(program.expect("busy_cursor_ms", kEventTimeout));
    program.expect("done", kEventTimeout);
    program.end(kEndTimeout);
    if (gap.waited_ms < kConnectWaitMs - 50) throw std::runtime_error(std::string(way) + ": the send did not wait");
    return gap;
}

}  // namespace

void run_send_ui_gap_bench() {
    std::printf("\n== window program: a send waits %d ms on a silent peer; worst gap of a 10 ms timer ==\n",
                kConnectWaitMs);
    if (!test::in_private_network()) {
        std::printf("skipped: the silent peer needs a private network of its own\n");
        return;
    }
    const std::string peer = test::silent_peer_address();
    std::printf("%5s %10s %16s %8s %14s %16s %8s\n", "round", "waited_ms", "window gap_ms", "ticks", "busy_cursor_ms",
                "blocking gap_ms", "ticks");
    double worst_window = 0;
    double worst_blocking = 0;
    double longest_wait = 0;
    double earliest_cursor = 1e9;
    double latest_cursor = -1;
    for (int round = 1; round <= kRounds; ++round) {
        const Gap window = one_send("window", peer);
        const Gap blocking = one_send("blocking", peer);
        std::printf("%5d %10.0f %16.0f %8ld %14.0f %16.0f %8ld\n", round, window.waited_ms, window.worst_gap_ms,
                    window.ticks, window.busy_cursor_ms, blocking.worst_gap_ms, blocking.ticks);
        longest_wait = std::max(longest_wait, window.waited_ms);
        // Never shown counts as shown far too late.
        const double cursor = window.busy_cursor_ms < 0 ? 1e9 : window.busy_cursor_ms;
        earliest_cursor = std::min(earliest_cursor, cursor);
        latest_cursor = std::max(latest_cursor, cursor);
        worst_window = std::max(worst_window, window.worst_gap_ms);
        worst_blocking = std::max(worst_blocking, blocking.worst_gap_ms);
    }
    std::printf("worst gap: %.0f ms with the send command, %.0f ms with the send on the user-interface thread (%.3f of it)\n",
                worst_window, worst_blocking, worst_window / worst_blocking);
    report("send_ui_worst_gap_ms", worst_window, Target{Better::Lower, 50});
    report("send_ui_worst_gap_ms_blocking", worst_blocking);
    // One connect wait, not two: no second send ran after it.
    report("send_wait_over_connect_wait", longest_wait / kConnectWaitMs, Target{Better::Lower, 1.5});
    // The busy cursor shows after its delay (300 ms), not at once and not long after.
    report("send_busy_cursor_earliest_ms", earliest_cursor, Target{Better::Higher, 150});
    report("send_busy_cursor_latest_ms", latest_cursor, Target{Better::Lower, 600});
}

}  // namespace tarnel::bench
