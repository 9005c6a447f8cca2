#pragma once
// The sections of a benchmark run. Each prints its tables and BENCH figures and throws when it
// cannot measure. A new section is a function here, a file of its own and a row in main.cpp.

#include <cstddef>
#include <string_view>

namespace tarnel::bench {

// Resident memory per idle receiver connection, also once each has carried a long line, and the
// receiver's stop with many of them.
void run_receiver_idle_bench();
// Lines delivered from one sender while another peer holds more connections than a desktop's
// open-files limit lets the receiver keep.
void run_held_table_bench();
// The most fds the receiver holds beyond its cap on connections while a peer floods it with
// connects at a desktop's open-files limit.
void run_connect_flood_bench();
// The receiver's highest clean paced rate against a single-threaded epoll loop's.
void run_receiver_capacity_bench();
// Throughput of the line cutter, and how its cost grows with the length of a line.
void run_line_cut_bench();
// How many Russian words in Windows-1251, from the system's dictionaries, would be taken for UTF-8.
void run_utf8_false_positive_bench();
// What workers waiting for room in the received lines' queue cost, and the longest delivery
// under a flood of producers.
void run_line_queue_bench();
// Messages per second of deliver_sms against a plain connect-write-close loop.
void run_sender_bench();

// One measurement of idle connections, run as `tarnel_bench --idle-figure COUNT LINE_BYTES` in a
// process of its own: prints its row of the table, then "outcome <KiB per conn> <stop ms>".
inline constexpr std::string_view kIdleFigureArgument = "--idle-figure";
int idle_figure_main(int count, std::size_t line_bytes);

// With the window program only (TARNEL_BENCH_WINDOW_PROGRAM):
// Its start-up time and idle memory against a minimal Qt program's.
void run_program_start_bench();
// Lines per second through its hand-off into the received field under a flood, and its memory.
void run_handoff_flood_bench();
// The worst gap of a 10 ms timer on its user-interface thread under a flood of long lines.
void run_ui_gap_flood_bench();
// The worst gap of a timer on the user-interface thread while a send waits on a silent peer.
void run_send_ui_gap_bench();
// The desktop notification calls of a burst of lines, and the user-interface thread's worst gap
// meanwhile with a notification server that answers late.
void run_notify_burst_bench();

}  // namespace tarnel::bench
