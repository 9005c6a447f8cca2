// The send's wait on the user-interface thread, with a window of the test's own in the
// foreground and real key events (SendInput) during it: they leave the thread's input queue at
// once, so the system never finds them unread, and reach the window only after the wait, in
// order and as typed after a send that succeeded, never after one that failed.
#include <gtest/gtest.h>

#include "app/win32/running_send.h"

#include <windows.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr UINT_PTR kProbeTimer = 1;
constexpr ULONGLONG kGiveUpMs = 5000;

struct Seen {
    UINT message;
    WPARAM key;
    bool during_wait;
};

// What the window saw, and the probe's findings, for the one test that runs.
struct Probe {
    bool waiting = false;
    std::vector<Seen> seen;
    ULONGLONG sent_at = 0;
    bool reached_queue = false;
    ULONGLONG left_after_ms = 0;  // 0: not yet
    std::atomic<bool> done{false};
} probe;

bool keys_queued() {
    MSG message;
    return PeekMessageW(&message, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_NOREMOVE | PM_NOYIELD);
}

// Shift+A, pressed and let go.
void type_capital_a() {
    INPUT keys[4] = {};
    const WORD codes[4] = {VK_SHIFT, 'A', 'A', VK_SHIFT};
    for (int i = 0; i < 4; ++i) {
        keys[i].type = INPUT_KEYBOARD;
        keys[i].ki.wVk = codes[i];
        keys[i].ki.dwFlags = i < 2 ? 0 : KEYEVENTF_KEYUP;
    }
    SendInput(4, keys, sizeof(INPUT));
}

LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_KEYDOWN || message == WM_CHAR) probe.seen.push_back({message, wparam, probe.waiting});
    if (message == WM_TIMER && wparam == kProbeTimer && probe.waiting) {
        const ULONGLONG now = GetTickCount64();
        if (probe.sent_at == 0) {
            probe.sent_at = now;
            type_capital_a();
            probe.reached_queue = keys_queued();
        } else if (probe.reached_queue && !keys_queued()) {
            probe.left_after_ms = std::max<ULONGLONG>(1, now - probe.sent_at);
            probe.done = true;
        }
        if (now - probe.sent_at > kGiveUpMs || !probe.reached_queue) probe.done = true;
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

class KeysDuringTheWait : public ::testing::Test {
protected:
    void SetUp() override {
        probe.seen.clear();
        probe.sent_at = 0;
        probe.reached_queue = false;
        probe.left_after_ms = 0;
        probe.done = false;
        WNDCLASSW kind{};
        kind.lpfnWndProc = procedure;
        kind.hInstance = GetModuleHandleW(nullptr);
        kind.lpszClassName = L"TarnelWaitTest";
        RegisterClassW(&kind);
        window = CreateWindowExW(0, kind.lpszClassName, L"wait test", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 100,
                                 nullptr, nullptr, kind.hInstance, nullptr);
        ASSERT_TRUE(window);
        SetForegroundWindow(window);
        SetFocus(window);
        const ULONGLONG until = GetTickCount64() + kGiveUpMs;
        while (GetForegroundWindow() != window && GetTickCount64() < until) {
            pump();
            std::this_thread::sleep_for(10ms);
        }
        ASSERT_EQ(GetForegroundWindow(), window) << "the test's window never came to the foreground";
        pump();
        probe.seen.clear();
    }

    void TearDown() override {
        if (window) DestroyWindow(window);
    }

    // The program's own loop, until the queue is empty.
    static void pump() {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (!tarnel::take_replayed_input(message)) TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }

    // Waits while a 10 ms probe types Shift+A and watches the queue; the work ends once the probe
    // is done, raising an error when `fails`. True when the wait raised.
    bool wait_typing(bool fails) {
        SetTimer(window, kProbeTimer, 10, nullptr);
        probe.waiting = true;
        bool raised = false;
        try {
            tarnel::wait_off_ui_thread([fails] {
                while (!probe.done) std::this_thread::sleep_for(1ms);
                if (fails) throw std::runtime_error("the send failed");
            });
        } catch (const std::runtime_error&) {
            raised = true;
        }
        probe.waiting = false;
        KillTimer(window, kProbeTimer);
        pump();
        EXPECT_TRUE(probe.reached_queue) << "the keys never reached this thread's queue";
        EXPECT_GT(probe.left_after_ms, 0u) << "the keys stayed in the queue for the whole wait";
        EXPECT_LT(probe.left_after_ms, 100u);
        for (const Seen& s : probe.seen) EXPECT_FALSE(s.during_wait) << "a key reached the window during the wait";
        return raised;
    }

    HWND window = nullptr;
};

TEST_F(KeysDuringTheWait, LeaveTheQueueAtOnceAndReachTheWindowAfterASendThatSucceededAsTyped) {
    EXPECT_FALSE(wait_typing(false));
    // Shift, A, and one capital A made of them: translated in the state they were typed in, and
    // only once.
    std::vector<std::pair<UINT, WPARAM>> got;
    for (const Seen& s : probe.seen) got.emplace_back(s.message, s.key);
    const std::vector<std::pair<UINT, WPARAM>> typed{
        {WM_KEYDOWN, VK_SHIFT}, {WM_KEYDOWN, 'A'}, {WM_CHAR, L'A'}};
    EXPECT_EQ(got, typed);
}

TEST_F(KeysDuringTheWait, LeaveTheQueueAtOnceAndAreDroppedAfterASendThatFailed) {
    EXPECT_TRUE(wait_typing(true));
    EXPECT_TRUE(probe.seen.empty()) << probe.seen.size() << " key messages reached the window after the failure";
}

}  // namespace
