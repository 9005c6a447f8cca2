#pragma once
// What becomes of the keys and clicks that come while a send runs, for every window of the
// program. They are taken off the system's queue as they come, so that the system never finds
// the window's input waiting unread (Windows calls such a window hung after 5 s), and held in
// order. Once the send has ended:
//  - after a send that succeeded, they are applied to the window in order, as if they came now;
//  - after one that failed, they are dropped before its error box shows, so that the box answers
//    only what comes once it is up: a key meant for the window never dismisses the error unread.
// A close asked for meanwhile is no input: SendRules holds it. Each window holds, applies and
// drops in its own toolkit's way. No toolkit and no system header.

#include <exception>

namespace tarnel {

// Ends a send's wait by the rule above: `apply_held()` after a send that succeeded; after one
// that failed, `drop_held()`, then the send's error raised again, for its box.
template <class ApplyHeld, class DropHeld>
void end_send_wait(const std::exception_ptr& failure, ApplyHeld&& apply_held, DropHeld&& drop_held) {
    if (!failure) {
        apply_held();
        return;
    }
    drop_held();
    std::rethrow_exception(failure);
}

}  // namespace tarnel
