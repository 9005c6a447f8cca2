// The window program's line hand-off under a flood: 16 connections each send lines
// "<connection>:<seq>" as fast as they can for a few seconds to the program turned on in this
// run's private network. Figures: the lines per second that reach the received field, and the
// program's peak resident memory meanwhile. The order is checked: each connection's lines in
// rising seq, and the field ending with the last line of one of them.

#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/proc_status.h"
#include "bench/support/report.h"
#include "bench/sections.h"
#include "bench/support/timing.h"
#include "bench/support/window_peer.h"
#include "messaging/tcp_client.h"
#include "tests/support/loopback.h"
#include "tests/support/private_network.h"

namespace tarnel::bench {
namespace {

constexpr int kConnections = 16;
constexpr auto kFloodTime = std::chrono::seconds(3);
constexpr int kLinesPerWrite = 256;
// A receiver that stopped reading must not hold a client past the run.
constexpr timeval kSendTimeout{10, 0};
constexpr auto kSampleInterval = std::chrono::milliseconds(250);
// Growth over the flood's second half beyond this is reported: the queue is meant to be bounded.
constexpr long kGrowthWarningKib = 8 * 1024;
// Beyond the program's own bound on the drain, 60 s.
constexpr auto kDrainEventTimeout = std::chrono::seconds(90);

struct ClientResult {
    long long last_seq = 0;  // lines sent whole, numbered from 1
    bool failed = false;
};

// One connection's flood: whole lines only, so whatever was sent is read to its end.
void flood(int connection, const UniqueFd& socket, Clock::time_point until, ClientResult& result) {
    ::setsockopt(socket.get(), SOL_SOCKET, SO_SNDTIMEO, &kSendTimeout, sizeof kSendTimeout);
    const std::string prefix = std::to_string(connection) + ':';
    std::string lines;
    long long seq = 0;
    while (Clock::now() < until) {
        lines.clear();
        for (int n = 0; n < kLinesPerWrite; ++n) lines += prefix + std::to_string(++seq) + "\r\n";
        if (!test::send_all(socket.get(), lines)) {
            result.failed = true;
            return;
        }
        result.last_seq = seq;
    }
}

std::string line_of(int connection, long long seq) { return std::to_string(connection) + ':' + std::to_string(seq); }

double mib(long kib) { return static_cast<double>(kib) / 1024; }

}  // namespace

void run_handoff_flood_bench() {
    std::printf("\n== window program: %d connections flood the received field for %lld s ==\n", kConnections,
                static_cast<long long>(kFloodTime.count()));
    if (!test::in_private_network()) {
        std::printf("skipped: the flood needs port %d in a private network of its own\n", sms_port);
        return;
    }
    WindowPeer program({TARNEL_HANDOFF_FLOOD});
    program.expect("on", kEventTimeout);
    const long idle_kib = status_kib(program.pid(), "VmRSS");
    const bool peak_reset = reset_peak_resident(program.pid());

    std::vector<UniqueFd> sockets;
    for (int n = 0; n < kConnections; ++n) {
        sockets.push_back(test::connect_loopback(sms_port));
        if (!sockets.back()) throw std::runtime_error("connection " + std::to_string(n) + " refused");
    }
    std::vector<ClientResult> results(kConnections);
    const auto start = Clock::now();
    std::vector<std::pair<double, long>> samples;  // seconds since the start, VmRSS KiB
    {
        std::vector<std::jthread> clients;
        for (int n = 0; n < kConnections; ++n)
            clients.emplace_back(flood, n, std::cref(sockets[n]), start + kFloodTime, std::ref(results[n]));
        for (auto at = start + kSampleInterval; at <= start + kFloodTime; at += kSampleInterval) {
            std::this_thread::sleep_until(at);
            samples.emplace_back(ms_between(start, Clock::now()) / 1000, status_kib(program.pid(), "VmRSS"));
        }
    }
    sockets.clear();  // the receiver reads every line sent, then the end of each connection

    program.command("drain");
    std::map<std::string, std::string> drained;
    for (const char* event : {"applied", "shown", "out_of_order", "malformed", "last_ns", "workers_left", "final"})
        drained[event] = program.expect(event, kDrainEventTimeout);
    program.expect("done", kEventTimeout);
    const long peak_kib = status_kib(program.pid(), "VmHWM");
    program.end(kEndTimeout);

    long long sent = 0;
    bool final_is_a_last_line = false;
    std::vector<std::string> faults;
    for (int n = 0; n < kConnections; ++n) {
        sent += results[n].last_seq;
        if (results[n].failed) faults.push_back("connection " + std::to_string(n) + " failed to send");
        if (drained["final"] == line_of(n, results[n].last_seq)) final_is_a_last_line = true;
    }
    const long long applied = std::stoll(drained["applied"]);
    if (applied == 0) throw std::runtime_error("no line reached the field");
    if (!final_is_a_last_line) faults.push_back("the field ends with \"" + drained["final"] + "\", no connection's last line");
    if (drained["out_of_order"] != "0") faults.push_back(drained["out_of_order"] + " lines out of their connection's order");
    if (drained["malformed"] != "0") faults.push_back(drained["malformed"] + " malformed lines");
    if (drained["workers_left"] != "0") faults.push_back(drained["workers_left"] + " workers never ended");
    if (applied > sent) faults.push_back("more lines applied than sent");

    std::printf("%8s %10s\n", "seconds", "RSS MiB");
    std::printf("%8.2f %10.1f\n", 0.0, mib(idle_kib));
    for (const auto& [seconds, kib] : samples) std::printf("%8.2f %10.1f\n", seconds, mib(kib));
    const long second_half_growth_kib = samples.back().second - samples[samples.size() / 2].second;
    std::printf("RSS growth over the flood's second half: %+.1f MiB%s\n", mib(second_half_growth_kib),
                second_half_growth_kib > kGrowthWarningKib ? "  MEMORY STILL GROWING" : "");
    const double seconds = ms_between(start, reported_time(drained["last_ns"])) / 1000;
    std::printf("sent %lld lines (%.0f/s); %lld reached the field in %.2f s, %lld dropped by the bounded queue\n",
                sent, static_cast<double>(sent) / std::chrono::duration<double>(kFloodTime).count(), applied, seconds,
                sent - applied);
    std::printf("the field took %s texts, the last line of each batch\n", drained["shown"].c_str());
    std::printf("field ends with \"%s\"; peak RSS %.1f MiB, idle before the flood %.1f MiB%s\n",
                drained["final"].c_str(), mib(peak_kib), mib(idle_kib),
                peak_reset ? "" : " (peak not reset: it may be the start-up's)");
    for (const std::string& fault : faults) std::printf("CHECK FAILED: %s\n", fault.c_str());
    std::fflush(stdout);

    report("handoff_lines_s", static_cast<double>(applied) / seconds);
    report("handoff_peak_rss_mib", mib(peak_kib));
    if (!faults.empty()) throw std::runtime_error(faults.front());
}

}  // namespace tarnel::bench
