#include "app/win32/window_font.h"

namespace tarnel {

// "MS Sans Serif" has Cyrillic only on Windows set to a Cyrillic code page; its TrueType
// successor has it everywhere and the same measures.
OwnedFont window_font(int pixel_height) {
    return OwnedFont(CreateFontW(-pixel_height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                                 OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS,
                                 L"Microsoft Sans Serif"));
}

}  // namespace tarnel
