#pragma once
// What the program's command line asks for, the same for both windows: run the program, or print
// a text and end with a code, making no window.

#include <string>
#include <string_view>
#include <utility>

namespace tarnel {

// The exit code of a command line the program does not take.
inline constexpr int kUsageErrorCode = 2;

struct CommandLineOutcome {
    bool run_program = true;  // false: print `text` and end with `exit_code`, making no window
    int exit_code = 0;        // 0 for the help and the version, kUsageErrorCode for the rest
    std::u16string text;      // for standard output when exit_code is 0, else for standard error
};

// The help or the version, printed.
inline CommandLineOutcome printed(std::u16string text) { return {false, 0, std::move(text)}; }

// A command line the program does not take: why, then the usage.
inline CommandLineOutcome usage_error(std::u16string_view why, std::u16string_view usage) {
    std::u16string text = u"tarnel: ";
    text.append(why).append(u"\n").append(usage);
    return {false, kUsageErrorCode, std::move(text)};
}

}  // namespace tarnel
