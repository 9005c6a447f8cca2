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

// The window that owns the program's boxes: the main window once it shows, else none, so that a
// box before it (the greeting) is the program's taskbar entry, under the title as its caption.
HWND box_owner() noexcept;

class TApplication {
public:
    // The application object has no window of its own: the main window is the program's taskbar
    // entry, and before it shows the greeting is.
    TApplication() noexcept;
    ~TApplication();
    TApplication(const TApplication&) = delete;
    TApplication& operator=(const TApplication&) = delete;

    // The first window made is the main window.
    void SetMainForm(HWND window) noexcept {
        if (!main_form_) main_form_ = window;
    }
    HWND MainForm() const noexcept { return main_form_; }

    // Shows the main window, centred and active, and runs the message loop until the end is
    // requested. Returns the exit code, 0.
    int Run();

    // Requests the end: posted, so the loop ends after the messages queued before it.
    void Terminate() noexcept;
    bool Terminated() const noexcept { return terminated_; }

private:
    HWND main_form_ = nullptr;
    bool terminated_ = false;
};

// The one application object, while it exists.
extern TApplication* Application;

}  // namespace tarnel
