#pragma once
// Clocks and bounded waits shared by the benchmark sections.

#include <chrono>
#include <thread>

namespace tarnel::bench {

using Clock = std::chrono::steady_clock;

inline double ms_between(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// Polls `done` until it holds or `timeout` has passed; returns its last value.
template <class Condition>
bool wait_until(Condition done, std::chrono::milliseconds timeout,
                std::chrono::milliseconds poll = std::chrono::milliseconds(2)) {
    const auto deadline = Clock::now() + timeout;
    while (!done()) {
        if (Clock::now() >= deadline) return done();
        std::this_thread::sleep_for(poll);
    }
    return true;
}

}  // namespace tarnel::bench
