#pragma once
// The menu-bar titles, drawn by the window itself in a font it has measured, so that all three fit
// one row of the window's width whatever fonts the system has.

#include "app/win32/window_font.h"

#include <windows.h>

namespace tarnel {

class MenuBarTitles {
public:
    // Makes the titles of `bar` owner-drawn, each showing its text from `titles`, and chooses
    // how: in the window's font at `dpi` with a little room around each title where the row is
    // `width` pixels or less, else with less room, else in a smaller font. The texts stay the
    // items' own, for screen readers. The system measures the titles anew when it next lays out
    // the bar (DrawMenuBar).
    void fit(HMENU bar, const wchar_t* const (&titles)[3], UINT dpi, int width);

    // Once the system has laid `bar` out in `window`: what it really added to a title, where
    // that is not what fit() took it to be (systems differ in how they round it), and the bar
    // laid out anew with it, so that each title gets exactly its text and its room.
    void settle(HWND window, HMENU bar);

    // WM_MEASUREITEM and WM_DRAWITEM of a title.
    void measure(MEASUREITEMSTRUCT& item) const;
    void draw(const DRAWITEMSTRUCT& item) const;

    // The font the titles are drawn in, and the room on either side of each, in pixels.
    HFONT font() const noexcept { return font_.get(); }
    int padding() const noexcept { return padding_; }

private:
    OwnedFont font_;
    int padding_ = 0;
    // What the system adds to the width asked for each owner-drawn item.
    int system_added_ = 0;
};

// The width of `text` in `font`, in pixels.
int text_width(HFONT font, const wchar_t* text);

}  // namespace tarnel
