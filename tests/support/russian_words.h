#pragma once
// Russian words from the system's spelling dictionaries, in Windows-1251, and lines made of them:
// the text a peer of this program sends, to measure how often it would be taken for UTF-8.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnel::test {

// hunspell-ru's dictionary: stems in UTF-8, each with its flags after a '/'.
inline constexpr const char* kHunspellRuDictionary = "/usr/share/hunspell/ru_RU.dic";

struct WordList {
    std::vector<std::string> words;  // lower case, Windows-1251, each once
    std::size_t left_out = 0;        // words with a character Windows-1251 does not hold
    std::string missing;             // why there is no list; empty when there is one
};

// The stems of hunspell-ru's dictionary.
WordList hunspell_ru_stems();
// Every form aspell-ru spells: its word list with the inflections expanded (runs aspell).
WordList aspell_ru_forms();

enum class LetterCase { Lower, Capitalised, Capitals };
const char* name_of(LetterCase letter_case);
// A lower-case Windows-1251 word in `letter_case`.
std::string in_case(std::string_view word, LetterCase letter_case);

// Calls `line` with each word of `list` in `letter_case`: alone, then followed by each closing
// mark of Windows-1251's upper half that Russian text puts right after a word (… » ” ’ —), then
// `pairs` pairs of words drawn at random (from `seed`, so each run draws the same), joined by a
// space.
void for_each_line(const WordList& list, LetterCase letter_case, std::size_t pairs, std::uint64_t seed,
                   const std::function<void(const std::string&)>& line);

// For messages: Windows-1251 bytes, and UTF-16 text, in UTF-8.
std::string utf8_of_cp1251(std::string_view bytes);
std::string utf8_of(std::u16string_view text);

}  // namespace tarnel::test
