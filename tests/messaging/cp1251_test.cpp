#include "messaging/cp1251.h"

#include "tests/support/system_code_page.h"

#include <gtest/gtest.h>
#include <optional>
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
    for (int b = 0; b < 256; ++b) {
        const char byte = static_cast<char>(b);
        const std::optional<char32_t> system = test::system_cp1251_character(byte);
        if (!system) {
            EXPECT_EQ(b, 0x98) << "the system has no character for byte " << b;
            continue;
        }
        EXPECT_EQ(static_cast<char32_t>(from_cp1251(std::string(1, byte))[0]), *system) << "byte " << b;
    }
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
