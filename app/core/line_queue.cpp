#include "app/core/line_queue.h"

#include <utility>

namespace tarnel {

bool LineQueue::push(std::string line, const std::function<bool()>& keep_waiting,
                     const std::function<void()>& announce) {
    // How often a worker waiting for room asks whether it should go on waiting.
    constexpr auto kRecheck = std::chrono::milliseconds(10);
    std::unique_lock lock(mutex_);
    while (waiting_.size() >= capacity_) {
        if (room_.wait_for(lock, kRecheck, [this] { return waiting_.size() < capacity_; })) break;
        if (!keep_waiting()) return false;
    }
    waiting_.push_back(std::move(line));
    if (!std::exchange(delivery_announced_, true)) announce();
    return true;
}

void LineQueue::deliver(const Sink& sink) {
    const auto started = Clock::now();
    Batch lines;
    {
        const std::lock_guard lock(mutex_);
        lines.swap(waiting_);
        delivery_announced_ = false;
    }
    room_.notify_all();
    if (lines.empty()) return;
    delivered_ += lines.size();
    if (sink) sink(lines);
    lines.clear();  // the freeing is part of this delivery's cost
    const auto ended = Clock::now();
    next_delivery_ = ended + kPauseRatio * (ended - started);
}

std::size_t LineQueue::waiting() const {
    const std::lock_guard lock(mutex_);
    return waiting_.size();
}

}  // namespace tarnel
