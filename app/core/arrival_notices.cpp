/*
 * Keeps only the newest line that came while the user was away: line_shown() stores it, take_due()
 * hands it out once due_at() has passed, and answered() must follow before another can be due.
 */
#include "app/core/arrival_notices.h"


namespace tarnel {

namespace {

constexpr char16_t kEllipsis = u'\u2026';

bool high_surrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }

}  // namespace

std::u16string cut_to_fit(std::u16string_view text, std::size_t room) {
    if (text.size() <= room) return std::u16string(text);
    if (room == 0) return {};
    // One unit is for the ellipsis: with room 5, "abcdef" keeps "abcd". A pair split there is
    // dropped whole, so the result is one shorter.
    std::size_t kept = room - 1;
    if (kept > 0 && high_surrogate(text[kept - 1])) --kept;
    std::u16string cut(text.substr(0, kept));
    cut += kEllipsis;
    return cut;
}

void ArrivalNotices::line_shown(std::u16string_view text, bool user_at_program) {
    if (user_at_program) return;
    pending_ = std::u16string(text);
}

std::optional<ArrivalNotices::Clock::time_point> ArrivalNotices::due_at() const {
    if (!pending_ || under_way_) return std::nullopt;
    // Before any real `now`, so the first line waits for no pause.
    if (!last_taken_) return Clock::time_point::min();
    return *last_taken_ + kPause;
}

std::optional<std::u16string> ArrivalNotices::take_due(Clock::time_point now) {
    const auto due = due_at();
    if (!due || now < *due) return std::nullopt;
    under_way_ = out_ = true;
    last_taken_ = now;
    std::optional<std::u16string> taken = std::move(pending_);
    // A moved-from optional still has a value; without this, due_at() would go on seeing a waiting
    // line.
    pending_.reset();
    return taken;
}

ArrivalNotices::Then ArrivalNotices::answered() {
    under_way_ = false;
    if (!withdraw_when_answered_) return Then::nothing;
    withdraw_when_answered_ = false;
    // A line that came after the user left again replaces the notification instead.
    if (pending_) return Then::nothing;
    out_ = false;
    return Then::withdraw;
}

bool ArrivalNotices::user_came_back() {
    pending_.reset();
    if (under_way_) withdraw_when_answered_ = true;
    const bool shown = out_ && !under_way_;
    // Stays true during a call, so active() holds until answered().
    out_ = under_way_;
    return shown;
}

}  // namespace tarnel
