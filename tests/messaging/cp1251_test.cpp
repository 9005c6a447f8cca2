#include "messaging/cp1251.h"

#include <gtest/gtest.h>
#include <iconv.h>
#include <string>

namespace tarnel {
namespace {

TEST(Cp1251, EveryByteSurvivesTheWayThereAndBack) {
    std::string all_bytes;
    for (int b = 0; b < 256; ++b) all_bytes += static_cast<char>(b);
    const std::u16string text = from_cp1251(all_bytes);
    ASSERT_EQ(text.size(), 256u);
    EXPECT_EQ(text[0x98], u'\u0098');  // no character in the code page: kept as its own value
    EXPECT_EQ(to_cp1251(text), all_bytes);
}

// The system's own table of the code page, byte by byte, against ours.
TEST(Cp1251, AgreesWithTheSystemsCodePageTable) {
    iconv_t to_wide = ::iconv_open("WCHAR_T", "CP1251");
    ASSERT_NE(to_wide, reinterpret_cast<iconv_t>(-1));
    for (int b = 0; b < 256; ++b) {
        char byte = static_cast<char>(b);
        wchar_t wide = 0;
        char* in = &byte;
        char* out = reinterpret_cast<char*>(&wide);
        std::size_t in_left = 1, out_left = sizeof wide;
        ::iconv(to_wide, nullptr, nullptr, nullptr, nullptr);
        if (::iconv(to_wide, &in, &in_left, &out, &out_left) == static_cast<std::size_t>(-1)) {
            EXPECT_EQ(b, 0x98) << "the system has no character for byte " << b;
            continue;
        }
        EXPECT_EQ(static_cast<char32_t>(from_cp1251(std::string(1, byte))[0]), static_cast<char32_t>(wide)) << "byte " << b;
    }
    ::iconv_close(to_wide);
}

TEST(Cp1251, EncodesTextAndMarksEachUnmappableCharacterWithOneQuestionMark) {
    struct Case { std::u16string text; std::string bytes; };
    const Case cases[] = {
        {u"Привет", "\xCF\xF0\xE8\xE2\xE5\xF2"},
        {u"abc 123", "abc 123"},
        {u"Ёё№€«»", "\xA8\xB8\xB9\x88\xAB\xBB"},
        {u"", ""},
        {u"日本", "??"},
        {u"a\u00E9b", "a?b"},                      // é has no place in the code page
        {u"x\U0001F600y", "x?y"},                  // a surrogate pair is one character
        {u"\U0001F600\U0001F600", "??"},
        {std::u16string{0xD83D, u'a'}, "?a"},       // lone high surrogate
        {std::u16string{0xDE00, u'a'}, "?a"},       // lone low surrogate
        {std::u16string{0xD83D, 0xD83D, 0xDE00}, "??"},
        {u"\uFFFD", "?"},
    };
    for (const Case& c : cases) EXPECT_EQ(to_cp1251(c.text), c.bytes) << c.bytes;
}

}  // namespace
}  // namespace tarnel
