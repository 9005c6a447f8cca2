// Presses a button of an interactive installer or uninstaller from another process under the same
// wineserver, for the install test:
//   installer_driver CAPTION BUTTON [MESSAGE]
// waits for a visible top-level window whose caption begins with CAPTION, with an enabled button labelled BUTTON
// ("&" left out) and, when MESSAGE is given, a message-box text that begins with it; presses the
// button and waits until it has been taken. An empty BUTTON only waits for the window. Exit code
// 0 when all of that happened in time.
#include "app/win32/wide_text.h"

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>
#include <thread>

namespace {

using namespace std::chrono_literals;

constexpr auto kPatience = 60s;
constexpr int kMessageBoxText = 0xFFFF;  // the text's control id in every system message box

// Another process's control answers WM_GETTEXT only; GetWindowText reads no other's controls.
std::wstring text_of(HWND window) {
    wchar_t buffer[1024] = {};
    DWORD_PTR copied = 0;
    if (!SendMessageTimeoutW(window, WM_GETTEXT, std::size(buffer), reinterpret_cast<LPARAM>(buffer), SMTO_BLOCK, 5000,
                             &copied))
        return {};
    return std::wstring(buffer, copied);
}

std::wstring without_ampersands(std::wstring label) {
    std::erase(label, L'&');
    return label;
}

struct Search {
    std::wstring caption;
    std::wstring button_label;
    std::wstring message;
    HWND window = nullptr;
    HWND button = nullptr;
};

BOOL CALLBACK look_at_control(HWND control, LPARAM search_address) {
    auto& search = *reinterpret_cast<Search*>(search_address);
    wchar_t class_name[16] = {};
    GetClassNameW(control, class_name, static_cast<int>(std::size(class_name)));
    if (std::wstring(class_name) == L"Button" && IsWindowVisible(control) && IsWindowEnabled(control) &&
        without_ampersands(text_of(control)) == search.button_label) {
        search.button = control;
        return FALSE;
    }
    return TRUE;
}

BOOL CALLBACK look_at_window(HWND window, LPARAM search_address) {
    auto& search = *reinterpret_cast<Search*>(search_address);
    wchar_t caption[256] = {};
    GetWindowTextW(window, caption, static_cast<int>(std::size(caption)));
    if (!IsWindowVisible(window) || !std::wstring_view(caption).starts_with(search.caption)) return TRUE;
    if (!search.message.empty() && !text_of(GetDlgItem(window, kMessageBoxText)).starts_with(search.message)) return TRUE;
    search.button = nullptr;
    if (!search.button_label.empty()) {
        EnumChildWindows(window, look_at_control, search_address);
        if (!search.button) return TRUE;
    }
    search.window = window;
    return FALSE;
}

bool wait_for(auto condition) {
    for (const auto until = std::chrono::steady_clock::now() + kPatience; !condition();) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) {
        std::fputs("usage: installer_driver CAPTION BUTTON [MESSAGE]\n", stderr);
        return 2;
    }
    Search search{argv[1], argv[2], argc > 3 ? argv[3] : L""};
    const std::string label = tarnel::utf8_from_wide(search.button_label);
    const std::string caption = tarnel::utf8_from_wide(search.caption);
    if (!wait_for([&] { return !EnumWindows(look_at_window, reinterpret_cast<LPARAM>(&search)) && search.window; })) {
        std::printf("no \"%s\" to press in \"%s\"\n", label.c_str(), caption.c_str());
        return 1;
    }
    if (!search.button) {
        std::printf("\"%s\" shows\n", caption.c_str());
        return 0;
    }
    PostMessageW(search.button, BM_CLICK, 0, 0);
    // Taken once the window has gone or the button has changed (a page's next step).
    const HWND window = search.window;
    const HWND button = search.button;
    if (!wait_for([&] {
            return !IsWindow(window) || !IsWindowVisible(button) || !IsWindowEnabled(button) ||
                   without_ampersands(text_of(button)) != search.button_label;
        })) {
        std::printf("\"%s\" in \"%s\" was pressed but not taken\n", label.c_str(), caption.c_str());
        return 1;
    }
    std::printf("pressed \"%s\" in \"%s\"\n", label.c_str(), caption.c_str());
    return 0;
}
