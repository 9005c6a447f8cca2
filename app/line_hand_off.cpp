#include "app/line_hand_off.h"

#include <QMetaObject>

#include <chrono>
#include <utility>

namespace tarnel {

LineHandOff::LineHandOff(std::size_t capacity) : capacity_(capacity > 0 ? capacity : 1) {}

bool LineHandOff::push(std::string line, const std::function<bool()>& keep_waiting) {
    // How often a worker waiting for room asks whether it should go on waiting.
    constexpr auto kRecheck = std::chrono::milliseconds(10);
    bool post = false;
    {
        std::unique_lock lock(mutex_);
        while (waiting_.size() >= capacity_) {
            if (room_.wait_for(lock, kRecheck, [this] { return waiting_.size() < capacity_; })) break;
            if (!keep_waiting()) return false;
        }
        waiting_.push_back(std::move(line));
        post = !std::exchange(delivery_posted_, true);
    }
    // One posted delivery serves every line queued until it runs.
    if (post) QMetaObject::invokeMethod(this, &LineHandOff::deliver, Qt::QueuedConnection);
    return true;
}

std::size_t LineHandOff::waiting() const {
    const std::lock_guard lock(mutex_);
    return waiting_.size();
}

void LineHandOff::deliver() {
    std::deque<std::string> lines;
    {
        const std::lock_guard lock(mutex_);
        lines.swap(waiting_);
        delivery_posted_ = false;
    }
    room_.notify_all();
    if (!sink_) return;
    for (const std::string& line : lines) sink_(line);
}

}  // namespace tarnel
