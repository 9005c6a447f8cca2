#pragma once
// The rules a window keeps about a send, whatever draws it: nothing chosen runs while a send is
// under way, and a close asked for meanwhile waits until the send's result has been shown.
// No toolkit and no system header, so that any window of the program can keep them.

#include <chrono>
#include <utility>

namespace tarnel {

// How long a send waits before the busy cursor shows.
inline constexpr std::chrono::milliseconds kBusyCursorDelay{300};

class SendRules {
public:
    // From the start of the send until it has ended.
    bool sending() const noexcept { return phase_ == Phase::sending; }
    // No command during a send, nor while its result is shown.
    bool may_run_command() const noexcept { return phase_ == Phase::idle; }

    void send_started() noexcept { phase_ = Phase::sending; }
    // The send has ended; its result (a box, or nothing) is still to be shown.
    void send_ended() noexcept { phase_ = Phase::showing_result; }

    // A close asked for: true when it takes effect now; otherwise it is held.
    bool close_goes_ahead() noexcept {
        if (phase_ == Phase::idle) return true;
        close_held_ = true;
        return false;
    }
    // Whether a close would be held now, without asking for one.
    bool holds_closes() const noexcept { return phase_ != Phase::idle; }

    // A command has ended, its result shown: true when a close held during it is due now.
    bool command_ended() noexcept {
        phase_ = Phase::idle;
        return std::exchange(close_held_, false);
    }

    // Runs a chosen command, which shows its own result, unless a send is under way or its result
    // is still shown. True when a close held during it is due now.
    template <class Command>
    bool run_command(Command&& command) {
        if (!may_run_command()) return false;
        std::forward<Command>(command)();
        return command_ended();
    }

    // From its making until it goes, a send is under way; then its result is still to be shown.
    class SendUnderWay {
    public:
        explicit SendUnderWay(SendRules& rules) noexcept : rules_(rules) { rules_.send_started(); }
        ~SendUnderWay() { rules_.send_ended(); }
        SendUnderWay(const SendUnderWay&) = delete;
        SendUnderWay& operator=(const SendUnderWay&) = delete;

    private:
        SendRules& rules_;
    };

private:
    enum class Phase { idle, sending, showing_result };
    Phase phase_ = Phase::idle;
    bool close_held_ = false;
};

}  // namespace tarnel
