#pragma once
// The program's modal boxes: the plain message box, the address input box, the error dialog and
// the uncaught-error box. Each is owned by `owner` (the main window once it shows, else none),
// which stays disabled while the box is up.

#include <string>
#include <windows.h>

namespace tarnel {

// A lone CR as a line break: the box's text is drawn with CR LF breaks.
std::wstring with_line_breaks(const std::wstring& text);

// The plain message box: the title as caption, no icon, one "OK".
void show_message(HWND owner, const std::wstring& text);

// The input box, from the dialog template: OK gives the text exactly as typed, Cancel, Esc and
// the close button give `default_text`.
std::wstring input_box(HWND owner, const std::wstring& caption, const std::wstring& prompt,
                       const std::wstring& default_text);

// The error dialog: caption "Error", the stop icon, one "OK".
void show_error_dialog(HWND owner, const std::wstring& text);

// The uncaught-error box: the title as caption, the stop icon, one "OK", the full-stop rule
// (with_full_stop).
void show_uncaught_error(HWND owner, const std::wstring& message);

}  // namespace tarnel
