/*
 * Turns UTF-16 into UTF-8 in one pass, building each code point from one or two units and
 * appending it as one to four bytes.
 */
#include "messaging/utf8.h"

namespace tarnel {
namespace {

bool high_surrogate(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool low_surrogate(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Checks nothing itself: the caller has replaced lone surrogates, and a pair gives at most
// 0x10FFFF.
void append_utf8(std::string& out, char32_t c) {
    const auto byte = [&](char32_t bits) { out += static_cast<char>(bits); };
    if (c < 0x80) {
        byte(c);
    } else if (c < 0x800) {
        byte(0xC0 | c >> 6);
        byte(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        byte(0xE0 | c >> 12);
        byte(0x80 | (c >> 6 & 0x3F));
        byte(0x80 | (c & 0x3F));
    } else {
        byte(0xF0 | c >> 18);
        byte(0x80 | (c >> 12 & 0x3F));
        byte(0x80 | (c >> 6 & 0x3F));
        byte(0x80 | (c & 0x3F));
    }
}

}  // namespace

std::string utf8_from_utf16(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        // The length test comes first, so a high surrogate at the end counts as unpaired. D83D
        // DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600; ++i consumes the second unit.
        if (high_surrogate(c) && i + 1 < text.size() && low_surrogate(text[i + 1]))
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        else if (high_surrogate(c) || low_surrogate(c))
            c = 0xFFFD;
        append_utf8(out, c);
    }
    return out;
}

}  // namespace tarnel
