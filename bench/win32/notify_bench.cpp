// The notification area's calls over a burst, under the program's own pacing and the system's
// timers: 50 lines a second for 5 s handed to the program's notification area while it is not
// active, through a stand-in for Shell_NotifyIconW that counts the balloons asked for. Prints
// "win_notify_calls_per_burst N", the worst of three rounds, and checks that each round's last
// balloon has the burst's last line.
#include "app/win32/notification_area.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kLines = 250;
constexpr auto kPace = 20ms;

void pump_until(Clock::time_point until) {
    do {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
        std::this_thread::sleep_for(1ms);
    } while (Clock::now() < until);
}

tarnel::NotificationArea* area = nullptr;

LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (area && area->handle(message, wparam, lparam)) return 0;
    return DefWindowProcW(window, message, wparam, lparam);
}

struct Round {
    int balloons = 0;
    std::wstring last;
};

Round one_round(HWND window) {
    Round round;
    tarnel::NotificationArea notifications(window, {}, [&round](DWORD message, NOTIFYICONDATAW& data) {
        if ((message == NIM_ADD || message == NIM_MODIFY) && (data.uFlags & NIF_INFO)) {
            ++round.balloons;
            round.last = data.szInfo;
        }
        return TRUE;
    });
    area = &notifications;
    const auto start = Clock::now();
    for (int n = 1; n <= kLines; ++n) {
        notifications.line_shown(L"burst line " + std::to_wstring(n), false);
        pump_until(start + n * kPace);
    }
    pump_until(Clock::now() + 2s);  // past the pause after the last balloon
    area = nullptr;
    return round;
}

}  // namespace

int wmain() {
    WNDCLASSW kind{};
    kind.lpfnWndProc = procedure;
    kind.hInstance = GetModuleHandleW(nullptr);
    kind.lpszClassName = L"TarnelNotifyBench";
    RegisterClassW(&kind);
    const HWND window = CreateWindowExW(0, kind.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, kind.hInstance, nullptr);
    if (!window) return 1;
    int worst = 0;
    bool last_line_shown = true;
    for (int round = 0; round < 3; ++round) {
        const Round r = one_round(window);
        worst = std::max(worst, r.balloons);
        last_line_shown = last_line_shown && r.last == L"burst line " + std::to_wstring(kLines);
    }
    DestroyWindow(window);
    std::printf("win_notify_calls_per_burst %d\n", worst);
    if (!last_line_shown) std::fprintf(stderr, "the last balloon did not show the burst's last line\n");
    return last_line_shown ? 0 : 1;
}
