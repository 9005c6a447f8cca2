// How long a flood of long received lines keeps the window's user-interface thread from its
// other work: 8 connections send 16,383-byte lines as fast as they can for 5 s to the program
// turned on in this run's private network, while a 10 ms timer on that thread records its worst
// gap between two ticks.

#include <sys/socket.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/report.h"
#include "bench/sections.h"
#include "bench/support/timing.h"
#include "bench/support/window_peer.h"
#include "messaging/line_cutter.h"
#include "messaging/tcp_client.h"
#include "tests/support/loopback.h"
#include "tests/support/private_network.h"

namespace tarnel::bench {
namespace {

constexpr int kConnections = 8;
constexpr auto kFloodTime = std::chrono::seconds(5);
// The longest line the receiver takes: with its CR, MaxLineLength.
constexpr std::size_t kLineLength = MaxLineLength - 1;
constexpr double kWorstGapTargetMs = 50;

// One connection's flood of distinct long lines, until the time is up or the socket is shut.
void flood(int connection, const UniqueFd& socket, Clock::time_point until, std::atomic<long long>& lines) {
    std::string line;
    for (long long seq = 1; Clock::now() < until; ++seq) {
        line = std::to_string(connection) + ':' + std::to_string(seq) + ':';
        for (std::size_t i = line.size(); i < kLineLength; ++i) line += static_cast<char>('a' + i % 26);
        line += "\r\n";
        if (!test::send_all(socket.get(), line)) return;
        ++lines;
    }
}

}  // namespace

void run_ui_gap_flood_bench() {
    std::printf("\n== window program: %d connections flood %zu-byte lines for %lld s; a 10 ms timer's worst gap ==\n",
                kConnections, kLineLength, static_cast<long long>(kFloodTime.count()));
    if (!test::in_private_network()) {
        std::printf("skipped: the flood needs port %d in a private network of its own\n", sms_port);
        return;
    }
    WindowPeer program({TARNEL_UI_GAP_FLOOD});
    program.expect("on", kEventTimeout);

    std::vector<UniqueFd> sockets;
    for (int n = 0; n < kConnections; ++n) {
        sockets.push_back(test::connect_loopback(sms_port));
        if (!sockets.back()) throw std::runtime_error("connection " + std::to_string(n) + " refused");
    }
    program.command("measure");
    program.expect("measuring", kEventTimeout);
    const auto start = Clock::now();
    std::atomic<long long> lines{0};
    std::map<std::string, std::string> measured;
    {
        std::vector<std::jthread> clients;
        for (int n = 0; n < kConnections; ++n)
            clients.emplace_back(flood, n, std::cref(sockets[n]), start + kFloodTime, std::ref(lines));
        std::this_thread::sleep_until(start + kFloodTime);
        // While the lines still pour in: a flood that held the thread up shows here.
        program.command("report");
        for (const char* figure : {"worst_gap_ms", "ticks", "busy"}) measured[figure] = program.expect(figure, kEventTimeout);
        // Wakes a client blocked in a write to a receiver that holds it back.
        for (const UniqueFd& socket : sockets) ::shutdown(socket.get(), SHUT_RDWR);
    }
    sockets.clear();
    program.end(kEndTimeout);

    const double seconds = std::chrono::duration<double>(kFloodTime).count();
    std::printf("sent %lld lines (%.0f MiB/s); the timer ticked %s times, its worst gap %.1f ms; "
                "the UI thread busy %.0f %% of the time\n",
                lines.load(), static_cast<double>(lines.load()) * (kLineLength + 2) / seconds / (1024 * 1024),
                measured["ticks"].c_str(), std::stod(measured["worst_gap_ms"]), std::stod(measured["busy"]) * 100);
    std::fflush(stdout);
    report("ui_worst_gap_ms_long_line_flood", std::stod(measured["worst_gap_ms"]), Target{Better::Lower, kWorstGapTargetMs});
}

}  // namespace tarnel::bench
