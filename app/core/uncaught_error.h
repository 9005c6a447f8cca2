#pragma once
// Errors at the edge of an event handler: where they stop, and how the uncaught-error box words them.

#include <exception>
#include <string>
#include <utility>

namespace tarnel {

// The uncaught-error box's rule: a full stop is appended when the message is not empty and its
// last character's code is above that of the full stop.
std::u16string with_full_stop(std::u16string message);

// The error's message as the box shows it, in UTF-8: what() of a standard exception, else empty
// (an error without a message gives a box without text).
std::string message_of(const std::exception_ptr& error);

// Shows the uncaught-error box for the error being handled. Call only from a catch block. Each
// window has its own, the one linked in.
void show_current_exception() noexcept;

// Runs one event handler on the user-interface thread. An error that leaves it ends it there and
// is shown in the uncaught-error box; the caller goes on. True when the handler ended well.
// Errors must never unwind through the window toolkit's own frames, so each window runs every
// handler through here.
template <class Handler>
bool run_event_handler(Handler&& handler) noexcept {
    try {
        std::forward<Handler>(handler)();
        return true;
    } catch (...) {
        show_current_exception();
        return false;
    }
}

}  // namespace tarnel
