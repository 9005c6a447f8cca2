// The line cutter alone, on streams in memory: no sockets, no threads.

#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "bench/support/report.h"
#include "bench/sections.h"
#include "bench/support/statistics.h"
#include "bench/support/timing.h"
#include "messaging/line_cutter.h"

namespace tarnel::bench {
namespace {

constexpr std::size_t kStreamBytes = 32 << 20;
constexpr std::size_t kPiece = 4096;
constexpr int kTrials = 7;

// `length` bytes with the CR LF at the end.
std::string line_of(std::size_t length) { return std::string(length - 2, 'x') + "\r\n"; }

// Cuts `stream` arriving in pieces of `piece` bytes; returns the bytes of the lines taken.
std::size_t cut(std::string_view stream, std::size_t piece) {
    LineCutter cutter;
    std::string line;
    std::size_t taken = 0;
    for (std::size_t at = 0; at < stream.size(); at += piece) {
        cutter.append(stream.substr(at, piece));
        for (;;) {
            const LineCutter::Result result = cutter.take_line(line);
            if (result == LineCutter::Result::TooLong) throw std::runtime_error("line cutter: line too long");
            if (result == LineCutter::Result::NeedMore) break;
            taken += line.size() + 2;
        }
    }
    return taken;
}

double cut_mib_per_s() {
    std::string stream;
    stream.reserve(kStreamBytes);
    const std::string line = line_of(100);
    while (stream.size() + line.size() <= kStreamBytes) stream += line;
    std::vector<double> rates;
    for (int trial = 0; trial < kTrials; ++trial) {
        const auto start = Clock::now();
        const std::size_t taken = cut(stream, kPiece);
        const double ms = ms_between(start, Clock::now());
        if (taken != stream.size()) throw std::runtime_error("line cutter lost bytes");
        rates.push_back(static_cast<double>(stream.size()) / (1 << 20) / (ms / 1000));
    }
    return median(rates);
}

// Milliseconds per line for `reps` lines of `length` bytes arriving a byte at a time.
double ms_per_byte_wise_line(std::size_t length, int reps) {
    const std::string line = line_of(length);
    const auto start = Clock::now();
    for (int r = 0; r < reps; ++r)
        if (cut(line, 1) != length) throw std::runtime_error("line cutter lost a long line");
    return ms_between(start, Clock::now()) / reps;
}

double growth_ratio() {
    constexpr std::size_t kShort = 4000;
    constexpr std::size_t kLong = 16000;
    std::vector<double> short_ms;
    std::vector<double> long_ms;
    // Trials alternate so that machine noise falls on both lengths alike.
    for (int trial = 0; trial < kTrials; ++trial) {
        short_ms.push_back(ms_per_byte_wise_line(kShort, 400));
        long_ms.push_back(ms_per_byte_wise_line(kLong, 100));
    }
    std::printf("line cut, a byte at a time: %zu-byte line %.3f ms, %zu-byte line %.3f ms (medians of %d)\n",
                kShort, median(short_ms), kLong, median(long_ms), kTrials);
    return median(long_ms) / median(short_ms);
}

}  // namespace

void run_line_cut_bench() {
    std::printf("\n== line cutter ==\n");
    report("line_cut_mib_s", cut_mib_per_s());
    report("line_cut_growth_ratio", growth_ratio(), Target{Better::Lower, 6});
}

}  // namespace tarnel::bench
