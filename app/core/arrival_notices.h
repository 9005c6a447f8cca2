#pragma once
// When the desktop is told of a received line, the same for every window: never while the user is
// at the program, at most one notification a second, and a burst ends on one notification with
// its last line. Each window only makes, replaces and takes away the notification itself.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tarnel {

// `text` cut to at most `room` UTF-16 units: when longer, what fits before an ellipsis, never
// half of a surrogate pair, then the ellipsis.
std::u16string cut_to_fit(std::u16string_view text, std::size_t room);

class ArrivalNotices {
public:
    using Clock = std::chrono::steady_clock;
    // Later lines wait this long after the last notification before they replace it.
    static constexpr std::chrono::milliseconds kPause{1000};

    // What the window does once a notification it made has been answered.
    enum class Then { nothing, withdraw };

    // A line the window now shows. `user_at_program`: one of the program's windows (the main
    // window or any box of its own) is active; the line is then seen, and nothing is due.
    void line_shown(std::u16string_view text, bool user_at_program);

    // When the newest line not yet notified is due: nothing when none waits, or while a
    // notification is still under way (it takes the newest line once answered).
    std::optional<Clock::time_point> due_at() const;

    // The line to notify now, if one is due at `now`; that notification is then under way
    // until answered().
    std::optional<std::u16string> take_due(Clock::time_point now);

    // The notification taken last has been made (or has failed). A window whose user came back
    // meanwhile takes it away, unless a newer line is due, which replaces it.
    Then answered();

    // The user came to the program: no line waits any more. Whether a notification is shown, for
    // the window to take away now; one still under way is taken away once answered().
    bool user_came_back();

    // Whether a notification is due or out: the window keeps what it needs for one.
    bool active() const { return pending_.has_value() || out_; }
    // The notification on screen has gone by itself (timed out, closed by the user).
    void gone() { out_ = under_way_; }

private:
    std::optional<std::u16string> pending_;
    std::optional<Clock::time_point> last_taken_;
    bool under_way_ = false;
    bool out_ = false;
    bool withdraw_when_answered_ = false;
};

}  // namespace tarnel
