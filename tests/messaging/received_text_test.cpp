#include "messaging/received_text.h"

#include "messaging/cp1251.h"
#include "tests/support/russian_words.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tarnel {
namespace {

using namespace std::string_literals;
using test::utf8_of;

struct Line {
    const char* what;
    std::string bytes;
    std::optional<std::u16string> utf8;  // what it shows when taken as UTF-8; else it shows as Windows-1251
};

constexpr std::nullopt_t cp1251 = std::nullopt;

// The bytes of `text` in UTF-8.
std::string utf8(std::u16string_view text) { return utf8_of(text); }

TEST(ReceivedText, ShowsALineAsUtf8OnlyWhereRussianWindows1251CannotHaveMadeIt) {
    const Line lines[] = {
        // UTF-8 Cyrillic
        {"utf8 word", utf8(u"привет"), u"привет"},
        {"utf8 sentence", utf8(u"Привет, мир! Как дела?"), u"Привет, мир! Как дела?"},
        {"utf8 quotes and dash", utf8(u"«Ёлка» — да"), u"«Ёлка» — да"},
        {"utf8 capitals", utf8(u"ВСЁ"), u"ВСЁ"},
        {"utf8 with ascii", utf8(u"hello мир"), u"hello мир"},
        {"utf8 stress mark", utf8(u"за\u0301мок"), u"за\u0301мок"},
        {"utf8 emoji", utf8(u"ок 👍"), u"ок 👍"},
        {"utf8 emoji alone", utf8(u"👍"), u"👍"},
        // Windows-1251 Cyrillic
        {"cp1251 word", "\xCF\xF0\xE8\xE2\xE5\xF2", cp1251},
        {"cp1251 sentence", "\xC2\xF1\xB8 \xF5\xEE\xF0\xEE\xF8\xEE!", cp1251},
        {"cp1251 Её", "\xC5\xB8", cp1251},  // UTF-8 would read Ÿ
        {"cp1251 Сё", "\xD1\xB8", cp1251},  // Ѹ
        {"cp1251 ЕЁ", "\xC5\xA8", cp1251},  // Ũ
        {"cp1251 СЁ", "\xD1\xA8", cp1251},  // Ѩ
        {"cp1251 её…", "\xE5\xB8\x85", cp1251},  // a CJK ideograph
        {"cp1251 С…", "\xD1\x85", cp1251},  // х
        {"cp1251 В»", "\xC2\xBB", cp1251},  // »
        {"cp1251 О»", "\xCE\xBB", cp1251},  // λ
        {"cp1251 РЁВ»", "\xD0\xA8\xC2\xBB", cp1251},  // Ш»
        {"cp1251 ЖЁГ…", "\xC6\xA8\xC3\x85", cp1251},  // ƨÅ
        {"cp1251 Ukrainian Ні", "\xCD\xB3", cp1251},  // ͳ
        {"cp1251 capitals", "\xC2\xD1\xA8 \xDF\xD1\xCD\xCE", cp1251},
        // a letter and a sign of the code page, which UTF-8 would read as one character
        {"cp1251 В, no-break space, 18:00", "\xC2\xA0" "18:00", cp1251},  // " 18:00"
        {"cp1251 В°C", "\xC2\xB0" "C", cp1251},                           // "°C"
        {"cp1251 Р№", "\xD0\xB9", cp1251},                                // "й"
        {"cp1251 С… С…", "\xD1\x85 \xD1\x85", cp1251},                    // "х х"
        {"cp1251 Г©", "\xC3\xA9", cp1251},                                // "é"
        {"cp1251 в„–", "\xE2\x84\x96", cp1251},                            // "№"
        {"cp1251 Serbian РЋ", "\xD0\x8B", cp1251},                         // "Ћ"
        // lone ё and Ё
        {"cp1251 ё", "\xB8", cp1251},
        {"cp1251 Ё", "\xA8", cp1251},
        {"cp1251 ёж", "\xB8\xE6", cp1251},
        {"utf8 ё alone reads as Windows-1251 too", utf8(u"ё"), cp1251},
        {"utf8 Ё alone reads as Windows-1251 too", utf8(u"Ё"), cp1251},
        // UTF-8 with no two Cyrillic letters in a row that reads as Windows-1251 too: the price
        {"utf8 latin", utf8(u"café"), cp1251},
        {"utf8 degrees", utf8(u"5 °C"), cp1251},
        {"utf8 degrees beside a word", utf8(u"+5 °C тепло"), u"+5 °C тепло"},
        // ASCII
        {"ascii", "abc", cp1251},
        {"empty", "", cp1251},
        // invalid UTF-8
        {"overlong 2", "\xC0\xAF", cp1251},
        {"overlong 3", "\xE0\x80\xAF", cp1251},
        {"overlong 4", "\xF0\x82\x82\xAC", cp1251},
        {"surrogate", utf8(u"я") + "\xED\xA0\x80", cp1251},
        {"past U+10FFFF", "\xF4\x90\x80\x80", cp1251},
        {"truncated at the end", utf8(u"прив") + "\xD0", cp1251},
        {"truncated inside", "\xE2\x80" + utf8(u"мир"), cp1251},
        {"lone continuation", "\x80" + utf8(u"мир"), cp1251},
        {"lead past F4", "\xF5\x80\x80\x80", cp1251},
        // mixed
        {"utf8 with a cp1251 word", utf8(u"привет ") + "\xEC\xE8\xF0", cp1251},
        {"utf8 of another script", utf8(u"Zażółć"), cp1251},
        {"nul cuts before deciding", utf8(u"при") + "\0"s + "\xEC\xE8\xF0", u"при"},
        {"nul first", "\0"s + utf8(u"мир"), cp1251},
        // characters that set the direction are dropped
        {"override", utf8(u"abc\u202Eпривет"), u"abcпривет"},
        {"embeddings", utf8(u"\u202Aда\u202B\u202Cнет\u202D"), u"данет"},
        {"isolates", utf8(u"\u2066\u2067\u2068ок\u2069"), u"ок"},
        {"right-to-left mark", utf8(u"\u200F1 2 3"), u"1 2 3"},
        {"left-to-right mark", utf8(u"да\u200E"), u"да"},
        {"override alone", utf8(u"\u202E"), u""},
        {"arabic letter mark: not taken as UTF-8", utf8(u"\u061Cда"), cp1251},
    };
    for (const Line& line : lines) {
        SCOPED_TRACE(line.what);
        const std::string before_nul = line.bytes.substr(0, line.bytes.find('\0'));
        EXPECT_EQ(taken_as_utf8(before_nul), line.utf8.has_value());
        EXPECT_EQ(utf8_of(received_text(line.bytes)), utf8_of(line.utf8 ? *line.utf8 : from_cp1251(before_nul)));
    }
    // What Windows-1251 shows is the text as it was written.
    EXPECT_EQ(received_text("\xC2\xF1\xB8 \xF5\xEE\xF0\xEE\xF8\xEE!"), u"Всё хорошо!");
    EXPECT_EQ(received_text("\xD1\xB8"), u"Сё");
    EXPECT_EQ(received_text("\xD0\xA8\xC2\xBB"), u"РЁВ»");
}

// Every letter and sign Windows-1251 gives a Russian line, after any of them: no such line of up
// to three bytes is taken for UTF-8 (the longer ones that are, like "РёС…", read as UTF-8 words:
// "их").
TEST(ReceivedText, NoShortLineOfRussianLettersAndSignsIsTakenForUtf8) {
    // Ё ё … « » — – “ ” „ ‘ ’ ‚ † ‡ € ‰ ‹ › • ™, the no-break space, ¤ ¦ § © ¬, the soft hyphen, ® ° ± µ ¶ · №
    std::string alphabet = "\xA8\xB8\x85\xAB\xBB\x97\x96\x93\x94\x84\x91\x92\x82\x86\x87\x88\x89\x8B\x9B\x95\x99"
                           "\xA0\xA4\xA6\xA7\xA9\xAC\xAD\xAE\xB0\xB1\xB5\xB6\xB7\xB9";
    for (int b = 0xC0; b <= 0xFF; ++b) alphabet += static_cast<char>(b);
    std::vector<std::string> taken;
    for (const char a : alphabet) {
        for (const char b : alphabet) {
            for (const char c : alphabet) {
                for (const std::string& candidate : {std::string{a}, std::string{a, b}, std::string{a, b, c}})
                    if (taken_as_utf8(candidate)) taken.push_back(test::utf8_of_cp1251(candidate));
            }
        }
    }
    EXPECT_TRUE(taken.empty()) << taken.size() << " taken, the first: " << taken.front();
}

// A Cyrillic letter and any character of the code page, then ASCII or more: "В°C", "Р№ 10",
// "ГЂ 10", "С… С…".
TEST(ReceivedText, NoLetterWithAWindows1251CharacterBeforeAsciiIsTakenForUtf8) {
    std::vector<std::string> taken;
    for (int letter = 0xC0; letter <= 0xFF; ++letter) {
        for (int next = 0x80; next <= 0xBF; ++next) {
            for (const char* after : {"", " 10", "C", " \xD1\x85", " \xB9 7"}) {
                const std::string line = std::string{static_cast<char>(letter), static_cast<char>(next)} + after;
                if (taken_as_utf8(line)) taken.push_back(test::utf8_of_cp1251(line));
            }
        }
    }
    EXPECT_TRUE(taken.empty()) << taken.size() << " taken, the first: " << taken.front();
}

// hunspell-ru's stems, as its Windows-1251 users would write them: none is taken for UTF-8.
TEST(ReceivedText, NoRussianDictionaryWordInWindows1251IsTakenForUtf8) {
    const test::WordList list = test::hunspell_ru_stems();
    if (!list.missing.empty()) GTEST_SKIP() << list.missing;
    ASSERT_GT(list.words.size(), 100'000u);
    for (const test::LetterCase letter_case :
         {test::LetterCase::Lower, test::LetterCase::Capitalised, test::LetterCase::Capitals}) {
        SCOPED_TRACE(test::name_of(letter_case));
        std::vector<std::string> taken;
        test::for_each_line(list, letter_case, 100'000, 1251, [&](const std::string& line) {
            if (taken_as_utf8(line)) taken.push_back(test::utf8_of_cp1251(line));
        });
        EXPECT_TRUE(taken.empty()) << taken.size() << " taken, the first: " << taken.front();
    }
}

}  // namespace
}  // namespace tarnel
