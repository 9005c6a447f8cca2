#pragma once
// The program's command line: --help and --version, read before any window is made. A window
// program has no console of its own, so their text goes to the console it was started from.

#include <string>
#include <vector>

namespace tarnel {

struct CommandLineOutcome {
    bool run_program = true;  // false: print `text` and end with `exit_code`, making no window
    int exit_code = 0;        // 0 for --help and --version, 2 for a command line we do not take
    std::wstring text;        // for standard output when exit_code is 0, else for standard error
};

// Reads the program's arguments (the program's name first).
CommandLineOutcome read_command_line(const std::vector<std::wstring>& arguments);

// The process's own arguments, as the system splits its command line.
std::vector<std::wstring> process_arguments();

// Writes the outcome's text where it belongs: the standard handle the program was given, else
// the console of the process that started it; nowhere when there is neither. Returns the code.
int report(const CommandLineOutcome& outcome);

}  // namespace tarnel
