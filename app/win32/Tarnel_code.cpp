#include "app/win32/Tarnel_code.h"

#include "app/core/layout.h"
#include "app/win32/application.h"
#include "app/win32/control_ids.h"
#include "app/win32/dialogs.h"
#include "app/win32/running_send.h"
#include "app/win32/wide_text.h"
#include "messaging/received_text.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace tarnel {

namespace {

constexpr DWORD kWindowStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
constexpr DWORD kWindowExStyle = 0;

struct PlacedControl {
    int id;
    ControlPlace place;
};
constexpr PlacedControl kPlaces[] = {
    {TARNEL_ID_LABEL1, kLabel1Place}, {TARNEL_ID_SMS_SEND, kSmsSendPlace},       {TARNEL_ID_LABEL3, kLabel3Place},
    {TARNEL_ID_LABEL2, kLabel2Place}, {TARNEL_ID_SMS_RECIEVE, kSmsRecievePlace},
};

// The menu-bar titles, trailing blanks and all, in the system's character type.
const wchar_t* const kMenuBarTitles[] = {wide(kN1Caption), wide(kN2Caption), wide(kN5Caption)};

[[noreturn]] void raise_last_error(const char* what) {
    throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), what);
}

HWND make_control(HWND parent, DWORD ex_style, const wchar_t* kind, const wchar_t* text, DWORD style, int id) {
    const HWND made = CreateWindowExW(ex_style, kind, text, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | style, 0, 0, 0, 0,
                                      parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                      GetModuleHandleW(nullptr), nullptr);
    if (!made) raise_last_error("CreateWindowEx");
    return made;
}

HWND make_label(HWND parent, const wchar_t* text, int id) {
    return make_control(parent, 0, L"STATIC", text, SS_LEFT | SS_NOPREFIX, id);
}

HWND make_field(HWND parent, int id) {
    const HWND field = make_control(parent, WS_EX_CLIENTEDGE, L"EDIT", L"", WS_TABSTOP | ES_AUTOHSCROLL, id);
    SendMessageW(field, EM_SETLIMITTEXT, 0, 0);  // no limit of its own
    return field;
}

void register_window_class(HINSTANCE instance, WNDPROC procedure) {
    WNDCLASSEXW kind{};
    kind.cbSize = sizeof kind;
    kind.lpfnWndProc = procedure;
    kind.hInstance = instance;
    kind.hIcon = program_icon(SM_CXICON, SM_CYICON);
    kind.hIconSm = program_icon(SM_CXSMICON, SM_CYSMICON);
    kind.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    kind.hbrBackground = GetSysColorBrush(COLOR_APPWORKSPACE);
    kind.lpszClassName = TARNEL_MAIN_WINDOW_CLASS;
    if (!RegisterClassExW(&kind) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) raise_last_error("RegisterClassEx");
}

// Runs `work` once, as soon as a window of this thread shows, from whatever message loop runs
// then: a modal box's too, since the thread's timers reach their procedure from any loop. Not at
// all if none has shown before the end of the scope. One at a time, on the user-interface thread.
class WhenShown {
public:
    explicit WhenShown(std::function<void()> work) noexcept : work_(std::move(work)) {
        current_ = this;
        timer_ = SetTimer(nullptr, 0, USER_TIMER_MINIMUM, &WhenShown::tick);
    }
    ~WhenShown() {
        if (timer_) KillTimer(nullptr, timer_);
        current_ = nullptr;
    }
    WhenShown(const WhenShown&) = delete;
    WhenShown& operator=(const WhenShown&) = delete;

private:
    static bool thread_window_shown() {
        bool shown = false;
        EnumThreadWindows(
            GetCurrentThreadId(),
            [](HWND window, LPARAM found) -> BOOL {
                if (!IsWindowVisible(window)) return TRUE;
                *reinterpret_cast<bool*>(found) = true;
                return FALSE;
            },
            reinterpret_cast<LPARAM>(&shown));
        return shown;
    }

    static void CALLBACK tick(HWND, UINT, UINT_PTR timer, DWORD) {
        WhenShown* const self = current_;
        if (!self || timer != self->timer_ || !thread_window_shown()) return;
        KillTimer(nullptr, std::exchange(self->timer_, 0));
        self->work_();
    }

    static inline WhenShown* current_ = nullptr;
    std::function<void()> work_;  // must not throw: it runs under the system's own frames
    UINT_PTR timer_ = 0;
};

}  // namespace

TTarnel::TTarnel(HINSTANCE instance) {
    // The greeting first, and the window built while it is up: hidden until the greeting has gone,
    // the window owns none of the program's boxes, so the greeting needs nothing of it and shows
    // without waiting for it. Built from the greeting's own loop once the greeting shows; a greeting
    // answered sooner leaves it to be built after.
    bool built = false;
    std::exception_ptr build_error;
    const auto build_once = [&]() noexcept {
        if (std::exchange(built, true)) return;
        try {
            build(instance);
        } catch (...) {
            build_error = std::current_exception();
        }
    };
    {
        const WhenShown while_greeting(build_once);
        run_event_handler([this] { FormCreate(window_); });
    }
    build_once();
    if (build_error) std::rethrow_exception(build_error);
}

void TTarnel::build(HINSTANCE instance) {
    register_window_class(instance, &TTarnel::procedure);
    build_menu();
    // Unowned, so that the taskbar lists it and its thumbnail shows it, once it shows.
    window_ = CreateWindowExW(kWindowExStyle, TARNEL_MAIN_WINDOW_CLASS, wide(kCaption), kWindowStyle, CW_USEDEFAULT,
                              CW_USEDEFAULT, 0, 0, nullptr, MainMenu1, instance, this);
    if (!window_) {
        DestroyMenu(MainMenu1);
        raise_last_error("CreateWindowEx");
    }
    try {
        build_client_area();
        lay_out(GetDpiForWindow(window_));
    } catch (...) {
        DestroyWindow(window_);  // no destructor runs for a window not fully made
        throw;
    }
    place_centred();
    notification_area_.emplace(window_, [this] { bring_up(); });

    received_lines_.set_target(window_);
    received_lines_.set_sink([this](const LineHandOff::Batch& lines) { show_lines(lines); });
    IdTCPServer1.OnExecute = [this](TIdPeerThread& AThread) { IdTCPServer1Execute(AThread); };
    if (Application) Application->SetMainForm(window_);
}

// The receiver stops first, so no worker hands a line on any more, then the window goes; the
// members go after this body, the receiver before the hand-off.
TTarnel::~TTarnel() {
    try {
        IdTCPServer1.SetActive(false);
    } catch (...) {
        // At the end of the program there is nobody left to tell.
    }
    if (window_) DestroyWindow(window_);
}

void TTarnel::build_menu() {
    MainMenu1 = CreateMenu();
    N1 = CreatePopupMenu();
    N2 = CreatePopupMenu();
    N5 = CreatePopupMenu();
    if (!MainMenu1 || !N1 || !N2 || !N5) raise_last_error("CreateMenu");

    AppendMenuW(N1, MF_STRING, TARNEL_ID_N3, wide(kN3Caption));
    AppendMenuW(N1, MF_STRING | MF_GRAYED, TARNEL_ID_N4, wide(kN4Caption));
    AppendMenuW(N1, MF_STRING, TARNEL_ID_N9, wide(kN9Caption));
    AppendMenuW(N2, MF_STRING | MF_GRAYED, TARNEL_ID_IP1, wide(kIp1Caption));
    AppendMenuW(N2, MF_STRING | MF_GRAYED, TARNEL_ID_N6, wide(kN6Caption));
    AppendMenuW(N5, MF_STRING, TARNEL_ID_N7, wide(kN7Caption));
    AppendMenuW(N5, MF_STRING, TARNEL_ID_N8, wide(kN8Caption));

    const HMENU titles[] = {N1, N2, N5};
    for (int i = 0; i < 3; ++i)
        AppendMenuW(MainMenu1, MF_POPUP, reinterpret_cast<UINT_PTR>(titles[i]), kMenuBarTitles[i]);
}

void TTarnel::build_client_area() {
    // Each label just before its field: screen readers name a field by the label before it. The
    // first made lies on top, so sms_send lies above the rule, whose top rows are under it.
    const std::wstring rule(kRuleLength, L'_');
    Label1 = make_label(window_, wide(kSentLabel), TARNEL_ID_LABEL1);
    sms_send = make_field(window_, TARNEL_ID_SMS_SEND);
    Label3 = make_label(window_, rule.c_str(), TARNEL_ID_LABEL3);
    Label2 = make_label(window_, wide(kReceivedLabel), TARNEL_ID_LABEL2);
    sms_recieve = make_field(window_, TARNEL_ID_SMS_RECIEVE);
    EnableWindow(sms_recieve, FALSE);  // for its whole life: no focus, no typing, no copying
}

void TTarnel::lay_out(UINT dpi) {
    const int dots = static_cast<int>(dpi ? dpi : kLayoutDpi);
    const int text_height = mul_div(kLayoutTextHeight, dots, kLayoutDpi);
    // At another dots-per-inch setting the whole layout follows the text's height.
    const auto scaled = [&](int pixels) { return mul_div(pixels, text_height, kLayoutTextHeight); };

    OwnedFont font = window_font(mul_div(kFontPixelHeight, dots, kLayoutDpi));
    if (!font.get()) raise_last_error("CreateFont");
    font_ = std::move(font);
    // All three titles on one row of the client area's width, as the layout has them.
    menu_bar_titles_.fit(MainMenu1, kMenuBarTitles, static_cast<UINT>(dots), scaled(kClientWidth));
    DrawMenuBar(window_);
    menu_bar_titles_.settle(window_, MainMenu1);

    const HDC dc = GetDC(window_);
    const HGDIOBJ previous = SelectObject(dc, font_.get());
    for (const auto& [id, place] : kPlaces) {
        const HWND control = GetDlgItem(window_, id);
        SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font_.get()), FALSE);
        int width = scaled(place.width);
        int height = scaled(place.height);
        if (place.width == 0) {  // labels size themselves to their text
            const std::wstring text = window_text(control);
            SIZE extent{};
            GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &extent);
            width = extent.cx;
            height = extent.cy;
        }
        SetWindowPos(control, nullptr, scaled(place.left), scaled(place.top), width, height,
                     SWP_NOZORDER | SWP_NOACTIVATE);
        InvalidateRect(control, nullptr, TRUE);
    }
    SelectObject(dc, previous);
    ReleaseDC(window_, dc);

    // Fixed: the client area's size with the menu bar above it.
    const int client_width = scaled(kClientWidth);
    const int client_height = scaled(kClientHeight);
    RECT outer{0, 0, client_width, client_height};
    AdjustWindowRectExForDpi(&outer, kWindowStyle, TRUE, kWindowExStyle, dpi);
    SetWindowPos(window_, nullptr, 0, 0, outer.right - outer.left, outer.bottom - outer.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // A menu bar that takes two rows leaves less: the window grows by what is missing.
    RECT client{};
    GetClientRect(window_, &client);
    if (const int missing = client_height - (client.bottom - client.top); missing > 0)
        SetWindowPos(window_, nullptr, 0, 0, outer.right - outer.left, outer.bottom - outer.top + missing,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void TTarnel::place_centred() {
    // Centred on the whole desktop, all monitors together, never above or left of it.
    RECT outer{};
    GetWindowRect(window_, &outer);
    const int desktop_left = GetSystemMetrics(SM_XVIRTUALSCREEN);
    const int desktop_top = GetSystemMetrics(SM_YVIRTUALSCREEN);
    const int left = centred_offset(GetSystemMetrics(SM_CXVIRTUALSCREEN), static_cast<int>(outer.right - outer.left));
    const int top = centred_offset(GetSystemMetrics(SM_CYVIRTUALSCREEN), static_cast<int>(outer.bottom - outer.top));
    SetWindowPos(window_, nullptr, desktop_left + left, desktop_top + top, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

LRESULT CALLBACK TTarnel::procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
        auto* made = static_cast<TTarnel*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
        made->window_ = window;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(made));
    }
    auto* self = reinterpret_cast<TTarnel*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!self) return DefWindowProcW(window, message, wparam, lparam);
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        self->window_ = nullptr;
        return DefWindowProcW(window, message, wparam, lparam);
    }
    return self->handle(message, wparam, lparam);
}

LRESULT TTarnel::handle(UINT message, WPARAM wparam, LPARAM lparam) {
    if (notification_area_ && notification_area_->handle(message, wparam, lparam)) return 0;
    switch (message) {
    case WM_COMMAND:
        if (lparam == 0 && HIWORD(wparam) == 0) {  // a menu item
            on_choice(LOWORD(wparam));
            return 0;
        }
        break;
    case WM_CLOSE: on_close(); return 0;
    case WM_MEASUREITEM:
        if (auto* item = reinterpret_cast<MEASUREITEMSTRUCT*>(lparam); item->CtlType == ODT_MENU) {
            menu_bar_titles_.measure(*item);
            return TRUE;
        }
        break;
    case WM_DRAWITEM:
        if (const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lparam); item->CtlType == ODT_MENU) {
            menu_bar_titles_.draw(*item);
            return TRUE;
        }
        break;
    case WM_SETFOCUS: SetFocus(sms_send); return 0;
    case WM_ACTIVATE:
        // The user has come back: the taskbar entry stops flashing.
        if (LOWORD(wparam) != WA_INACTIVE) flash_taskbar_entry(FLASHW_STOP);
        break;
    case WM_ACTIVATEAPP:
        // The user has come to the program, to this window or a box of its own.
        if (wparam && notification_area_) notification_area_->user_came_back();
        break;
    case WM_DESTROY:
        if (notification_area_) notification_area_->remove();  // never an icon after the program
        break;
    case WM_CTLCOLORSTATIC:
        // Labels on the window's background; the disabled field keeps its own greyed look.
        if (is_label(reinterpret_cast<HWND>(lparam))) {
            const HDC dc = reinterpret_cast<HDC>(wparam);
            SetBkColor(dc, GetSysColor(COLOR_APPWORKSPACE));
            SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
            return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_APPWORKSPACE));
        }
        break;
    case WM_SETCURSOR:
        if (busy_cursor_shown()) {
            SetCursor(LoadCursorW(nullptr, IDC_WAIT));
            return TRUE;
        }
        break;
    case WM_DPICHANGED: {
        run_event_handler([&] { lay_out(HIWORD(wparam)); });
        const auto* suggested = reinterpret_cast<const RECT*>(lparam);
        SetWindowPos(window_, nullptr, suggested->left, suggested->top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    case LineHandOff::kLinesDue: received_lines_.lines_due(); return 0;
    case WM_TIMER:
        if (wparam == LineHandOff::kHeldBackTimer) {
            received_lines_.held_back_ended();
            return 0;
        }
        break;
    default: break;
    }
    return DefWindowProcW(window_, message, wparam, lparam);
}

bool TTarnel::is_label(HWND control) const noexcept {
    return control == Label1 || control == Label2 || control == Label3;
}

void TTarnel::set_item_enabled(UINT item, bool enabled) {
    EnableMenuItem(MainMenu1, item, MF_BYCOMMAND | (enabled ? MF_ENABLED : MF_GRAYED));
}

void TTarnel::on_choice(UINT item) {
    // Input is held while a send runs, but a choice can still come another way (a message posted
    // by another program): no command runs during a send, and no disabled item runs at all.
    const UINT state = GetMenuState(MainMenu1, item, MF_BYCOMMAND);
    if (state == static_cast<UINT>(-1) || (state & (MF_GRAYED | MF_DISABLED))) return;
    void (TTarnel::*handler)(HWND) = nullptr;
    switch (item) {
    case TARNEL_ID_N3: handler = &TTarnel::N3Click; break;
    case TARNEL_ID_N4: handler = &TTarnel::N4Click; break;
    case TARNEL_ID_N9: handler = &TTarnel::N9Click; break;
    default: return;  // items without a handler do nothing
    }
    // A close asked for during a send, once the send's result has been shown.
    if (send_rules_.run_command([&] { run_event_handler([&] { (this->*handler)(window_); }); })) on_close();
}

void TTarnel::on_close() {
    // Not input, so it comes during a send too; it takes effect once the send's result has been shown.
    close_main_window(*this, send_rules_, [this](TCloseAction& action) {
        return run_event_handler([&] { FormClose(window_, action); });
    });
}

void TTarnel::show_lines(const LineHandOff::Batch& lines) {
    // The field would end up showing the last line of the batch: only that one is set.
    const std::wstring shown = wide_from_u16(received_text(lines.back()));
    run_event_handler([&] {
        SetWindowTextW(sms_recieve, shown.c_str());
        SendMessageW(sms_recieve, EM_SETSEL, 0, 0);  // a long line shows from its first character
    });
    // This window or a box of the program's own is active.
    const bool user_at_program = GetAncestor(GetForegroundWindow(), GA_ROOTOWNER) == GetAncestor(window_, GA_ROOTOWNER);
    if (user_at_program) arrival_announcement_.announce(sms_recieve, shown);
    notification_area_->line_shown(shown, user_at_program);
    // Behind other programs only: the window's taskbar entry and its caption flash until the user
    // comes back to the window.
    if (!user_at_program) {
        flash_taskbar_entry(FLASHW_TRAY | FLASHW_TIMER);
        FLASHWINFO caption{sizeof caption, window_, FLASHW_CAPTION | FLASHW_TIMERNOFG, 0, 0};
        FlashWindowEx(&caption);
    }
}

void TTarnel::flash_taskbar_entry(DWORD how) const {
    FLASHWINFO flash{sizeof flash, window_, how, 0, 0};
    FlashWindowEx(&flash);
}

void TTarnel::bring_up() {
    const HWND program = GetAncestor(window_, GA_ROOTOWNER);
    const HWND top = GetLastActivePopup(program);
    SetForegroundWindow(top && top != program && IsWindowEnabled(top) ? top : window_);
}

void TTarnel::FormCreate(HWND /*Sender*/) { show_message(box_owner(), wide(kGreeting)); }

void TTarnel::FormClose(HWND /*Sender*/, TCloseAction& Action) { form_close(IdTCPServer1, Action); }

void TTarnel::IdTCPServer1Execute(TIdPeerThread& AThread) { hand_on_next_line(AThread, received_lines_); }

void TTarnel::N3Click(HWND /*Sender*/) { turn_on(*this, IdTCPServer1, server_ip); }

// Off this thread, so that the window goes on repainting and answering the system, and lines go
// on reaching the received field, however long the lookup and connect take.
void TTarnel::N4Click(HWND /*Sender*/) { send_message(*this, send_rules_, IdTCPClient1, server_ip); }

void TTarnel::N9Click(HWND /*Sender*/) { exit_program(*this, IdTCPServer1); }

std::u16string TTarnel::input_box(std::u16string_view caption, std::u16string_view prompt,
                                  std::u16string_view default_text) {
    return u16_from_wide(
        tarnel::input_box(window_, wide_from_u16(caption), wide_from_u16(prompt), wide_from_u16(default_text)));
}

void TTarnel::show_error_dialog(std::u16string_view text) { tarnel::show_error_dialog(window_, wide_from_u16(text)); }

std::u16string TTarnel::outgoing_text() { return u16_from_wide(window_text(sms_send)); }

void TTarnel::show_messaging_state(MessagingState state) {
    const bool on = state == MessagingState::on;
    set_item_enabled(TARNEL_ID_N3, !on);
    set_item_enabled(TARNEL_ID_N4, on);
    set_item_enabled(TARNEL_ID_IP1, on);
}

void TTarnel::wait_off_ui_thread(const std::function<void()>& work) { tarnel::wait_off_ui_thread(work); }

void TTarnel::request_end() { Application->Terminate(); }

bool TTarnel::end_requested() const { return !Application || Application->Terminated(); }

}  // namespace tarnel
