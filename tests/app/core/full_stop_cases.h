#pragma once
// The uncaught-error box's full-stop rule case by case, for the Linux tests and the Windows ones.

#include <string_view>

namespace tarnel::test {

struct FullStopCase {
    std::u16string_view message, shown;
};

inline constexpr FullStopCase kFullStopCases[] = {
    {u"", u""},
    {u"Terminate Thread Timeout", u"Terminate Thread Timeout."},
    {u"Could not bind socket. Address and port are already in use.",
     u"Could not bind socket. Address and port are already in use."},
    {u"Socket Error # 10066\r\nDirectory not empty", u"Socket Error # 10066\r\nDirectory not empty."},
    {u"Socket Error # 10035\r\nOperation would block. ", u"Socket Error # 10035\r\nOperation would block. "},
    {u"Socket Error # 99\r\n", u"Socket Error # 99\r\n"},
    {u"Ошибка", u"Ошибка."},
    {u"ends in a digit 7", u"ends in a digit 7."},
    {u"0", u"0."},    // '0' is 48
    {u"a/", u"a/."},  // '/' is 47, the first code above it
    {u"a:", u"a:."},
    {u"a?", u"a?."},
    {u".", u"."},    // 46 itself
    {u"a-", u"a-"},  // 45
    {u"a,", u"a,"},
    {u"(paren)", u"(paren)"},
    {u"a!", u"a!"},
    {u"blank ", u"blank "},
    {u"a\n", u"a\n"},
};

}  // namespace tarnel::test
