// The desktop notification under a burst: one peer sends 50 lines over 1 s to the window program
// while another of its windows is active, with a notification server of the run's own on a
// session bus of the run's own. Figures: how many Notify calls the burst makes, and, with the
// server answering each call 2 s late, the worst gap of a 10 ms timer on the window's
// user-interface thread from the burst's start until the last popup has been answered, against
// the same burst with no server on the bus, and on a bus that takes connections and never
// answers. Three rounds; the worst of each figure counts.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench/support/report.h"
#include "bench/sections.h"
#include "bench/support/timing.h"
#include "bench/support/window_peer.h"
#include "messaging/tcp_client.h"
#include "tests/support/child_process.h"
#include "tests/support/loopback.h"
#include "tests/support/private_network.h"
#include "tests/support/private_session_bus.h"
#include "tests/support/silent_bus.h"

namespace tarnel::bench {
namespace {

constexpr int kLines = 50;
constexpr auto kLinePace = std::chrono::milliseconds(20);
constexpr int kSlowReplyMs = 2000;
// The window waits this long between popups.
constexpr auto kDebounce = std::chrono::milliseconds(1000);
constexpr double kCallsTarget = 3;
constexpr double kWorstGapTargetMs = 50;
constexpr int kRounds = 3;

struct Burst {
    int notifies = 0;
    bool last_line_shown = false;  // the last Notify carried the burst's last line
    double worst_gap_ms = 0;
};

// With no server on the bus when `reply_delay_ms` is none; on a bus that never answers with
// `silent_bus`.
Burst one_burst(std::optional<int> reply_delay_ms, bool silent_bus = false) {
    std::optional<test::SilentBus> silent;
    const char* const session_bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const std::string bus_address = session_bus ? session_bus : "";
    if (silent_bus) {
        silent.emplace();
        ::setenv("DBUS_SESSION_BUS_ADDRESS", silent->address().c_str(), 1);
    }
    std::optional<test::ChildProcess> server;
    if (reply_delay_ms) {
        server.emplace(std::vector<std::string>{TARNEL_FAKE_NOTIFICATION_SERVER, "--reply-delay-ms", std::to_string(*reply_delay_ms)},
                       test::ChildProcess::Stderr::shared);
        const auto ready = server->read_line(Clock::now() + kEventTimeout);
        if (!ready || ready->find("ready") == std::string::npos) throw std::runtime_error("the notification server did not start");
    }

    WindowPeer program({TARNEL_UI_GAP_FLOOD});
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus_address.c_str(), 1);  // taken by the program at its start
    program.expect("on", kEventTimeout);
    program.command("behind");
    program.expect("behind", kEventTimeout);
    const UniqueFd peer = test::connect_loopback(sms_port);
    if (!peer) throw std::runtime_error("the window program refused the connection");
    program.command("measure");
    program.expect("measuring", kEventTimeout);

    const auto start = Clock::now();
    for (int n = 1; n <= kLines; ++n) {
        if (!test::send_all(peer.get(), "burst line " + std::to_string(n) + "\r\n")) throw std::runtime_error("the burst was cut");
        std::this_thread::sleep_until(start + n * kLinePace);
    }
    // Every popup the burst can make has been asked for and answered by then: at most one call
    // at a time, each a pause and an answer after the one before.
    const auto reply_delay = std::chrono::milliseconds(reply_delay_ms.value_or(kSlowReplyMs));
    // A bus that never answers is given up after a few seconds; the gap is watched past that.
    const auto quiet = Clock::now() + (silent_bus ? std::chrono::seconds(5) : 4 * (kDebounce + reply_delay) + std::chrono::seconds(1));
    Burst burst;
    if (!server) std::this_thread::sleep_until(quiet);
    while (const auto call = server ? server->read_line(quiet) : std::nullopt) {
        if (call->find("\"call\":\"Notify\"") == std::string::npos) continue;
        ++burst.notifies;
        burst.last_line_shown = call->find("\"body\":\"burst line " + std::to_string(kLines) + "\"") != std::string::npos;
    }
    program.command("report");
    burst.worst_gap_ms = std::stod(program.expect("worst_gap_ms", kEventTimeout));
    program.expect("ticks", kEventTimeout);
    program.expect("busy", kEventTimeout);
    program.end(kEndTimeout);
    if (server) {
        server->close_input();
        if (!server->wait_exit(Clock::now() + kEndTimeout)) throw std::runtime_error("the notification server did not end");
    }
    return burst;
}

}  // namespace

void run_notify_burst_bench() {
    std::printf("\n== window program behind another window: %d lines in %lld ms; its desktop notifications ==\n", kLines,
                static_cast<long long>((kLines * kLinePace).count()));
    if (!test::in_private_network()) {
        std::printf("skipped: the burst needs port %d in a private network of its own\n", sms_port);
        return;
    }
    const test::PrivateSessionBus bus;  // the window program and the server find it in the environment
    std::printf("%5s %-20s %8s %16s %14s\n", "round", "server", "Notify", "last line shown", "worst gap ms");
    Burst worst_quick, worst_slow, worst_none, worst_silent;
    const auto keep_worst = [](Burst& worst, const Burst& burst) {
        worst.notifies = std::max(worst.notifies, burst.notifies);
        worst.worst_gap_ms = std::max(worst.worst_gap_ms, burst.worst_gap_ms);
    };
    for (int round = 1; round <= kRounds; ++round) {
        const Burst quick = one_burst(0);
        const Burst slow = one_burst(kSlowReplyMs);
        const Burst none = one_burst(std::nullopt);
        const Burst silent = one_burst(std::nullopt, true);
        for (const auto& [name, burst] : {std::pair{"answering at once", quick}, std::pair{"answering 2 s late", slow},
                                          std::pair{"none", none}, std::pair{"bus never answers", silent}})
            std::printf("%5d %-20s %8d %16s %14.1f\n", round, name, burst.notifies, burst.last_line_shown ? "yes" : "no",
                        burst.worst_gap_ms);
        std::fflush(stdout);
        if (!quick.last_line_shown || !slow.last_line_shown) throw std::runtime_error("the last popup did not show the last line");
        keep_worst(worst_quick, quick);
        keep_worst(worst_slow, slow);
        keep_worst(worst_none, none);
        keep_worst(worst_silent, silent);
    }
    std::printf("worst gap with the slow server %.1f ms, with none %.1f ms (%.2f of it)\n", worst_slow.worst_gap_ms,
                worst_none.worst_gap_ms, worst_slow.worst_gap_ms / worst_none.worst_gap_ms);
    report("notify_calls_per_burst", worst_quick.notifies, Target{Better::Lower, kCallsTarget});
    report("notify_calls_per_burst_slow_server", worst_slow.notifies, Target{Better::Lower, kCallsTarget});
    report("notify_ui_worst_gap_ms", worst_slow.worst_gap_ms, Target{Better::Lower, kWorstGapTargetMs});
    report("notify_ui_worst_gap_ms_no_server", worst_none.worst_gap_ms);
    report("notify_ui_worst_gap_ms_silent_bus", worst_silent.worst_gap_ms, Target{Better::Lower, kWorstGapTargetMs});
}

}  // namespace tarnel::bench
