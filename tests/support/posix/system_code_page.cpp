/*
 * Asks iconv what one CP1251 byte means, as a reference for tests: 0xC0 gives U+0410, while a byte
 * with no character, such as 0x98, gives nullopt.
 */
#include "tests/support/system_code_page.h"

#include <iconv.h>
#include <stdexcept>

namespace tarnel::test {

std::optional<char32_t> system_cp1251_character(char byte) {
    iconv_t to_wide = ::iconv_open("WCHAR_T", "CP1251");
    if (to_wide == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("iconv has no CP1251");
    wchar_t wide = 0;
    char* in = &byte;
    char* out = reinterpret_cast<char*>(&wide);
    // One byte goes in and there is room for exactly one wide character.
    std::size_t in_left = 1, out_left = sizeof wide;
    const bool converted = ::iconv(to_wide, &in, &in_left, &out, &out_left) != static_cast<std::size_t>(-1);
    ::iconv_close(to_wide);
    if (!converted) return std::nullopt;
    return static_cast<char32_t>(wide);
}

}  // namespace tarnel::test
