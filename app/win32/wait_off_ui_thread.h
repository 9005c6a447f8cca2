#pragma once
// Work that may block for long (a send's name lookup and connect) runs on a thread of its own,
// while the user-interface thread waits handling every message but the user's input.

#include <chrono>
#include <exception>
#include <functional>

namespace tarnel {

// How long a wait goes before the busy cursor shows.
inline constexpr std::chrono::milliseconds kBusyCursorDelay{300};

// Runs `work` on a new thread and returns once it has ended, with the error it raised, if any.
// Meanwhile this thread handles painting, sent and posted messages and timers, while keys and
// clicks stay queued, in order, until after the return. After `busy_cursor_delay` the busy
// cursor shows until the return. A quit request that comes meanwhile is kept for the loop
// outside. The thread is always joined before the return.
std::exception_ptr wait_off_ui_thread(const std::function<void()>& work,
                                      std::chrono::milliseconds busy_cursor_delay = kBusyCursorDelay);

// Whether the busy cursor is to show now; windows answer WM_SETCURSOR by it.
bool busy_cursor_shown() noexcept;

}  // namespace tarnel
