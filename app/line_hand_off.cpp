#include "app/line_hand_off.h"

#include <QMetaObject>

#include <utility>

namespace tarnel {

LineHandOff::LineHandOff(std::size_t capacity) : capacity_(capacity > 0 ? capacity : 1) {}

void LineHandOff::push(std::string line) {
    bool post = false;
    {
        const std::lock_guard lock(mutex_);
        while (waiting_.size() >= capacity_) waiting_.pop_front();
        waiting_.push_back(std::move(line));
        post = !std::exchange(delivery_posted_, true);
    }
    // One posted delivery serves every line queued until it runs.
    if (post) QMetaObject::invokeMethod(this, &LineHandOff::deliver, Qt::QueuedConnection);
}

void LineHandOff::deliver() {
    std::deque<std::string> lines;
    {
        const std::lock_guard lock(mutex_);
        lines.swap(waiting_);
        delivery_posted_ = false;
    }
    if (!sink_) return;
    for (const std::string& line : lines) sink_(line);
}

}  // namespace tarnel
