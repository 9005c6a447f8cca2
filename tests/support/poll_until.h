#pragma once
// A bounded wait for a condition that another thread or process makes true, for code that has no
// event loop to keep running meanwhile.

#include <chrono>
#include <thread>

namespace tarnel::test {

// Checks `condition` every `interval`, handling no events, until it holds or `timeout` has
// passed; returns its last value.
template <class Condition>
bool poll_until(Condition condition, std::chrono::milliseconds timeout,
                std::chrono::microseconds interval = std::chrono::milliseconds(1)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return condition();
        std::this_thread::sleep_for(interval);
    }
    return true;
}

}  // namespace tarnel::test
