// How often Russian text in Windows-1251 would be taken for UTF-8: the words of the system's
// spelling dictionaries, in three letter cases, alone, with a closing mark and in random pairs;
// every Cyrillic letter of the code page followed by each of its signs, alone, before ASCII and
// in pairs; each capital followed by any byte 80..BF and " 10". And, as the rule's price, how
// often the same words sent in UTF-8 would not be.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/support/report.h"
#include "bench/sections.h"
#include "messaging/cp1251.h"
#include "messaging/received_text.h"
#include "tests/support/russian_words.h"

namespace tarnel::bench {
namespace {

constexpr std::size_t kPairs = 1'000'000;
constexpr std::uint64_t kSeed = 1251;

struct Count {
    std::size_t lines = 0;
    std::vector<std::string> taken;   // Windows-1251 lines taken for UTF-8
    std::vector<std::string> missed;  // the same lines sent as UTF-8 and not taken so, in UTF-8
};

Count count_readings(const test::WordList& list, test::LetterCase letter_case) {
    Count count;
    test::for_each_line(list, letter_case, kPairs, kSeed, [&](const std::string& line) {
        ++count.lines;
        if (taken_as_utf8(line)) count.taken.push_back(line);
        const std::string utf8 = test::utf8_of_cp1251(line);
        if (!taken_as_utf8(utf8)) count.missed.push_back(utf8);
    });
    return count;
}

// The code page's Cyrillic letters and its signs (punctuation, symbols, the no-break space), as bytes.
struct Alphabet {
    std::string letters;
    std::string signs;
};

Alphabet cp1251_alphabet() {
    Alphabet alphabet;
    for (int b = 0x80; b <= 0xFF; ++b) {
        const std::string byte(1, static_cast<char>(b));
        const std::u16string character = from_cp1251(byte);
        if (b == 0x98) continue;  // the one byte the code page leaves out
        const char16_t c = character.front();
        if ((c >= 0x0400 && c <= 0x045F) || c == 0x0490 || c == 0x0491) alphabet.letters += byte;
        else alphabet.signs += byte;
    }
    return alphabet;
}

// Lines of a letter and a sign each: alone, before each printable ASCII character, and two of them
// with a space between ("С… С…"); then each capital, any byte 80..BF and " 10" ("В°C 10").
Count count_letter_and_sign_lines() {
    const Alphabet alphabet = cp1251_alphabet();
    Count count;
    const auto check = [&](const std::string& line) {
        ++count.lines;
        if (taken_as_utf8(line)) count.taken.push_back(line);
    };
    std::vector<std::string> pairs;
    for (const char letter : alphabet.letters)
        for (const char sign : alphabet.signs) pairs.push_back(std::string{letter, sign});
    for (const std::string& pair : pairs) {
        check(pair);
        for (char ascii = 0x20; ascii < 0x7F; ++ascii) check(pair + ascii);
        for (const std::string& second : pairs) check(pair + ' ' + second);
    }
    for (int capital = 0xC0; capital <= 0xDF; ++capital)
        for (int next = 0x80; next <= 0xBF; ++next)
            check(std::string{static_cast<char>(capital), static_cast<char>(next)} + " 10");
    return count;
}

// What the rule costs UTF-8 that is not Russian words: lines from other writers, and short ones.
void print_other_utf8_lines() {
    const char* const lines[] = {"café",  "naïve", "très bien", "Österreich", "smørrebrød", "Zażółć gęślą jaźń",
                                 "Ελληνικά", "שלום", "你好", "👍", "❤️", "5 €", "«привет»", "привет — мир",
                                 "за́мок", "я", "и", "В", "х", "ок"};
    std::printf("other UTF-8 lines:");
    for (const char* line : lines) std::printf(" %s=%s", line, taken_as_utf8(line) ? "UTF-8" : "CP1251");
    std::printf("\n");
}

}  // namespace

void run_utf8_false_positive_bench() {
    struct Source {
        const char* name;
        test::WordList list;
    };
    const Source sources[] = {{"hunspell-ru stems", test::hunspell_ru_stems()},
                              {"aspell-ru forms", test::aspell_ru_forms()}};
    std::size_t measured = 0;
    std::size_t taken = 0;
    std::size_t missed = 0;
    std::size_t lines = 0;
    std::printf("Windows-1251 Russian lines taken as UTF-8 (alone, with each of 5 closing marks, %zu random pairs)\n",
                kPairs);
    std::printf("%-18s %-12s %10s %12s %8s %8s\n", "list", "case", "words", "lines", "taken", "missed");
    for (const Source& source : sources) {
        if (!source.list.missing.empty()) {
            std::printf("%-18s skipped: %s\n", source.name, source.list.missing.c_str());
            continue;
        }
        ++measured;
        for (const test::LetterCase letter_case :
             {test::LetterCase::Lower, test::LetterCase::Capitalised, test::LetterCase::Capitals}) {
            const Count count = count_readings(source.list, letter_case);
            std::printf("%-18s %-12s %10zu %12zu %8zu %8zu\n", source.name, test::name_of(letter_case),
                        source.list.words.size(), count.lines, count.taken.size(), count.missed.size());
            for (const std::string& line : count.taken)
                std::printf("    taken: %s -> %s\n", test::utf8_of_cp1251(line).c_str(),
                            test::utf8_of(received_text(line)).c_str());
            for (const std::string& line : count.missed) std::printf("    missed in UTF-8: %s\n", line.c_str());
            taken += count.taken.size();
            missed += count.missed.size();
            lines += count.lines;
        }
        if (source.list.left_out > 0)
            std::printf("%-18s %zu words left out: a character Windows-1251 does not hold\n", source.name,
                        source.list.left_out);
    }
    const Count signs = count_letter_and_sign_lines();
    std::printf("%-31s %10s %12zu %8zu\n", "letters and signs, capitals", "", signs.lines, signs.taken.size());
    for (const std::string& line : signs.taken)
        std::printf("    taken: %s -> %s\n", test::utf8_of_cp1251(line).c_str(), test::utf8_of(received_text(line)).c_str());
    taken += signs.taken.size();
    lines += signs.lines;
    if (measured == 0) {
        std::printf("utf8_false_positive_words skipped: no Russian word list on this system\n");
        return;
    }
    print_other_utf8_lines();
    std::printf("of %zu lines: %zu in Windows-1251 taken for UTF-8, %zu in UTF-8 not taken so\n", lines, taken, missed);
    report("utf8_false_positive_words", static_cast<double>(taken), Target{Better::Lower, 0});
    // The price of that: the same words sent in UTF-8 that show as Windows-1251.
    report("utf8_missed_words", static_cast<double>(missed));
}

}  // namespace tarnel::bench
