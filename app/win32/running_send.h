#pragma once
// Work that may block for long (a send's name lookup and connect) runs on a thread of its own,
// while the user-interface thread waits handling every message, and holds the user's input.

#include "app/core/send_rules.h"

#include <chrono>
#include <functional>
#include <windows.h>

namespace tarnel {

// Runs `work` on a new thread and returns once it has ended, raising the error it raised.
// Meanwhile this thread handles painting, sent and posted messages and timers, and takes keys
// and clicks off its queue as they come, so that the system never finds them unread, and holds
// them by the rule of held_input.h: after a return they are posted back, in order, ahead of any
// input that comes later; after an error they are dropped, before its box shows. After
// `busy_cursor_delay` the busy cursor shows until the end. A quit request that comes meanwhile
// is kept for the loop outside. The thread is always joined before the end.
void wait_off_ui_thread(const std::function<void()>& work, std::chrono::milliseconds busy_cursor_delay = kBusyCursorDelay);

// For a message loop: true when `message` is held input posted back after a wait, translated
// into its characters already when it was taken, so that the loop does not translate it again.
bool take_replayed_input(const MSG& message) noexcept;

// Whether the busy cursor is to show now; windows answer WM_SETCURSOR by it.
bool busy_cursor_shown() noexcept;

}  // namespace tarnel
