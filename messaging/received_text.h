#pragma once
// The text a received line shows. Peers send Windows-1251; a line that can only be UTF-8 (from a
// Linux terminal, say) is read as UTF-8 instead. Decided line by line, after the line rules.

#include <string>
#include <string_view>

namespace tarnel {

// Whether `line` is read as UTF-8: it is well-formed UTF-8, holds at least one character of more
// than one byte, each of them one that UTF-8 from people who write Russian holds, and it is not a
// line without two Cyrillic letters in a row that reads as Windows-1251 text as well. No word of
// the Russian dictionaries, written in Windows-1251, passes, nor a letter and a sign of the code
// page ("В°C").
bool taken_as_utf8(std::string_view line);

// What the received field shows for `line`: the part before its first NUL, read as UTF-8 when
// taken so and as Windows-1251 otherwise, without the characters that reorder text.
std::u16string received_text(std::string_view line);

}  // namespace tarnel
