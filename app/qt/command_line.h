#pragma once
// The program's command line: --help, --version, and Qt's own options, which pass through to the
// Qt application object. Read before that object is made, so neither option needs a display.

#include "app/core/command_line.h"

#include <QStringList>

namespace tarnel {

// Reads the program's arguments (the program's name first).
CommandLineOutcome read_command_line(const QStringList& arguments);

// argv as text, in the system's own encoding.
QStringList arguments_of(int argc, char** argv);

// Prints the outcome's text where it belongs; returns its exit code.
int report(const CommandLineOutcome& outcome);

}  // namespace tarnel
