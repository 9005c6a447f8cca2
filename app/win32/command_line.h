#pragma once
// The program's command line: the help and the version, read before any window is made; options
// are written with dashes or, as Windows programs take them, with a slash (/?). A window program
// has no console of its own, so their text goes to the console it was started from.

#include "app/core/command_line.h"

#include <string>
#include <vector>

namespace tarnel {

// Reads the program's arguments (the program's name first).
CommandLineOutcome read_command_line(const std::vector<std::wstring>& arguments);

// The process's own arguments, as the system splits its command line.
std::vector<std::wstring> process_arguments();

// Writes the outcome's text where it belongs: the standard handle the program was given, else
// the console of the process that started it; nowhere when there is neither. Returns the code.
int report(const CommandLineOutcome& outcome);

}  // namespace tarnel
