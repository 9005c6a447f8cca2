#pragma once
// The main window: the two message fields, the menu, the receiver and the sender.

#include "app/core/commands.h"
#include "app/core/server_ip.h"
#include "app/win32/arrival_announcement.h"
#include "app/win32/line_hand_off.h"
#include "app/win32/menu_bar_titles.h"
#include "app/win32/notification_area.h"
#include "app/win32/window_font.h"
#include "messaging/tcp_client.h"
#include "messaging/tcp_server.h"

#include <optional>
#include <string>
#include <string_view>
#include <windows.h>

namespace tarnel {

// The window draws and routes; the commands' rules are the core's, and what they ask of the
// window it does as their CommandsUi.
class TTarnel : private CommandsUi {
    // Declared first, so it goes last: it outlives the receiver, whose workers hand lines to it.
    LineHandOff received_lines_;

public:
    // Runs FormCreate (the greeting) to its end, and builds the window, still invisible, while it is up.
    explicit TTarnel(HINSTANCE instance);
    ~TTarnel();
    TTarnel(const TTarnel&) = delete;
    TTarnel& operator=(const TTarnel&) = delete;

    HWND Handle() const noexcept { return window_; }

    HMENU MainMenu1 = nullptr;
    HMENU N1 = nullptr;
    TIdTCPClient IdTCPClient1;
    TIdTCPServer IdTCPServer1;
    HMENU N2 = nullptr;
    HWND sms_send = nullptr;
    HWND Label1 = nullptr;
    HWND Label2 = nullptr;
    HWND sms_recieve = nullptr;
    HWND Label3 = nullptr;
    HMENU N5 = nullptr;

    void N3Click(HWND Sender);
    // On a worker of the receiver: never touches a window, never waits for the window.
    void IdTCPServer1Execute(TIdPeerThread& AThread);
    void FormClose(HWND Sender, TCloseAction& Action);
    void N4Click(HWND Sender);
    void N9Click(HWND Sender);
    void FormCreate(HWND Sender);

    // Whether a send command is waiting for its send to end.
    bool SendUnderWay() const noexcept { return send_rules_.sending(); }

private:
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);

    // The window, its menu, its controls and their layout, hidden.
    void build(HINSTANCE instance);
    void build_menu();
    void build_client_area();
    // Font, controls and outer size for the window's dots per inch.
    void lay_out(UINT dpi);
    void place_centred();
    void on_choice(UINT item);
    void on_close();
    void show_lines(const LineHandOff::Batch& lines);
    void flash_taskbar_entry(DWORD how) const;
    // The program to the front: a box of its own while one is up, else this window.
    void bring_up();
    bool is_label(HWND control) const noexcept;
    void set_item_enabled(UINT item, bool enabled);

    // What the commands ask of this window.
    std::u16string input_box(std::u16string_view caption, std::u16string_view prompt,
                             std::u16string_view default_text) override;
    void show_error_dialog(std::u16string_view text) override;
    std::u16string outgoing_text() override;
    void show_messaging_state(MessagingState state) override;
    void wait_off_ui_thread(const std::function<void()>& work) override;
    void request_end() override;
    bool end_requested() const override;

    HWND window_ = nullptr;
    OwnedFont font_;
    MenuBarTitles menu_bar_titles_;
    // For a line that arrives while the program is not active; once the window exists.
    std::optional<NotificationArea> notification_area_;
    ArrivalAnnouncement arrival_announcement_;
    // The send's rules: no command during it, a close held until its result has been shown.
    SendRules send_rules_;
};

}  // namespace tarnel
