/*
 * Starts the work on a jthread, then alternates between draining the non-input messages and
 * sleeping until the worker's event, a new message or the cursor's deadline. Input is in neither
 * the peek mask nor the wake mask, so a key press is not dispatched here and does not end the
 * sleep. Leaving the inner block joins the worker; after that the cursor is put back and a
 * withheld quit is posted again.
 */
#include "app/win32/wait_off_ui_thread.h"

#include <system_error>
#include <thread>
#include <utility>
#include <windows.h>

namespace tarnel {
namespace {

bool busy_cursor = false;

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

// Everything but input: painting, posted and sent messages, timers.
constexpr UINT kNonInput = PM_QS_PAINT | PM_QS_POSTMESSAGE | PM_QS_SENDMESSAGE;
// PM_QS_POSTMESSAGE takes in timers, but QS_POSTMESSAGE does not, so the wake mask has to name
// QS_TIMER itself.
constexpr DWORD kNonInputWake = QS_PAINT | QS_POSTMESSAGE | QS_SENDMESSAGE | QS_TIMER;

}  // namespace

bool busy_cursor_shown() noexcept { return busy_cursor; }

std::exception_ptr wait_off_ui_thread(const std::function<void()>& work, std::chrono::milliseconds busy_cursor_delay) {
    std::exception_ptr failure;
    const OwnedEvent done;
    bool quit_asked = false;
    int quit_code = 0;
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
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE | kNonInput)) {
                if (message.message == WM_QUIT) {
                    quit_asked = true;
                    quit_code = static_cast<int>(message.wParam);
                    continue;
                }
                DispatchMessageW(&message);
            }
            const ULONGLONG now = GetTickCount64();
            if (!busy_cursor && now >= cursor_at) {
                busy_cursor = true;
                SetCursor(LoadCursorW(nullptr, IDC_WAIT));
            }
            // While the busy cursor is off, now is below cursor_at here, so the difference can't
            // wrap: with a delay of 300 ms and 120 gone, the sleep lasts at most 180.
            const DWORD timeout = busy_cursor ? INFINITE : static_cast<DWORD>(cursor_at - now);
            if (MsgWaitForMultipleObjectsEx(1, &waited, timeout, kNonInputWake, 0) == WAIT_OBJECT_0) break;
        }
    }
    // The flag goes down first, so that a WM_SETCURSOR brought on by the move below no longer
    // finds it set.
    if (std::exchange(busy_cursor, false)) {
        POINT at;
        // The cursor of whatever is under it again.
        if (GetCursorPos(&at)) SetCursorPos(at.x, at.y);
    }
    // Posted after the loop, whose own peek would otherwise take it out again.
    if (quit_asked) PostQuitMessage(quit_code);
    return failure;  // read after the join, which orders it after the worker's write
}

}  // namespace tarnel
