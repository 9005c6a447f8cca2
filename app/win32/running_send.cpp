#include "app/win32/running_send.h"

#include "app/core/held_input.h"

#include <deque>
#include <exception>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace tarnel {
namespace {

bool busy_cursor = false;

// Held input posted back, in order, until the loop has taken it; the user-interface thread's only.
std::deque<MSG> replayed;

class OwnedEvent {
public:
    OwnedEvent() : handle_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
        if (!handle_) throw std::system_error(static_cast<int>(GetLastError()), std::system_category());
    }
    ~OwnedEvent() { CloseHandle(handle_); }
    OwnedEvent(const OwnedEvent&) = delete;
    OwnedEvent& operator=(const OwnedEvent&) = delete;
    HANDLE get() const noexcept { return handle_; }

private:
    HANDLE handle_;
};

// Keys and the characters made of them, clicks and moves, in a window's client area or frame.
bool is_input(UINT message) noexcept {
    return (message >= WM_KEYFIRST && message <= WM_KEYLAST) || (message >= WM_MOUSEFIRST && message <= WM_MOUSELAST) ||
           (message >= WM_NCMOUSEMOVE && message <= WM_NCXBUTTONDBLCLK);
}

// The close button pressed, or Alt+F4: input that asks for a close.
bool asks_to_close(const MSG& input) noexcept {
    return (input.message == WM_NCLBUTTONDOWN && input.wParam == HTCLOSE) ||
           (input.message == WM_SYSKEYDOWN && input.wParam == VK_F4 && (HIWORD(input.lParam) & KF_ALTDOWN));
}

bool same(const MSG& a, const MSG& b) noexcept {
    return a.hwnd == b.hwnd && a.message == b.message && a.wParam == b.wParam && a.lParam == b.lParam;
}

// Posted messages are taken before the system's input: posted back, the held input comes ahead
// of any typed after the wait.
void post_back(const std::vector<MSG>& held) {
    replayed.clear();
    for (const MSG& input : held)
        if (PostMessageW(input.hwnd, input.message, input.wParam, input.lParam)) replayed.push_back(input);
}

}  // namespace

bool busy_cursor_shown() noexcept { return busy_cursor; }

bool take_replayed_input(const MSG& message) noexcept {
    if (replayed.empty() || !is_input(message.message)) return false;
    if (same(replayed.front(), message)) {
        replayed.pop_front();
        return true;
    }
    // Another loop (a menu's, a box's) took the rest: what comes now is new input.
    replayed.clear();
    return false;
}

void wait_off_ui_thread(const std::function<void()>& work, std::chrono::milliseconds busy_cursor_delay) {
    std::exception_ptr failure;
    const OwnedEvent done;
    bool quit_asked = false;
    int quit_code = 0;
    std::vector<MSG> held;
    {
        std::jthread worker([&] {
            try {
                work();
            } catch (...) {
                failure = std::current_exception();
            }
            SetEvent(done.get());
        });
        const ULONGLONG cursor_at = GetTickCount64() + static_cast<ULONGLONG>(busy_cursor_delay.count());
        const HANDLE waited = done.get();
        for (;;) {
            MSG message;
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
                if (message.message == WM_QUIT) {
                    quit_asked = true;
                    quit_code = static_cast<int>(message.wParam);
                    continue;
                }
                if (is_input(message.message)) {
                    // A close asked for is no input to drop: the window's close, which the send's
                    // rules hold. Not held as well: posted back, a press on the close button
                    // would wait for a release that has come already.
                    if (asks_to_close(message)) {
                        PostMessageW(GetAncestor(message.hwnd, GA_ROOT), WM_SYSCOMMAND, SC_CLOSE, 0);
                        continue;
                    }
                    // Translated now, in the keyboard's state it was typed in; the characters it
                    // makes come next, and are held after it.
                    TranslateMessage(&message);
                    held.push_back(message);
                    continue;
                }
                DispatchMessageW(&message);
            }
            const ULONGLONG now = GetTickCount64();
            if (!busy_cursor && now >= cursor_at) {
                busy_cursor = true;
                SetCursor(LoadCursorW(nullptr, IDC_WAIT));
            }
            const DWORD timeout = busy_cursor ? INFINITE : static_cast<DWORD>(cursor_at - now);
            // Woken by input too, which is taken as it comes.
            if (MsgWaitForMultipleObjectsEx(1, &waited, timeout, QS_ALLINPUT, MWMO_INPUTAVAILABLE) == WAIT_OBJECT_0)
                break;
        }
    }
    if (std::exchange(busy_cursor, false)) {
        POINT at;
        // The cursor of whatever is under it again.
        if (GetCursorPos(&at)) SetCursorPos(at.x, at.y);
    }
    if (quit_asked) PostQuitMessage(quit_code);
    // The failure is read after the join, which orders it after the worker's write.
    end_send_wait(failure, [&] { post_back(held); }, [] {});
}

}  // namespace tarnel
