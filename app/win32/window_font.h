#pragma once
// The window's font, and an owner for fonts.

#include <utility>
#include <windows.h>

namespace tarnel {

// Owns a GDI font and deletes it once.
class OwnedFont {
public:
    OwnedFont() = default;
    explicit OwnedFont(HFONT font) noexcept : font_(font) {}
    OwnedFont(const OwnedFont&) = delete;
    OwnedFont& operator=(const OwnedFont&) = delete;
    OwnedFont(OwnedFont&& other) noexcept : font_(std::exchange(other.font_, nullptr)) {}
    OwnedFont& operator=(OwnedFont&& other) noexcept {
        std::swap(font_, other.font_);
        return *this;
    }
    ~OwnedFont() {
        if (font_) DeleteObject(font_);
    }
    HFONT get() const noexcept { return font_; }

private:
    HFONT font_ = nullptr;
};

// The window's face, regular, `pixel_height` pixels high; empty when the system makes none.
OwnedFont window_font(int pixel_height);

}  // namespace tarnel
