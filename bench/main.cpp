// The benchmark run: every section in turn (or the ones named on the command line), then a
// summary of the figures against their targets.

#include <chrono>
#include <cstdio>
#include <exception>
#include <string>
#include <string_view>

#include "bench/support/connection_holder.h"
#include "bench/support/load_network.h"
#include "bench/support/report.h"
#include "bench/sections.h"
#include "tests/support/private_network.h"

namespace {

struct Section {
    std::string_view name;
    void (*run)();
};

// Idle memory first, while this process is fresh and has freed nothing it could reuse; the
// capacity steps last, as their closed connections hold most local ports for a minute after.
constexpr Section kSections[] = {
    {"receiver_idle", tarnel::bench::run_receiver_idle_bench},
    {"sender", tarnel::bench::run_sender_bench},
    {"line_cut", tarnel::bench::run_line_cut_bench},
    {"utf8_false_positive", tarnel::bench::run_utf8_false_positive_bench},
    {"line_queue", tarnel::bench::run_line_queue_bench},
    {"held_table", tarnel::bench::run_held_table_bench},
    {"connect_flood", tarnel::bench::run_connect_flood_bench},
#ifdef TARNEL_BENCH_WINDOW_PROGRAM
    {"program_start", tarnel::bench::run_program_start_bench},
    {"handoff_flood", tarnel::bench::run_handoff_flood_bench},
    {"ui_gap_flood", tarnel::bench::run_ui_gap_flood_bench},
    {"send_ui_gap", tarnel::bench::run_send_ui_gap_bench},
    {"notify_burst", tarnel::bench::run_notify_burst_bench},
#endif
    {"receiver_capacity", tarnel::bench::run_receiver_capacity_bench},
};

bool chosen(std::string_view name, int argc, char** argv) {
    if (argc < 2) return true;
    for (int i = 1; i < argc; ++i)
        if (name == argv[i]) return true;
    return false;
}

bool known(std::string_view name) {
    for (const Section& section : kSections)
        if (section.name == name) return true;
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace tarnel::bench;
    if (argc == 5 && argv[1] == kHoldConnectionsArgument)
        return hold_connections_main(std::stoi(argv[2]), std::stoul(argv[3]), std::chrono::microseconds(std::stol(argv[4])));
    if (argc == 4 && argv[1] == kIdleFigureArgument) return idle_figure_main(std::stoi(argv[2]), std::stoul(argv[3]));
    for (int i = 1; i < argc; ++i) {
        if (!known(argv[i])) {
            std::fprintf(stderr, "unknown section %s; sections:", argv[i]);
            for (const Section& section : kSections) std::fprintf(stderr, " %s", section.name.data());
            std::fprintf(stderr, "\n");
            return 2;
        }
    }

    // Before any thread starts: only a single-threaded process may enter a new network.
    if (tarnel::test::enter_private_network())
        prepare_network_for_load();
    else
        std::printf("note: no private network here; the run shares the machine's loopback and port 8080\n");

    bool failed = false;
    for (const Section& section : kSections) {
        if (!chosen(section.name, argc, argv)) continue;
        try {
            section.run();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "section %s failed: %s\n", section.name.data(), e.what());
            failed = true;
        }
    }
    print_summary();
    return failed ? 1 : 0;
}
