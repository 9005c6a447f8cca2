#include "messaging/received_text.h"

#include "messaging/cp1251.h"

#include <algorithm>
#include <optional>

namespace tarnel {
namespace {

struct Character {
    char32_t code = 0;
    std::size_t length = 0;  // bytes it took; 0 where the bytes are not well-formed UTF-8
};

bool continuation(unsigned char byte) { return byte >= 0x80 && byte <= 0xBF; }

// The character at the start of `bytes`, strictly: no overlong form, no surrogate, nothing past
// U+10FFFF, no sequence cut short.
Character first_character(std::string_view bytes) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) return {lead, 1};
    std::size_t length = 0;
    char32_t code = 0;
    // The range of the second byte narrows for the leads that could start an overlong form,
    // a surrogate or a character past U+10FFFF.
    unsigned char second_low = 0x80, second_high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
        if (lead == 0xE0) second_low = 0xA0;
        if (lead == 0xED) second_high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
        if (lead == 0xF0) second_low = 0x90;
        if (lead == 0xF4) second_high = 0x8F;
    } else {
        return {};
    }
    if (bytes.size() < length || byte(1) < second_low || byte(1) > second_high) return {};
    for (std::size_t i = 1; i < length; ++i) {
        if (!continuation(byte(i))) return {};
        code = code << 6 | (byte(i) & 0x3F);
    }
    return {code, length};
}

bool in(char32_t c, char32_t first, char32_t last) { return c >= first && c <= last; }

// The Cyrillic letters Windows-1251 itself holds: Russian, Ukrainian, Belarusian, Serbian,
// Macedonian, Bulgarian.
bool cp1251_cyrillic(char32_t c) { return in(c, 0x0400, 0x045F) || c == 0x0490 || c == 0x0491; }

// What UTF-8 from people who write Russian holds beyond ASCII. Windows-1251 Russian read as UTF-8
// gives other characters: a capital and ё make Ÿ, Ũ (Latin Extended), Ѹ, Ѩ (old Cyrillic); a
// capital and a closing mark make Greek, IPA or NKo; "её…" makes a CJK ideograph.
bool expected_in_utf8(char32_t c) {
    return in(c, 0x00A0, 0x00FF)                 // « » NBSP ° §, and é ü ö of names and loans
           || c == 0x0300 || c == 0x0301         // stress marks
           || c == 0x0306 || c == 0x0308         // the marks of й and ё written apart
           || cp1251_cyrillic(c)
           || in(c, 0x2000, 0x2BFF)              // — … “ ” „ № € ™, arrows, maths, ✓ ★
           || in(c, 0xFE00, 0xFE0F)              // emoji presentation selectors
           || in(c, 0x1F000, 0x1FAFF);           // emoji and pictographs
}

// The bytes Russian text in Windows-1251 is made of beyond ASCII: its letters and the code page's
// signs and punctuation (… « » — – “ ” „ ‘ ’ № ° §, the no-break space and the others).
bool russian_cp1251(unsigned char byte) {
    switch (byte) {
        case 0xA8: case 0xB8:  // Ё ё
        case 0x82: case 0x84: case 0x85: case 0x86: case 0x87: case 0x88: case 0x89: case 0x8B:
        case 0x91: case 0x92: case 0x93: case 0x94: case 0x95: case 0x96: case 0x97: case 0x99:
        case 0x9B: case 0xA0: case 0xA4: case 0xA6: case 0xA7: case 0xA9: case 0xAB: case 0xAC:
        case 0xAD: case 0xAE: case 0xB0: case 0xB1: case 0xB5: case 0xB6: case 0xB7: case 0xB9:
        case 0xBB:
            return true;
        default:
            return byte >= 0xC0 || byte < 0x80;  // А..я, ASCII
    }
}

bool combining_mark(char32_t c) { return in(c, 0x0300, 0x036F); }

void append_utf16(std::u16string& text, char32_t code) {
    if (code < 0x10000) {
        text += static_cast<char16_t>(code);
        return;
    }
    code -= 0x10000;
    text += static_cast<char16_t>(0xD800 + (code >> 10));
    text += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
}

// `line` read as UTF-8, or nothing where it is not taken as UTF-8.
std::optional<std::u16string> as_utf8(std::string_view line) {
    std::u16string text;
    text.reserve(line.size());
    bool multi_byte = false;
    bool wider_than_two_bytes = false;
    bool word_of_letters = false;  // two Cyrillic letters in a row, marks between them aside
    bool after_letter = false;
    for (std::string_view rest = line; !rest.empty();) {
        const Character c = first_character(rest);
        if (c.length == 0) return std::nullopt;
        if (c.length > 1) {
            if (!expected_in_utf8(c.code)) return std::nullopt;
            multi_byte = true;
            wider_than_two_bytes = wider_than_two_bytes || c.length > 2;
        }
        const bool letter = cp1251_cyrillic(c.code);
        word_of_letters = word_of_letters || (letter && after_letter);
        if (!combining_mark(c.code)) after_letter = letter;
        append_utf16(text, c.code);
        rest.remove_prefix(c.length);
    }
    if (!multi_byte) return std::nullopt;
    // Every byte is a character of Windows-1251 but one, so a line can read as both: "С…" is also
    // UTF-8 "х", "В°C" also "°C", "Р№" also "й". Where the UTF-8 reading has no two Cyrillic
    // letters in a row, Windows-1251 wins when its reading is a Cyrillic letter and one more
    // character of the code page at each character beyond ASCII (all of them of two bytes in
    // UTF-8), or Russian letters and signs throughout: the peers of this program write Russian
    // in Windows-1251.
    if (!word_of_letters &&
        (!wider_than_two_bytes || std::all_of(line.begin(), line.end(), [](char b) {
            return russian_cp1251(static_cast<unsigned char>(b));
        })))
        return std::nullopt;
    return text;
}

// Characters that set the direction of the text around them: the embeddings and overrides
// (U+202A..U+202E), the isolates (U+2066..U+2069) and the marks (U+200E, U+200F, U+061C). A mark
// alone turns a line right-to-left, so that "1 2 3" shows as "3 2 1".
bool reorders_text(char16_t c) {
    return in(c, 0x202A, 0x202E) || in(c, 0x2066, 0x2069) || c == 0x200E || c == 0x200F || c == 0x061C;
}

}  // namespace

bool taken_as_utf8(std::string_view line) { return as_utf8(line).has_value(); }

std::u16string received_text(std::string_view line) {
    line = line.substr(0, line.find('\0'));
    std::optional<std::u16string> utf8 = as_utf8(line);
    std::u16string text = utf8 ? std::move(*utf8) : from_cp1251(line);
    std::erase_if(text, reorders_text);
    return text;
}

}  // namespace tarnel
