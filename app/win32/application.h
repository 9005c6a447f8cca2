#pragma once
// The application object: the main window, the message loop, the end request, and the box that
// shows an error escaping an event handler (run_event_handler, app/core/uncaught_error.h).

#include "app/core/uncaught_error.h"

#include <utility>
#include <windows.h>

namespace tarnel {

// The program's icon from its resources, at the system's size for `width_metric` and
// `height_metric` (SM_CXICON and SM_CYICON, or the small ones).
HICON program_icon(int width_metric, int height_metric) noexcept;

// The window that owns the program's boxes: the main window once it shows, else none.
HWND box_owner() noexcept;

class TApplication {
public:
    // Makes the application window: no size of its own, named by the title, it owns the boxes
    // shown before the main window and is the program's taskbar entry until that window shows.
    TApplication();
    ~TApplication();
    TApplication(const TApplication&) = delete;
    TApplication& operator=(const TApplication&) = delete;

    // The first window made is the main window.
    void SetMainForm(HWND window) noexcept {
        if (!main_form_) main_form_ = window;
    }
    HWND MainForm() const noexcept { return main_form_; }
    // The application window.
    HWND Handle() const noexcept { return handle_; }

    // Shows the main window, centred and active, in the taskbar in the application window's
    // place, and runs the message loop until the end is requested. Returns the exit code, 0.
    int Run();

    // Requests the end: posted, so the loop ends after the messages queued before it.
    void Terminate() noexcept;
    bool Terminated() const noexcept { return terminated_; }

private:
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

    HWND handle_ = nullptr;
    HWND main_form_ = nullptr;
    bool terminated_ = false;
};

// The one application object, while it exists.
extern TApplication* Application;

}  // namespace tarnel
