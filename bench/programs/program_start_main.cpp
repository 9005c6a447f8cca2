// The window program started exactly as its entry point starts it, with two reports for the
// start-up benchmark, read off the program's own dialog hook and its window:
//   shown <ns>   the greeting has first been drawn (it is then answered with OK)
//   idle         the main window has been drawn and has sat idle for a moment
// The end of stdin closes the main window as its close button does, and the program ends.

#include <QDialog>
#include <QTimer>

#include "tests/support/driven_window.h"
#include "tests/support/started_program.h"

int main(int argc, char** argv) {
    using namespace tarnel::test;
    StartedProgram program(argc, argv);
    tarnel::TTarnel& window = program.create_window_past_greeting([](QDialog& greeting) {
        after_first_paint(greeting, [&greeting] {
            say_shown();
            press_default_button(greeting);
        });
    });

    after_first_paint(window, [] { QTimer::singleShot(kIdleSettleMs, [] { say("idle"); }); });
    const InputLines input([](const QByteArray&) { return true; }, [&window] { window.close(); });
    return program.run();
}
