#include "app/win32/application.h"

#include "app/core/texts.h"
#include "app/win32/control_ids.h"
#include "app/win32/dialogs.h"
#include "app/win32/wide_text.h"

#include <exception>
#include <string>

namespace tarnel {

TApplication* Application = nullptr;

namespace {

std::wstring message_of(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return wide_from_utf8(e.what());
    } catch (...) {
        return {};  // an error without a message gives a box without text
    }
}

constexpr wchar_t kApplicationWindowClass[] = L"TApplication";

}  // namespace

HICON program_icon(int width_metric, int height_metric) noexcept {
    return static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(TARNEL_ID_ICON), IMAGE_ICON,
                                         GetSystemMetrics(width_metric), GetSystemMetrics(height_metric), 0));
}

HWND box_owner() noexcept {
    if (!Application) return nullptr;
    const HWND main = Application->MainForm();
    return main && IsWindowVisible(main) ? main : Application->Handle();
}

void show_current_exception() noexcept {
    try {
        show_uncaught_error(box_owner(), message_of(std::current_exception()));
    } catch (...) {
        // No memory for the text: nothing more can be shown.
    }
}

TApplication::TApplication() {
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW kind{};
    kind.cbSize = sizeof kind;
    kind.lpfnWndProc = &TApplication::procedure;
    kind.hInstance = instance;
    kind.hIcon = program_icon(SM_CXICON, SM_CYICON);
    kind.hIconSm = program_icon(SM_CXSMICON, SM_CYSMICON);
    kind.lpszClassName = kApplicationWindowClass;
    RegisterClassExW(&kind);
    // Visible, unowned and not a tool window, so the taskbar lists it while the greeting, which it
    // owns, stands for the program; of no size, so nothing of it shows on the desktop. Hidden
    // once the main window shows, which then is the program's entry.
    handle_ = CreateWindowExW(0, kApplicationWindowClass, wide(kTitle), WS_POPUP | WS_SYSMENU,
                              GetSystemMetrics(SM_CXSCREEN) / 2, GetSystemMetrics(SM_CYSCREEN) / 2, 0, 0, nullptr,
                              nullptr, instance, nullptr);
    if (handle_) ShowWindow(handle_, SW_SHOWNOACTIVATE);
    Application = this;
}

TApplication::~TApplication() {
    if (handle_) DestroyWindow(handle_);
    Application = nullptr;
}

LRESULT CALLBACK TApplication::procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_ACTIVATE:
        // Chosen on the taskbar or with Alt+Tab: the program's window on top takes the activation.
        if (LOWORD(wparam) != WA_INACTIVE) {
            const HWND last = GetLastActivePopup(window);
            if (last && last != window && IsWindowEnabled(last)) SetActiveWindow(last);
        }
        return 0;
    case WM_CLOSE:
        // Closing the program from its taskbar entry closes the main window, with its handler.
        if (Application && Application->MainForm()) PostMessageW(Application->MainForm(), WM_CLOSE, 0, 0);
        return 0;
    default: return DefWindowProcW(window, message, wparam, lparam);
    }
}

int TApplication::Run() {
    if (main_form_) {
        ShowWindow(main_form_, SW_SHOWNORMAL);
        SetForegroundWindow(main_form_);
        // Shown first, so the taskbar has an entry for the program all along.
        if (handle_) ShowWindow(handle_, SW_HIDE);
    }
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    terminated_ = false;
    if (main_form_) ShowWindow(main_form_, SW_HIDE);
    return 0;
}

void TApplication::Terminate() noexcept {
    terminated_ = true;
    // The quit message comes out of the queue only after every message posted before it.
    PostQuitMessage(0);
}

}  // namespace tarnel
