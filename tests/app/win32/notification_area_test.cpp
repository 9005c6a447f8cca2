// The notification of a line that arrives while the program is not active, against a stand-in
// for the notification area that records every call: its fields, the pace over a burst, the
// withdrawal when the user comes back, the icon's end; and the spoken arrival's calls. A console
// program run under wine; exit code 0 when every case held.
#include "app/win32/arrival_announcement.h"
#include "app/win32/notification_area.h"
#include "app/win32/wide_text.h"

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using tarnel::NotificationArea;

int failures = 0;

void expect(bool held, const std::wstring& what) {
    std::printf("%s: %s\n", held ? "ok" : "FAILED", tarnel::utf8_from_wide(what).c_str());
    if (!held) ++failures;
}

struct Call {
    DWORD message;
    NOTIFYICONDATAW data;
    std::wstring info() const { return data.szInfo; }
};

// The window the icon talks to, hidden, with the notification area under test.
class Fixture {
public:
    explicit Fixture(bool shell_works = true) {
        WNDCLASSW kind{};
        kind.lpfnWndProc = &Fixture::procedure;
        kind.hInstance = GetModuleHandleW(nullptr);
        kind.lpszClassName = L"TarnelNotificationAreaTest";
        RegisterClassW(&kind);
        // Message-only: the tests run without a display.
        window = CreateWindowExW(0, kind.lpszClassName, L"test", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, kind.hInstance,
                                 nullptr);
        if (!window) std::printf("FAILED: no window for the icon's messages (error %lu)\n", GetLastError());
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        area.emplace(
            window, [this] { ++brought_up; },
            [this, shell_works](DWORD message, NOTIFYICONDATAW& data) {
                calls.push_back({message, data});
                return shell_works ? TRUE : FALSE;
            });
    }
    ~Fixture() {
        area.reset();
        DestroyWindow(window);
    }
    Fixture(const Fixture&) = delete;
    Fixture& operator=(const Fixture&) = delete;

    // Handles the window's messages for `time`.
    void run_for(std::chrono::milliseconds time) {
        const auto until = std::chrono::steady_clock::now() + time;
        while (std::chrono::steady_clock::now() < until) {
            MSG message;
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
            std::this_thread::sleep_for(5ms);
        }
    }

    std::vector<Call> shown() const {
        std::vector<Call> found;
        for (const Call& call : calls)
            if ((call.message == NIM_ADD || call.message == NIM_MODIFY) && (call.data.uFlags & NIF_INFO)) found.push_back(call);
        return found;
    }
    int count(DWORD message) const {
        int n = 0;
        for (const Call& call : calls) n += call.message == message;
        return n;
    }

    HWND window = nullptr;
    std::optional<NotificationArea> area;
    std::vector<Call> calls;
    int brought_up = 0;

private:
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
        auto* self = reinterpret_cast<Fixture*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (self && self->area && self->area->handle(message, wparam, lparam)) return 0;
        return DefWindowProcW(window, message, wparam, lparam);
    }
};

void a_line_behind_adds_the_icon_with_its_balloon() {
    Fixture f;
    f.area->line_shown(L"seen at once", true);
    expect(f.calls.empty(), L"no call for a line the user sees");
    f.area->line_shown(L"Привет, Фенро!", false);
    expect(f.calls.size() == 2 && f.calls[0].message == NIM_ADD && f.calls[1].message == NIM_SETVERSION,
           L"the icon is added with its balloon, then told the version of its messages");
    if (f.calls.size() < 2) return;
    const NOTIFYICONDATAW& added = f.calls[0].data;
    expect(added.cbSize == sizeof(NOTIFYICONDATAW) && added.hWnd == f.window && added.uID == NotificationArea::kIconId,
           L"the icon is the window's");
    expect(added.uFlags == (NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_INFO), L"message, icon, tip and balloon");
    expect(added.uCallbackMessage == NotificationArea::kIconMessage, L"its messages come to the window");
    expect(std::wstring(added.szInfoTitle) == L"Tarnel" && std::wstring(added.szTip) == L"Tarnel", L"titled Tarnel");
    expect(std::wstring(added.szInfo) == L"Привет, Фенро!", L"the line's text");
    expect(added.dwInfoFlags == (NIIF_USER | NIIF_LARGE_ICON | NIIF_RESPECT_QUIET_TIME),
           L"the program's own large icon, quiet time respected, the system's own sound");
    expect(added.hIcon != nullptr && added.hBalloonIcon != nullptr && added.hIcon != added.hBalloonIcon,
           L"the program's icon, small in the area, large in the balloon");
    expect(f.calls[1].data.uVersion == NOTIFYICON_VERSION_4, L"version 4");
}

void a_long_line_is_cut_to_what_the_balloon_holds() {
    Fixture f;
    const std::wstring line(300, L'ж');
    f.area->line_shown(line, false);
    const std::vector<Call> shown = f.shown();
    expect(shown.size() == 1 && shown[0].info() == std::wstring(254, L'ж') + L"…",
           L"254 characters and an ellipsis: the balloon's 255 in all");
}

// 50 lines a second for 2 s: one balloon at once, then one a second at most, the last with the
// burst's last line.
void a_burst_makes_a_balloon_a_second_ending_on_its_last_line() {
    Fixture f;
    constexpr int kLines = 100;
    const auto start = std::chrono::steady_clock::now();
    for (int n = 1; n <= kLines; ++n) {
        f.area->line_shown(L"line " + std::to_wstring(n), false);
        const auto next = start + n * 20ms;
        f.run_for(std::chrono::duration_cast<std::chrono::milliseconds>(next - std::chrono::steady_clock::now()));
    }
    f.run_for(1500ms);
    const std::vector<Call> shown = f.shown();
    expect(!shown.empty() && shown.size() <= 4, L"at most one balloon a second, not " + std::to_wstring(shown.size()));
    expect(!shown.empty() && shown.back().info() == L"line " + std::to_wstring(kLines), L"the last balloon has the last line");
    expect(f.count(NIM_ADD) == 1, L"one icon, its balloon replaced");
}

void coming_back_takes_the_icon_away_and_the_window_end_too() {
    Fixture f;
    f.area->line_shown(L"missed", false);
    f.area->line_shown(L"missed too, still due", false);
    f.area->user_came_back();
    expect(f.count(NIM_DELETE) == 1, L"coming back takes the icon away");
    f.run_for(1500ms);
    expect(f.shown().size() == 1, L"the line due when the user came back is not shown");
    f.area->user_came_back();
    expect(f.count(NIM_DELETE) == 1, L"no icon, nothing to take away");

    f.area->line_shown(L"another", false);
    f.run_for(1200ms);
    expect(f.count(NIM_ADD) == 2, L"the next line behind adds the icon again");
    f.area.reset();
    expect(f.count(NIM_DELETE) == 2, L"the icon goes with the program");

    Fixture never;
    never.area.reset();
    expect(never.calls.empty(), L"no icon ever: no call at the end");
}

void clicks_bring_the_window_up_and_a_timeout_takes_the_icon_away() {
    Fixture f;
    f.area->line_shown(L"click me", false);
    const auto icon_event = [&](UINT event) {
        SendMessageW(f.window, NotificationArea::kIconMessage, 0, MAKELPARAM(event, NotificationArea::kIconId));
    };
    icon_event(NIN_BALLOONUSERCLICK);
    expect(f.brought_up == 1, L"a click on the balloon brings the window up");
    icon_event(NIN_SELECT);
    expect(f.brought_up == 2, L"a click on the icon brings the window up");
    icon_event(WM_MOUSEMOVE);
    expect(f.brought_up == 2 && f.count(NIM_DELETE) == 0, L"a mouse over it does nothing");
    icon_event(NIN_BALLOONTIMEOUT);
    expect(f.count(NIM_DELETE) == 1, L"the balloon gone by itself takes the icon with it");
}

void explorer_restarting_shows_a_pending_one_again() {
    Fixture f;
    const UINT taskbar_created = RegisterWindowMessageW(L"TaskbarCreated");
    SendMessageW(f.window, taskbar_created, 0, 0);
    expect(f.calls.empty(), L"no notification, no icon after Explorer restarts");
    f.area->line_shown(L"shown again", false);
    SendMessageW(f.window, taskbar_created, 0, 0);
    const std::vector<Call> shown = f.shown();
    expect(shown.size() == 2 && shown[1].message == NIM_ADD && shown[1].info() == L"shown again",
           L"the new Explorer gets the icon and its balloon again");
}

void a_failing_notification_area_is_harmless() {
    Fixture f(false);
    f.area->line_shown(L"nobody shows it", false);
    f.run_for(1200ms);
    f.area->line_shown(L"tried again", false);
    expect(f.count(NIM_ADD) == 2 && f.count(NIM_SETVERSION) == 0, L"each due line tries to add the icon");
    f.area->user_came_back();
    f.area.reset();
    expect(f.count(NIM_DELETE) == 0, L"no icon was added: none is deleted");
}

// The spoken arrival, against stand-ins for the system's functions.
struct Spoken {
    int kind, processing;
    std::wstring text, activity;
};
std::vector<Spoken> spoken;
HWND provider_window = nullptr;
int released = 0;

void announcement_calls() {
    tarnel::ArrivalAnnouncement::Functions fake;
    fake.host_provider = [](HWND window, void** provider) -> HRESULT {
        provider_window = window;
        *provider = &provider_window;
        return S_OK;
    };
    fake.raise = [](void* provider, int kind, int processing, BSTR text, BSTR activity) -> HRESULT {
        if (provider == &provider_window) spoken.push_back({kind, processing, text, activity});
        return S_OK;
    };
    fake.allocate_text = [](const OLECHAR* text) -> BSTR { return _wcsdup(text); };
    fake.free_text = [](BSTR text) { std::free(text); };
    fake.release = [](void*) { ++released; };
    tarnel::ArrivalAnnouncement announcement(fake);
    const HWND field = reinterpret_cast<HWND>(0x1234);
    announcement.announce(field, L"первая");
    announcement.announce(field, L"вторая");
    expect(spoken.size() == 2 && spoken[0].text == L"первая" && spoken[1].text == L"вторая", L"each line spoken, in turn");
    expect(provider_window == field && released == 2, L"through the field's own provider, released after");
    expect(!spoken.empty() && spoken[0].kind == 4 && spoken[0].processing == 2 && !spoken[0].activity.empty(),
           L"politely: every one queued after what is being said");

    tarnel::ArrivalAnnouncement::Functions missing = fake;
    missing.raise = nullptr;
    tarnel::ArrivalAnnouncement without(missing);
    without.announce(field, L"nobody says it");
    expect(spoken.size() == 2, L"where the system lacks the function, nothing happens");

    tarnel::ArrivalAnnouncement system;
    system.announce(GetDesktopWindow(), L"the system's, whatever this one has");
    expect(true, L"the system's functions, or none, taken without a fault");
}

}  // namespace

int wmain() {
    a_line_behind_adds_the_icon_with_its_balloon();
    a_long_line_is_cut_to_what_the_balloon_holds();
    a_burst_makes_a_balloon_a_second_ending_on_its_last_line();
    coming_back_takes_the_icon_away_and_the_window_end_too();
    clicks_bring_the_window_up_and_a_timeout_takes_the_icon_away();
    explorer_restarting_shows_a_pending_one_again();
    a_failing_notification_area_is_harmless();
    announcement_calls();
    std::fflush(stdout);
    return failures == 0 ? 0 : 1;
}
