#pragma once
// Unicode text as UTF-8: the peer address as the user typed it goes to the name lookup so.

#include <string>
#include <string_view>

namespace tarnel {

// UTF-16 -> UTF-8; a surrogate without its pair becomes U+FFFD.
std::string utf8_from_utf16(std::u16string_view text);

}  // namespace tarnel
