#pragma once
// Text between the program's UTF-16 (the W functions) and UTF-8 (error messages, the console).

#include <string>
#include <string_view>
#include <windows.h>

namespace tarnel {

std::wstring wide_from_utf8(std::string_view text);
std::string utf8_from_wide(std::wstring_view text);

// The same UTF-16 text in the standard library's type and in the system's.
inline std::u16string u16_from_wide(std::wstring_view text) { return {text.begin(), text.end()}; }
inline std::wstring wide_from_u16(std::u16string_view text) { return {text.begin(), text.end()}; }

// The program's constant texts (app/core/texts.h) as the W functions take them, without a copy:
// on Windows wchar_t is UTF-16 too.
static_assert(sizeof(wchar_t) == sizeof(char16_t));
inline const wchar_t* wide(const char16_t* text) noexcept { return reinterpret_cast<const wchar_t*>(text); }

// A window's whole text.
std::wstring window_text(HWND window);

}  // namespace tarnel
