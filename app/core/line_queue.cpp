#include "app/core/line_queue.h"

#include <utility>

namespace tarnel {

bool LineQueue::push(std::string line, const std::stop_token& stop, const std::function<void()>& announce) {
    {
        const std::lock_guard lock(mutex_);
        // Room is taken as it is found, even while workers wait: they are woken one at a time,
        // and a flood from a few connections must not go at the pace of their wake-ups.
        if (room()) {
            queue_line(std::move(line), announce);
            return true;
        }
    }
    return push_when_room(std::move(line), stop, announce);
}

bool LineQueue::push_when_room(std::string line, const std::stop_token& stop, const std::function<void()>& announce) {
    Waiter self;
    self.home.push_back(&self);
    // Made before the lock is taken: when the stop came already, it runs at once, here.
    const std::stop_callback wake_on_stop(stop, [this, &self] {
        const std::lock_guard lock(mutex_);
        self.stopped = true;
        self.wake.notify_one();
    });
    std::unique_lock lock(mutex_);
    if (room()) {  // made while the lock was let go
        queue_line(std::move(line), announce);
        return true;
    }
    const auto at = self.home.begin();  // stays valid through the splices
    waiters_.splice(waiters_.end(), self.home);
    const auto first_with_room = [this, &self] { return waiters_.front() == &self && room(); };
    self.wake.wait(lock, [&] { return self.stopped || first_with_room(); });
    // Room that came with the stop is still taken: the line is in hand.
    const bool queued = first_with_room();
    self.home.splice(self.home.end(), waiters_, at);
    if (queued) queue_line(std::move(line), announce);
    wake_first_waiter_if_room();
    return queued;
}

void LineQueue::queue_line(std::string line, const std::function<void()>& announce) {
    waiting_.push_back(std::move(line));
    if (!std::exchange(delivery_announced_, true)) announce();
}

void LineQueue::wake_first_waiter_if_room() noexcept {
    // One at a time: each worker woken wakes the next while room is left, so a delivery wakes
    // one worker per place it freed, and keeps the user-interface thread no longer than one
    // wake-up takes. Waking them all at once would have them all fight for the lock.
    if (!waiters_.empty() && room()) waiters_.front()->wake.notify_one();
}

void LineQueue::deliver(const Sink& sink) {
    const auto started = Clock::now();
    Batch lines;
    {
        const std::lock_guard lock(mutex_);
        lines.swap(waiting_);
        delivery_announced_ = false;
        wake_first_waiter_if_room();
    }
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

std::size_t LineQueue::waiting_for_room() const {
    const std::lock_guard lock(mutex_);
    return waiters_.size();
}

}  // namespace tarnel
