/*
 * Lets a test thread wait on what handler threads do. Each class guards its state with one mutex,
 * and every wait checks its condition under that lock, so a change made before the wait began is
 * not missed. HeldHandler's flags are set and never cleared, so after one release() later holds
 * return at once.
 */
#include "tests/support/receiver_handlers.h"

namespace tarnel::test {

void LineCollector::add(std::string line) {
    {
        std::lock_guard lock(mutex_);
        lines_.push_back(std::move(line));
    }
    arrived_.notify_all();
}

std::vector<std::string> LineCollector::wait_for(std::size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // The outcome is dropped: after a time-out the caller gets the lines so far, perhaps fewer
    // than `count`.
    arrived_.wait_for(lock, timeout, [&] { return lines_.size() >= count; });
    return lines_;
}

std::vector<std::string> LineCollector::lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

void HeldHandler::hold() {
    std::unique_lock lock(mutex_);
    entered_ = true;
    changed_.notify_all();
    changed_.wait(lock, [&] { return released_; });
}

bool HeldHandler::hold(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    entered_ = true;
    changed_.notify_all();
    return changed_.wait_for(lock, timeout, [&] { return released_; });
}

bool HeldHandler::wait_entered(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return entered_; });
}

void HeldHandler::release() {
    {
        const std::lock_guard lock(mutex_);
        released_ = true;
    }
    changed_.notify_all();
}

}  // namespace tarnel::test
