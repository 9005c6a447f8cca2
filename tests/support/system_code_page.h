#pragma once
// The system's own reading of Windows-1251, to check the program's table against.

#include <optional>

namespace tarnel::test {

// The character the system's code page table gives `byte`; empty where it has none.
std::optional<char32_t> system_cp1251_character(char byte);

}  // namespace tarnel::test
