#pragma once
// Received lines on their way from the receiver's workers to the user-interface thread, which
// learns of them by a message posted to its window (modal loops deliver it too).

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <windows.h>

namespace tarnel {

class LineHandOff {
public:
    // The lines queued since the last delivery, oldest first; never empty.
    using Batch = std::deque<std::string>;
    using Sink = std::function<void(const Batch& lines)>;

    // The message posted to the window when lines wait, and the window's timer that holds a
    // delivery back.
    static constexpr UINT kLinesDue = WM_APP + 1;
    static constexpr UINT_PTR kHeldBackTimer = 1;

    // At most `capacity` lines wait at once, so a flood cannot take the memory.
    explicit LineHandOff(std::size_t capacity = 1024) : capacity_(capacity > 0 ? capacity : 1) {}

    // Set both before any line can come: the window that hears of lines, and what the
    // user-interface thread does with them.
    void set_target(HWND window) noexcept { target_ = window; }
    void set_sink(Sink sink) { sink_ = std::move(sink); }

    // From any thread: queues a line and returns without waiting for it to be shown. While the
    // queue is full it waits for room, looking at `keep_waiting` every few milliseconds and
    // giving up once that says no, since a stop on the user-interface thread must never wait on
    // a worker that waits for that thread. False when the line was not queued.
    bool push(std::string line, const std::function<bool()>& keep_waiting = [] { return true; });

    // On the user-interface thread, when the window gets kLinesDue: hands the waiting lines on,
    // or, right after a delivery that took long, sets kHeldBackTimer for the rest of its pause.
    void lines_due();
    // On the user-interface thread, when kHeldBackTimer goes off.
    void held_back_ended();

    std::size_t waiting() const;

private:
    using Clock = std::chrono::steady_clock;
    // For each unit of time a delivery takes, the next one waits this many.
    static constexpr int kPauseRatio = 3;

    void deliver();

    const std::size_t capacity_;
    HWND target_ = nullptr;
    Sink sink_;
    mutable std::mutex mutex_;
    std::condition_variable room_;
    Batch waiting_;
    bool delivery_posted_ = false;
    Clock::time_point next_delivery_{};  // only on the user-interface thread
};

}  // namespace tarnel
