#pragma once
// The window program started as its entry point starts it, for the programs another process
// drives and for the drawing drivers: the application object set up and titled as the program
// does it, then the main window, its boxes answered through the dialog hook. Kept out of
// driven_window, so the minimal Qt program, the benchmarks' baseline, links none of the window
// program.

#include "app/qt/Tarnel_code.h"
#include "app/qt/application.h"
#include "app/qt/dialogs.h"

namespace tarnel::test {

class StartedProgram {
public:
    StartedProgram(int argc, char** argv);
    // No hook is left behind that could reach what its caller captured.
    ~StartedProgram() { set_dialog_hook({}); }
    StartedProgram(const StartedProgram&) = delete;
    StartedProgram& operator=(const StartedProgram&) = delete;

    // Builds the main window; `answer` answers its greeting, which runs in here, and every box
    // after it until the program has run.
    TTarnel& create_window(DialogHook answer);

    // Builds the main window with its greeting answered by `answer_greeting`, by default with OK
    // once it is up; the boxes after it run as the program runs them.
    TTarnel& create_window_past_greeting(DialogHook answer_greeting = accept_once_up);

    // Runs the program as its entry point does, then answers no more boxes. Returns the exit code.
    int run();

    TApplication& application() { return application_; }

private:
    static void accept_once_up(QDialog& box);

    TApplication application_;
};

// Once the message loop runs: the turn-on command, its address box answered by the dialog hook,
// then "on" or "off" as the receiver runs or not.
void turn_on_once_running(TTarnel& window);

}  // namespace tarnel::test
