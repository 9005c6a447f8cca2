#pragma once
// The program's command line: --help, --version, and Qt's own options, which pass through to the
// Qt application object. Read before that object is made, so neither option needs a display.

#include <QString>
#include <QStringList>

namespace tarnel {

// What the command line asks for.
struct CommandLineOutcome {
    bool run_program = true;  // false: print `text` and end with `exit_code`, making no window
    int exit_code = 0;        // 0 for --help and --version, 2 for a command line we do not take
    QString text;             // for stdout when exit_code is 0, else for stderr
};

// Reads the program's arguments (the program's name first).
CommandLineOutcome read_command_line(const QStringList& arguments);

// argv as text, in the system's own encoding.
QStringList arguments_of(int argc, char** argv);

// Prints the outcome's text where it belongs; returns its exit code.
int report(const CommandLineOutcome& outcome);

}  // namespace tarnel
