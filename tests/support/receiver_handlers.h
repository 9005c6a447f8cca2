#pragma once
// What a receiver's handler does in tests: collects the lines it read, or holds its worker.
// Portable: the POSIX and the Winsock builds' tests share it.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace tarnel::test {

// Lines handed over by a receiver's handler, from any thread.
class LineCollector {
public:
    void add(std::string line);
    // Waits until at least `count` lines have come, or the time-out; returns a copy of them all.
    std::vector<std::string> wait_for(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(20));
    std::vector<std::string> lines() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<std::string> lines_;
};

// A receiver's handler that holds its worker until the test lets it go.
class HeldHandler {
public:
    // Called by each worker: waits until release().
    void hold();
    // As hold(), but goes on by itself after `timeout`, so a test whose releasing side cannot
    // run fails instead of hanging; false then.
    bool hold(std::chrono::milliseconds timeout);
    // Waits until a worker is held; false after `timeout`.
    bool wait_entered(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Lets every held worker, and every later one, go on.
    void release();

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool entered_ = false;
    bool released_ = false;
};

}  // namespace tarnel::test
