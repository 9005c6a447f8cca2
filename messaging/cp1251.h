#pragma once
// Windows-1251, the code page of the text on the wire.

#include <string>
#include <string_view>

namespace tarnel {

// Unicode (UTF-16) -> Windows-1251 bytes; a character the code page cannot hold becomes one '?'.
std::string to_cp1251(std::u16string_view text);

// Windows-1251 bytes -> Unicode (UTF-16); every byte value maps to one character.
std::u16string from_cp1251(std::string_view bytes);

}  // namespace tarnel
