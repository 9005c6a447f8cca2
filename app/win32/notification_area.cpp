#include "app/win32/notification_area.h"

#include "app/core/texts.h"
#include "app/win32/application.h"
#include "app/win32/wide_text.h"

#include <algorithm>
#include <chrono>
#include <cwchar>
#include <utility>

namespace tarnel {

namespace {

void copy_text(wchar_t* to, std::size_t room, std::wstring_view text) {
    const std::size_t length = std::min(text.size(), room - 1);
    std::wmemcpy(to, text.data(), length);
    to[length] = L'\0';
}

}  // namespace

BOOL NotificationArea::system_shell(DWORD message, NOTIFYICONDATAW& data) noexcept {
    using ShellNotifyIcon = BOOL(WINAPI*)(DWORD, PNOTIFYICONDATAW);
    // Kept for the program's lifetime, as a system library loaded once may be.
    static const ShellNotifyIcon shell_notify_icon = [] {
        const HMODULE shell = LoadLibraryExW(L"shell32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        return shell ? reinterpret_cast<ShellNotifyIcon>(reinterpret_cast<void*>(GetProcAddress(shell, "Shell_NotifyIconW")))
                     : nullptr;
    }();
    return shell_notify_icon ? shell_notify_icon(message, &data) : FALSE;
}

NotificationArea::NotificationArea(HWND window, std::function<void()> bring_up, Shell shell)
    : window_(window),
      bring_up_(std::move(bring_up)),
      shell_(std::move(shell)),
      taskbar_created_(RegisterWindowMessageW(L"TaskbarCreated")) {}

NotificationArea::~NotificationArea() {
    remove();
    if (small_icon_) DestroyIcon(small_icon_);
    if (large_icon_) DestroyIcon(large_icon_);
}

NOTIFYICONDATAW NotificationArea::icon_data() const {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = window_;
    data.uID = kIconId;
    return data;
}

void NotificationArea::line_shown(const std::wstring& text, bool user_at_program) {
    notices_.line_shown(u16_from_wide(text), user_at_program);
    show_due();
}

void NotificationArea::show_due() {
    KillTimer(window_, kDueTimer);
    if (const auto text = notices_.take_due(ArrivalNotices::Clock::now())) {
        const bool shown = show(*text);
        notices_.answered();  // the call is made when it returns
        if (!shown) notices_.gone();
    }
    wake_when_due();
}

void NotificationArea::wake_when_due() {
    const auto due = notices_.due_at();
    if (!due) return;
    const auto now = ArrivalNotices::Clock::now();
    const auto wait = *due <= now ? std::chrono::milliseconds(1) : std::chrono::ceil<std::chrono::milliseconds>(*due - now);
    SetTimer(window_, kDueTimer, static_cast<UINT>(std::max<long long>(1, wait.count())), nullptr);
}

bool NotificationArea::show(const std::u16string& text) {
    shown_text_ = text;
    // Loaded at the first notification, not at the program's start.
    if (!small_icon_) small_icon_ = program_icon(SM_CXSMICON, SM_CYSMICON);
    if (!large_icon_) large_icon_ = program_icon(SM_CXICON, SM_CYICON);
    NOTIFYICONDATAW data = icon_data();
    data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_INFO;
    data.uCallbackMessage = kIconMessage;
    data.hIcon = small_icon_;
    copy_text(data.szTip, std::size(data.szTip), wide(kTitle));
    copy_text(data.szInfoTitle, std::size(data.szInfoTitle), wide(kTitle));
    copy_text(data.szInfo, std::size(data.szInfo), wide_from_u16(cut_to_fit(text, kTextRoom)));
    // The program's own icon, the large one, as the toast shows it; Windows's own sound, and
    // nothing during the new user's first hour, in Focus Assist or a presentation.
    data.dwInfoFlags = NIIF_USER | NIIF_LARGE_ICON | NIIF_RESPECT_QUIET_TIME;
    data.hBalloonIcon = large_icon_;
    // An icon that Explorer lost (it restarted, or the icon was taken away from outside) is made again.
    if (icon_added_ && shell_(NIM_MODIFY, data)) return true;
    icon_added_ = shell_(NIM_ADD, data);
    if (!icon_added_) return false;
    NOTIFYICONDATAW version = icon_data();
    version.uVersion = NOTIFYICON_VERSION_4;
    shell_(NIM_SETVERSION, version);
    return true;
}

void NotificationArea::user_came_back() {
    notices_.user_came_back();
    remove();
}

void NotificationArea::remove() {
    KillTimer(window_, kDueTimer);
    if (!std::exchange(icon_added_, false)) return;
    NOTIFYICONDATAW data = icon_data();
    shell_(NIM_DELETE, data);
}

bool NotificationArea::handle(UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_TIMER && wparam == kDueTimer) {
        show_due();
        return true;
    }
    if (message == taskbar_created_ && taskbar_created_ != 0) {
        // The new Explorer has no icon of ours: shown again if it is still due or showing.
        const bool again = icon_added_;
        icon_added_ = false;
        if (again && !show(shown_text_)) notices_.gone();
        return true;
    }
    if (message != kIconMessage) return false;
    // NOTIFYICON_VERSION_4 puts the event in the low word; earlier versions send it whole.
    switch (LOWORD(lparam)) {
    case NIN_BALLOONUSERCLICK:
    case NIN_SELECT:
    case NIN_KEYSELECT:
    case WM_LBUTTONUP:
        if (bring_up_) bring_up_();
        break;
    case NIN_BALLOONTIMEOUT:
        // Gone by itself: the icon goes too, unless a newer line is still due.
        notices_.gone();
        if (!notices_.active()) remove();
        break;
    default: break;
    }
    return true;
}

}  // namespace tarnel
