#pragma once
// Clocks and bounded waits shared by the benchmark sections.

#include <chrono>

#include "tests/support/poll_until.h"

namespace tarnel::bench {

using Clock = std::chrono::steady_clock;

inline double ms_between(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

using test::poll_until;

}  // namespace tarnel::bench
