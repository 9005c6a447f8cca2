#pragma once
// A send as the main window runs it: the lookup, connect and write on a thread of their own while
// the window waits, repainting and answering the desktop but taking no input; the busy cursor
// once the wait is long; no command meanwhile; and a close asked for meanwhile, by whatever way
// it comes, taken up once the send's result has been shown.

#include "app/core/send_rules.h"

#include <chrono>
#include <functional>
#include <memory>

class QWidget;

namespace tarnel {

class RunningSend {
public:
    // For `window`, which it closes (as close() does) when a close held during a send is due.
    explicit RunningSend(QWidget& window);
    ~RunningSend();
    RunningSend(const RunningSend&) = delete;
    RunningSend& operator=(const RunningSend&) = delete;

    bool sending() const noexcept { return rules_.sending(); }
    // The rules themselves, for the commands: the send command marks its send under way.
    SendRules& rules() noexcept { return rules_; }

    // Runs a chosen command, which shows its own result, unless a send is under way; then a close
    // held during it.
    void run_command(const std::function<void()>& command);

    // For the window's close handling: false when the close is held until after the send.
    bool close_goes_ahead() noexcept { return rules_.close_goes_ahead(); }

    // Runs `work` (the send itself, marked under way by the command) on a new thread and returns
    // once it has ended, raising the error it raised. Keys and clicks meanwhile are held, in
    // order, and reach the window after the return; after an error, none does (held_input.h).
    // The thread is always joined before the return, also when the program's loop is ended early.
    void run_off_ui_thread(const std::function<void()>& work);

    std::chrono::milliseconds busy_cursor_delay = kBusyCursorDelay;

private:
    class HeldDesktopCloses;

    QWidget& window_;
    SendRules rules_;
    std::unique_ptr<HeldDesktopCloses> desktop_closes_;
};

}  // namespace tarnel
