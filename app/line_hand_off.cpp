#include "app/line_hand_off.h"

#include <QCoreApplication>
#include <QEvent>

#include <chrono>
#include <memory>
#include <utility>

namespace tarnel {

namespace {

const QEvent::Type kDeliveryDue = static_cast<QEvent::Type>(QEvent::registerEventType());

}  // namespace

LineHandOff::LineHandOff(std::size_t capacity) : capacity_(capacity > 0 ? capacity : 1) {
    held_back_.setSingleShot(true);
    held_back_.setTimerType(Qt::PreciseTimer);
    connect(&held_back_, &QTimer::timeout, this, &LineHandOff::deliver);
}

bool LineHandOff::push(std::string line, const std::function<bool()>& keep_waiting) {
    // How often a worker waiting for room asks whether it should go on waiting.
    constexpr auto kRecheck = std::chrono::milliseconds(10);
    std::unique_ptr<QEvent> delivery_due;
    {
        std::unique_lock lock(mutex_);
        while (waiting_.size() >= capacity_) {
            if (room_.wait_for(lock, kRecheck, [this] { return waiting_.size() < capacity_; })) break;
            if (!keep_waiting()) return false;
        }
        waiting_.push_back(std::move(line));
        // One posted delivery serves every line queued until it runs. Its event is made under our
        // lock, which deliver takes before Qt deletes the event: the thread checkers cannot see
        // Qt's own queue locks, and this way they see the event go from thread to thread.
        if (!std::exchange(delivery_posted_, true)) delivery_due = std::make_unique<QEvent>(kDeliveryDue);
    }
    if (delivery_due) QCoreApplication::postEvent(this, delivery_due.release());  // Qt's queue owns it now
    return true;
}

std::size_t LineHandOff::waiting() const {
    const std::lock_guard lock(mutex_);
    return waiting_.size();
}

// The only custom event this object gets is the one that push posts. It is not read: that would
// happen before deliver takes our lock.
void LineHandOff::customEvent(QEvent*) {
    // A delivery that took long holds the next one back, so that a flood of long lines takes at
    // most a share of the user-interface thread. Meanwhile the lines gather into one batch, and
    // no further delivery is posted.
    const auto wait = next_delivery_ - Clock::now();
    if (wait > Clock::duration::zero()) {
        // Our lock all the same before Qt deletes the event, as deliver would take it.
        { const std::lock_guard lock(mutex_); }
        held_back_.start(std::chrono::ceil<std::chrono::milliseconds>(wait));
        return;
    }
    deliver();
}

void LineHandOff::deliver() {
    const auto started = Clock::now();
    Batch lines;
    {
        const std::lock_guard lock(mutex_);
        lines.swap(waiting_);
        delivery_posted_ = false;
    }
    room_.notify_all();
    if (lines.empty()) return;
    delivered_ += lines.size();
    if (sink_) sink_(lines);
    lines.clear();  // the freeing is part of this delivery's cost
    const auto ended = Clock::now();
    next_delivery_ = ended + kPauseRatio * (ended - started);
}

}  // namespace tarnel
