#include "messaging/received_text.h"

#include "messaging/cp1251.h"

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
    while (!line.empty()) {
        const Character c = first_character(line);
        if (c.length == 0) return std::nullopt;
        multi_byte = multi_byte || c.length > 1;
        append_utf16(text, c.code);
        line.remove_prefix(c.length);
    }
    if (!multi_byte) return std::nullopt;
    return text;
}

}  // namespace

bool taken_as_utf8(std::string_view line) { return as_utf8(line).has_value(); }

std::u16string received_text(std::string_view line) {
    line = line.substr(0, line.find('\0'));
    std::optional<std::u16string> utf8 = as_utf8(line);
    return utf8 ? std::move(*utf8) : from_cp1251(line);
}

}  // namespace tarnel
