/*
 * Turns the system's spelling dictionaries into sorted lists of Windows-1251 words and builds test
 * lines from them. Both sources go through list_of, which converts, lowers the case and drops
 * duplicates; a source that cannot be used is reported in `missing` rather than thrown. After the
 * conversion one byte is one letter, so case changes and closing marks work on single bytes.
 */
#include "tests/support/russian_words.h"

#include "messaging/cp1251.h"
#include "messaging/utf8.h"

#include <iconv.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <random>
#include <set>
#include <sstream>

namespace tarnel::test {
namespace {

// UTF-8 -> Windows-1251 by the system's own tables; false where a character has no byte there.
class ToCp1251 {
public:
    ToCp1251() : cd_(::iconv_open("CP1251", "UTF-8")) {}
    ~ToCp1251() {
        if (valid()) ::iconv_close(cd_);
    }
    ToCp1251(const ToCp1251&) = delete;
    ToCp1251& operator=(const ToCp1251&) = delete;

    bool valid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    bool convert(std::string_view utf8, std::string& out) {
        std::string in(utf8);
        out.assign(in.size(), '\0');  // never more bytes than the UTF-8 had
        char* in_at = in.data();
        char* out_at = out.data();
        std::size_t in_left = in.size(), out_left = out.size();
        ::iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        // The call with null buffers puts the descriptor back in its initial state, so a word that
        // failed midway cannot affect this one. After a failure `out` is still at full size and
        // may hold a partial word, so callers must not use it.
        if (::iconv(cd_, &in_at, &in_left, &out_at, &out_left) == static_cast<std::size_t>(-1)) return false;
        // `out_left` is the room not used: "дом" is 6 bytes in UTF-8 and fills 3, so `out` shrinks
        // from 6 to 3.
        out.resize(out.size() - out_left);
        return true;
    }

private:
    iconv_t cd_;
};

// … » ” ’ —
constexpr std::string_view kClosingMarks = "\x85\xBB\x94\x92\x97";

unsigned char lower(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c + ('a' - 'A');
    if (c >= 0xC0 && c <= 0xDF) return c + 0x20;  // А..Я
    if (c == 0xA8) return 0xB8;                    // Ё
    return c;
}

unsigned char upper(unsigned char c) {
    if (c >= 'a' && c <= 'z') return c - ('a' - 'A');
    // No upper bound is needed: the last letter, я, is 0xFF and becomes 0xDF.
    if (c >= 0xE0) return c - 0x20;  // а..я
    if (c == 0xB8) return 0xA8;      // ё
    return c;
}

// A word list out of UTF-8 words in `text`, one or more to a line, separated by blanks; with
// `cut_at_slash`, each word ends before its first '/'.
WordList list_of(std::istream& text, bool cut_at_slash) {
    WordList list;
    ToCp1251 to_cp1251;
    if (!to_cp1251.valid()) {
        list.missing = "the system has no UTF-8 to CP1251 conversion";
        return list;
    }
    std::set<std::string> words;
    std::string word;
    std::string bytes;
    while (text >> word) {
        // "дом/AB" becomes "дом". Without a slash find() gives npos and the whole word stays; a
        // word that starts with one becomes empty and is skipped below.
        if (cut_at_slash) word = word.substr(0, word.find('/'));
        if (word.empty()) continue;
        if (!to_cp1251.convert(word, bytes)) {
            ++list.left_out;
            continue;
        }
        for (char& c : bytes) c = static_cast<char>(lower(static_cast<unsigned char>(c)));
        // Inserted after lowering, so "Дом" and "дом" make one entry. The set's order also fixes
        // each word's index, which the seeded draws in for_each_line rely on.
        words.insert(bytes);
    }
    list.words.assign(words.begin(), words.end());
    return list;
}

WordList missing_list(std::string why) {
    WordList list;
    list.missing = std::move(why);
    return list;
}

}  // namespace

WordList hunspell_ru_stems() {
    std::ifstream dictionary(kHunspellRuDictionary);
    if (!dictionary) return missing_list(std::string(kHunspellRuDictionary) + " is not there (package hunspell-ru)");
    std::string count;
    // Left in the stream, the count would be taken for a word, since digits convert too.
    std::getline(dictionary, count);  // the first line holds the number of stems
    return list_of(dictionary, true);
}

WordList aspell_ru_forms() {
    struct PipeCloser {
        void operator()(std::FILE* f) const { ::pclose(f); }
    };
    const std::unique_ptr<std::FILE, PipeCloser> pipe(
        ::popen("aspell -d ru dump master 2>/dev/null | aspell -l ru expand 2>/dev/null", "r"));
    if (!pipe) return missing_list("cannot run aspell");
    std::string text;
    char chunk[65536];
    for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, pipe.get())) > 0;) text.append(chunk, got);
    std::istringstream words(text);
    WordList list = list_of(words, false);
    // popen succeeds once the shell starts, even without aspell, so a missing program or
    // dictionary shows only as empty output. A reason already given by list_of is kept.
    if (list.words.empty() && list.missing.empty()) list.missing = "aspell has no Russian word list (packages aspell, aspell-ru)";
    return list;
}

const char* name_of(LetterCase letter_case) {
    switch (letter_case) {
        case LetterCase::Lower: return "lower case";
        case LetterCase::Capitalised: return "Capitalised";
        case LetterCase::Capitals: return "CAPITALS";
    }
    return "";
}

std::string in_case(std::string_view word, LetterCase letter_case) {
    std::string out(word);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const bool up = letter_case == LetterCase::Capitals || (letter_case == LetterCase::Capitalised && i == 0);
        if (up) out[i] = static_cast<char>(upper(static_cast<unsigned char>(out[i])));
    }
    return out;
}

// Makes six calls for each word, then one for each pair: 2 words and 3 pairs give 15. The string
// passed is a buffer that may be reused, so a callback that keeps a line must copy it.
void for_each_line(const WordList& list, LetterCase letter_case, std::size_t pairs, std::uint64_t seed,
                   const std::function<void(const std::string&)>& line) {
    std::vector<std::string> words;
    words.reserve(list.words.size());
    std::string marked;
    for (const std::string& word : list.words) {
        words.push_back(in_case(word, letter_case));
        line(words.back());
        for (const char mark : kClosingMarks) {
            marked = words.back();
            marked += mark;
            line(marked);
        }
    }
    // With no words, size() - 1 would wrap round to the largest size_t and the draws would index
    // past the end.
    if (words.empty()) return;
    std::mt19937_64 random(seed);
    std::uniform_int_distribution<std::size_t> pick(0, words.size() - 1);
    std::string pair;
    for (std::size_t i = 0; i < pairs; ++i) {
        // The two draws stand in separate statements, so their order is fixed and a seed repeats
        // the same pairs. Both may pick the same word.
        pair = words[pick(random)];
        pair += ' ';
        pair += words[pick(random)];
        line(pair);
    }
}

std::string utf8_of_cp1251(std::string_view bytes) { return utf8_of(from_cp1251(bytes)); }

std::string utf8_of(std::u16string_view text) { return utf8_from_utf16(text); }

}  // namespace tarnel::test
