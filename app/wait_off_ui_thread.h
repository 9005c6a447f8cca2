#pragma once
// Work that may block for long (a send's name lookup and connect) run on a thread of its own,
// while the user-interface thread waits in a local event loop that takes no user input.

#include <chrono>
#include <exception>
#include <functional>

namespace tarnel {

// How long a wait goes before the busy cursor shows.
inline constexpr std::chrono::milliseconds kBusyCursorDelay{300};

// Runs `work` on a new thread and returns once it has ended, with the error it raised, if any.
// Meanwhile this thread keeps handling events: painting, the desktop's pings, accessibility,
// timers and posted events go on, while keys and clicks stay queued, in order, until after the
// return. After `busy_cursor_delay` the busy cursor shows over the program's windows until the
// return. The thread is always joined before the return, also when the event loop is ended early.
std::exception_ptr wait_off_ui_thread(const std::function<void()>& work,
                                      std::chrono::milliseconds busy_cursor_delay = kBusyCursorDelay);

}  // namespace tarnel
