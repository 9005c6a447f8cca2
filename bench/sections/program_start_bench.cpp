// The window program's start-up time and idle memory against a minimal Qt Widgets program's,
// each a fresh process on the offscreen platform. Start-up: from the spawn to the first drawing
// of the greeting (the minimal program: of its one message box). Idle memory: VmRSS with the main
// window drawn and idle, the greeting answered and messaging not turned on (the minimal program:
// its box drawn and idle).

#include <cstdio>
#include <string>
#include <vector>

#include "bench/support/proc_status.h"
#include "bench/support/report.h"
#include "bench/sections.h"
#include "bench/support/statistics.h"
#include "bench/support/timing.h"
#include "bench/support/window_peer.h"

namespace tarnel::bench {
namespace {

constexpr int kRuns = 10;  // of each program, after one warm-up run of each

struct StartRun {
    double shown_ms = 0;
    long idle_rss_kib = 0;
    long peak_rss_kib = 0;
};

StartRun start_once(const char* program) {
    WindowPeer child({program});
    StartRun run;
    run.shown_ms = ms_between(child.spawned(), reported_time(child.expect("shown", kEventTimeout)));
    child.expect("idle", kEventTimeout);
    run.idle_rss_kib = settled_resident_kib(child.pid(), 10);
    run.peak_rss_kib = status_kib(child.pid(), "VmHWM");
    child.end(kEndTimeout);
    return run;
}

void print_run(const char* label, int number, const StartRun& run) {
    std::printf("%-8s %3d %10.1f %12ld %12ld\n", label, number, run.shown_ms, run.idle_rss_kib, run.peak_rss_kib);
    std::fflush(stdout);
}

}  // namespace

void run_program_start_bench() {
    std::printf("\n== window program against a minimal Qt message box: start-up and idle memory ==\n");
    std::printf("%-8s %3s %10s %12s %12s\n", "program", "run", "shown ms", "idle RSS KiB", "peak KiB");
    // Caches warm, neither program first to load the shared libraries from disk.
    start_once(TARNEL_MINIMAL_QT_BOX);
    start_once(TARNEL_PROGRAM_START);

    std::vector<StartRun> minimal;
    std::vector<StartRun> tarnel;
    for (int n = 0; n < kRuns; ++n) {
        // The order alternates, so neither always runs right after the other.
        if (n % 2 == 0) minimal.push_back(start_once(TARNEL_MINIMAL_QT_BOX));
        tarnel.push_back(start_once(TARNEL_PROGRAM_START));
        if (n % 2 != 0) minimal.push_back(start_once(TARNEL_MINIMAL_QT_BOX));
        print_run("minimal", n + 1, minimal.back());
        print_run("tarnel", n + 1, tarnel.back());
    }

    const auto median_of = [](const std::vector<StartRun>& runs, auto figure) {
        std::vector<double> values;
        for (const StartRun& run : runs) values.push_back(static_cast<double>(run.*figure));
        return median(values);
    };
    const double minimal_ms = median_of(minimal, &StartRun::shown_ms);
    const double tarnel_ms = median_of(tarnel, &StartRun::shown_ms);
    const double minimal_kib = median_of(minimal, &StartRun::idle_rss_kib);
    const double tarnel_kib = median_of(tarnel, &StartRun::idle_rss_kib);
    std::printf("medians: shown %.1f ms against %.1f ms, idle RSS %.0f KiB against %.0f KiB (tarnel, minimal)\n",
                tarnel_ms, minimal_ms, tarnel_kib, minimal_kib);
    report("startup_ratio", tarnel_ms / minimal_ms, Target{Better::Lower, 1.3});
    report("idle_rss_ratio", tarnel_kib / minimal_kib, Target{Better::Lower, 1.3});
}

}  // namespace tarnel::bench
