#include "app/win32/application.h"

#include "app/core/texts.h"
#include "app/core/uncaught_error.h"
#include "app/win32/control_ids.h"
#include "app/win32/dialogs.h"
#include "app/win32/running_send.h"
#include "app/win32/wide_text.h"

#include <exception>
#include <string>

namespace tarnel {

TApplication* Application = nullptr;

HICON program_icon(int width_metric, int height_metric) noexcept {
    return static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(TARNEL_ID_ICON), IMAGE_ICON,
                                         GetSystemMetrics(width_metric), GetSystemMetrics(height_metric), 0));
}

HWND box_owner() noexcept {
    if (!Application) return nullptr;
    const HWND main = Application->MainForm();
    return main && IsWindowVisible(main) ? main : nullptr;
}

void show_current_exception() noexcept {
    try {
        show_uncaught_error(box_owner(), wide_from_utf8(message_of(std::current_exception())));
    } catch (...) {
        // No memory for the text: nothing more can be shown.
    }
}

TApplication::TApplication() noexcept { Application = this; }

TApplication::~TApplication() { Application = nullptr; }

int TApplication::Run() {
    if (main_form_) {
        ShowWindow(main_form_, SW_SHOWNORMAL);
        SetForegroundWindow(main_form_);
    }
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (!take_replayed_input(message)) TranslateMessage(&message);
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
