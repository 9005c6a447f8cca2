#include "app/win32/line_hand_off.h"

#include <chrono>
#include <utility>

namespace tarnel {

bool LineHandOff::push(std::string line, const std::stop_token& stop) {
    // One posted message serves every line queued until it is handled.
    bool post = false;
    const bool queued = queue_.push(std::move(line), stop, [&post] { post = true; });
    if (post) PostMessageW(target_, kLinesDue, 0, 0);
    return queued;
}

void LineHandOff::lines_due() {
    // Posted messages come before the user's input, timers after it, so a held-back delivery
    // lets input through.
    const auto wait = queue_.held_back();
    if (wait > LineQueue::Clock::duration::zero()) {
        SetTimer(target_, kHeldBackTimer, static_cast<UINT>(std::chrono::ceil<std::chrono::milliseconds>(wait).count()),
                 nullptr);
        return;
    }
    queue_.deliver(sink_);
}

void LineHandOff::held_back_ended() {
    KillTimer(target_, kHeldBackTimer);
    queue_.deliver(sink_);
}

}  // namespace tarnel
