#pragma once
// The notification of a line that arrives while the program is not active, through the
// notification area: a balloon of the program's icon, which Windows 10 and 11 show as a toast
// under the program's name. The icon is there only while a notification is due or showing; when
// and with which line follow the rules both windows share (app/core/arrival_notices.h).

#include "app/core/arrival_notices.h"

#include <cstddef>
#include <functional>
#include <string>
#include <windows.h>
#include <shellapi.h>

namespace tarnel {

class NotificationArea {
public:
    // The icon's messages to the window, the window's timer for a notification due later, and
    // the icon's number among the window's.
    static constexpr UINT kIconMessage = WM_APP + 2;
    static constexpr UINT_PTR kDueTimer = 2;
    static constexpr UINT kIconId = 1;
    // What a balloon's text holds: szInfo less its terminating NUL.
    static constexpr std::size_t kTextRoom = sizeof(NOTIFYICONDATAW::szInfo) / sizeof(wchar_t) - 1;

    // Shell_NotifyIconW, or a test's stand-in for it.
    using Shell = std::function<BOOL(DWORD message, NOTIFYICONDATAW& data)>;
    // The system's is looked up at its first use: shell32 and what it loads cost the start time
    // and are wanted only once a line arrives unseen. FALSE where it cannot be had.
    static BOOL system_shell(DWORD message, NOTIFYICONDATAW& data) noexcept;

    // `window` gets the icon's messages and the timer (it passes them to handle()); `bring_up`
    // brings the program to the front.
    NotificationArea(HWND window, std::function<void()> bring_up, Shell shell = &NotificationArea::system_shell);
    // The icon goes with the program.
    ~NotificationArea();
    NotificationArea(const NotificationArea&) = delete;
    NotificationArea& operator=(const NotificationArea&) = delete;

    // The text the window now shows for a received line; `user_at_program`: one of the
    // program's windows is active. A failure of the notification area is left unsaid.
    void line_shown(const std::wstring& text, bool user_at_program);
    // The user came to the program: the notification and the icon go.
    void user_came_back();
    // The window's messages this takes: the icon's, the timer's, and Explorer's TaskbarCreated,
    // after which a notification still due or showing is shown again. True when taken.
    bool handle(UINT message, WPARAM wparam, LPARAM lparam);
    // The icon goes now, with whatever it shows (the window is going).
    void remove();

private:
    void show_due();
    void wake_when_due();
    bool show(const std::u16string& text);
    NOTIFYICONDATAW icon_data() const;

    HWND window_;
    std::function<void()> bring_up_;
    Shell shell_;
    const UINT taskbar_created_;
    HICON small_icon_ = nullptr;
    HICON large_icon_ = nullptr;
    ArrivalNotices notices_;
    bool icon_added_ = false;
    std::u16string shown_text_;
};

}  // namespace tarnel
