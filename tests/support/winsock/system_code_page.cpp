/*
 * Converts one byte through code page 1251 in strict mode; a byte the system rejects gives an
 * empty result.
 */
#include "tests/support/system_code_page.h"

#include <windows.h>

namespace tarnel::test {

std::optional<char32_t> system_cp1251_character(char byte) {
    wchar_t wide = 0;
    if (::MultiByteToWideChar(1251, MB_ERR_INVALID_CHARS, &byte, 1, &wide, 1) != 1) return std::nullopt;
    return static_cast<char32_t>(wide);
}

}  // namespace tarnel::test
