#pragma once
// The menu commands and the main window's close, once for every window of the program. A window
// draws, routes its events here, and does what a command asks of it through CommandsUi; the
// receiver and sender are the window's own (any type with the receiver's DefaultPort and
// SetActive, and a sender that `deliver_sms` takes).

#include "app/core/send_rules.h"
#include "app/core/texts.h"
#include "messaging/cp1251.h"
#include "messaging/tcp_client.h"
#include "messaging/utf8.h"

#include <functional>
#include <string>
#include <string_view>

namespace tarnel {

// What a window's close handler may set: caNone keeps the window open.
enum TCloseAction { caNone, caHide, caFree, caMinimize };

// Off: turn-on can be chosen, send and "ip сервера" cannot. On: the other way round.
enum class MessagingState { off, on };

// What the commands need of the window that runs them. All of it on the user-interface thread.
class CommandsUi {
public:
    // The address input box, modal: OK gives the text as typed, Cancel, Esc and the close button
    // give `default_text`.
    virtual std::u16string input_box(std::u16string_view caption, std::u16string_view prompt,
                                     std::u16string_view default_text) = 0;
    // The error dialog, modal: caption "Error", the stop icon, one "OK".
    virtual void show_error_dialog(std::u16string_view text) = 0;
    // The outgoing field's text.
    virtual std::u16string outgoing_text() = 0;
    // The enabled flags of "Включить", "Отправить сообщение" and "ip сервера" for `state`.
    virtual void show_messaging_state(MessagingState state) = 0;
    // Runs `work` on a thread of its own and returns once it has ended, raising the error it
    // raised. Meanwhile the window repaints, answers the desktop and takes lines, while its input
    // is held by the rule of held_input.h: applied after a send that succeeded, dropped after
    // one that failed.
    virtual void wait_off_ui_thread(const std::function<void()>& work) = 0;
    // Posts the end request and returns at once; the loop ends after what was queued before it.
    virtual void request_end() = 0;
    // Whether the end has been requested already (or there is no loop to end).
    virtual bool end_requested() const = 0;

protected:
    ~CommandsUi() = default;
};

// The turn-on command. The address is stored before the receiver starts, so a start that fails
// still leaves it, with the menu as it was (Off). It is kept as typed, in UTF-8: a host name is
// looked up in Unicode, so a Cyrillic computer name is found whatever the system's code page.
template <class Receiver>
void turn_on(CommandsUi& ui, Receiver& receiver, std::string& server_ip) {
    server_ip = utf8_from_utf16(ui.input_box(kAddressCaption, kAddressPrompt, kDefaultServerAddress));
    receiver.DefaultPort = sms_port;
    receiver.SetActive(true);
    ui.show_messaging_state(MessagingState::on);
}

// The send command: an empty field is refused with the error dialog and no connection; any other
// text, blanks alone included, goes to `deliver_sms` off the user-interface thread, to the
// address as it stands now. The field, the menu and the address stay as they are.
template <class Sender>
void send_message(CommandsUi& ui, SendRules& rules, Sender& sender, const std::string& server_ip) {
    const std::u16string text = ui.outgoing_text();
    if (text.empty()) {
        ui.show_error_dialog(kEmptyMessageError);
        return;
    }
    const std::string host = server_ip;
    const std::string bytes = to_cp1251(text);
    const SendRules::SendUnderWay under_way(rules);
    ui.wait_off_ui_thread([&] { deliver_sms(sender, host, bytes); });
}

// The exit command: the receiver stops, then the end is requested. A stop that fails ends the
// command there, and the program keeps running; the close handler never runs on this path.
template <class Receiver>
void exit_program(CommandsUi& ui, Receiver& receiver) {
    receiver.SetActive(false);
    ui.request_end();
}

// The close handler: the receiver stops (nothing when it never ran). The action stays.
template <class Receiver>
void form_close(Receiver& receiver, TCloseAction& /*action*/) {
    receiver.SetActive(false);
}

// The receiver's handler, on a connection's worker: the next non-blank line goes to the window's
// hand-off (LineQueue::push) without waiting for the window. A line that finds the queue full
// waits for room until a stop closes the connection, which wakes it at once (room for another is
// never made by closing one that holds a line); a peer that has merely finished still gets it in.
template <class PeerThread, class HandOff>
void hand_on_next_line(PeerThread& AThread, HandOff& received_lines) {
    constexpr int kReadAttempts = 2147483647;
    auto& connection = AThread.Connection();
    received_lines.push(connection.ReadNonBlankLine(kReadAttempts), connection.StopToken());
}

// Closing the main window, by whatever way it comes. During a send, or while its result shows,
// the close waits (SendRules). After the exit command the program is ending already and the
// close handler does not run. Otherwise `run_form_close(action)` runs the close handler at the
// handler's boundary (true when it ended well); a failure ends the close there, with the window
// open, and so does caNone. The window is never hidden here: it goes at the end of the program.
template <class RunFormClose>
void close_main_window(CommandsUi& ui, SendRules& rules, RunFormClose&& run_form_close) {
    if (!rules.close_goes_ahead()) return;
    if (ui.end_requested()) return;
    TCloseAction action = caHide;
    if (!std::forward<RunFormClose>(run_form_close)(action)) return;
    if (action != caNone) ui.request_end();
}

}  // namespace tarnel
