#pragma once
// The main window's layout in numbers and the rules that scale and place it; each window draws it
// with its own toolkit.

#include <algorithm>

namespace tarnel {

// The layout is given in pixels at 96 dots per inch, where the window font's text is 13 high.
inline constexpr int kLayoutDpi = 96;
inline constexpr int kLayoutTextHeight = 13;
inline constexpr int kFontPixelHeight = 11;
inline constexpr int kClientWidth = 247;
inline constexpr int kClientHeight = 89;

// A control's place in the client area at 96 dots per inch; a label's width and height are 0, as
// it takes its text's.
struct ControlPlace {
    int left, top, width, height;
};
inline constexpr ControlPlace kLabel1Place{8, 0, 0, 0};
inline constexpr ControlPlace kSmsSendPlace{8, 16, 233, 21};
inline constexpr ControlPlace kLabel3Place{8, 32, 0, 0};
inline constexpr ControlPlace kLabel2Place{8, 48, 0, 0};
inline constexpr ControlPlace kSmsRecievePlace{8, 64, 233, 21};

// a * b / c, rounded, as the layout's scaling computes it.
constexpr int mul_div(int a, int b, int c) { return (a * b + c / 2) / c; }

// Where a window `outer` long starts on a desktop `desktop` long, along one of its axes, from the
// desktop's own start: centred, the remainder dropped, never before the desktop's start.
constexpr int centred_offset(int desktop, int outer) { return std::max(0, (desktop - outer) / 2); }

}  // namespace tarnel
