#pragma once
// Errors at the edge of an event handler: where they stop, and how the uncaught-error box words them.

#include <string>
#include <utility>

namespace tarnel {

// The uncaught-error box's rule: a full stop is appended when the message is not empty and its
// last character's code is above that of the full stop.
std::u16string with_full_stop(std::u16string message);

// Runs one event handler on the user-interface thread. An error that leaves it ends it there and
// `show_error` (the uncaught-error box for the error being handled) runs in its catch block; the
// caller goes on. True when the handler ended well. Errors must never unwind through the window
// toolkit's own frames, so each window runs every handler through here.
template <class Handler, class ShowError>
bool run_guarded(Handler&& handler, ShowError&& show_error) noexcept {
    try {
        std::forward<Handler>(handler)();
        return true;
    } catch (...) {
        std::forward<ShowError>(show_error)();
        return false;
    }
}

}  // namespace tarnel
