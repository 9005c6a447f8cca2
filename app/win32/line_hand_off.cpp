#include "app/win32/line_hand_off.h"

#include <chrono>
#include <utility>

namespace tarnel {

bool LineHandOff::push(std::string line, const std::function<bool()>& keep_waiting) {
    constexpr auto kRecheck = std::chrono::milliseconds(10);
    bool post = false;
    {
        std::unique_lock lock(mutex_);
        while (waiting_.size() >= capacity_) {
            if (room_.wait_for(lock, kRecheck, [this] { return waiting_.size() < capacity_; })) break;
            if (!keep_waiting()) return false;
        }
        waiting_.push_back(std::move(line));
        // One posted message serves every line queued until it is handled.
        post = !std::exchange(delivery_posted_, true);
    }
    if (post) PostMessageW(target_, kLinesDue, 0, 0);
    return true;
}

void LineHandOff::deliver() {
    Batch lines;
    {
        const std::lock_guard lock(mutex_);
        lines.swap(waiting_);
        delivery_posted_ = false;
    }
    room_.notify_all();
    if (!lines.empty() && sink_) sink_(lines);
}

std::size_t LineHandOff::waiting() const {
    const std::lock_guard lock(mutex_);
    return waiting_.size();
}

}  // namespace tarnel
