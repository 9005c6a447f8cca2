#pragma once
// Received lines on their way from the receiver's workers to the user-interface thread, which
// learns of them by a message posted to its window (modal loops deliver it too).

#include "app/core/line_queue.h"

#include <cstddef>
#include <functional>
#include <string>
#include <windows.h>

namespace tarnel {

class LineHandOff {
public:
    using Batch = LineQueue::Batch;
    using Sink = LineQueue::Sink;

    // The message posted to the window when lines wait, and the window's timer that holds a
    // delivery back.
    static constexpr UINT kLinesDue = WM_APP + 1;
    static constexpr UINT_PTR kHeldBackTimer = 1;

    // At most `capacity` lines wait at once, so a flood cannot take the memory.
    explicit LineHandOff(std::size_t capacity = 1024) : queue_(capacity) {}

    // Set both before any line can come: the window that hears of lines, and what the
    // user-interface thread does with them.
    void set_target(HWND window) noexcept { target_ = window; }
    void set_sink(Sink sink) { sink_ = std::move(sink); }

    // From any thread: queues a line (LineQueue::push).
    bool push(std::string line, const std::stop_token& stop = {});

    // On the user-interface thread, when the window gets kLinesDue: hands the waiting lines on,
    // or, right after a delivery that took long, sets kHeldBackTimer for the rest of its pause.
    void lines_due();
    // On the user-interface thread, when kHeldBackTimer goes off.
    void held_back_ended();

    std::size_t waiting() const { return queue_.waiting(); }

private:
    LineQueue queue_;
    HWND target_ = nullptr;
    Sink sink_;
};

}  // namespace tarnel
