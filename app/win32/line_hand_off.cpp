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

void LineHandOff::lines_due() {
    // A flood of long lines takes at most a share of the user-interface thread: posted messages
    // come before the user's input, timers after it, so a held-back delivery lets input through.
    // Meanwhile the lines gather into one batch, and no further message is posted.
    const auto wait = next_delivery_ - Clock::now();
    if (wait > Clock::duration::zero()) {
        SetTimer(target_, kHeldBackTimer, static_cast<UINT>(std::chrono::ceil<std::chrono::milliseconds>(wait).count()),
                 nullptr);
        return;
    }
    deliver();
}

void LineHandOff::held_back_ended() {
    KillTimer(target_, kHeldBackTimer);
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
    if (sink_) sink_(lines);
    lines.clear();  // the freeing is part of this delivery's cost
    const auto ended = Clock::now();
    next_delivery_ = ended + kPauseRatio * (ended - started);
}

std::size_t LineHandOff::waiting() const {
    const std::lock_guard lock(mutex_);
    return waiting_.size();
}

}  // namespace tarnel
