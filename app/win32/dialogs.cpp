/*
 * Shows the program's modal boxes and returns what the user entered. The message boxes pass their
 * text through with_line_breaks first. The input box runs a dialog template whose procedure shares
 * an InputBoxState with input_box, which fills it before the dialog opens and reads the result
 * once it has closed.
 */
#include "app/win32/dialogs.h"

#include "app/core/texts.h"
#include "app/core/uncaught_error.h"
#include "app/win32/control_ids.h"
#include "app/win32/wide_text.h"

#include <stdexcept>

namespace tarnel {
namespace {

constexpr int kInputMaxLength = 255;

// Lives on input_box's stack and refers to its caller's strings; that holds because
// DialogBoxParamW returns only after the dialog has ended.
struct InputBoxState {
    const std::wstring& caption;
    const std::wstring& prompt;
    const std::wstring& default_text;
    std::wstring result;
};

INT_PTR CALLBACK input_box_procedure(HWND box, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_INITDIALOG: {
        // Kept in the dialog because WM_COMMAND brings no pointer to the state.
        SetWindowLongPtrW(box, DWLP_USER, lparam);
        const auto& state = *reinterpret_cast<InputBoxState*>(lparam);
        SetWindowTextW(box, state.caption.c_str());
        SetDlgItemTextW(box, TARNEL_ID_INPUT_PROMPT, state.prompt.c_str());
        const HWND field = GetDlgItem(box, TARNEL_ID_INPUT_FIELD);
        // The limit binds only what the user enters; a longer default set by SetWindowTextW stays
        // whole.
        SendMessageW(field, EM_LIMITTEXT, kInputMaxLength, 0);
        SetWindowTextW(field, state.default_text.c_str());
        // All of it selected, so that typing replaces the default.
        SendMessageW(field, EM_SETSEL, 0, -1);
        SetFocus(field);
        return FALSE;  // the focus is set here
    }
    case WM_COMMAND:
        if (LOWORD(wparam) == IDOK || LOWORD(wparam) == IDCANCEL) {
            auto& state = *reinterpret_cast<InputBoxState*>(GetWindowLongPtrW(box, DWLP_USER));
            // Esc and the close button come here as IDCANCEL too.
            state.result = LOWORD(wparam) == IDOK ? window_text(GetDlgItem(box, TARNEL_ID_INPUT_FIELD))
                                                  : state.default_text;
            EndDialog(box, LOWORD(wparam));
            return TRUE;
        }
        return FALSE;
    default: return FALSE;
    }
}

}  // namespace

// Adds LF only after a CR that has none, so existing pairs stay as they are: `a\rb\r\n` becomes
// `a\r\nb\r\n`. A CR at the very end gets its LF too.
std::wstring with_line_breaks(const std::wstring& text) {
    std::wstring broken;
    broken.reserve(text.size() + 4);
    for (std::size_t i = 0; i < text.size(); ++i) {
        broken += text[i];
        if (text[i] == L'\r' && (i + 1 == text.size() || text[i + 1] != L'\n')) broken += L'\n';
    }
    return broken;
}

void show_message(HWND owner, const std::wstring& text) {
    MessageBoxW(owner, with_line_breaks(text).c_str(), wide(kTitle), MB_OK | MB_SETFOREGROUND);
}

std::wstring input_box(HWND owner, const std::wstring& caption, const std::wstring& prompt,
                       const std::wstring& default_text) {
    InputBoxState state{caption, prompt, default_text, default_text};
    const INT_PTR ended = DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(TARNEL_ID_INPUT_BOX), owner,
                                          input_box_procedure, reinterpret_cast<LPARAM>(&state));
    // -1 means the box could not be made. OK and Cancel need no telling apart here, since the
    // procedure has already chosen the result.
    if (ended == -1) throw std::runtime_error("The input box could not be shown");
    return state.result;
}

void show_error_dialog(HWND owner, const std::wstring& text) {
    MessageBoxW(owner, with_line_breaks(text).c_str(), wide(kErrorDialogCaption), MB_OK | MB_ICONERROR);
}

void show_uncaught_error(HWND owner, const std::wstring& message) {
    const std::wstring shown = wide_from_u16(with_full_stop(u16_from_wide(message)));
    MessageBoxW(owner, with_line_breaks(shown).c_str(), wide(kTitle), MB_OK | MB_ICONERROR);
}

}  // namespace tarnel
